/*
 * Carries out the editor's file operations with Win32 calls. To replace a table, the caller asks
 * whether the target may be written, has a temporary file created in the target's directory,
 * fills, flushes and closes it, and then moves it over the target. The file object owns its handle
 * until Close. Close must come before the move, because the handle is opened without sharing and
 * would block the rename.
 */
#include <windows.h>

#include <cstdio>

#include "table_file_env.h"

namespace velmora {
namespace {

// The separator is kept, so "C:\t.dat" gives the root "C:\" and not "C:", which would mean the
// drive's current directory.
std::string DirectoryOf(const std::string& path) {
  const std::size_t separator = path.find_last_of("\\/");
  if (separator == std::string::npos) return ".";
  return path.substr(0, separator + 1);
}

class Win32WritableFile final : public WritableTableFile {
 public:
  explicit Win32WritableFile(HANDLE file) : file_(file) {}
  ~Win32WritableFile() override {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  }

  bool Append(const std::uint8_t* data, std::size_t size) override {
    while (size > 0) {
      // WriteFile takes a 32-bit count, so a larger size goes out in pieces of at most 256 MiB.
      const DWORD chunk = size > 0x10000000 ? 0x10000000 : static_cast<DWORD>(size);
      DWORD written = 0;
      // A successful write of 0 bytes counts as failure; otherwise the loop would never end.
      if (!WriteFile(file_, data, chunk, &written, nullptr) || written == 0) return false;
      data += written;
      size -= written;
    }
    return true;
  }

  bool Sync() override { return FlushFileBuffers(file_) != 0; }

  bool Close() override {
    const HANDLE file = file_;
    // Forgotten before it is closed, so that the destructor does not close the same handle again.
    file_ = INVALID_HANDLE_VALUE;
    return CloseHandle(file) != 0;
  }

 private:
  HANDLE file_;
};

class Win32TableFileEnv final : public TableFileEnv {
 public:
  FilePtr OpenForReading(const std::string& path) override {
    return FilePtr(std::fopen(path.c_str(), "rb"));
  }

  bool CanOpenForWriting(const std::string& path) override {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    // A missing file may be written, as the rename will create it; any other error refuses.
    if (attributes == INVALID_FILE_ATTRIBUTES) return GetLastError() == ERROR_FILE_NOT_FOUND;
    // Renaming over a read-only file would succeed, so the attribute is checked by itself.
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return false;
    // Only a probe: OPEN_EXISTING neither creates the file nor cuts its contents.
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
  }

  std::unique_ptr<WritableTableFile> NewTempFileBeside(const std::string& path,
                                                       std::string* tempPath) override {
    char name[MAX_PATH];
    // Given 0 as its number, GetTempFileNameA picks an unused name and creates the file, hence
    // TRUNCATE_EXISTING below and the deletion when opening fails.
    if (GetTempFileNameA(DirectoryOf(path).c_str(), "vel", 0, name) == 0) return nullptr;
    const HANDLE file = CreateFileA(name, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      DeleteFileA(name);
      return nullptr;
    }
    *tempPath = name;
    return std::make_unique<Win32WritableFile>(file);
  }

  bool RenameFile(const std::string& from, const std::string& to) override {
    return MoveFileExA(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  }

  bool RemoveFile(const std::string& path) override { return DeleteFileA(path.c_str()) != 0; }
};

}  // namespace

TableFileEnv& TableFileEnv::Default() {
  static Win32TableFileEnv env;
  return env;
}

}  // namespace velmora
