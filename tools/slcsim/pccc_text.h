// The human side of PCCC for the simulator: data table addresses in the notation control
// engineers use (N7:10, F8:2, T4:0.ACC, R6:1.LEN), parsing of the same notation for options and
// values files. Pure functions, any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pccc_status/status_text.h"
#include "slcsim/slc_simulator.h"

namespace slcsim {

// 'O', 'I', 'S', 'B', 'T', 'C', 'R', 'N', 'F'.
char FileLetter(FileType type);
std::optional<FileType> FileTypeFromLetter(char letter);

// "N7:10", "T4:0.ACC", "F8:2"; word is the word within a timer, counter or control element
// (0 prints no suffix). An unknown type code prints as "?0x99 7:10".
std::string FormatAddress(std::uint8_t typeCode, std::uint16_t file, std::uint16_t element,
                          std::uint16_t word);

struct ParsedAddress {
  FileType type = FileType::kInteger;
  std::uint16_t file = 0;
  std::uint16_t element = 0;
  std::uint16_t word = 0;  // within a three-word element: .PRE / .LEN = 1, .ACC / .POS = 2
};
// Accepts "N7:10", "F8:0", "T4:3.ACC", "C5:0.PRE", "R6:1.POS" (letters in either case).
std::optional<ParsedAddress> ParseAddress(std::string_view text);

// "N10:100": integer file 10 with 100 elements.
std::optional<DataFileLayout> ParseFileLayout(std::string_view text);

// The status texts are the driver's own, so that the simulator's trace and the driver's read the
// same words for the same code.
using quintrel::CipGeneralStatusText;
using quintrel::EncapsulationStatusText;
using quintrel::PcccExtStsText;
using quintrel::PcccStsText;

}  // namespace slcsim
