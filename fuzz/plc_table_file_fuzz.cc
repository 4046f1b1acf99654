// Feeds arbitrary bytes to the device table reader as a file's contents. The file comes from
// whoever can write the host's directory, so besides surviving it, the reader must deliver
// exactly the whole 6-byte records in file order, and a table rebuilt from them must survive a
// write and a second read unchanged.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bytes/byte_order.h"
#include "table_file/plc_table_file.h"

namespace {

struct Record {
  std::uint8_t device;
  quintrel::PlcInfo info;
};

std::vector<Record> ReadAll(const std::uint8_t* data, std::size_t size) {
  std::vector<Record> records;
  // fmemopen refuses an empty buffer; an empty file is then a file of one unread byte.
  static std::uint8_t empty = 0;
  std::FILE* file = size == 0 ? fmemopen(&empty, 1, "rb")
                              : fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
  if (file == nullptr) std::abort();
  if (size == 0) std::fgetc(file);
  quintrel::ReadPlcRecords(file, [&](std::uint8_t device, const quintrel::PlcInfo& info) {
    records.push_back({device, info});
  });
  std::fclose(file);
  return records;
}

bool SameTable(const quintrel::PlcInfoMap& a, const quintrel::PlcInfoMap& b) {
  if (a.size() != b.size()) return false;
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
    if (i->first != j->first || i->second.ipAddress != j->second.ipAddress ||
        i->second.type != j->second.type) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace record = quintrel::plc_record;
  const std::vector<Record> records = ReadAll(data, size);
  if (records.size() != size / record::kSize) std::abort();

  quintrel::PlcInfoMap table;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::uint8_t* raw = data + i * record::kSize;
    const Record& got = records[i];
    if (got.device != raw[record::kDeviceOffset] ||
        got.info.ipAddress != quintrel::GetU32(raw + record::kAddressOffset) ||
        got.info.type != raw[record::kTypeOffset]) {
      std::abort();
    }
    table[got.device] = got.info;
  }

  const std::vector<std::uint8_t> image = quintrel::EncodePlcTable(table);
  if (image.size() != table.size() * record::kSize) std::abort();
  quintrel::PlcInfoMap reread;
  for (const Record& again : ReadAll(image.data(), image.size())) {
    if (reread.count(again.device) != 0) std::abort();  // a writer lists each device once
    if (!reread.empty() && again.device < reread.rbegin()->first) std::abort();
    reread[again.device] = again.info;
  }
  if (!SameTable(table, reread)) std::abort();
  return 0;
}
