// DataTable holds the simulated controller's data files as 16-bit words (a float is two words,
// low word first; a timer, counter or control element is three) and carries out the word-level
// reads and writes that PCCC typed commands ask for, with every bound checked. Not thread-safe:
// the simulator guards it with its own lock.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "slcsim/slc_simulator.h"

namespace slcsim {

// EXT STS codes (after STS 0xF0) that the table's checks produce.
enum class ExtSts : std::uint8_t {
  kAddressNotUsable = 0x06,     // no such file, another file type, sub-element past the element
  kFileWrongSize = 0x07,        // element, or the elements a size covers, past the file's end
  kDataTooLarge = 0x09,         // more than one reply can carry
  kAccessDenied = 0x0B,         // file cannot be written
  kInvalidParameter = 0x12,     // byte size of zero or not a whole number of words / floats
};

// Words per element of each file type.
int WordsPerElement(FileType type);
bool IsKnownFileType(std::uint8_t code);
// Inputs belong to the I/O scan; a message may read them but not write them.
bool IsWritable(FileType type);

// The most data bytes one typed read reply (or one write) may carry.
inline constexpr std::size_t kMaxDataBytes = 236;

// Where a typed command starts and how many words it covers, once checked against a file.
struct WordRange {
  std::uint16_t file = 0;
  std::size_t firstWord = 0;
  std::size_t wordCount = 0;
};

class DataTable {
 public:
  // The files of a typical SLC 5/05: O0 I1 S2 B3 T4 C5 R6 N7 F8.
  static std::vector<DataFileLayout> DefaultFiles();

  // Adds or replaces a file, all words zero. elements must be at least 1.
  void AddFile(const DataFileLayout& layout);
  bool HasFile(std::uint16_t file) const { return files_.count(file) != 0; }
  std::optional<DataFileLayout> File(std::uint16_t file) const;
  std::vector<DataFileLayout> Files() const;

  // Checks a typed access: file, its type code, element, word within the element and byte size.
  // On failure returns nullopt and sets ext to the code that fits.
  std::optional<WordRange> Locate(std::uint16_t file, std::uint8_t typeCode,
                                  std::uint16_t element, std::uint16_t subElement,
                                  std::size_t byteSize, ExtSts& ext) const;

  // REQUIRES: range came from Locate on this table and out/data holds 2 * range.wordCount bytes.
  void Read(const WordRange& range, std::span<std::uint8_t> out) const;
  void Write(const WordRange& range, std::span<const std::uint8_t> data);
  // new = (old & ~mask) | (data & mask), word by word.
  void MaskedWrite(const WordRange& range, std::span<const std::uint8_t> mask,
                   std::span<const std::uint8_t> data);

  // Direct word access for the library API and initial values; false / nullopt out of range.
  bool SetWord(std::uint16_t file, std::size_t wordIndex, std::uint16_t value);
  std::optional<std::uint16_t> GetWord(std::uint16_t file, std::size_t wordIndex) const;

 private:
  struct StoredFile {
    DataFileLayout layout;
    std::vector<std::uint16_t> words;
  };
  std::map<std::uint16_t, StoredFile> files_;
};

}  // namespace slcsim
