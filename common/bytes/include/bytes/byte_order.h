// The one place that knows how numbers are laid out on the wire and in the device table file:
// every multi-byte field is little-endian, least significant byte first. Writers put into a span
// they were given; ByteReader walks received bytes and can never pass their end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace quintrel {

inline void PutU8(std::uint8_t* out, std::uint8_t value) { out[0] = value; }

inline void PutU16(std::uint8_t* out, std::uint16_t value) {
  out[0] = static_cast<std::uint8_t>(value);
  out[1] = static_cast<std::uint8_t>(value >> 8);
}

inline void PutU32(std::uint8_t* out, std::uint32_t value) {
  out[0] = static_cast<std::uint8_t>(value);
  out[1] = static_cast<std::uint8_t>(value >> 8);
  out[2] = static_cast<std::uint8_t>(value >> 16);
  out[3] = static_cast<std::uint8_t>(value >> 24);
}

inline void PutF32(std::uint8_t* out, float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  PutU32(out, bits);
}

// Network order, most significant byte first: only for the socket address that a ListIdentity
// reply carries, the one field EtherNet/IP takes over from the socket API as it stands.
inline void PutU16Be(std::uint8_t* out, std::uint16_t value) {
  out[0] = static_cast<std::uint8_t>(value >> 8);
  out[1] = static_cast<std::uint8_t>(value);
}

inline void PutU32Be(std::uint8_t* out, std::uint32_t value) {
  PutU16Be(out, static_cast<std::uint16_t>(value >> 16));
  PutU16Be(out + 2, static_cast<std::uint16_t>(value));
}

inline std::uint16_t GetU16(const std::uint8_t* in) {
  return static_cast<std::uint16_t>(in[0] | (in[1] << 8));
}

inline std::uint32_t GetU32(const std::uint8_t* in) {
  return static_cast<std::uint32_t>(in[0]) | (static_cast<std::uint32_t>(in[1]) << 8) |
         (static_cast<std::uint32_t>(in[2]) << 16) | (static_cast<std::uint32_t>(in[3]) << 24);
}

inline float GetF32(const std::uint8_t* in) {
  const std::uint32_t bits = GetU32(in);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Reads fields in order from a byte range. A read that does not fit fails, leaves the position
// where it was, and makes ok() false for good, so a decoder may read a whole record and test once.
class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  ByteReader(const std::uint8_t* data, std::size_t size) : bytes_(data, size) {}

  bool ok() const { return ok_; }
  std::size_t position() const { return position_; }
  std::size_t remaining() const { return bytes_.size() - position_; }

  std::uint8_t U8() { return Has(1) ? bytes_[position_++] : Fail<std::uint8_t>(); }
  std::uint16_t U16() { return Has(2) ? Advance(GetU16(Here()), 2) : Fail<std::uint16_t>(); }
  std::uint32_t U32() { return Has(4) ? Advance(GetU32(Here()), 4) : Fail<std::uint32_t>(); }
  float F32() { return Has(4) ? Advance(GetF32(Here()), 4) : Fail<float>(); }

  // The next n bytes as a span, or an empty span (and ok() false) when fewer remain.
  std::span<const std::uint8_t> Bytes(std::size_t n) {
    if (!Has(n)) return Fail<std::span<const std::uint8_t>>();
    auto part = bytes_.subspan(position_, n);
    position_ += n;
    return part;
  }

  bool Skip(std::size_t n) {
    if (!Has(n)) return Fail<bool>();
    position_ += n;
    return true;
  }

 private:
  bool Has(std::size_t n) const { return ok_ && n <= bytes_.size() - position_; }
  const std::uint8_t* Here() const { return bytes_.data() + position_; }
  template <typename T>
  T Advance(T value, std::size_t n) {
    position_ += n;
    return value;
  }
  template <typename T>
  T Fail() {
    ok_ = false;
    return T{};
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
  bool ok_ = true;
};

}  // namespace quintrel
