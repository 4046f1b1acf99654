#include "table_file/table_file_env.h"

namespace quintrel {
namespace {

bool ReplaceByRename(TableFileEnv& env, std::unique_ptr<WritableTableFile> file,
                     const std::string& tempPath, const std::string& path,
                     const std::uint8_t* bytes, std::size_t size) {
  bool ok = file->Append(bytes, size) && file->Sync();
  ok = file->Close() && ok;
  file.reset();
  ok = ok && env.RenameFile(tempPath, path);
  if (!ok) env.RemoveFile(tempPath);
  return ok;
}

bool RewriteInPlace(TableFileEnv& env, const std::string& path, const std::uint8_t* bytes,
                    std::size_t size) {
  std::unique_ptr<RewritableTableFile> file = env.OpenForRewrite(path);
  if (!file) return false;
  std::vector<std::uint8_t> old;
  if (!file->ReadAll(&old)) return false;
  if (file->Overwrite(bytes, size) && file->Sync()) {
    // Synced, the new table is on disk whatever closing says.
    file->Close();
    return true;
  }
  // Best effort: a disk that refused the new bytes may still take back the old ones, which fit
  // where they came from.
  file->Overwrite(old.data(), old.size());
  file->Sync();
  file->Close();
  return false;
}

}  // namespace

bool ReplaceFileContents(TableFileEnv& env, const std::string& path, const std::uint8_t* bytes,
                         std::size_t size) {
  const std::string target = env.ResolveLinks(path);
  // A read-only table stays as it is; renaming over it would succeed and so must not be tried.
  if (!env.CanOpenForWriting(target)) return false;
  std::string tempPath;
  if (std::unique_ptr<WritableTableFile> file = env.NewTempFileBeside(target, &tempPath)) {
    return ReplaceByRename(env, std::move(file), tempPath, target, bytes, size);
  }
  return RewriteInPlace(env, target, bytes, size);
}

}  // namespace quintrel
