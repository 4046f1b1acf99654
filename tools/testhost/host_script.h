// The test host's command language: one command per line, each calling one entry point of the
// loaded driver and printing its result and outputs as one line of key=value words, so that a
// test can drive the real library and read back exactly what a host would see. The host keeps
// one record array across commands, as a real host hands Get_yyy the array of its Set_yyy.
#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "host_loader/driver_library.h"

namespace testhost {

// The text printed by --help: the command language in full.
extern const char* const kUsage;

class HostScript {
 public:
  static constexpr int kRecordCount = 16;

  HostScript(const hostloader::EntryPoints& driver, std::FILE* out);

  // Runs one command line; blank lines and '#' comments do nothing. False, with error() set,
  // when the line is not a valid command; the driver has then not been called.
  bool Run(std::string_view line);
  const std::string& error() const { return error_; }

 private:
  using Words = std::vector<std::string>;
  using Handler = bool (HostScript::*)(const Words&);

  bool Open(const Words& words);
  bool Close(const Words& words);
  bool Check(const Words& words);
  bool ZCompare(const Words& words);
  bool Set(const Words& words);
  bool Get(const Words& words);
  bool Record(const Words& words);
  bool Records(const Words& words);

  bool Fail(std::string message);
  void PrintRecord(int index);

  hostloader::EntryPoints driver_;
  std::FILE* out_;
  std::map<std::string, Handler, std::less<>> handlers_;
  RSDATA records_[kRecordCount] = {};
  std::string error_;
};

}  // namespace testhost
