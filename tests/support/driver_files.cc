/*
 * Writes the encoded table and a tiny library file that holds little besides the signature.
 */
#include "support/driver_files.h"

#include "core/media_library.h"
#include "support/temp_dir.h"

namespace test_support {

std::string SignedMediaFile() {
  // The NUL is a counted string because a literal's conversion would stop there.
  return "MZ\x90" + std::string(quintrel::kMediaSignature) + std::string(1, '\0') + "rest";
}

void WriteDriverFiles(const std::filesystem::path& directory, const quintrel::PlcInfoMap& table) {
  WriteBytes(directory / quintrel::kPlcTableFileName, quintrel::EncodePlcTable(table));
  WriteFile(directory / "Media1.dll", SignedMediaFile());
}

}  // namespace test_support
