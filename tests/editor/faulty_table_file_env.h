// Wraps the real file operations and makes one chosen step of replacing a file fail, the way a
// full disk or an I/O error would: an append that fails writes half its bytes first, so the
// temporary file really is left cut short on disk.
#pragma once

#include <ostream>
#include <string>

#include "table_file_env.h"

namespace velmora::testing {

enum class FileFault { None, ReadOnly, CreateTemp, Append, Sync, Close, Rename };

const char* FileFaultName(FileFault fault);
inline void PrintTo(FileFault fault, std::ostream* out) { *out << FileFaultName(fault); }

class FaultyTableFileEnv final : public TableFileEnv {
 public:
  explicit FaultyTableFileEnv(FileFault fault, TableFileEnv& target = TableFileEnv::Default())
      : fault_(fault), target_(target) {}

  FilePtr OpenForReading(const std::string& path) override;
  bool CanOpenForWriting(const std::string& path) override;
  std::unique_ptr<WritableTableFile> NewTempFileBeside(const std::string& path,
                                                       std::string* tempPath) override;
  bool RenameFile(const std::string& from, const std::string& to) override;
  bool RemoveFile(const std::string& path) override;

  // The temporary file of the last replacement, empty when none was made.
  const std::string& lastTempPath() const { return lastTempPath_; }

 private:
  FileFault fault_;
  TableFileEnv& target_;
  std::string lastTempPath_;
};

}  // namespace velmora::testing
