// Wraps the real file operations and makes chosen steps of replacing a file fail, the way a full
// disk or an I/O error would: an append or an overwrite that fails writes half its bytes first,
// so the file really is left cut short on disk. An overwrite or sync fault strikes once, so that
// putting the old bytes back, which follows, meets a disk that works again.
#pragma once

#include <ostream>
#include <set>
#include <string>

#include "table_file/table_file_env.h"

namespace velmora::testing {

enum class FileFault {
  None,
  ReadOnly,
  CreateTemp,   // no temporary file can be made beside the table
  Append,
  Sync,
  Close,
  Rename,
  OpenRewrite,  // the table cannot be opened to be rewritten in place
  Overwrite,    // the first in-place write stops half-way
  RewriteSync,  // the first sync of an in-place write fails
};

const char* FileFaultName(FileFault fault);
inline void PrintTo(FileFault fault, std::ostream* out) { *out << FileFaultName(fault); }

class FaultyTableFileEnv final : public quintrel::TableFileEnv {
 public:
  explicit FaultyTableFileEnv(FileFault fault,
                              quintrel::TableFileEnv& target = quintrel::TableFileEnv::Default())
      : FaultyTableFileEnv(std::set<FileFault>{fault}, target) {}
  explicit FaultyTableFileEnv(std::set<FileFault> faults,
                              quintrel::TableFileEnv& target = quintrel::TableFileEnv::Default())
      : faults_(std::move(faults)), target_(target) {}

  quintrel::FilePtr OpenForReading(const std::string& path) override;
  std::string ResolveLinks(const std::string& path) override;
  bool CanOpenForWriting(const std::string& path) override;
  std::unique_ptr<quintrel::WritableTableFile> NewTempFileBeside(const std::string& path,
                                                       std::string* tempPath) override;
  std::unique_ptr<quintrel::RewritableTableFile> OpenForRewrite(const std::string& path) override;
  bool RenameFile(const std::string& from, const std::string& to) override;
  bool RemoveFile(const std::string& path) override;

  // The temporary file of the last replacement, empty when none was made.
  const std::string& lastTempPath() const { return lastTempPath_; }
  // Whether the last replacement went the in-place way.
  bool rewroteInPlace() const { return rewroteInPlace_; }

 private:
  bool Has(FileFault fault) const { return faults_.count(fault) != 0; }

  std::set<FileFault> faults_;
  quintrel::TableFileEnv& target_;
  std::string lastTempPath_;
  bool rewroteInPlace_ = false;
};

}  // namespace velmora::testing
