// Feeds arbitrary text to the command-line host's channel notation parser; the text comes from
// a user's command line or a channel file. Besides surviving it, every channel the parser
// accepts must be one the driver serves (its file type and sub-element pair is in the driver's
// own address element table), a bit must lie within a word, refusals must say why, case must
// not matter, and a write it accepts must carry a finite value to a writable word.
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/address_element_table.h"
#include "poll/channel_address.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void CheckServed(const pollhost::Channel& channel, std::string_view text) {
  const IA& address = channel.address;
  Check(channel.text == text);
  Check(quintrel::ElementPosition(address.address.fileType, address.address.subElement) != 0);
  Check(channel.bit == pollhost::kNoBit || (channel.bit >= 0 && channel.bit < 16));
}

bool SameAddress(const IA& a, const IA& b) {
  for (int i = 0; i < 5; ++i) {
    if (a.bytes[i] != b.bytes[i]) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const pollhost::ChannelParse parsed = pollhost::ParseChannel(text);
  Check(parsed.channel.has_value() == parsed.error.empty());
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const pollhost::ChannelParse upperParsed = pollhost::ParseChannel(upper);
  Check(parsed.channel.has_value() == upperParsed.channel.has_value());
  if (parsed.channel) {
    CheckServed(*parsed.channel, text);
    Check(SameAddress(parsed.channel->address, upperParsed.channel->address));
    Check(parsed.channel->bit == upperParsed.channel->bit);
  }

  const pollhost::WriteParse write = pollhost::ParseWrite(text);
  Check(write.channel.has_value() == write.error.empty());
  if (write.channel) {
    Check(std::isfinite(write.value));
    Check(write.channel->bit == pollhost::kNoBit);
    const std::uint8_t fileType = write.channel->address.address.fileType;
    Check(fileType != pollhost::file_index::kOutput && fileType != pollhost::file_index::kInput);
    Check(quintrel::ElementPosition(fileType, write.channel->address.address.subElement) != 0);
  }
  return 0;
}
