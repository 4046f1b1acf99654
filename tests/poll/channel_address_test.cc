/*
 * Checks how channel texts and write texts are parsed and how elements are named, mostly through
 * tables whose rows pair a text with the fields it must give or with a fragment of the error it
 * must raise. Accepted and refused channels run as parameterized tests, so a row is reported under
 * its own name; writes loop over local tables inside one test. A parse yields either a channel or
 * an error, so a test makes sure the optional channel is there before reading through it. The
 * tests share constant tables only and can run in any order.
 */
#include "poll/channel_address.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

#include "poll/poller.h"

namespace pollhost {
namespace {

// One accepted text and the fields it must give. With kNoBit the channel stands for a whole word
// or float, otherwise for a single bit of the word that subElement selects.
struct GoodCase {
  const char* text;
  // A named bit is the status word plus a bit number: T4:0.DN gives sub-element 6 and bit 13, the
  // same as T4:0/13. A bit file can also be numbered by bit alone, 16 bits to an element: B3/69 is
  // element 69 / 16 = 4, bit 69 % 16 = 5, and B3/4095 is the last one, element 255, bit 15.
  int device, fileType, fileNumber, element, subElement, bit;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// GoodCase; without it a failing row is printed as raw bytes.
void PrintTo(const GoodCase& c, std::ostream* out) { *out << c.text; }

// subElement is the driver's selector: 0 word, 1 float, 2 ACC, 3 PRE, 4 LEN, 5 POS, 6 status.
const GoodCase kGood[] = {
    {"1:N7:10", 1, 5, 7, 10, 0, kNoBit},
    {"1:F8:2", 1, 6, 8, 2, 1, kNoBit},
    {"1:B3:4", 1, 1, 3, 4, 0, kNoBit},
    {"1:S2:1", 1, 0, 2, 1, 0, kNoBit},
    {"1:I1:0", 1, 8, 1, 0, 0, kNoBit},
    {"1:O0:0", 1, 7, 0, 0, 0, kNoBit},
    {"1:T4:0.ACC", 1, 2, 4, 0, 2, kNoBit},
    {"1:T4:0.PRE", 1, 2, 4, 0, 3, kNoBit},
    {"1:C5:3.ACC", 1, 3, 5, 3, 2, kNoBit},
    {"1:C5:3.PRE", 1, 3, 5, 3, 3, kNoBit},
    {"1:R6:0.LEN", 1, 4, 6, 0, 4, kNoBit},
    {"1:R6:0.POS", 1, 4, 6, 0, 5, kNoBit},
    {"1:T4:0", 1, 2, 4, 0, 6, kNoBit},
    {"1:C5:0", 1, 3, 5, 0, 6, kNoBit},
    {"1:R6:0", 1, 4, 6, 0, 6, kNoBit},
    {"1:T4:0.EN", 1, 2, 4, 0, 6, 15},
    {"1:T4:0.TT", 1, 2, 4, 0, 6, 14},
    {"1:T4:0.DN", 1, 2, 4, 0, 6, 13},
    {"1:C5:1.CU", 1, 3, 5, 1, 6, 15},
    {"1:C5:1.CD", 1, 3, 5, 1, 6, 14},
    {"1:C5:1.DN", 1, 3, 5, 1, 6, 13},
    {"1:C5:1.OV", 1, 3, 5, 1, 6, 12},
    {"1:C5:1.UN", 1, 3, 5, 1, 6, 11},
    {"1:R6:2.EN", 1, 4, 6, 2, 6, 15},
    {"1:R6:2.EU", 1, 4, 6, 2, 6, 14},
    {"1:R6:2.DN", 1, 4, 6, 2, 6, 13},
    {"1:R6:2.EM", 1, 4, 6, 2, 6, 12},
    {"1:R6:2.ER", 1, 4, 6, 2, 6, 11},
    {"1:R6:2.UL", 1, 4, 6, 2, 6, 10},
    {"1:R6:2.IN", 1, 4, 6, 2, 6, 9},
    {"1:R6:2.FD", 1, 4, 6, 2, 6, 8},
    {"1:B3:4/5", 1, 1, 3, 4, 0, 5},
    {"1:B3/69", 1, 1, 3, 4, 0, 5},
    {"1:B3/0", 1, 1, 3, 0, 0, 0},
    {"1:B3/4095", 1, 1, 3, 255, 0, 15},
    {"1:N7:0/15", 1, 5, 7, 0, 0, 15},
    {"1:T4:0/13", 1, 2, 4, 0, 6, 13},
    {"1:T4:1.ACC/0", 1, 2, 4, 1, 2, 0},
    {"0:N7:0", 0, 5, 7, 0, 0, kNoBit},
    {"255:N255:255", 255, 5, 255, 255, 0, kNoBit},
    {"12:n10:3", 12, 5, 10, 3, 0, kNoBit},
    {"1:t4:0.acc", 1, 2, 4, 0, 2, kNoBit},
    {"1:N007:010", 1, 5, 7, 10, 0, kNoBit},
};

class GoodAddress : public testing::TestWithParam<GoodCase> {};

TEST_P(GoodAddress, GivesTheDriversChannelAddress) {
  const GoodCase& c = GetParam();
  const ChannelParse parsed = ParseChannel(c.text);
  // Must be an ASSERT: the lines below dereference the optional, which is undefined when the text
  // was refused.
  ASSERT_TRUE(parsed.channel.has_value()) << parsed.error;
  // The channel's address is the driver's own structure, which keeps the fields in a member that
  // is also called address.
  const auto& a = parsed.channel->address.address;
  EXPECT_EQ(a.device, c.device);
  EXPECT_EQ(a.fileType, c.fileType);
  EXPECT_EQ(a.fileNumber, c.fileNumber);
  EXPECT_EQ(a.element, c.element);
  EXPECT_EQ(a.subElement, c.subElement);
  EXPECT_EQ(parsed.channel->bit, c.bit);
  // The text comes back as it was typed, although the fields are normalized: "12:n10:3" keeps its
  // small letter and "1:N007:010" its leading zeros.
  EXPECT_EQ(parsed.channel->text, c.text);
}

// Test names may hold only letters, digits and underscores, so "1:T4:0.ACC" becomes "1_T4_0_ACC".
// Names must also be unique within the suite: two rows that differ only in punctuation, such as
// "1:B3/69" and "1:B3:69", would both become "1_B3_69" and clash.
std::string CaseName(const char* text) {
  std::string name;
  for (const char* p = text; *p != '\0'; ++p) {
    // The cast is needed because isalnum is undefined for a negative char other than EOF.
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Table, GoodAddress, testing::ValuesIn(kGood),
                         [](const auto& info) { return CaseName(info.param.text); });

// Rows here carry a name of their own because the text cannot always supply one: CaseName would
// turn the empty text into an empty test name, which GoogleTest rejects.
struct BadCase {
  const char* name;
  const char* text;
  const char* problem;  // must appear in the message
};

// Prints the name rather than the text, since a text that is empty or ends in a space would be
// hard to see in a failure.
void PrintTo(const BadCase& c, std::ostream* out) { *out << c.name; }

// The rows also fix which problem is reported when a text could be faulted in several ways.
// Numbers too long for an int, such as 99999999999, must still count as out of range rather than
// wrap into a valid device. The bit limit depends on the form: 15 after an element, 4095 = 256 *
// 16 - 1 when a bit file is numbered by bit alone.
const BadCase kBad[] = {
    {"Empty", "", "expected DEVICE:FILE:ELEMENT"},
    {"NoDevice", "N7:0", "expected DEVICE:FILE:ELEMENT"},
    {"DeviceTooLarge", "256:N7:0", "device number out of range"},
    {"DeviceHuge", "99999999999:N7:0", "device number out of range"},
    {"NoFile", "1:", "missing file letter"},
    {"UnknownLetter", "1:X7:0", "unknown file letter 'X'"},
    {"UnknownLetterD", "1:D7:0", "unknown file letter 'D'"},
    {"NoFileNumber", "1:N:0", "missing file number"},
    {"FileNumberTooLarge", "1:N256:0", "file number out of range"},
    {"NoElement", "1:N7", "expected ':' and an element number"},
    {"NoElementNumber", "1:N7:", "missing element number"},
    {"ElementTooLarge", "1:N7:256", "element out of range (0 to 255)"},
    {"BitFileBitTooLarge", "1:B3/4096", "bit out of range (0 to 4095)"},
    {"BitTooLarge", "1:B3:4/16", "bit out of range (0 to 15)"},
    {"BitMissing", "1:B3:4/", "expected a bit number"},
    {"BitFileNumberingOnInteger", "1:N7/3", "only for bit files"},
    {"AccOnInteger", "1:N7:0.ACC", "sub-element .ACC not allowed for integer files"},
    {"LenOnTimer", "1:T4:0.LEN", "sub-element .LEN not allowed for timer files"},
    {"PosOnCounter", "1:C5:0.POS", "sub-element .POS not allowed for counter files"},
    {"AccOnControl", "1:R6:0.ACC", "sub-element .ACC not allowed for control files"},
    {"TtOnCounter", "1:C5:0.TT", "sub-element .TT not allowed for counter files"},
    {"CuOnTimer", "1:T4:0.CU", "sub-element .CU not allowed for timer files"},
    {"FdOnTimer", "1:T4:0.FD", "sub-element .FD not allowed for timer files"},
    {"DnOnFloat", "1:F8:0.DN", "sub-element .DN not allowed for float files"},
    {"UnknownSub", "1:T4:0.XYZ", "unknown sub-element .XYZ"},
    {"EmptySub", "1:T4:0.", "expected a sub-element name"},
    {"BitOfABit", "1:T4:0.DN/3", ".DN is already a bit"},
    {"BitOfFloat", "1:F8:0/1", "a float has no bits"},
    {"TrailingJunk", "1:N7:0x", "unexpected 'x' at the end"},
    {"TrailingSpace", "1:N7:0 ", "unexpected ' ' at the end"},
    {"NegativeElement", "1:N7:-1", "missing element number"},
    // What a user who knows the controllers but not this tool writes first.
    {"AddressForDevice", "127.0.0.5:N7:0", "the device is a number of the device table"},
    {"StringFile", "1:ST10:0", "string files (ST) are not supported by the driver"},
    {"StringFileLowerCase", "1:st10:0", "string files (ST)"},
    {"LongFile", "1:L9:0", "long integer files (L) are not supported"},
    {"UnknownTwoLetters", "1:XY9:0", "unknown file letter 'X'"},
};

class BadAddress : public testing::TestWithParam<BadCase> {};

TEST_P(BadAddress, IsRefusedWithTheProblemNamed) {
  const BadCase& c = GetParam();
  const ChannelParse parsed = ParseChannel(c.text);
  EXPECT_FALSE(parsed.channel.has_value());
  EXPECT_NE(parsed.error.find(c.problem), std::string::npos) << parsed.error;
  // The message must also quote the refused text whole, in single quotes, so that it tells which
  // of several channels is meant.
  EXPECT_NE(parsed.error.find(std::string("'") + c.text + "'"), std::string::npos) << parsed.error;
}

INSTANTIATE_TEST_SUITE_P(Table, BadAddress, testing::ValuesIn(kBad),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ElementName, NamesTheElementAChannelWasParsedFrom) {
  // Messages and summaries name the element by its letter; a letter table that disagreed with
  // the parser's would put a wrong file in front of the user.
  for (const char* text : {"1:O0:1", "1:I1:2", "1:S2:3", "1:B3:4", "1:T4:5", "1:C5:6", "1:R6:7",
                           "1:N7:8", "1:F8:9", "1:n255:255", "1:B3/69"}) {
    const ChannelParse parsed = ParseChannel(text);
    ASSERT_TRUE(parsed.channel.has_value()) << parsed.error;
    // Skips the device and its colon, "1:N7:8" to "N7:8". This works only while the texts above
    // have a one-digit device.
    std::string expected(text + 2);
    // The name uses the capital letter even when the channel was typed with a small one, as in
    // "1:n255:255".
    expected[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(expected[0])));
    // An element's name carries no bit, so bit 69 of the file is named by the element that holds
    // it, 69 / 16 = 4.
    if (expected == "B3/69") expected = "B3:4";
    EXPECT_EQ(ElementName(parsed.channel->address), expected) << text;
  }
  // File types in the tables above run from 0 to 8, so 9 is the first without a letter; it must
  // give '?' in the letter's place.
  IA unknown{};
  unknown.address.fileType = 9;
  EXPECT_EQ(ElementName(unknown)[0], '?');
}

TEST(ParseWrite, AcceptsWordsFloatsAndElementWords) {
  struct Case {
    const char* text;
    int fileType, subElement;
    // Compared exactly, so the parser has to hand over the number unrounded: 65535.4 is accepted
    // because it rounds into a word, yet it stays 65535.4.
    float value;
  };
  const Case cases[] = {
      {"1:N7:10=42", 5, 0, 42.0f},
      {"1:F8:2=-1.25", 6, 1, -1.25f},
      {"1:T4:0.PRE=500", 2, 3, 500.0f},
      {"1:C5:0.ACC=7", 3, 2, 7.0f},
      {"1:R6:0.POS=2", 4, 5, 2.0f},
      {"1:T4:0=0", 2, 6, 0.0f},
      {"1:S2:1=1e2", 0, 0, 100.0f},
      // The ends of a word in its signed and unsigned readings, and values that round into them.
      {"1:N7:0=65535", 5, 0, 65535.0f},
      {"1:N7:0=65535.4", 5, 0, 65535.4f},
      {"1:N7:0=-32768", 5, 0, -32768.0f},
      {"1:N7:0=-32768.5", 5, 0, -32768.5f},
      {"1:T4:0.ACC=65535", 2, 2, 65535.0f},
      {"1:F8:0=70000", 6, 1, 70000.0f},
  };
  for (const Case& c : cases) {
    const WriteParse parsed = ParseWrite(c.text);
    // Leaves the whole test at the first refused text, so the rows after it go unchecked until
    // that one is mended.
    ASSERT_TRUE(parsed.channel.has_value()) << c.text << ": " << parsed.error;
    EXPECT_EQ(parsed.channel->address.address.fileType, c.fileType) << c.text;
    EXPECT_EQ(parsed.channel->address.address.subElement, c.subElement) << c.text;
    EXPECT_EQ(parsed.value, c.value) << c.text;
  }
}

TEST(ParseWrite, RefusesBitsOutputsInputsAndBadValues) {
  struct Case {
    const char* text;
    const char* problem;
  };
  // The float range is checked before the word range: 1e99 is refused as a float even for an
  // integer file, while 1e30 is a valid float and fails only as a word. The word limits apply
  // after rounding: 65535.5 would become 65536 and is refused, whereas -32768.5 in the test above
  // passes, so a tie must not be rounded away from zero, which would give -32769.
  const Case cases[] = {
      {"1:B3:4/5=1", "writes whole words only"},
      {"1:B3/69=1", "writes whole words only"},
      {"1:T4:0.DN=1", "writes whole words only"},
      {"1:O0:0=1", "output files are not writable"},
      {"1:I1:0=1", "input files are not writable"},
      {"1:N7:0=", "no value after '='; a write is one word such as 1:N7:0=5"},
      {"1:N7:0=abc", "value 'abc' is not a number"},
      {"1:N7:0=12x", "is not a number"},
      {"1:N7:0=nan", "is not a number"},
      {"1:N7:0=inf", "out of the float range"},
      {"1:N7:0=1e99", "out of the float range"},
      {"1:F8:0=1e40", "value '1e40' is out of the float range"},
      {"1:F8:0=-1e40", "out of the float range"},
      {"1:N7:0", "expected CHANNEL=VALUE"},
      {"1:N7:300=1", "element out of range"},
      {"1:N7:0=70000", "does not fit a 16-bit word (-32768 to 65535)"},
      {"1:N7:0=65535.5", "does not fit a 16-bit word"},
      {"1:N7:0=-32769", "does not fit a 16-bit word"},
      {"1:N7:0=-32768.6", "does not fit a 16-bit word"},
      {"1:B3:0=1e30", "does not fit a 16-bit word"},
      {"1:T4:0.PRE=100000", "does not fit a 16-bit word"},
      {"1:S2:1=-40000", "does not fit a 16-bit word"},
  };
  for (const Case& c : cases) {
    const WriteParse parsed = ParseWrite(c.text);
    EXPECT_FALSE(parsed.channel.has_value()) << c.text;
    EXPECT_NE(parsed.error.find(c.problem), std::string::npos) << c.text << ": " << parsed.error;
  }
}

}  // namespace
}  // namespace pollhost
