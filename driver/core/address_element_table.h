// Which (sub-element, file type) pairs a channel address may name, and where in a read reply
// the value of such an address lies. A read always fetches a whole element, so addresses that
// differ only in their sub-element share one read. Constant data; any thread may call.
#pragma once

#include <cstdint>

namespace quintrel {

inline constexpr int kSubElementCount = 7;  // rows: sub-element selector 0 to 6
inline constexpr int kFileTypeCount = 9;    // columns: file type index 0 to 8

// 0: the pair is not allowed; v (1 to 3): the value is the v-th of the element.
extern const std::uint8_t AddressElementTable[kSubElementCount][kFileTypeCount];

// The table's entry for the pair, and 0 for any pair outside the table.
std::uint8_t ElementPosition(std::uint8_t fileType, std::uint8_t subElement);

}  // namespace quintrel
