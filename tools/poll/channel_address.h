// The command-line host's channel notation: the controllers' own addressing with the device
// number in front, such as 1:N7:10, 1:T4:0.ACC, 1:T4:0.DN, 1:B3:4/5 or 1:B3/69. Parsing
// turns one channel into the driver's channel address plus, for a bit, the bit to pick out of
// the word; it refuses what the driver could not serve, with a message naming the problem.
// Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "quintrel/quintrel.h"

namespace pollhost {

// File type indices of the driver's channel address, by the notation's file letters.
namespace file_index {
inline constexpr int kStatus = 0;   // S
inline constexpr int kBit = 1;      // B
inline constexpr int kTimer = 2;    // T
inline constexpr int kCounter = 3;  // C
inline constexpr int kControl = 4;  // R
inline constexpr int kInteger = 5;  // N
inline constexpr int kFloat = 6;    // F
inline constexpr int kOutput = 7;   // O
inline constexpr int kInput = 8;    // I
}  // namespace file_index

inline constexpr int kNoBit = -1;

struct Channel {
  std::string text;  // as written, for display
  IA address{};      // what the driver is asked for
  int bit = kNoBit;  // 0 to 15: the bit of the word to show
};

struct ChannelParse {
  std::optional<Channel> channel;
  std::string error;  // why it was refused, when channel is empty
};

// Parses one channel. Status words and bits of timers, counters and control elements use their
// usual names (.EN .TT .DN; .CU .CD .DN .OV .UN; .EN .EU .DN .EM .ER .UL .IN .FD); the plain
// element (T4:0) names its status word. File letters and names are accepted in either case.
ChannelParse ParseChannel(std::string_view text);

// The name of a file type index for messages ("integer", "timer", ...).
const char* FileTypeName(int fileType);

// The notation's letter of a file type index ('N', 'T', ...); '?' for an index it has none for.
char FileLetter(int fileType);

// Timer, counter and control files: an element is three words, read together.
bool IsThreeWordFile(int fileType);

// True when values of this channel are floats rather than 16-bit words.
bool IsFloatChannel(const Channel& channel);

// A write CHANNEL=VALUE: the channel, or why it cannot be written, and the value.
struct WriteParse {
  std::optional<Channel> channel;
  float value = 0;
  std::string error;
};

// Refuses, besides everything ParseChannel refuses, bits (the driver writes whole words only),
// output and input files, values that are not finite numbers, and for word channels values that
// do not round into -32768 to 65535.
WriteParse ParseWrite(std::string_view text);

}  // namespace pollhost
