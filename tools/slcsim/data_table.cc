#include "slcsim/data_table.h"

#include "bytes/byte_order.h"

namespace slcsim {

int WordsPerElement(FileType type) {
  switch (type) {
    case FileType::kTimer:
    case FileType::kCounter:
    case FileType::kControl:
      return 3;
    case FileType::kFloat:
      return 2;
    default:
      return 1;
  }
}

bool IsKnownFileType(std::uint8_t code) {
  return code == static_cast<std::uint8_t>(FileType::kOutput) ||
         code == static_cast<std::uint8_t>(FileType::kInput) ||
         (code >= static_cast<std::uint8_t>(FileType::kStatus) &&
          code <= static_cast<std::uint8_t>(FileType::kFloat));
}

bool IsWritable(FileType type) { return type != FileType::kInput; }

std::vector<DataFileLayout> DataTable::DefaultFiles() {
  return {
      {0, FileType::kOutput, 32},   {1, FileType::kInput, 32},  {2, FileType::kStatus, 164},
      {3, FileType::kBit, 64},      {4, FileType::kTimer, 32},  {5, FileType::kCounter, 32},
      {6, FileType::kControl, 16},  {7, FileType::kInteger, 256}, {8, FileType::kFloat, 64},
  };
}

void DataTable::AddFile(const DataFileLayout& layout) {
  StoredFile file;
  file.layout = layout;
  file.words.assign(static_cast<std::size_t>(layout.elements) * WordsPerElement(layout.type), 0);
  files_[layout.number] = std::move(file);
}

std::optional<DataFileLayout> DataTable::File(std::uint16_t file) const {
  auto it = files_.find(file);
  if (it == files_.end()) return std::nullopt;
  return it->second.layout;
}

std::vector<DataFileLayout> DataTable::Files() const {
  std::vector<DataFileLayout> layouts;
  for (const auto& [number, file] : files_) layouts.push_back(file.layout);
  return layouts;
}

std::optional<WordRange> DataTable::Locate(std::uint16_t file, std::uint8_t typeCode,
                                           std::uint16_t element, std::uint16_t subElement,
                                           std::size_t byteSize, ExtSts& ext) const {
  auto it = files_.find(file);
  if (it == files_.end() || static_cast<std::uint8_t>(it->second.layout.type) != typeCode) {
    ext = ExtSts::kAddressNotUsable;
    return std::nullopt;
  }
  const DataFileLayout& layout = it->second.layout;
  const std::size_t perElement = WordsPerElement(layout.type);
  // A float is indivisible: it is addressed whole and moved in whole floats.
  const bool isFloat = layout.type == FileType::kFloat;
  if (subElement >= perElement || (isFloat && subElement != 0)) {
    ext = ExtSts::kAddressNotUsable;
    return std::nullopt;
  }
  if (element >= layout.elements) {
    ext = ExtSts::kFileWrongSize;
    return std::nullopt;
  }
  const std::size_t unit = isFloat ? 4 : 2;
  if (byteSize == 0 || byteSize % unit != 0) {
    ext = ExtSts::kInvalidParameter;
    return std::nullopt;
  }
  if (byteSize > kMaxDataBytes) {
    ext = ExtSts::kDataTooLarge;
    return std::nullopt;
  }
  WordRange range{file, element * perElement + subElement, byteSize / 2};
  if (range.firstWord + range.wordCount > it->second.words.size()) {
    ext = ExtSts::kFileWrongSize;
    return std::nullopt;
  }
  return range;
}

void DataTable::Read(const WordRange& range, std::span<std::uint8_t> out) const {
  const auto& words = files_.at(range.file).words;
  quintrel::ByteWriter writer(out);
  for (std::size_t i = 0; i < range.wordCount; ++i) writer.U16(words.at(range.firstWord + i));
}

void DataTable::Write(const WordRange& range, std::span<const std::uint8_t> data) {
  auto& words = files_.at(range.file).words;
  for (std::size_t i = 0; i < range.wordCount; ++i) {
    words.at(range.firstWord + i) = quintrel::GetU16(data.data() + 2 * i);
  }
}

void DataTable::MaskedWrite(const WordRange& range, std::span<const std::uint8_t> mask,
                            std::span<const std::uint8_t> data) {
  auto& words = files_.at(range.file).words;
  for (std::size_t i = 0; i < range.wordCount; ++i) {
    const std::uint16_t m = quintrel::GetU16(mask.data() + 2 * i);
    const std::uint16_t d = quintrel::GetU16(data.data() + 2 * i);
    std::uint16_t& word = words.at(range.firstWord + i);
    word = static_cast<std::uint16_t>((word & ~m) | (d & m));
  }
}

bool DataTable::SetWord(std::uint16_t file, std::size_t wordIndex, std::uint16_t value) {
  auto it = files_.find(file);
  if (it == files_.end() || wordIndex >= it->second.words.size()) return false;
  it->second.words[wordIndex] = value;
  return true;
}

std::optional<std::uint16_t> DataTable::GetWord(std::uint16_t file, std::size_t wordIndex) const {
  auto it = files_.find(file);
  if (it == files_.end() || wordIndex >= it->second.words.size()) return std::nullopt;
  return it->second.words[wordIndex];
}

}  // namespace slcsim
