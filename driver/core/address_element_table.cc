#include "core/address_element_table.h"

namespace quintrel {

// Columns: status, bit, timer, counter, control, integer, float, output, input.
const std::uint8_t AddressElementTable[kSubElementCount][kFileTypeCount] = {
    {1, 1, 0, 0, 0, 1, 0, 1, 1},  // 0: the element's one word
    {0, 0, 0, 0, 0, 0, 1, 0, 0},  // 1: the element's float
    {0, 0, 3, 3, 0, 0, 0, 0, 0},  // 2: accumulated value
    {0, 0, 2, 2, 0, 0, 0, 0, 0},  // 3: preset
    {0, 0, 0, 0, 2, 0, 0, 0, 0},  // 4: control length
    {0, 0, 0, 0, 3, 0, 0, 0, 0},  // 5: control position
    {0, 0, 1, 1, 1, 0, 0, 0, 0},  // 6: status bits
};

std::uint8_t ElementPosition(std::uint8_t fileType, std::uint8_t subElement) {
  // Host addresses are not validated before they get here; out-of-table pairs are simply refused.
  if (fileType >= kFileTypeCount || subElement >= kSubElementCount) return 0;
  return AddressElementTable[subElement][fileType];
}

}  // namespace quintrel
