// Initial values for the simulated data files, from a small text file or from the command line,
// so that a demo shows real-looking data. One assignment per line:
//   N7:0 = 1200            one word (decimal, 0x hex, or negative for two's complement)
//   N7:10 = 1 2 3 4        consecutive words from N7:10 on
//   F8:0 = 21.5 -3.25      floats
//   T4:0 = 0xE000 100 37   whole elements: control word, PRE, ACC
//   T4:1.PRE = 250         one word of a timer, counter or control element
// Blank lines and everything after '#' are ignored. Pure functions, any thread.
#pragma once

#include <string>
#include <string_view>

#include "slcsim/data_table.h"

namespace slcsim {

// Applies one assignment; false with a reason when it names no existing data or a value is bad.
bool ApplyAssignment(std::string_view line, DataTable& table, std::string& error);
// Applies every line; stops at the first bad one and names its line number in error.
bool ApplyValuesText(std::string_view text, DataTable& table, std::string& error);

}  // namespace slcsim
