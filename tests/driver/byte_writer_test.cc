// ByteWriter: fields in order, little-endian unless asked otherwise; a write past the end writes
// nothing and fails for good; a reserved length counts what was written after it.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "bytes/byte_order.h"

namespace quintrel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The values are chosen so that the output counts up from 0x01 to 0x0F, and a swapped byte order
// breaks the sequence. The field sizes add up to exactly 20, which also shows that a writer may be
// filled to its last byte. 1.0f is 0x3F800000, stored as 00 00 80 3F.
TEST(ByteWriterTest, WritesFieldsInOrderInTheirByteOrder) {
  std::array<std::uint8_t, 20> out{};
  ByteWriter writer(out);
  writer.U8(0x01);
  writer.U16(0x0302);
  writer.U32(0x07060504);
  writer.U16Be(0x0809);
  writer.U32Be(0x0A0B0C0D);
  writer.Bytes(Bytes{0x0E, 0x0F});
  writer.Zeros(1);
  writer.F32(1.0f);
  ASSERT_TRUE(writer.ok());
  EXPECT_EQ(writer.size(), 20u);
  EXPECT_EQ(writer.remaining(), 0u);
  EXPECT_EQ(Bytes(out.begin(), out.end()),
            (Bytes{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D,
                   0x0E, 0x0F, 0x00, 0x00, 0x00, 0x80, 0x3F}));
}

TEST(ByteWriterTest, AWriteThatDoesNotFitWritesNothingAndFailsForGood) {
  struct Case {
    const char* name;
    void (*write)(ByteWriter&);
  };
  const Case cases[] = {
      {"U16", [](ByteWriter& w) { w.U16(0xFFFF); }},
      {"U32", [](ByteWriter& w) { w.U32(0xFFFFFFFF); }},
      {"F32", [](ByteWriter& w) { w.F32(-1.0f); }},
      {"Bytes", [](ByteWriter& w) { w.Bytes(Bytes{0xFF, 0xFF}); }},
      {"Zeros", [](ByteWriter& w) { w.Zeros(2); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<std::uint8_t, 4> out = {0xAA, 0xAA, 0xAA, 0xAA};
    // The span leaves out the fourth byte, so its 0xAA reveals a write past the end, while the
    // third byte reveals a partial write.
    ByteWriter writer(std::span<std::uint8_t>(out.data(), 3));
    writer.U16(0x1111);
    c.write(writer);  // one byte is left, the write needs more
    EXPECT_FALSE(writer.ok());
    EXPECT_EQ(writer.size(), 2u);
    writer.U8(0x22);  // would fit, but the writer has failed
    EXPECT_FALSE(writer.ok());
    EXPECT_EQ(writer.size(), 2u);
    EXPECT_EQ(Bytes(out.begin(), out.end()), (Bytes{0x11, 0x11, 0xAA, 0xAA}));
  }
}

TEST(ByteWriterTest, AReservedLengthCountsWhatFollowsIt) {
  std::array<std::uint8_t, 8> out{};
  ByteWriter writer(out);
  writer.U8(0x6F);
  const ByteWriter::Reserved length = writer.ReserveU16();
  writer.U32(0x01020304);
  // Fills in 4, the size of the U32. Neither the byte before the field nor the field itself is
  // counted.
  writer.PatchLength(length);
  ASSERT_TRUE(writer.ok());
  EXPECT_EQ(writer.size(), 7u);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 7), (Bytes{0x6F, 0x04, 0x00, 0x04, 0x03, 0x02, 0x01}));

  writer.PatchU16(length, 0xBEEF);
  EXPECT_EQ(out[1], 0xEF);
  EXPECT_EQ(out[2], 0xBE);
}

TEST(ByteWriterTest, ALengthCanCountFromLaterAndIncludeBytesSentAfterTheStorage) {
  std::array<std::uint8_t, 6> out{};
  ByteWriter writer(out);
  ByteWriter::Reserved length = writer.ReserveU16();
  writer.U16(0xAAAA);  // not counted: it precedes the counted part
  writer.CountFromHere(length);
  writer.U16(0xBBBB);
  // Two bytes follow the new start and 10 more are announced, which makes 12, or 0x0C. Counting
  // from the field would have given 14.
  writer.PatchLength(length, 10);
  ASSERT_TRUE(writer.ok());
  EXPECT_EQ(Bytes(out.begin(), out.end()), (Bytes{0x0C, 0x00, 0xAA, 0xAA, 0xBB, 0xBB}));
}

TEST(ByteWriterTest, ABufferGrowsAsWrittenAndStopsAtItsLimit) {
  std::vector<std::uint8_t> buffer = {0xEE, 0xEE};  // replaced, not appended to
  ByteWriter writer(buffer, 5);
  const ByteWriter::Reserved length = writer.ReserveU16();
  writer.U16(0x0201);
  writer.PatchLength(length);
  // The buffer holds just the four bytes written, not the five allowed, and needs no closing call.
  EXPECT_EQ(buffer, (Bytes{0x02, 0x00, 0x01, 0x02}));
  writer.U16(0x0403);  // one byte of the limit is left
  EXPECT_FALSE(writer.ok());
  EXPECT_EQ(buffer, (Bytes{0x02, 0x00, 0x01, 0x02}));
}

TEST(ByteWriterTest, ALengthThatCannotBeCountedInSixteenBitsFails) {
  // Room for the field and all the zeros, so the failure can only come from the length.
  std::vector<std::uint8_t> out(2 + 0x10000);
  ByteWriter writer(out);
  const ByteWriter::Reserved length = writer.ReserveU16();
  writer.Zeros(0x10000);
  ASSERT_TRUE(writer.ok());
  // The count is 65536, one more than 16 bits hold. Cut to 16 bits it would also read 0, so ok()
  // is what shows the failure.
  writer.PatchLength(length);
  EXPECT_FALSE(writer.ok());
  EXPECT_EQ(out[0], 0x00);
  EXPECT_EQ(out[1], 0x00);
}

}  // namespace
}  // namespace quintrel
