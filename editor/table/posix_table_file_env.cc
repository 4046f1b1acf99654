#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "table_file_env.h"

namespace velmora {
namespace {

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

class PosixWritableFile final : public WritableTableFile {
 public:
  explicit PosixWritableFile(int fd) : fd_(fd) {}
  ~PosixWritableFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  bool Append(const std::uint8_t* data, std::size_t size) override {
    while (size > 0) {
      const ssize_t written = ::write(fd_, data, size);
      if (written < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      data += written;
      size -= static_cast<std::size_t>(written);
    }
    return true;
  }

  bool Sync() override { return ::fsync(fd_) == 0; }

  bool Close() override {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

class PosixTableFileEnv final : public TableFileEnv {
 public:
  FilePtr OpenForReading(const std::string& path) override {
    return FilePtr(std::fopen(path.c_str(), "rb"));
  }

  bool CanOpenForWriting(const std::string& path) override {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return errno == ENOENT;
    // Whoever may write anyway (the superuser) still keeps off a file its owner marked
    // read-only, as the read-only attribute works elsewhere.
    if ((info.st_mode & S_IWUSR) == 0) return false;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
  }

  std::unique_ptr<WritableTableFile> NewTempFileBeside(const std::string& path,
                                                       std::string* tempPath) override {
    std::string name = path + ".XXXXXX";
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    const int fd = ::mkostemp(buffer.data(), O_CLOEXEC);
    if (fd < 0) return nullptr;
    *tempPath = buffer.data();
    // The replacement should carry the permissions the old file had, or those a newly created
    // file would get, not mkstemp's private 0600.
    struct stat info;
    mode_t mode;
    if (::stat(path.c_str(), &info) == 0) {
      mode = info.st_mode & 07777;
    } else {
      const mode_t mask = ::umask(0);
      ::umask(mask);
      mode = 0666 & ~mask;
    }
    ::fchmod(fd, mode);
    return std::make_unique<PosixWritableFile>(fd);
  }

  bool RenameFile(const std::string& from, const std::string& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) return false;
    // Makes the rename itself durable. The new table is in place whatever this returns, so a
    // failure here is no reason to report the save as failed.
    const int dir = ::open(DirectoryOf(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
    return true;
  }

  bool RemoveFile(const std::string& path) override { return ::unlink(path.c_str()) == 0; }
};

}  // namespace

TableFileEnv& TableFileEnv::Default() {
  static PosixTableFileEnv env;
  return env;
}

}  // namespace velmora
