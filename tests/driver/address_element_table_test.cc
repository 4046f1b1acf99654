/*
 * Checks the table of file type and sub-element pairs through ElementPosition, and the two
 * exported calls zCompare_yyy and Check_yyy. The first test tries every pair of byte values
 * against kAllowed. The parameterized test then compares two whole addresses, expecting the second
 * one's position when both are allowed and differ at most in the sub-element, and 0 otherwise. The
 * remaining tests make sure that bytes behind an address are ignored and that arguments come back
 * unchanged.
 */
#include "core/address_element_table.h"

#include <gtest/gtest.h>

#include <cstring>

#include "quintrel/quintrel.h"

namespace quintrel {
namespace {

// The order matters, since the values 0 to 8 are the file type bytes passed to the driver. 9 is
// therefore the first type outside the table.
enum FileType : std::uint8_t {
  kStatus, kBit, kTimer, kCounter, kControl, kInteger, kFloat, kOutput, kInput
};

struct PositionCase {
  std::uint8_t fileType;
  std::uint8_t subElement;
  std::uint8_t position;
};

// Every allowed pair with its position; every other pair of the 7 x 9 grid must give 0.
constexpr PositionCase kAllowed[] = {
    {kStatus, 0, 1},  {kBit, 0, 1},     {kInteger, 0, 1},  {kOutput, 0, 1},  {kInput, 0, 1},
    {kFloat, 1, 1},   {kTimer, 2, 3},   {kCounter, 2, 3},  {kTimer, 3, 2},   {kCounter, 3, 2},
    {kControl, 4, 2}, {kControl, 5, 3}, {kTimer, 6, 1},    {kCounter, 6, 1}, {kControl, 6, 1},
};

// Runs through all 65536 byte pairs, so values outside the grid are covered too. The counters are
// int because a std::uint8_t would wrap before reaching 256 and the loops would not end.
TEST(ElementPositionTest, AllowsExactlyTheKnownPairs) {
  for (int subElement = 0; subElement < 256; ++subElement) {
    for (int fileType = 0; fileType < 256; ++fileType) {
      std::uint8_t expected = 0;
      for (const PositionCase& allowed : kAllowed) {
        if (allowed.fileType == fileType && allowed.subElement == subElement) {
          expected = allowed.position;
        }
      }
      EXPECT_EQ(ElementPosition(static_cast<std::uint8_t>(fileType),
                                static_cast<std::uint8_t>(subElement)),
                expected)
          << "fileType " << fileType << " subElement " << subElement;
    }
  }
}

// The order of the five bytes is what the driver reads: device, file type, file number, element,
// sub-element.
IA Address(std::uint8_t device, std::uint8_t fileType, std::uint8_t fileNumber,
           std::uint8_t element, std::uint8_t subElement) {
  IA address{};
  address.address = {device, fileType, fileNumber, element, subElement};
  return address;
}

struct CompareCase {
  const char* name;
  IA first;
  IA second;
  int result;
};

// Lets GoogleTest name a failing case instead of dumping the bytes of the struct.
void PrintTo(const CompareCase& c, std::ostream* out) { *out << c.name; }

class ZCompareTest : public ::testing::TestWithParam<CompareCase> {};

TEST_P(ZCompareTest, GivesPositionOfSecond) {
  // Copies are passed, so the parameter still holds the original bytes for the comparison below.
  IA first = GetParam().first;
  IA second = GetParam().second;
  // A non-zero pattern, so that clearing the argument would be noticed as well as setting it.
  int unused = 0x5A5A;
  EXPECT_EQ(zCompare_yyy(first, second, unused), GetParam().result);
  EXPECT_EQ(unused, 0x5A5A);
  // Neither address is written.
  const IA firstBefore = GetParam().first, secondBefore = GetParam().second;
  EXPECT_EQ(0, std::memcmp(&first, &firstBefore, sizeof first));
  EXPECT_EQ(0, std::memcmp(&second, &secondBefore, sizeof second));
}

// The mismatch cases use pairs that are allowed on their own, so only the differing field can
// explain the 0. In TwoFileTypes, for instance, sub-element 6 has position 1 for both timer and
// counter. Where both addresses match but for the sub-element, the order counts: timer 3 then 2
// gives 3, the position of 2, and the reverse gives 2. The case names become test names, so they
// must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Pairs, ZCompareTest,
    ::testing::Values(
        CompareCase{"TimerPresetThenAccumulated", Address(1, kTimer, 4, 0, 3),
                    Address(1, kTimer, 4, 0, 2), 3},
        CompareCase{"TimerAccumulatedThenPreset", Address(1, kTimer, 4, 0, 2),
                    Address(1, kTimer, 4, 0, 3), 2},
        CompareCase{"TwoDevices", Address(1, kTimer, 4, 0, 3), Address(2, kTimer, 4, 0, 2), 0},
        CompareCase{"TwoFileTypes", Address(1, kTimer, 4, 0, 6), Address(1, kCounter, 4, 0, 6), 0},
        CompareCase{"TwoFileNumbers", Address(1, kInteger, 7, 0, 0),
                    Address(1, kInteger, 8, 0, 0), 0},
        CompareCase{"TwoElements", Address(1, kInteger, 7, 3, 0), Address(1, kInteger, 7, 4, 0), 0},
        CompareCase{"TimerSubElementZeroFirst", Address(1, kTimer, 4, 0, 0),
                    Address(1, kTimer, 4, 0, 2), 0},
        CompareCase{"TimerSubElementZeroSecond", Address(1, kTimer, 4, 0, 2),
                    Address(1, kTimer, 4, 0, 0), 0},
        CompareCase{"IntegerWithItself", Address(1, kInteger, 7, 0, 0),
                    Address(1, kInteger, 7, 0, 0), 1},
        CompareCase{"FloatWithItself", Address(1, kFloat, 8, 2, 1), Address(1, kFloat, 8, 2, 1), 1},
        CompareCase{"FloatSubElementZero", Address(1, kFloat, 8, 2, 0),
                    Address(1, kFloat, 8, 2, 0), 0},
        CompareCase{"ControlStatusThenPosition", Address(1, kControl, 6, 1, 6),
                    Address(1, kControl, 6, 1, 5), 3},
        CompareCase{"OutputAllowed", Address(1, kOutput, 0, 0, 0), Address(1, kOutput, 0, 0, 0), 1},
        CompareCase{"InputAllowed", Address(1, kInput, 1, 0, 0), Address(1, kInput, 1, 0, 0), 1},
        CompareCase{"FileTypeOutsideTable", Address(1, 9, 1, 0, 0), Address(1, 9, 1, 0, 0), 0},
        CompareCase{"FileType255", Address(1, 255, 1, 0, 0), Address(1, 255, 1, 0, 0), 0},
        CompareCase{"SubElementOutsideTable", Address(1, kTimer, 4, 0, 7),
                    Address(1, kTimer, 4, 0, 2), 0},
        CompareCase{"SecondSubElementOutsideTable", Address(1, kTimer, 4, 0, 2),
                    Address(1, kTimer, 4, 0, 255), 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ZCompareTest, ReadsOnlyFiveBytes) {
  // A host may keep more bytes behind the address; they must not take part.
  struct Wide {
    IA address;
    std::uint8_t extra[3];
  };
  // The extra bytes differ on purpose: a comparison running past the fifth byte would see two
  // different addresses and give 0 instead of 3, the position of counter sub-element 2.
  Wide first{Address(3, kCounter, 5, 9, 3), {1, 2, 3}};
  Wide second{Address(3, kCounter, 5, 9, 2), {9, 8, 7}};
  int unused = 0;
  EXPECT_EQ(zCompare_yyy(first.address, second.address, unused), 3);
}

TEST(CheckTest, AcceptsEveryChannelAndChangesNothing) {
  // Steps of 17 give 16 values from 0 to 255, both ends included. Only 0 is a file type of the
  // table, so acceptance cannot depend on the type being known.
  for (int fileType = 0; fileType < 256; fileType += 17) {
    IA channel = Address(200, static_cast<std::uint8_t>(fileType), 255, 255, 255);
    const IA before = channel;
    int second = 11, third = 22;
    char text[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(Check_yyy(channel, second, third, text), 0);
    EXPECT_EQ(0, std::memcmp(&channel, &before, sizeof channel));
    EXPECT_EQ(second, 11);
    EXPECT_EQ(third, 22);
    // The text has no terminator, so its length is given explicitly.
    EXPECT_EQ(std::string(text, 4), "abcd");
  }
}

}  // namespace
}  // namespace quintrel
