/*
 * Hands file operations on to a target environment and makes the steps named in the fault set
 * fail. FaultyTableFileEnv itself refuses to create, open or rename, while faults that strike
 * during writing are passed as flags to the file wrappers it returns, which own the target's file.
 * On the way it notes the last temporary path and whether a rewrite was tried, so that a test can
 * ask afterwards.
 */
#include "editor/faulty_table_file_env.h"

namespace velmora::testing {
namespace {

// The flags here are never cleared, so a chosen step goes on failing for as long as the file
// lives.
class FaultyWritableFile final : public quintrel::WritableTableFile {
 public:
  FaultyWritableFile(std::unique_ptr<quintrel::WritableTableFile> target, bool append, bool sync, bool close)
      : target_(std::move(target)), append_(append), sync_(sync), close_(close) {}

  bool Append(const std::uint8_t* data, std::size_t size) override {
    if (!append_) return target_->Append(data, size);
    // The half is rounded down: of 101 bytes 50 are handed on, of a single byte none.
    target_->Append(data, size / 2);
    return false;
  }
  // The target is synced or closed first and only the result is turned into a failure, so a fault
  // does not leave the underlying file open.
  bool Sync() override { return target_->Sync() && !sync_; }
  bool Close() override { return target_->Close() && !close_; }

 private:
  std::unique_ptr<quintrel::WritableTableFile> target_;
  bool append_, sync_, close_;
};

class FaultyRewritableFile final : public quintrel::RewritableTableFile {
 public:
  FaultyRewritableFile(std::unique_ptr<quintrel::RewritableTableFile> target, bool overwrite,
                       bool sync)
      : target_(std::move(target)), overwrite_(overwrite), sync_(sync) {}

  bool ReadAll(std::vector<std::uint8_t>* bytes) override { return target_->ReadAll(bytes); }
  bool Overwrite(const std::uint8_t* data, std::size_t size) override {
    if (!overwrite_) return target_->Overwrite(data, size);
    overwrite_ = false;
    target_->Overwrite(data, size / 2);
    return false;
  }
  bool Sync() override {
    const bool ok = target_->Sync() && !sync_;
    // Any first sync uses up the fault, even one that the target itself failed.
    sync_ = false;
    return ok;
  }
  bool Close() override { return target_->Close(); }

 private:
  std::unique_ptr<quintrel::RewritableTableFile> target_;
  bool overwrite_, sync_;
};

}  // namespace

const char* FileFaultName(FileFault fault) {
  switch (fault) {
    case FileFault::None: return "None";
    case FileFault::ReadOnly: return "ReadOnly";
    case FileFault::CreateTemp: return "CreateTemp";
    case FileFault::Append: return "Append";
    case FileFault::Sync: return "Sync";
    case FileFault::Close: return "Close";
    case FileFault::Rename: return "Rename";
    case FileFault::OpenRewrite: return "OpenRewrite";
    case FileFault::Overwrite: return "Overwrite";
    case FileFault::RewriteSync: return "RewriteSync";
  }
  // Reached only by a value outside the enumeration. Without a default case above, a compiler can
  // warn about a fault that has no name here.
  return "?";
}

quintrel::FilePtr FaultyTableFileEnv::OpenForReading(const std::string& path) {
  return target_.OpenForReading(path);
}

std::string FaultyTableFileEnv::ResolveLinks(const std::string& path) {
  return target_.ResolveLinks(path);
}

bool FaultyTableFileEnv::CanOpenForWriting(const std::string& path) {
  return !Has(FileFault::ReadOnly) && target_.CanOpenForWriting(path);
}

std::unique_ptr<quintrel::WritableTableFile> FaultyTableFileEnv::NewTempFileBeside(const std::string& path,
                                                                         std::string* tempPath) {
  // Cleared on entry, so the flag stays false unless OpenForRewrite is called later.
  rewroteInPlace_ = false;
  if (Has(FileFault::CreateTemp)) return nullptr;
  std::unique_ptr<quintrel::WritableTableFile> file = target_.NewTempFileBeside(path, tempPath);
  if (!file) return nullptr;
  lastTempPath_ = *tempPath;
  return std::make_unique<FaultyWritableFile>(std::move(file), Has(FileFault::Append),
                                              Has(FileFault::Sync), Has(FileFault::Close));
}

std::unique_ptr<quintrel::RewritableTableFile> FaultyTableFileEnv::OpenForRewrite(const std::string& path) {
  // Set ahead of the fault check, so an attempt counts even when the table cannot be opened.
  rewroteInPlace_ = true;
  if (Has(FileFault::OpenRewrite)) return nullptr;
  std::unique_ptr<quintrel::RewritableTableFile> file = target_.OpenForRewrite(path);
  if (!file) return nullptr;
  return std::make_unique<FaultyRewritableFile>(std::move(file), Has(FileFault::Overwrite),
                                                Has(FileFault::RewriteSync));
}

bool FaultyTableFileEnv::RenameFile(const std::string& from, const std::string& to) {
  // With the fault set the target is not called, so both files stay as they were.
  return !Has(FileFault::Rename) && target_.RenameFile(from, to);
}

bool FaultyTableFileEnv::RemoveFile(const std::string& path) { return target_.RemoveFile(path); }

}  // namespace velmora::testing
