// The one place that knows how numbers are laid out on the wire and in the device table file:
// every multi-byte field is little-endian, least significant byte first. ByteWriter builds a
// message in storage it was given and can never pass its end; ByteReader walks received bytes
// and can never pass theirs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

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

// Appends fields in order to a span it was given, or to a buffer that grows as it is written up
// to a limit. A write that does not fit writes nothing, leaves the size where it was and makes
// ok() false for good, so a builder may write a whole message and test once. A length field is
// reserved where it stands and patched once what it counts has been written, so no length is
// ever summed by hand.
class ByteWriter {
 public:
  // A field reserved for a 16-bit length, to be patched later. The length counts from just
  // after the field unless CountFromHere moves the start.
  struct Reserved {
    std::size_t offset = 0;
    std::size_t countFrom = 0;
  };

  explicit ByteWriter(std::span<std::uint8_t> out) : fixed_(out), limit_(out.size()) {}
  ByteWriter(std::uint8_t* data, std::size_t size) : ByteWriter(std::span<std::uint8_t>(data, size)) {}
  // Writes from the start of buffer, which holds exactly what was written; at most limit bytes.
  ByteWriter(std::vector<std::uint8_t>& buffer, std::size_t limit) : buffer_(&buffer), limit_(limit) {
    buffer.clear();
  }

  bool ok() const { return ok_; }
  // Bytes written so far.
  std::size_t size() const { return size_; }
  std::size_t remaining() const { return limit_ - size_; }

  void U8(std::uint8_t value) {
    if (Has(1)) Data()[size_++] = value;
  }
  void U16(std::uint16_t value) { Put(value, PutU16, 2); }
  void U32(std::uint32_t value) { Put(value, PutU32, 4); }
  void F32(float value) { Put(value, PutF32, 4); }
  void U16Be(std::uint16_t value) { Put(value, PutU16Be, 2); }
  void U32Be(std::uint32_t value) { Put(value, PutU32Be, 4); }
  void Bytes(std::span<const std::uint8_t> bytes) {
    if (!Has(bytes.size())) return;
    if (!bytes.empty()) std::memcpy(Data() + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
  }
  void Zeros(std::size_t n) {
    if (!Has(n)) return;
    if (n > 0) std::memset(Data() + size_, 0, n);
    size_ += n;
  }

  // Reserves a 16-bit field here, written as 0 until patched.
  Reserved ReserveU16() {
    const Reserved field{size_, size_ + 2};
    U16(0);
    return field;
  }
  // The field's length counts from the next byte written, not from just after the field.
  void CountFromHere(Reserved& field) const { field.countFrom = size_; }
  // Patches a reserved field with the number of bytes written since its count began, plus
  // following bytes that go out after this storage (a payload sent gathered with a head).
  void PatchLength(Reserved field, std::size_t following = 0) {
    if (!ok_ || field.countFrom > size_) return;
    const std::size_t counted = size_ - field.countFrom + following;
    if (counted > 0xFFFF) {
      ok_ = false;
      return;
    }
    PatchU16(field, static_cast<std::uint16_t>(counted));
  }
  // Patches a reserved field with a value of the caller's.
  void PatchU16(Reserved field, std::uint16_t value) {
    if (ok_ && field.offset + 2 <= size_) PutU16(Data() + field.offset, value);
  }

 private:
  std::uint8_t* Data() { return buffer_ != nullptr ? buffer_->data() : fixed_.data(); }
  bool Has(std::size_t n) {
    if (!ok_ || n > limit_ - size_) {
      ok_ = false;
      return false;
    }
    if (buffer_ != nullptr) buffer_->resize(size_ + n);
    return true;
  }
  template <typename T>
  void Put(T value, void (*put)(std::uint8_t*, T), std::size_t n) {
    if (!Has(n)) return;
    put(Data() + size_, value);
    size_ += n;
  }

  std::span<std::uint8_t> fixed_;
  std::vector<std::uint8_t>* buffer_ = nullptr;
  std::size_t limit_ = 0;
  std::size_t size_ = 0;
  bool ok_ = true;
};

}  // namespace quintrel
