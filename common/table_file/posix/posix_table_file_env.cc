#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "table_file/table_file_env.h"

namespace quintrel {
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

bool WriteAllAt(int fd, const std::uint8_t* data, std::size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t written = ::pwrite(fd, data, size, offset);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (written == 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
    offset += written;
  }
  return true;
}

class PosixRewritableFile final : public RewritableTableFile {
 public:
  explicit PosixRewritableFile(int fd) : fd_(fd) {}
  ~PosixRewritableFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  bool ReadAll(std::vector<std::uint8_t>* bytes) override {
    bytes->clear();
    std::uint8_t chunk[4096];
    for (off_t offset = 0;;) {
      const ssize_t got = ::pread(fd_, chunk, sizeof chunk, offset);
      if (got < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (got == 0) return true;
      bytes->insert(bytes->end(), chunk, chunk + got);
      offset += got;
    }
  }

  bool Overwrite(const std::uint8_t* data, std::size_t size) override {
    return WriteAllAt(fd_, data, size, 0) && ::ftruncate(fd_, static_cast<off_t>(size)) == 0;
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
    // Only a regular file is a table. Opening does not wait for a FIFO's writer, and a
    // directory, a FIFO or a device (or a link to one) counts as no table.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      ::close(fd);
      return nullptr;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::FILE* file = ::fdopen(fd, "rb");
    if (file == nullptr) ::close(fd);
    return FilePtr(file);
  }

  std::string ResolveLinks(const std::string& path) override {
    // Followed link by link rather than with realpath, so that a link to a table not yet made
    // still leads to where the table belongs. The hop limit is the kernel's own.
    std::string current = path;
    for (int hop = 0; hop < 40; ++hop) {
      struct stat info;
      if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
      std::vector<char> target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1);
      const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
      if (length < 0 || static_cast<std::size_t>(length) >= target.size()) return current;
      std::string next(target.data(), static_cast<std::size_t>(length));
      if (next.empty()) return current;
      if (next[0] != '/') next = DirectoryOf(current) + "/" + next;
      current = next;
    }
    return current;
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
    // The replacement must carry the owner, group and permissions the old file had (or those
    // a newly created file would get, not mkstemp's private 0600): a table that root edits for
    // the account running the driver has to stay readable by that account.
    struct stat info;
    mode_t mode;
    bool kept = true;
    if (::stat(path.c_str(), &info) == 0) {
      mode = info.st_mode & 07777;
      struct stat made;
      kept = ::fstat(fd, &made) == 0 &&
             ((made.st_uid == info.st_uid && made.st_gid == info.st_gid) ||
              ::fchown(fd, info.st_uid, info.st_gid) == 0);
    } else {
      const mode_t mask = ::umask(0);
      ::umask(mask);
      mode = 0666 & ~mask;
    }
    // After the owner, since changing the owner clears the set-id bits.
    kept = kept && ::fchmod(fd, mode) == 0;
    if (!kept) {
      ::close(fd);
      ::unlink(buffer.data());
      return nullptr;
    }
    return std::make_unique<PosixWritableFile>(fd);
  }

  std::unique_ptr<RewritableTableFile> OpenForRewrite(const std::string& path) override {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return nullptr;
    return std::make_unique<PosixRewritableFile>(fd);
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

}  // namespace quintrel
