#include "host_files.h"

#include <cstdio>
#include <vector>

#include "platform/executable_path.h"
#include "table_file/plc_table_file.h"

namespace quintrel::bench {
namespace {

// The media library is the host's; the driver only checks that one is there and carries the
// signature, so a small file with the signature inside stands in for it.
constexpr const char* kMediaFileName = "Media1.dll";
constexpr const char kMediaFileContents[] =
    "bench stand-in media library\nEIP_RockwellAutomation_MediaLibrary_1.0\n";

bool WriteFile(const std::string& path, const void* bytes, std::size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes, 1, size, file) == size;
  return std::fclose(file) == 0 && written;
}

}  // namespace

std::string ProgramDirectory() {
  const std::string path = platform::ExecutablePath();
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool WriteHostFiles(const std::string& directory,
                    const std::map<std::uint8_t, std::uint32_t>& devices) {
  PlcInfoMap table;
  for (const auto& [device, address] : devices) table[device] = PlcInfo{address, SLC};
  const std::vector<std::uint8_t> image = EncodePlcTable(table);
  return WriteFile(directory + "/" + kPlcTableFileName, image.data(), image.size()) &&
         WriteFile(directory + "/" + kMediaFileName, kMediaFileContents,
                   sizeof kMediaFileContents - 1);
}

}  // namespace quintrel::bench
