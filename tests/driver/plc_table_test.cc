/*
 * Checks how the device table is read from and written to RA_PLC_table.dat. The loading tests put
 * raw bytes under that name in a fresh temporary directory, pass the directory to LoadPlcTable and
 * compare the resulting map. A record is six bytes: device number, IPv4 address with its lowest
 * byte first, then type. The remaining tests encode a table and load it back, and look up type
 * names by value.
 */
#include "core/plc_table.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace quintrel {

// Found by GoogleTest through the namespace of PlcInfo, so a failed map comparison shows readable
// entries. The int cast makes the type print as a number instead of a character.
void PrintTo(const PlcInfo& info, std::ostream* out) {
  *out << std::hex << "0x" << info.ipAddress << std::dec << " type " << int(info.type);
}

namespace {

using test_support::TempDir;
using test_support::WriteFile;

const std::vector<std::uint8_t> kTwoRecords = {
    0x05, 0x0A, 0x01, 0xA8, 0xC0, 0x00,  // device 5, 192.168.1.10, SLC
    0x07, 0x0B, 0x01, 0xA8, 0xC0, 0x01,  // device 7, 192.168.1.11, PLC5
};

// Takes a by value, so appending leaves the shared kTwoRecords unchanged.
std::vector<std::uint8_t> Concat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct TableCase {
  const char* name;
  std::vector<std::uint8_t> file;
  PlcInfoMap expected;
};

void PrintTo(const TableCase& c, std::ostream* out) { *out << c.name; }

class LoadPlcTableTest : public ::testing::TestWithParam<TableCase> {};

TEST_P(LoadPlcTableTest, ReadsRecords) {
  TempDir dir;
  WriteFile(dir.path() / "RA_PLC_table.dat", GetParam().file);
  PlcInfoMap table;
  ASSERT_TRUE(LoadPlcTable(dir.str(), table));
  EXPECT_EQ(table, GetParam().expected);
}

// Three or five stray bytes after the last whole record are dropped without failing the load. When
// a device repeats, the later record wins: device 5 ends at 0xC0A8010C. In UnknownTypeKept the
// bytes 01 00 00 7F become 0x7F000001, and type 2 is kept although it has no name here.
INSTANTIATE_TEST_SUITE_P(
    Files, LoadPlcTableTest,
    ::testing::Values(
        TableCase{"TwoRecords", kTwoRecords, {{5, {0xC0A8010A, SLC}}, {7, {0xC0A8010B, PLC5}}}},
        TableCase{"TrailingPartialRecord", Concat(kTwoRecords, {0x09, 0x01, 0x02}),
                  {{5, {0xC0A8010A, SLC}}, {7, {0xC0A8010B, PLC5}}}},
        TableCase{"PartialRecordOfFiveBytes", Concat(kTwoRecords, {0x09, 1, 2, 3, 4}),
                  {{5, {0xC0A8010A, SLC}}, {7, {0xC0A8010B, PLC5}}}},
        TableCase{"RepeatReplaces",
                  {0x05, 0x0A, 0x01, 0xA8, 0xC0, 0x01, 0x05, 0x0C, 0x01, 0xA8, 0xC0, 0x00},
                  {{5, {0xC0A8010C, SLC}}}},
        TableCase{"Empty", {}, {}},
        TableCase{"UnknownTypeKept", {0x03, 0x01, 0x00, 0x00, 0x7F, 0x02}, {{3, {0x7F000001, 2}}}},
        TableCase{"NothingValidated", {0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0xFF, 0xFF, 0xFF,
                                       0xFF, 0x00},
                  {{0, {0xFFFFFFFF, SLC}}, {255, {0x00000000, 255}}}},
        TableCase{"AnyOrder", {0x09, 1, 0, 0, 10, 0, 0x02, 2, 0, 0, 10, 0},
                  {{2, {0x0A000002, SLC}}, {9, {0x0A000001, SLC}}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LoadPlcTableFileTest, MissingFileFailsAndLeavesTable) {
  TempDir dir;
  // Starts non-empty so that a load which clears the table before failing would be noticed.
  PlcInfoMap table{{1, {0x01020304, SLC}}};
  EXPECT_FALSE(LoadPlcTable(dir.str(), table));
  EXPECT_EQ(table.size(), 1u);
}

TEST(LoadPlcTableFileTest, DirectoryInPlaceOfFileIsNoTable) {
  // fopen of a directory succeeds on Linux and every read then fails, which passed for an
  // empty table; it is no table at all.
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "RA_PLC_table.dat");
  PlcInfoMap table{{1, {0x01020304, SLC}}};
  EXPECT_FALSE(LoadPlcTable(dir.str(), table));
  EXPECT_EQ(table.size(), 1u);
}

// Loading merges into the caller's map: device 5 survives from the first file, 7 takes the second
// file's address and type, and 8 is added.
TEST(LoadPlcTableFileTest, SecondLoadAddsAndReplaces) {
  TempDir first, second;
  WriteFile(first.path() / "RA_PLC_table.dat", kTwoRecords);
  WriteFile(second.path() / "RA_PLC_table.dat",
            std::vector<std::uint8_t>{0x07, 0x01, 0x00, 0x00, 0x0A, 0x00, 0x08, 0x02, 0x00, 0x00,
                                      0x0A, 0x00});
  PlcInfoMap table;
  ASSERT_TRUE(LoadPlcTable(first.str(), table));
  ASSERT_TRUE(LoadPlcTable(second.str(), table));
  const PlcInfoMap expected{
      {5, {0xC0A8010A, SLC}}, {7, {0x0A000001, SLC}}, {8, {0x0A000002, SLC}}};
  EXPECT_EQ(table, expected);
}

TEST(PlcTableFileTest, EncodeThenReadGivesSameTable) {
  const PlcInfoMap table{{0, {0, SLC}}, {5, {0xC0A8010A, PLC5}}, {255, {0xFFFFFFFF, 7}}};
  TempDir dir;
  const std::vector<std::uint8_t> image = EncodePlcTable(table);
  ASSERT_EQ(image.size(), 3 * plc_record::kSize);
  // Bytes 6 to 11 are the second record. Finding device 5 there shows that records go out in
  // ascending device order, between devices 0 and 255.
  EXPECT_EQ(std::vector<std::uint8_t>(image.begin() + 6, image.begin() + 12),
            (std::vector<std::uint8_t>{0x05, 0x0A, 0x01, 0xA8, 0xC0, 0x01}));
  WriteFile(dir.path() / "RA_PLC_table.dat", image);
  PlcInfoMap read;
  ASSERT_TRUE(LoadPlcTable(dir.str(), read));
  EXPECT_EQ(read, table);
}

TEST(PlcTypeNamesTest, NamesByValue) {
  EXPECT_STREQ(PlcTypeNames[SLC], "SLC");
  EXPECT_STREQ(PlcTypeNames[PLC5], "PLC5");
}

}  // namespace
}  // namespace quintrel
