#include "transport/input_buffer.h"

#include <cstring>

namespace quintrel {

// Out of line on purpose: inlined where the count is known to be under kCapacity, the copy
// became a string move whose start-up costs more than the few dozen bytes a reply's pieces
// are; here it is the library's copy, which is quick at any size.
std::int32_t InputBuffer::Take(std::uint8_t* out, std::int32_t n) {
  const std::int32_t moved = Pending() < n ? Pending() : n;
  if (moved <= 0) return 0;
  std::memcpy(out, bytes_ + begin_, static_cast<std::size_t>(moved));
  begin_ += moved;
  return moved;
}

}  // namespace quintrel
