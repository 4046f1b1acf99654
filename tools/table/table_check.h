// What in a device table file would surprise the driver, found from the file's own bytes rather
// than from the table the driver makes of them: a length that is not a whole number of records,
// a device number given twice, a type byte that is neither SLC nor PLC5, an address of 0.0.0.0
// or a broadcast address. Pure function; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tabletool {

// One finding per line, in file order; empty when nothing would surprise the driver.
std::vector<std::string> CheckTableFile(const std::vector<std::uint8_t>& bytes);

}  // namespace tabletool
