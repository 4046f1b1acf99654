// The few file operations the editor needs to read the device table and to replace it without
// ever leaving a cut or empty file behind. One implementation talks to the operating system;
// tests wrap it to make any step fail on cue. Not thread-safe; the editor has one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace velmora {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

class WritableTableFile {
 public:
  virtual ~WritableTableFile() = default;
  virtual bool Append(const std::uint8_t* data, std::size_t size) = 0;
  // Pushes everything appended so far to stable storage.
  virtual bool Sync() = 0;
  virtual bool Close() = 0;
};

class TableFileEnv {
 public:
  virtual ~TableFileEnv() = default;

  // Null when the file cannot be opened.
  virtual FilePtr OpenForReading(const std::string& path) = 0;
  // Whether path, if it exists, may be overwritten; a file marked read-only may not.
  virtual bool CanOpenForWriting(const std::string& path) = 0;
  // A new empty file in the directory of path, so that it can later be renamed over path.
  // Null on failure; otherwise *tempPath names it.
  virtual std::unique_ptr<WritableTableFile> NewTempFileBeside(const std::string& path,
                                                               std::string* tempPath) = 0;
  // Replaces to with from in one step.
  virtual bool RenameFile(const std::string& from, const std::string& to) = 0;
  virtual bool RemoveFile(const std::string& path) = 0;

  // The operating system's files.
  static TableFileEnv& Default();
};

// Replaces the file at path with bytes: refused when the file is read-only, otherwise written to
// a temporary file beside it, synced, closed and renamed over it. On any failure the old file is
// left whole and the temporary file is removed.
bool ReplaceFileContents(TableFileEnv& env, const std::string& path, const std::uint8_t* bytes,
                         std::size_t size);

}  // namespace velmora
