// What the simulated controller says it is when asked with ListIdentity. The vendor, device
// type, product code and revision are those of the controller it stands in for; the name and
// the serial number can be given, so that several simulators can be told apart by a browser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace slcsim {

struct Identity {
  std::string productName = "SLC 5/05 simulated controller";
  std::uint32_t serialNumber = 0x0051C05C;
};

// The product name is a short string: a length byte and at most this many characters.
inline constexpr std::size_t kMaxProductNameSize = 255;

}  // namespace slcsim
