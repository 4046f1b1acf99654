// The few file operations a program needs to read the device table and to replace it without
// ever leaving a cut, empty or mixed file behind. One implementation talks to the operating
// system; tests wrap it to make any step fail on cue. Not thread-safe; the editor has one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace quintrel {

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

// An existing file opened for reading and writing in place.
class RewritableTableFile {
 public:
  virtual ~RewritableTableFile() = default;
  virtual bool ReadAll(std::vector<std::uint8_t>* bytes) = 0;
  // Makes the file hold exactly data: written from its start, then cut to size.
  virtual bool Overwrite(const std::uint8_t* data, std::size_t size) = 0;
  virtual bool Sync() = 0;
  virtual bool Close() = 0;
};

class TableFileEnv {
 public:
  virtual ~TableFileEnv() = default;

  // Null when the file cannot be opened.
  virtual FilePtr OpenForReading(const std::string& path) = 0;
  // The file that writing to path changes: path itself, or the file its symbolic links lead to
  // (which need not exist yet).
  virtual std::string ResolveLinks(const std::string& path) = 0;
  // Whether path, if it exists, may be overwritten; a file marked read-only may not.
  virtual bool CanOpenForWriting(const std::string& path) = 0;
  // A new empty file in the directory of path, carrying the owner, group and permissions path
  // has (or those a newly created file would get), so that it can later be renamed over path.
  // Null when the directory takes no new file or the ownership cannot be kept; otherwise
  // *tempPath names it.
  virtual std::unique_ptr<WritableTableFile> NewTempFileBeside(const std::string& path,
                                                               std::string* tempPath) = 0;
  // Null when path does not exist or cannot be opened for reading and writing.
  virtual std::unique_ptr<RewritableTableFile> OpenForRewrite(const std::string& path) = 0;
  // Replaces to with from in one step.
  virtual bool RenameFile(const std::string& from, const std::string& to) = 0;
  virtual bool RemoveFile(const std::string& path) = 0;

  // The operating system's files.
  static TableFileEnv& Default();
};

// Replaces the contents of the file at path (or of the file its symbolic links lead to) with
// bytes. Refused when that file is read-only. Otherwise written to a temporary file beside it,
// synced, closed and renamed over it, the file keeping its owner, group and permissions. Where
// no such temporary file can be made (a directory the user may not write, an owner the user may
// not give away), the file is rewritten in place, every write checked and synced, and its old
// bytes put back if any step fails. Either way a failure leaves the old contents whole and no
// temporary file behind.
bool ReplaceFileContents(TableFileEnv& env, const std::string& path, const std::uint8_t* bytes,
                         std::size_t size);

}  // namespace quintrel
