#include "faulty_table_file_env.h"

namespace velmora::testing {
namespace {

class FaultyWritableFile final : public WritableTableFile {
 public:
  FaultyWritableFile(std::unique_ptr<WritableTableFile> target, FileFault fault)
      : target_(std::move(target)), fault_(fault) {}

  bool Append(const std::uint8_t* data, std::size_t size) override {
    if (fault_ != FileFault::Append) return target_->Append(data, size);
    target_->Append(data, size / 2);
    return false;
  }
  bool Sync() override { return target_->Sync() && fault_ != FileFault::Sync; }
  bool Close() override { return target_->Close() && fault_ != FileFault::Close; }

 private:
  std::unique_ptr<WritableTableFile> target_;
  FileFault fault_;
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
  }
  return "?";
}

FilePtr FaultyTableFileEnv::OpenForReading(const std::string& path) {
  return target_.OpenForReading(path);
}

bool FaultyTableFileEnv::CanOpenForWriting(const std::string& path) {
  return fault_ != FileFault::ReadOnly && target_.CanOpenForWriting(path);
}

std::unique_ptr<WritableTableFile> FaultyTableFileEnv::NewTempFileBeside(const std::string& path,
                                                                         std::string* tempPath) {
  if (fault_ == FileFault::CreateTemp) return nullptr;
  std::unique_ptr<WritableTableFile> file = target_.NewTempFileBeside(path, tempPath);
  if (!file) return nullptr;
  lastTempPath_ = *tempPath;
  return std::make_unique<FaultyWritableFile>(std::move(file), fault_);
}

bool FaultyTableFileEnv::RenameFile(const std::string& from, const std::string& to) {
  return fault_ != FileFault::Rename && target_.RenameFile(from, to);
}

bool FaultyTableFileEnv::RemoveFile(const std::string& path) { return target_.RemoveFile(path); }

}  // namespace velmora::testing
