// An IEEE single carried as its bit pattern. A float that is only passed through (a host's value
// on its way to the wire, a controller's on its way to the host) travels in this form, never as
// a float value: on 32-bit x86 a float returned from a function, or loaded for arithmetic, goes
// through the x87 unit, which turns a signalling NaN into a quiet one and so changes the bits.
#pragma once

#include <cstdint>
#include <cstring>

namespace quintrel {

struct FloatBits {
  std::uint32_t bits = 0;

  constexpr FloatBits() = default;
  constexpr explicit FloatBits(std::uint32_t pattern) : bits(pattern) {}
  // For values that are numbers to begin with (a 16-bit word, a constant).
  FloatBits(float value) { std::memcpy(&bits, &value, sizeof bits); }  // NOLINT: implicit

  // The bits of the float stored at storage, copied as memory.
  static FloatBits Load(const float& storage) {
    FloatBits loaded;
    std::memcpy(&loaded.bits, &storage, sizeof loaded.bits);
    return loaded;
  }
  // Writes the bits into the float stored at storage, as memory.
  void StoreInto(float& storage) const { std::memcpy(&storage, &bits, sizeof bits); }
  // The value as a number, for arithmetic that needs it (rounding to a word).
  float ToFloat() const {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }

  bool operator==(const FloatBits&) const = default;
};

}  // namespace quintrel
