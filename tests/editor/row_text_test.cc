/*
 * Checks the conversions between the stored values of a table entry and the text or selection
 * shown for them. The two number parsers differ in strictness: the one for row numbers yields some
 * integer for any text tried here, while the one for the input field can refuse.
 */
#include "table/row_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velmora {
namespace {

TEST(RowTextTest, AddressReadsFromTheMostSignificantOctet) {
  EXPECT_EQ(FormatIpAddress(0xC0A8010A), "192.168.1.10");
  EXPECT_EQ(FormatIpAddress(0), "0.0.0.0");
  EXPECT_EQ(FormatIpAddress(0xFFFFFFFF), "255.255.255.255");
  EXPECT_EQ(FormatIpAddress(0x0A000001), "10.0.0.1");
}

// Types outside 0 and 1 give an empty text, including -1 for no selection and the byte 255.
TEST(RowTextTest, TypeTextNamesOnlyTheTwoFamilies) {
  EXPECT_EQ(PlcTypeText(0), "SLC");
  EXPECT_EQ(PlcTypeText(1), "PLC5");
  for (int type : {-1, 2, 7, 255}) EXPECT_EQ(PlcTypeText(type), "") << type;
}

// Leading blanks and a sign are accepted, parsing stops at the first other character, and text
// without digits gives 0. A value too large for an int stops at 0x7FFFFFFF.
TEST(RowTextTest, RowNumberReadsLikeADecimalConversion) {
  struct Case {
    const char* text;
    int value;
  } cases[] = {{"7", 7}, {"255", 255}, {"0", 0}, {"", 0}, {"  12", 12}, {"12abc", 12},
               {"abc", 0}, {"-3", -3}, {"+4", 4}, {"99999999999", 0x7FFFFFFF}};
  for (const Case& c : cases) EXPECT_EQ(ParseRowNumber(c.text), c.value) << '"' << c.text << '"';
}

TEST(RowTextTest, DeviceNumberFieldAcceptsOnlyZeroTo255) {
  struct Case {
    std::string text;
    std::optional<int> value;
  } cases[] = {
      {"0", 0},          {"255", 255},     {"007", 7},           {"  42", 42},
      {"+9", 9},         {"12abc", 12},    {"256", std::nullopt}, {"", std::nullopt},
      {"   ", std::nullopt}, {"abc", std::nullopt}, {"-1", std::nullopt},
      {"4294967297", std::nullopt},  // would wrap round to 1 in 32 bits
      {"99999999999999999999999", std::nullopt},
      // Only the first 63 characters count: 62 zeros and a 5 is 5, 63 zeros and a 5 is 0.
      {std::string(62, '0') + "5", 5}, {std::string(63, '0') + "5", 0},
  };
  for (const Case& c : cases) {
    const std::optional<std::uint8_t> parsed = ParseDeviceNumber(c.text);
    // Checked first, and fatally, because the comparison below reads both optionals.
    ASSERT_EQ(parsed.has_value(), c.value.has_value()) << '"' << c.text << '"';
    if (parsed) {
      EXPECT_EQ(*parsed, *c.value) << '"' << c.text << '"';
    }
  }
}

// An unlocked number means a new entry, which starts on selection 0 whatever type is passed. With
// a locked number, a type without a name gives -1, no selection.
TEST(RowTextTest, TypeBoxStartsOnTheStoredTypeOnlyWhenTheNumberIsLocked) {
  struct Case {
    bool locked;
    int typeIndex;
    int selection;
  } cases[] = {{true, 0, 0}, {true, 1, 1}, {true, 2, -1}, {true, 255, -1}, {true, -1, -1},
               {false, 0, 0}, {false, 1, 0}, {false, 7, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(InitialTypeSelection(c.locked, c.typeIndex), c.selection)
        << "locked " << c.locked << " type " << c.typeIndex;
  }
}

}  // namespace
}  // namespace velmora
