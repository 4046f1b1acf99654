#include "table_file/plc_table_file.h"

#include <filesystem>
#include <system_error>

#include "bytes/byte_order.h"

namespace quintrel {
namespace {

// One field read; false when it did not arrive whole.
bool ReadField(std::FILE* file, std::uint8_t* out, std::size_t size) {
  return std::fread(out, 1, size, file) == size;
}

}  // namespace

void ReadPlcRecords(std::FILE* file,
                    const std::function<void(std::uint8_t device, const PlcInfo& info)>& onRecord) {
  // Field by field, as the file was always read: a failed field goes back to the end-of-file
  // test, so a short last record is dropped. A read error that is not end of file stops the loop
  // instead of retrying the same read forever.
  while (!std::feof(file) && !std::ferror(file)) {
    std::uint8_t device, address[4], type;
    if (!ReadField(file, &device, 1)) continue;
    if (!ReadField(file, address, sizeof address)) continue;
    if (!ReadField(file, &type, 1)) continue;
    onRecord(device, PlcInfo{GetU32(address), type});
  }
}

bool ReadPlcTableFile(const std::string& path,
                      const std::function<void(std::uint8_t device, const PlcInfo& info)>& onRecord) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return false;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  ReadPlcRecords(file, onRecord);
  std::fclose(file);
  return true;
}

std::vector<std::uint8_t> EncodePlcTable(const PlcInfoMap& table) {
  std::vector<std::uint8_t> image(table.size() * plc_record::kSize);
  std::uint8_t* out = image.data();
  for (const auto& [device, info] : table) {
    PutU8(out + plc_record::kDeviceOffset, device);
    PutU32(out + plc_record::kAddressOffset, info.ipAddress);
    PutU8(out + plc_record::kTypeOffset, info.type);
    out += plc_record::kSize;
  }
  return image;
}

}  // namespace quintrel
