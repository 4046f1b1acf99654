/*
 * Feeds hand-made answer payloads to DecodeReadReply() and IsGoodWriteReply() and checks what
 * comes out, without a connection. Answer() puts a header in front of the data bytes and Fill()
 * copies the result into a DataBuff, which the function under test then reads. Tables hold the
 * payloads next to the expected outcome. A good read sets the record values and the count, while a
 * refused one must leave them as they were. The last test checks the FailureReason that is filled
 * in on request.
 */
#include "link/slc_reply.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "transport/data_buff.h"

namespace quintrel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Requestor ID, CMD 4F, STS, TNS 88 99, then the data.
Bytes Answer(std::uint8_t sts, std::initializer_list<std::uint8_t> data) {
  // The header is 11 bytes long with the status at index 8, so data starts at index 11. An answer
  // with one word is therefore 13 bytes long, one with a float 15 and one with three words 17.
  Bytes out = {0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x4F, sts, 0x88, 0x99};
  for (std::uint8_t byte : data) out.push_back(byte);
  return out;
}

void Fill(DataBuff& buffer, const Bytes& bytes) {
  buffer.Resize(static_cast<std::int32_t>(bytes.size()));
  // An empty vector may return a null data pointer, which memcpy must not be given even for a
  // length of zero.
  if (!bytes.empty()) std::memcpy(buffer.Data(), bytes.data(), bytes.size());
}

// Words decode to whole numbers from 0 to 65535, so a negative fraction cannot be mistaken for
// one. The value is exact in a float, which makes the comparison with EXPECT_EQ reliable.
constexpr float kUntouched = -7.25f;

struct ReadCase {
  const char* name;
  std::uint8_t fileType;
  Bytes payload;
  bool good;
  std::vector<float> values;  // expected records 0.. when good
};

// GoogleTest calls this to print a parameter, so a failure shows the name of the case.
void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

// Words are unsigned and come low byte first: 34 12 is 0x1234, or 4660, and FF FF is 65535, not
// -1. Timers, counters and controls give three records, so 00 E0 0A 00 05 00 becomes 57344, 10 and
// 5. Surplus bytes are ignored, but a missing one fails the whole answer.
const ReadCase kReadCases[] = {
    {"Integer", 5, Answer(0, {0x34, 0x12}), true, {4660.0f}},
    {"IntegerIsUnsigned", 5, Answer(0, {0xFF, 0xFF}), true, {65535.0f}},
    {"Status", 0, Answer(0, {0x01, 0x80}), true, {32769.0f}},
    {"Bit", 1, Answer(0, {0x20, 0x00}), true, {32.0f}},
    {"Output", 7, Answer(0, {0x00, 0x01}), true, {256.0f}},
    {"Input", 8, Answer(0, {0x02, 0x00}), true, {2.0f}},
    {"ExtraBytesIgnored", 5, Answer(0, {0x01, 0x00, 0xAA, 0xBB}), true, {1.0f}},
    {"Timer", 2, Answer(0, {0x00, 0xE0, 0x0A, 0x00, 0x05, 0x00}), true, {57344.0f, 10.0f, 5.0f}},
    {"Counter", 3, Answer(0, {0x00, 0x80, 0xFF, 0xFF, 0x00, 0x00}), true, {32768.0f, 65535.0f, 0.0f}},
    {"Control", 4, Answer(0, {0x00, 0x00, 0x10, 0x00, 0x03, 0x00}), true, {0.0f, 16.0f, 3.0f}},
    {"Float", 6, Answer(0, {0x00, 0x00, 0xC0, 0x3F}), true, {1.5f}},
    {"OtherTnsAndCommandAccepted", 5,
     Bytes{0x07, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x12, 0x34, 0x09, 0x00}, true, {9.0f}},
    {"TwelveBytes", 5, Answer(0, {0x01}), false, {}},
    {"ElevenBytes", 5, Answer(0, {}), false, {}},
    {"StatusNotZero", 5, Answer(0x10, {0x01, 0x00}), false, {}},
    {"ExtendedStatus", 5, Answer(0xF0, {0x01, 0x00, 0x00}), false, {}},
    {"UnknownFileType", 9, Answer(0, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00}), false, {}},
    {"NoReadYet", 0xFF, Answer(0, {0x01, 0x00}), false, {}},
    {"FloatCutShort", 6, Answer(0, {0x00, 0x00, 0xC0}), false, {}},
    {"TimerCutShort", 2, Answer(0, {0x00, 0xE0, 0x0A, 0x00, 0x05}), false, {}},
    {"ControlOneWord", 4, Answer(0, {0x00, 0xE0}), false, {}},
};

class ReadReply : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadReply, DecodesOrFailsWithoutTouching) {
  const ReadCase& c = GetParam();
  DataBuff reply;
  Fill(reply, c.payload);
  // One record more than the three a timer fills, so a write past the last expected record shows
  // up.
  RSDATA records[4];
  for (RSDATA& r : records) r = RSDATA{kUntouched, 0x55, 0x66, 0x77, 0};
  int count = 17;
  const bool good = DecodeReadReply(reply, c.fileType, records, count);
  ASSERT_EQ(good, c.good);
  // Zero after a failure, which makes the loop below expect the untouched value in all four
  // records.
  const std::size_t filled = c.good ? c.values.size() : 0;
  if (c.good) EXPECT_EQ(count, static_cast<int>(filled));
  else EXPECT_EQ(count, 17);
  for (std::size_t k = 0; k < 4; ++k) {
    const float expected = k < filled ? c.values[k] : kUntouched;
    EXPECT_EQ(records[k].value, expected) << "record " << k;
    // Only values are the decoder's business.
    EXPECT_EQ(records[k].valueType, 0x55);
    EXPECT_EQ(records[k].error, 0x66);
    EXPECT_EQ(records[k].unused, 0x77);
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, ReadReply, testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The whole answer has 17 bytes, and each length from 0 to 16 must fail. At 13 and 15 bytes one or
// two words are complete, but the first record must still be 0: decoding word by word before
// checking the length would leave 57344 there.
TEST(ReadReply, EveryCutOfATimerAnswerFailsCleanly) {
  const Bytes whole = Answer(0, {0x00, 0xE0, 0x0A, 0x00, 0x05, 0x00});
  for (std::size_t length = 0; length < whole.size(); ++length) {
    DataBuff reply;
    Fill(reply, Bytes(whole.begin(), whole.begin() + static_cast<long>(length)));
    RSDATA records[3] = {};
    int count = 3;
    EXPECT_FALSE(DecodeReadReply(reply, 2, records, count)) << length;
    EXPECT_EQ(records[0].value, 0.0f);
  }
}

TEST(ReadReply, FloatBytesArriveUnchanged) {
  // A signalling NaN with payload bits: a conversion on the way would quieten or lose them.
  const Bytes payload = Answer(0, {0x01, 0x02, 0x80, 0x7F});
  DataBuff reply;
  Fill(reply, payload);
  RSDATA record{};
  int count = 0;
  ASSERT_TRUE(DecodeReadReply(reply, 6, &record, count));
  std::uint8_t bytes[4];
  // Compared as bytes because a NaN is not equal to itself. The four bytes are the float
  // 0x7F800201, low byte first.
  std::memcpy(bytes, &record.value, 4);
  EXPECT_EQ(Bytes(bytes, bytes + 4), (Bytes{0x01, 0x02, 0x80, 0x7F}));
}

// Nine bytes are enough for a write answer, since the status at index 8 is the last byte it needs;
// the TNS may be missing.
TEST(WriteReply, NeedsItsStatusByteAndStatusZero) {
  struct Case {
    Bytes payload;
    bool good;
  };
  const Case cases[] = {
      {Bytes{0x07, 0, 0, 0, 0, 0, 0, 0x4F, 0x00}, true},
      {Answer(0, {}), true},
      {Bytes{0x07, 0, 0, 0, 0, 0, 0, 0x4F}, false},
      {Bytes{}, false},
      {Bytes{0x07, 0, 0, 0, 0, 0, 0, 0x4F, 0x10}, false},
      {Answer(0xF0, {0x0E}), false},
  };
  for (const Case& c : cases) {
    DataBuff reply;
    Fill(reply, c.payload);
    EXPECT_EQ(IsGoodWriteReply(reply), c.good) << "size " << c.payload.size();
  }
}

// The reason a refused answer is given is what the trace tells a user: an error answer must
// be reported by its status even though it is also too short to carry data, and a short answer
// with STS 0 by how short it is for its file type.
TEST(RefusedReply, SaysWhy) {
  struct Case {
    const char* name;
    bool write;
    std::uint8_t fileType;
    Bytes payload;
    ExchangeFailure kind;
    // What the code means depends on the kind: the status, the extended status, the number of
    // bytes received, or the file type when no read was sent.
    std::uint32_t code;
    // The length that was needed, given only for answers that are too short and 0 otherwise. A
    // float with two data bytes has 13 bytes where 15 are needed.
    std::uint32_t expected;
  };
  // The extended status is the first data byte, at index 11. When an answer with STS 0xF0 ends
  // before it, the plain status 0xF0 is reported instead.
  const Case cases[] = {
      {"read, EXT STS 0x06", false, 5, Answer(0xF0, {0x06}), ExchangeFailure::kPcccExtSts, 6, 0},
      {"read, EXT STS 0x07 and more", false, 2, Answer(0xF0, {0x07, 0, 0}),
       ExchangeFailure::kPcccExtSts, 7, 0},
      {"read, STS 0xF0 cut before EXT STS", false, 5, Answer(0xF0, {}), ExchangeFailure::kPcccSts,
       0xF0, 0},
      {"read, STS 0x10", false, 5, Answer(0x10, {}), ExchangeFailure::kPcccSts, 0x10, 0},
      {"read, float with two data bytes", false, 6, Answer(0, {1, 2}),
       ExchangeFailure::kReplyTooShort, 13, 15},
      {"read, timer with four data bytes", false, 2, Answer(0, {1, 2, 3, 4}),
       ExchangeFailure::kReplyTooShort, 15, 17},
      {"read, word without data", false, 5, Answer(0, {}), ExchangeFailure::kReplyTooShort, 11, 13},
      {"read, cut before STS", false, 5, Bytes{7, 0, 0, 0, 0, 0, 0, 0x4F},
       ExchangeFailure::kReplyTooShort, 8, 13},
      {"read, no read sent", false, 0xFF, Answer(0, {1, 2}), ExchangeFailure::kNoReadSent, 0xFF, 0},
      {"write, STS 0x10", true, 5, Answer(0x10, {}), ExchangeFailure::kPcccSts, 0x10, 0},
      {"write, EXT STS 0x0B", true, 8, Answer(0xF0, {0x0B}), ExchangeFailure::kPcccExtSts, 0x0B, 0},
      {"write, cut before STS", true, 5, Bytes{7, 0, 0, 0, 0, 0, 0, 0x4F},
       ExchangeFailure::kReplyTooShort, 8, 9},
  };
  for (const Case& c : cases) {
    DataBuffPtr reply = MakeDataBuff();
    Fill(*reply, c.payload);
    RSDATA records[3] = {};
    int count = 1;
    FailureReason why;
    const bool good = c.write ? IsGoodWriteReply(*reply, &why)
                              : DecodeReadReply(*reply, c.fileType, records, count, &why);
    EXPECT_FALSE(good) << c.name;
    EXPECT_EQ(why.kind, c.kind) << c.name;
    EXPECT_EQ(why.code, c.code) << c.name;
    EXPECT_EQ(why.expected, c.expected) << c.name;
  }
}

}  // namespace
}  // namespace quintrel
