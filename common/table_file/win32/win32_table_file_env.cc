// The editor's file layer on Windows: the same contract as on Linux (a read-only table is left
// alone; a new table is written beside the old one, flushed, and moved over it in one step,
// keeping the old one's owner and security; where no file can be made beside it the table is
// rewritten in place), with the Win32 calls that give those guarantees on NTFS.
#include <sys/stat.h>
#include <sys/types.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "table_file/table_file_env.h"

namespace quintrel {
namespace {

class Win32WritableFile final : public WritableTableFile {
 public:
  explicit Win32WritableFile(HANDLE file) : file_(file) {}
  ~Win32WritableFile() override {
    if (file_ != INVALID_HANDLE_VALUE) ::CloseHandle(file_);
  }

  bool Append(const std::uint8_t* data, std::size_t size) override {
    while (size > 0) {
      const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
      DWORD written = 0;
      if (!::WriteFile(file_, data, chunk, &written, nullptr) || written == 0) return false;
      data += written;
      size -= written;
    }
    return true;
  }

  bool Sync() override { return ::FlushFileBuffers(file_) != 0; }

  bool Close() override {
    const HANDLE file = file_;
    file_ = INVALID_HANDLE_VALUE;
    return ::CloseHandle(file) != 0;
  }

 private:
  HANDLE file_;
};

std::string FullPath(const std::string& path) {
  char full[MAX_PATH];
  const DWORD length = ::GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
  return length > 0 && length < MAX_PATH ? std::string(full, length) : path;
}

class Win32RewritableFile final : public RewritableTableFile {
 public:
  explicit Win32RewritableFile(HANDLE file) : file_(file) {}
  ~Win32RewritableFile() override {
    if (file_ != INVALID_HANDLE_VALUE) ::CloseHandle(file_);
  }

  bool ReadAll(std::vector<std::uint8_t>* bytes) override {
    bytes->clear();
    if (::SetFilePointer(file_, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return false;
    std::uint8_t chunk[4096];
    for (;;) {
      DWORD got = 0;
      if (!::ReadFile(file_, chunk, sizeof chunk, &got, nullptr)) return false;
      if (got == 0) return true;
      bytes->insert(bytes->end(), chunk, chunk + got);
    }
  }

  bool Overwrite(const std::uint8_t* data, std::size_t size) override {
    if (::SetFilePointer(file_, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return false;
    while (size > 0) {
      const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
      DWORD written = 0;
      if (!::WriteFile(file_, data, chunk, &written, nullptr) || written == 0) return false;
      data += written;
      size -= written;
    }
    return ::SetEndOfFile(file_) != 0;
  }

  bool Sync() override { return ::FlushFileBuffers(file_) != 0; }

  bool Close() override {
    const HANDLE file = file_;
    file_ = INVALID_HANDLE_VALUE;
    return ::CloseHandle(file) != 0;
  }

 private:
  HANDLE file_;
};

class Win32TableFileEnv final : public TableFileEnv {
 public:
  FilePtr OpenForReading(const std::string& path) override {
    // Only a regular file is a table; whatever else opens under its name counts as none.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return nullptr;
    struct _stat64 info;
    if (_fstat64(_fileno(file), &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG) {
      std::fclose(file);
      return nullptr;
    }
    return FilePtr(file);
  }

  // Symbolic links on NTFS need rights that the people who edit a table rarely have, so the path
  // is taken as it is.
  std::string ResolveLinks(const std::string& path) override { return path; }

  std::unique_ptr<RewritableTableFile> OpenForRewrite(const std::string& path) override {
    const HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<Win32RewritableFile>(file);
  }

  bool CanOpenForWriting(const std::string& path) override {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      const DWORD error = ::GetLastError();
      return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    if (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) return false;
    // Also refuses a file that another program holds open without sharing it for writing, which
    // the rename would otherwise fail on only after the new table had been written.
    const HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(file);
    return true;
  }

  std::unique_ptr<WritableTableFile> NewTempFileBeside(const std::string& path,
                                                       std::string* tempPath) override {
    // CREATE_NEW fails rather than reuse a name that is taken, so two editors cannot share one.
    const unsigned long process = ::GetCurrentProcessId();
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
      char suffix[40];
      std::snprintf(suffix, sizeof suffix, ".%lu-%u.tmp", process, attempt);
      const std::string candidate = path + suffix;
      const HANDLE file = ::CreateFileA(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file != INVALID_HANDLE_VALUE) {
        *tempPath = candidate;
        return std::make_unique<Win32WritableFile>(file);
      }
      if (::GetLastError() != ERROR_FILE_EXISTS) return nullptr;
    }
    return nullptr;
  }

  bool RenameFile(const std::string& from, const std::string& to) override {
    // ReplaceFile keeps the old table's owner, security descriptor and attributes, which a
    // plain move would swap for the temporary file's.
    if (::GetFileAttributesA(to.c_str()) != INVALID_FILE_ATTRIBUTES) {
      // Full paths: some implementations look for the directory of a bare name and find none.
      const std::string replaced = FullPath(to), replacement = FullPath(from);
      return ::ReplaceFileA(replaced.c_str(), replacement.c_str(), nullptr,
                            REPLACEFILE_WRITE_THROUGH, nullptr, nullptr) != 0;
    }
    return ::MoveFileExA(from.c_str(), to.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  }

  bool RemoveFile(const std::string& path) override { return ::DeleteFileA(path.c_str()) != 0; }
};

}  // namespace

TableFileEnv& TableFileEnv::Default() {
  static Win32TableFileEnv env;
  return env;
}

}  // namespace quintrel
