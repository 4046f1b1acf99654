// Data table addresses as engineers write them, for options, values files and the trace.
#include <gtest/gtest.h>

#include "slcsim/data_table.h"
#include "slcsim/pccc_text.h"
#include "slcsim/slc_simulator.h"
#include "slcsim/values_file.h"

namespace slcsim {
namespace {

// Checks the text forms the simulator reads and writes: data table addresses, file layouts, IPv4
// ranges and values text. Most tests walk a table of inputs with the expected result beside them,
// and name the failing input in the message. Accepted text is compared field by field, while
// refused text must give an empty result or an error. The values tests run on a table that their
// fixture fills anew before each test, so assignments made in one test cannot reach another.
TEST(AddressNotationTest, ParsesWhatEngineersWrite) {
  struct Case {
    const char* text;
    bool ok;
    FileType type;
    std::uint16_t file;
    std::uint16_t element;
    std::uint16_t word;
  } cases[] = {
      {"N7:10", true, FileType::kInteger, 7, 10, 0},
      {"n7:10", true, FileType::kInteger, 7, 10, 0},
      {"F8:0", true, FileType::kFloat, 8, 0, 0},
      {"T4:3.ACC", true, FileType::kTimer, 4, 3, 2},
      {"C5:0.pre", true, FileType::kCounter, 5, 0, 1},
      {"R6:1.LEN", true, FileType::kControl, 6, 1, 1},
      {"R6:1.POS", true, FileType::kControl, 6, 1, 2},
      {"N10:65535", true, FileType::kInteger, 10, 65535, 0},
      {"N7:65536", false, {}, 0, 0, 0},
      {"N7.10", false, {}, 0, 0, 0},
      {"X7:10", false, {}, 0, 0, 0},
      {"N7:", false, {}, 0, 0, 0},
      {"N:10", false, {}, 0, 0, 0},
      {"N7:10.ACC", false, {}, 0, 0, 0},
      {"T4:0.LEN", false, {}, 0, 0, 0},
      {"N7:1x", false, {}, 0, 0, 0},
      {"", false, {}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto address = ParseAddress(c.text);
    // This must stop the test on a mismatch, because the lines below dereference the address.
    ASSERT_EQ(address.has_value(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(address->type, c.type);
    EXPECT_EQ(address->file, c.file);
    EXPECT_EQ(address->element, c.element);
    EXPECT_EQ(address->word, c.word);
  }
}

TEST(AddressRangeTest, AcceptsRangesItCanServeAndRefusesTheRest) {
  constexpr std::uint32_t kLoopback = 0x7F000001;
  struct Case {
    const char* name;
    std::uint32_t first, last;
    std::size_t appended;  // 0: refused
  } cases[] = {
      {"one address", kLoopback, kLoopback, 1},
      {"a /24", 0x7F000100, 0x7F0001FF, 256},
      {"the largest range", 0x7F000000, 0x7F00FFFF, 65536},
      {"one address too many", 0x7F000000, 0x7F010000, 0},
      {"every IPv4 address", 0x00000000, 0xFFFFFFFF, 0},
      {"backwards", kLoopback + 1, kLoopback, 0},
  };
  for (const Case& c : cases) {
    // The list starts with one address, so the test also shows that a range is added behind what
    // is there.
    std::vector<std::uint32_t> addresses{kLoopback};
    EXPECT_EQ(AppendAddressRange(addresses, c.first, c.last), c.appended != 0) << c.name;
    // The ends are inclusive: 0x7F000100 to 0x7F0001FF adds 256 addresses and leaves 257. A
    // refused range must leave just the first one.
    ASSERT_EQ(addresses.size(), 1 + c.appended) << c.name;
    if (c.appended != 0) {
      EXPECT_EQ(addresses[1], c.first) << c.name;
      EXPECT_EQ(addresses.back(), c.last) << c.name;
    }
  }
}

TEST(AddressNotationTest, FormatsWhatItParses) {
  for (const char* text : {"N7:10", "T4:3.ACC", "C5:0.PRE", "R6:1.LEN", "R6:1.POS", "F8:63",
                           "B3:0", "S2:1", "O0:0", "I1:5"}) {
    auto address = ParseAddress(text);
    ASSERT_TRUE(address) << text;
    // The type goes in as a raw byte, which lets the same function print codes that are no known
    // file type.
    EXPECT_EQ(FormatAddress(static_cast<std::uint8_t>(address->type), address->file,
                            address->element, address->word),
              text);
  }
  EXPECT_EQ(FormatAddress(0x99, 7, 10, 0), "?0x99 7:10");
}

TEST(AddressNotationTest, FileLayoutsNameTypeNumberAndSize) {
  auto layout = ParseFileLayout("N10:100");
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->number, 10);
  EXPECT_EQ(layout->type, FileType::kInteger);
  EXPECT_EQ(layout->elements, 100);
  auto floats = ParseFileLayout("F12:20");
  ASSERT_TRUE(floats);
  EXPECT_EQ(floats->type, FileType::kFloat);
  // In order: no elements, no count, a word inside an element, and an unknown file letter.
  for (const char* bad : {"N10:0", "N10", "T4:3.ACC", "Q1:5"}) {
    EXPECT_FALSE(ParseFileLayout(bad)) << bad;
  }
}

class ValuesFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& layout : DataTable::DefaultFiles()) table_.AddFile(layout);
  }
  DataTable table_;
};

TEST_F(ValuesFileTest, AppliesEveryFormOfAssignment) {
  const char* text =
      "# demo values\n"
      "N7:0 = 1200\n"
      "N7:10 = 1 2 0x10 -1   # a row\n"
      "\n"
      "F8:1 = 21.5\n"
      "T4:2 = 0xE000 100 37\n"
      "C5:0.ACC = 9\r\n";
  std::string error;
  ASSERT_TRUE(ApplyValuesText(text, table_, error)) << error;
  EXPECT_EQ(table_.GetWord(7, 0), 1200);
  EXPECT_EQ(table_.GetWord(7, 10), 1);
  EXPECT_EQ(table_.GetWord(7, 11), 2);
  EXPECT_EQ(table_.GetWord(7, 12), 0x10);
  // -1 is stored as its 16-bit two's complement.
  EXPECT_EQ(table_.GetWord(7, 13), 0xFFFF);
  // 21.5f is 0x41AC0000: low word first.
  EXPECT_EQ(table_.GetWord(8, 2), 0x0000);
  // A float fills two words, so F8:1 starts at word 1 * 2 = 2.
  EXPECT_EQ(table_.GetWord(8, 3), 0x41AC);
  // A timer has three words, so T4:2 starts at word 2 * 3 = 6, with .PRE and .ACC in words 7 and
  // 8.
  EXPECT_EQ(table_.GetWord(4, 6), 0xE000);
  EXPECT_EQ(table_.GetWord(4, 7), 100);
  EXPECT_EQ(table_.GetWord(4, 8), 37);
  // .ACC is word 2 of a counter. This line of the text ends in CR LF, and the CR must not spoil
  // the number.
  EXPECT_EQ(table_.GetWord(5, 2), 9);
}

TEST_F(ValuesFileTest, NamesTheLineOfABadAssignment) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"N7:0 = 1\nN7:1 2\n", "line 2"},
      {"N9:0 = 1\n", "no such element"},
      {"N7:256 = 1\n", "no such element"},
      {"N7:255 = 1 2\n", "past the end"},
      {"N7:0 = 70000\n", "not a 16-bit value"},
      {"F8:0 = warm\n", "not a number"},
      {"N7:0 =\n", "no value"},
      {"T4:0.LEN = 1\n", "not an address"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(ApplyValuesText(c.text, table_, error)) << c.text;
    // Only part of the message is compared, so its wording may change around that part.
    EXPECT_NE(error.find(c.expected), std::string::npos) << c.text << ": " << error;
  }
}

}  // namespace
}  // namespace slcsim
