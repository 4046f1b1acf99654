// A host program in a directory of its own: HostProcess copies the test host into a fresh
// temporary directory, writes the device table and a media library file beside it (where the
// driver looks), and runs it with the driver library loaded by path. Commands go to its
// standard input one at a time and each answer is read back with a bounded wait, so a test can
// change the controllers between two calls. Shared by the end-to-end and command-line host tests.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "table_file/plc_table_file.h"

namespace e2e {

// The words "key=value" of one answer line, by key; the first word under "" (the command name).
using Answer = std::map<std::string, std::string>;
Answer ParseAnswer(const std::string& line);

// A fresh temporary directory, removed with everything in it when the object goes.
class TempDirectory {
 public:
  TempDirectory();
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;
  ~TempDirectory();
  const std::string& path() const { return path_; }

  // Copies the program at source into the directory under its own name; returns the new path.
  std::string CopyProgram(const std::string& source) const;
  void WriteFile(const std::string& name, const std::string& bytes) const;
  // RA_PLC_table.dat with the entries of table, and Media1.dll carrying the signature.
  void WriteDriverFiles(const quintrel::PlcInfoMap& table) const;

 private:
  std::string path_;
};

// Runs a program with arguments to its end (bounded), returning its exit status (or -1 when it
// had to be killed) and what it wrote to standard output and standard error.
struct ProgramRun {
  int status = -1;
  std::string out;
  std::string err;
};
ProgramRun RunProgram(const std::vector<std::string>& argv, int timeoutMs);

class HostProcess {
 public:
  // Starts the test host from directory's copy of it, loading the driver built with the tests.
  explicit HostProcess(const TempDirectory& directory);
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;
  ~HostProcess();

  // Runs one command and returns its answer lines; empty when the host failed or the answer
  // did not come within the bound (error() then says what happened).
  std::vector<std::string> Run(const std::string& command);
  // The first answer line, parsed.
  Answer Call(const std::string& command);
  const std::string& error() const { return error_; }

 private:
  bool ReadLine(std::string& line, int timeoutMs);

  pid_t pid_ = -1;
  int toHost_ = -1;
  int fromHost_ = -1;
  std::string pending_;
  std::string error_;
};

}  // namespace e2e
