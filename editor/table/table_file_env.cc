#include "table_file_env.h"

namespace velmora {

bool ReplaceFileContents(TableFileEnv& env, const std::string& path, const std::uint8_t* bytes,
                         std::size_t size) {
  // A read-only table stays as it is; renaming over it would succeed and so must not be tried.
  if (!env.CanOpenForWriting(path)) return false;
  std::string tempPath;
  std::unique_ptr<WritableTableFile> file = env.NewTempFileBeside(path, &tempPath);
  if (!file) return false;
  bool ok = file->Append(bytes, size) && file->Sync();
  ok = file->Close() && ok;
  file.reset();
  ok = ok && env.RenameFile(tempPath, path);
  if (!ok) env.RemoveFile(tempPath);
  return ok;
}

}  // namespace velmora
