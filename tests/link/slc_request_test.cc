/*
 * Compares the requests made by BuildReadRequest() and BuildWriteRequest() with the expected
 * bytes, and checks the rounding and size helpers, WrittenWord() and ElementByteSize(). Request()
 * puts the common head in front of the bytes that differ from case to case, and
 * WithZeroRequestorId() brings a built buffer into the same form for comparison. Further tests
 * cover what a refused write leaves behind, when the buffer keeps its storage, and how long each
 * form of request is.
 */
#include "link/slc_request.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "transport/data_buff.h"

namespace quintrel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The link writes the requestor ID after building; the builder leaves bytes 0-6 alone, so these
// tests start from a buffer whose first seven bytes are known.
Bytes Contents(const DataBuff& buffer) { return Bytes(buffer.Data(), buffer.Data() + buffer.Size()); }

Bytes WithZeroRequestorId(DataBuff& buffer) {
  // Changes the buffer itself and not just the copy that is returned, so a later Contents() of an
  // untouched buffer equals the bytes returned here.
  for (int k = 0; k < slc_request::kRequestorIdLength; ++k) buffer.At(k) = 0;
  return Contents(buffer);
}

struct RequestCase {
  const char* name;
  bool write;
  std::uint8_t fileNumber, fileType, element, subElement;
  // Holds the bit pattern and not a plain float, so that the signalling NaN case reaches the
  // builder unchanged.
  FloatBits value;
  Bytes expected;
};

void PrintTo(const RequestCase& c, std::ostream* out) { *out << c.name; }

// Seven zero bytes for the requestor ID, command 0F, status 00 and TNS 88 99; the function code
// follows at index 11. It has to be defined before kRequestCases, whose initializer reads it
// through Request(): objects in one source file are initialized in the order they are defined.
const Bytes kHead = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0F, 0x00, 0x88, 0x99};

Bytes Request(std::initializer_list<std::uint8_t> tail) {
  Bytes out = kHead;
  for (std::uint8_t byte : tail) out.push_back(byte);
  return out;
}

// The file type code is 0x84 plus the type for types 0 to 6, so an integer file, type 5, gives
// 0x89. A read asks for the whole element, 6 bytes for a timer whatever the sub-element. A write
// to a timer, counter or control names one word: sub-elements 3 and 4 go to word 1, 2 and 5 to
// word 2, and 6 to word 0. Words go out low byte first, so 1234, or 0x04D2, is sent as D2 04.
const RequestCase kRequestCases[] = {
    // read: FNC, byte size, file number, file type code, element
    {"ReadInteger", false, 7, 5, 10, 0, 0, Request({0xA1, 0x02, 0x07, 0x89, 0x0A})},
    {"ReadTimerAnySubElement", false, 4, 2, 0, 3, 0, Request({0xA1, 0x06, 0x04, 0x86, 0x00})},
    {"ReadTimerSubElementIgnored", false, 4, 2, 0, 6, 0, Request({0xA1, 0x06, 0x04, 0x86, 0x00})},
    {"ReadCounter", false, 5, 3, 1, 2, 0, Request({0xA1, 0x06, 0x05, 0x87, 0x01})},
    {"ReadControl", false, 6, 4, 2, 4, 0, Request({0xA1, 0x06, 0x06, 0x88, 0x02})},
    {"ReadFloat", false, 8, 6, 2, 1, 0, Request({0xA1, 0x04, 0x08, 0x8A, 0x02})},
    {"ReadStatus", false, 2, 0, 1, 0, 0, Request({0xA1, 0x02, 0x02, 0x84, 0x01})},
    {"ReadBit", false, 3, 1, 4, 0, 0, Request({0xA1, 0x02, 0x03, 0x85, 0x04})},
    // Output and input files are 82 and 83 as SLC processors serve them, not index + 0x84.
    {"ReadOutput", false, 0, 7, 0, 0, 0, Request({0xA1, 0x02, 0x00, 0x82, 0x00})},
    {"ReadInput", false, 1, 8, 0, 0, 0, Request({0xA1, 0x02, 0x01, 0x83, 0x00})},
    {"ReadElement254StaysOneByte", false, 254, 5, 254, 0, 0,
     Request({0xA1, 0x02, 0xFE, 0x89, 0xFE})},
    // 255 goes out in the long form FF FF 00, two bytes longer per field.
    {"ReadElement255", false, 7, 5, 255, 0, 0, Request({0xA1, 0x02, 0x07, 0x89, 0xFF, 0xFF, 0x00})},
    {"ReadFile255", false, 255, 5, 3, 0, 0, Request({0xA1, 0x02, 0xFF, 0xFF, 0x00, 0x89, 0x03})},
    {"ReadFileAndElement255", false, 255, 2, 255, 2, 0,
     Request({0xA1, 0x06, 0xFF, 0xFF, 0x00, 0x86, 0xFF, 0xFF, 0x00})},
    // word write: FNC A9, size 2, address, word
    {"WriteInteger", true, 7, 5, 0, 0, 1234.0f, Request({0xA9, 0x02, 0x07, 0x89, 0x00, 0xD2, 0x04})},
    {"WriteStatus", true, 2, 0, 3, 0, 1.0f, Request({0xA9, 0x02, 0x02, 0x84, 0x03, 0x01, 0x00})},
    {"WriteBitWord", true, 3, 1, 0, 0, 65535.0f, Request({0xA9, 0x02, 0x03, 0x85, 0x00, 0xFF, 0xFF})},
    {"WriteIntegerElement255", true, 7, 5, 255, 0, 7.0f,
     Request({0xA9, 0x02, 0x07, 0x89, 0xFF, 0xFF, 0x00, 0x07, 0x00})},
    // float write: FNC A9, size 4, address, the float's bytes
    {"WriteFloat", true, 8, 6, 0, 1, 1.5f, Request({0xA9, 0x04, 0x08, 0x8A, 0x00, 0x00, 0x00, 0xC0, 0x3F})},
    // A signalling NaN goes out bit for bit: nothing on the way may quieten it.
    {"WriteFloatSignallingNaN", true, 8, 6, 0, 1, FloatBits(0x7F800201u),
     Request({0xA9, 0x04, 0x08, 0x8A, 0x00, 0x01, 0x02, 0x80, 0x7F})},
    {"WriteFloatFile255", true, 255, 6, 0, 1, 1.5f,
     Request({0xA9, 0x04, 0xFF, 0xFF, 0x00, 0x8A, 0x00, 0x00, 0x00, 0xC0, 0x3F})},
    // element word write: FNC AA, size 2, address, sub-element number, word
    {"WriteTimerAcc", true, 4, 2, 1, 2, 100.0f, Request({0xAA, 0x02, 0x04, 0x86, 0x01, 0x02, 0x64, 0x00})},
    {"WriteTimerPre", true, 4, 2, 1, 3, 100.0f, Request({0xAA, 0x02, 0x04, 0x86, 0x01, 0x01, 0x64, 0x00})},
    {"WriteTimerStatus", true, 4, 2, 1, 6, 0.0f, Request({0xAA, 0x02, 0x04, 0x86, 0x01, 0x00, 0x00, 0x00})},
    {"WriteCounterAcc", true, 5, 3, 0, 2, 9.0f, Request({0xAA, 0x02, 0x05, 0x87, 0x00, 0x02, 0x09, 0x00})},
    {"WriteCounterPre", true, 5, 3, 0, 3, 9.0f, Request({0xAA, 0x02, 0x05, 0x87, 0x00, 0x01, 0x09, 0x00})},
    {"WriteControlLen", true, 6, 4, 0, 4, 3.0f, Request({0xAA, 0x02, 0x06, 0x88, 0x00, 0x01, 0x03, 0x00})},
    {"WriteControlPos", true, 6, 4, 0, 5, 3.0f, Request({0xAA, 0x02, 0x06, 0x88, 0x00, 0x02, 0x03, 0x00})},
    {"WriteControlStatus", true, 6, 4, 0, 6, 3.0f, Request({0xAA, 0x02, 0x06, 0x88, 0x00, 0x00, 0x03, 0x00})},
    {"WriteTimerFileAndElement255", true, 255, 2, 255, 2, 5.0f,
     Request({0xAA, 0x02, 0xFF, 0xFF, 0x00, 0x86, 0xFF, 0xFF, 0x00, 0x02, 0x05, 0x00})},
};

class RequestBytes : public testing::TestWithParam<RequestCase> {};

TEST_P(RequestBytes, MatchByteForByte) {
  const RequestCase& c = GetParam();
  DataBuff buffer;
  if (c.write) {
    // A write can be refused, so its result is checked. The read builder takes no sub-element,
    // which is why the timer reads with sub-elements 3 and 6 expect the same bytes.
    ASSERT_TRUE(BuildWriteRequest(buffer, c.fileNumber, c.fileType, c.element, c.subElement, c.value));
  } else {
    BuildReadRequest(buffer, c.fileNumber, c.fileType, c.element);
  }
  EXPECT_EQ(WithZeroRequestorId(buffer), c.expected);
}

INSTANTIATE_TEST_SUITE_P(AllForms, RequestBytes, testing::ValuesIn(kRequestCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct WordCase {
  const char* name;
  float value;
  std::uint16_t word;
};

void PrintTo(const WordCase& c, std::ostream* out) { *out << c.name; }

// Halves round towards plus infinity: 2.5 gives 3, -2.5 gives -2, or 0xFFFE, and -0.5 gives 0. The
// low 16 bits are then kept, so 70000 becomes 70000 - 65536 = 4464, or 0x1170, and -70000 becomes
// 61072, or 0xEE90. NaN, infinities and values outside a 64-bit integer give 0. In the last row,
// adding 0.5 in float precision would round 8388611.5 to 8388612 and give 4 instead of 3.
const WordCase kWordCases[] = {
    {"Zero", 0.0f, 0x0000},
    {"HalfUp", 2.5f, 0x0003},
    {"BelowHalf", 2.49f, 0x0002},
    {"NegativeHalfUp", -2.5f, 0xFFFE},
    {"NegativeOne", -1.0f, 0xFFFF},
    {"NegativeSmallHalf", -0.5f, 0x0000},
    {"Largest", 65535.0f, 0xFFFF},
    {"WrapsAtHalfAbove", 65535.5f, 0x0000},
    {"WrapsModulo", 70000.0f, 0x1170},
    {"MinusWrap", -65536.0f, 0x0000},
    {"NaN", std::numeric_limits<float>::quiet_NaN(), 0},
    {"PlusInfinity", std::numeric_limits<float>::infinity(), 0},
    {"MinusInfinity", -std::numeric_limits<float>::infinity(), 0},
    {"HugeOutsideInt64", 1e30f, 0},
    {"HugeNegativeOutsideInt64", -1e30f, 0},
    // 2^63 is just outside, -2^63 just inside (its low 16 bits are 0 either way, so the
    // sanitizer build is what proves the conversion stays defined).
    {"TwoTo63", 9223372036854775808.0f, 0},
    {"MinusTwoTo63", -9223372036854775808.0f, 0},
    {"NegativeWrapsModulo", -70000.0f, 0xEE90},
    {"TwoTo23PlusThree", 8388611.0f, 0x0003},
};

class WrittenWordRounding : public testing::TestWithParam<WordCase> {};

TEST_P(WrittenWordRounding, GivesLow16BitsOfRoundedValue) {
  EXPECT_EQ(WrittenWord(GetParam().value), GetParam().word);
}

INSTANTIATE_TEST_SUITE_P(Values, WrittenWordRounding, testing::ValuesIn(kWordCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BuildWriteRequest, RefusesOutputInputAndUnknownWithoutTouchingRequest) {
  for (std::uint8_t fileType : {7, 8, 9, 200}) {
    DataBuff buffer;
    // Puts a valid request into the buffer first, so that there is something a refused write could
    // damage. Contents and data pointer are both compared, because a resize could move the storage
    // even if the bytes were the same.
    BuildReadRequest(buffer, 7, 5, 10);
    const Bytes before = WithZeroRequestorId(buffer);
    const std::uint8_t* storage = buffer.Data();
    EXPECT_FALSE(BuildWriteRequest(buffer, 0, fileType, 0, 0, 1.0f)) << int(fileType);
    EXPECT_EQ(Contents(buffer), before) << int(fileType);
    EXPECT_EQ(buffer.Data(), storage) << int(fileType);
  }
}

TEST(BuildRequest, KeepsStorageWhileTheLengthRepeats) {
  DataBuff buffer;
  BuildReadRequest(buffer, 7, 5, 0);
  const std::uint8_t* storage = buffer.Data();
  for (std::uint8_t element = 1; element < 50; ++element) {
    // The remainder runs through the file types 0 to 8. Each of these reads is 16 bytes long, as
    // neither the file number nor the element reaches 255, so the storage has no reason to move.
    BuildReadRequest(buffer, 7, static_cast<std::uint8_t>(element % 9), element);
    ASSERT_EQ(buffer.Data(), storage);
  }
  ASSERT_TRUE(BuildWriteRequest(buffer, 7, 5, 0, 0, 1.0f));
  EXPECT_EQ(buffer.Size(), 18);
  // Noted again because the request grew from 16 to 18 bytes, which may have moved the storage.
  // The bit word write that follows has 18 bytes too.
  storage = buffer.Data();
  ASSERT_TRUE(BuildWriteRequest(buffer, 3, 1, 9, 0, 2.0f));
  EXPECT_EQ(buffer.Data(), storage);
}

TEST(BuildRequest, LengthsOfTheFourFormsAndTheirLongAddressForms) {
  struct Case {
    bool write;
    std::uint8_t fileType;
    std::int32_t length;
  };
  // After the 11 bytes of the head a read adds function code, size, file number, type code and
  // element, which makes 16. A word write adds 2 bytes of data for 18, a timer write also the
  // sub-element number for 19, and a float write 4 bytes of data for 20.
  for (const Case& c : {Case{false, 5, 16}, Case{true, 5, 18}, Case{true, 2, 19}, Case{true, 6, 20}}) {
    // 0 keeps both fields short, 1 makes the file number 255 and 2 makes the element 255 as well.
    // Each such field takes three bytes instead of one, so a timer write with both has 19 + 4 = 23
    // bytes.
    for (int longFields = 0; longFields <= 2; ++longFields) {
      const std::uint8_t fileNumber = longFields >= 1 ? 255 : 9;
      const std::uint8_t element = longFields >= 2 ? 255 : 9;
      DataBuff buffer;
      if (c.write) {
        ASSERT_TRUE(BuildWriteRequest(buffer, fileNumber, c.fileType, element, 2, 1.0f));
      } else {
        BuildReadRequest(buffer, fileNumber, c.fileType, element);
      }
      EXPECT_EQ(buffer.Size(), c.length + 2 * longFields)
          << "fileType " << int(c.fileType) << " long fields " << longFields;
    }
  }
}

TEST(ElementByteSize, ByFileType) {
  // Indexed by file type. Types 2 to 4 have three words per element, type 6 has a four-byte float
  // and the rest have one word.
  const std::int32_t expected[] = {2, 2, 6, 6, 6, 2, 4, 2, 2};
  for (std::uint8_t fileType = 0; fileType <= 8; ++fileType) {
    EXPECT_EQ(ElementByteSize(fileType), expected[fileType]) << int(fileType);
  }
  // A size of 0 marks a file type that is not known; 9 is the first value past the table.
  EXPECT_EQ(ElementByteSize(9), 0);
  EXPECT_EQ(ElementByteSize(255), 0);
}

}  // namespace
}  // namespace quintrel
