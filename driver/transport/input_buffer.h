// InputBuffer holds what a session has received from its connection and not yet read. A
// reception takes whatever the connection has, up to the room here, so that a reply's head and
// payload come in with one receive; bytes beyond the message being read stay here, pending,
// exactly as they would have stayed in the connection: the session counts them as unread input
// of the connection, so its readiness test before the next send still sees them and reconnects,
// and closing the connection drops them. Fixed storage inside the session: nothing is allocated
// for a reception. One thread only.
#pragma once

#include <cstdint>

namespace quintrel {

class InputBuffer {
 public:
  // Larger than any reply the link asks for (head and payload together are under 70 bytes), so
  // one receive holds a whole reply and whatever came behind it.
  static constexpr std::int32_t kCapacity = 512;

  std::int32_t Pending() const { return end_ - begin_; }

  // Moves up to n pending bytes, oldest first, to out; the number moved.
  std::int32_t Take(std::uint8_t* out, std::int32_t n);

  // Where a receive puts its bytes, kCapacity of room; Commit then counts what arrived.
  // REQUIRES: nothing pending (a reader takes what is pending before it receives more).
  std::uint8_t* Room() {
    begin_ = end_ = 0;
    return bytes_;
  }
  // REQUIRES: n bytes were received into Room(), 0 <= n <= kCapacity.
  void Commit(std::int32_t n) { end_ = n; }

  void Clear() { begin_ = end_ = 0; }

 private:
  // The counters first: every reception reads them, and a reply takes only the first bytes.
  std::int32_t begin_ = 0;
  std::int32_t end_ = 0;
  std::uint8_t bytes_[kCapacity];
};

}  // namespace quintrel
