// The simulated controller's answers, one message at a time, without sockets.
#include "slcsim/request_parser.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/frames.h"

namespace slcsim {
namespace {

using quintrel::ByteReader;
using test_support::Bytes;
using test_support::Cat;
using test_support::U16;
using test_support::U32;

// Feeds request bytes to the framing and message handling functions and decodes the replies layer
// by layer: encapsulation header, CIP answer, then PCCC answer. The fixture fills a data table and
// registers a session first, because SendRRData under any other handle is refused. Handle checks
// the framing and the header rules common to replies, and Pccc builds on it by wrapping a command
// and decoding its answer. Table, session and context last for one test, so later cases in a loop
// see what earlier ones wrote.
constexpr std::uint32_t kHandle = 0x11223344;

// The fields of a SendRRData reply, decoded by walking it as a client would.
struct RRReply {
  std::uint32_t encapsulationStatus = 0;
  std::uint8_t cipService = 0;
  std::uint8_t cipStatus = 0;
  // Holds the length byte too, so it can be compared with the ID exactly as sent.
  Bytes requestorId;
  std::uint8_t cmd = 0;
  std::uint8_t sts = 0;
  std::uint16_t tns = 0;
  // Stays 0 unless STS is 0xF0.
  std::uint8_t extSts = 0;
  Bytes data;
  // Tells a reply that ends after the CIP status from one whose PCCC fields happen to be zero.
  bool hasPccc = false;
};

// Reads the reply strictly front to back and returns early where a layer reports an error and
// nothing follows. Fields not reached keep their zero defaults, which the tests rely on when they
// compare the status of a deeper layer.
RRReply DecodeRR(const Bytes& reply) {
  RRReply decoded;
  ByteReader reader(reply);
  reader.Skip(kHeaderStatus);
  decoded.encapsulationStatus = reader.U32();
  // The status starts at offset 8 and takes 4 bytes, so this passes over 24 - 8 - 4 = 12 bytes:
  // sender context and options.
  reader.Skip(kEncapsulationHeaderSize - kHeaderStatus - 4);
  // A refusal in the encapsulation layer can be a bare header.
  if (reader.remaining() == 0) return decoded;
  reader.Skip(6);  // interface handle, timeout
  EXPECT_EQ(reader.U16(), 2) << "item count";
  EXPECT_EQ(reader.U16(), 0x0000) << "address item type";
  EXPECT_EQ(reader.U16(), 0) << "address item length";
  EXPECT_EQ(reader.U16(), 0x00B2) << "data item type";
  const std::uint16_t itemLength = reader.U16();
  // The data item is the last one, so its length must equal what is left after the length field
  // itself.
  EXPECT_EQ(itemLength, reader.remaining()) << "data item length counts the rest";
  decoded.cipService = reader.U8();
  // Reserved byte between service and status.
  reader.U8();
  decoded.cipStatus = reader.U8();
  EXPECT_EQ(reader.U8(), 0) << "additional status size";
  if (reader.remaining() == 0) return decoded;
  decoded.hasPccc = true;
  const std::uint8_t idLength = reader.U8();
  decoded.requestorId.push_back(idLength);
  // The ID length counts its own byte: a length of 9 means 8 more bytes.
  auto idRest = reader.Bytes(idLength - 1u);
  decoded.requestorId.insert(decoded.requestorId.end(), idRest.begin(), idRest.end());
  decoded.cmd = reader.U8();
  decoded.sts = reader.U8();
  decoded.tns = reader.U16();
  // The extended status byte is present only with STS 0xF0. Reading it at other times would
  // swallow the first data byte.
  if (decoded.sts == 0xF0) decoded.extSts = reader.U8();
  auto rest = reader.Bytes(reader.remaining());
  decoded.data.assign(rest.begin(), rest.end());
  EXPECT_TRUE(reader.ok()) << "reply shorter than its fields";
  return decoded;
}

class RequestParserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& layout : DataTable::DefaultFiles()) table_.AddFile(layout);
    // Must be set before the registration below, which hands out this value as the session handle.
    context_.freshHandle = kHandle;
    context_.localAddress = 0x7F000B05;
    ASSERT_TRUE(Handle(test_support::RegisterSession()).registered);
    // N7:0..3 = 1 2 3 4, N7:10 = 0x1234, T4:1 = E000 10 5, F8:2 = 1.5, B3:0 = 0x1234
    for (std::uint16_t i = 0; i < 4; ++i) table_.SetWord(7, i, static_cast<std::uint16_t>(i + 1));
    table_.SetWord(7, 10, 0x1234);
    // Timers take three words each, so T4:1 begins at word 3.
    table_.SetWord(4, 3, 0xE000);
    table_.SetWord(4, 4, 10);
    table_.SetWord(4, 5, 5);
    // F8:2 begins at word 2 * 2 = 4. 1.5f is 0x3FC00000, stored low word first.
    table_.SetWord(8, 4, 0x0000);
    table_.SetWord(8, 5, 0x3FC0);
    table_.SetWord(3, 0, 0x1234);
  }

  // Sends one whole message through framing and handling on the fixture's session. The message
  // must be complete with nothing behind it, since the expected frame size is the full size. For a
  // reply it also checks the length field, the echoed command and the echoed sender context, so
  // the tests that come through here need not repeat that.
  Outcome Handle(const Bytes& message) {
    const Frame frame = FrameMessage(message, 1024);
    EXPECT_EQ(frame.state, FrameState::kComplete);
    EXPECT_EQ(frame.size, message.size());
    Outcome outcome = HandleMessage(message, session_, table_, context_);
    if (outcome.decision == Decision::kReply) {
      EXPECT_GE(outcome.reply.size(), kEncapsulationHeaderSize);
      // The length field counts only the bytes after the header.
      EXPECT_EQ(quintrel::GetU16(&outcome.reply[kHeaderLength]),
                outcome.reply.size() - kEncapsulationHeaderSize);
      EXPECT_EQ(quintrel::GetU16(&outcome.reply[kHeaderCommand]),
                quintrel::GetU16(&message[kHeaderCommand]));
      EXPECT_TRUE(std::equal(test_support::kClientContext.begin(), test_support::kClientContext.end(),
                             outcome.reply.begin() + kHeaderSenderContext))
          << "sender context echoed";
    }
    return outcome;
  }

  // Wraps a PCCC command in Execute PCCC and SendRRData under the registered handle, then decodes
  // the answer. It suits only requests that get a SendRRData reply. A status other than success is
  // left for the caller to check.
  RRReply Pccc(const Bytes& pccc) {
    Outcome outcome = Handle(test_support::SendRRData(kHandle, test_support::ExecutePccc(pccc)));
    EXPECT_EQ(outcome.decision, Decision::kReply);
    EXPECT_TRUE(outcome.sendRRData);
    lastTrace_ = outcome.trace;
    return DecodeRR(outcome.reply);
  }

  DataTable table_;
  ConnectionSession session_;
  // Handed to the handler with every message. Tests change it beforehand to set the next handle,
  // the local port or a forced status.
  RequestContext context_;
  // Trace of the latest Pccc call. Calling Handle directly leaves it as it was.
  std::string lastTrace_;
};

TEST(FrameMessageTest, FindsWhereAMessageEnds) {
  const Bytes whole = test_support::RegisterSession();
  // The header announces 1025 data bytes and the data is then dropped, so the refusal can rest
  // only on the announced length.
  Bytes tooLongHeader = test_support::Encapsulation(0x006F, kHandle, Bytes(1025));
  tooLongHeader.resize(kEncapsulationHeaderSize);
  struct Case {
    const char* name;
    Bytes bytes;
    FrameState state;
    // The whole message size once a good header is in, here 24 + 4 = 28, even while data is still
    // to come. It is 0 while the header is incomplete or when it is malformed.
    std::size_t size;
  } cases[] = {
      {"empty", {}, FrameState::kNeedMore, 0},
      {"header cut short", Bytes(whole.begin(), whole.begin() + 23), FrameState::kNeedMore, 0},
      {"data cut short", Bytes(whole.begin(), whole.end() - 1), FrameState::kNeedMore, 28},
      {"whole", whole, FrameState::kComplete, 28},
      {"whole and the start of the next", Cat({whole, {0x65, 0x00}}), FrameState::kComplete, 28},
      {"status set in a request", test_support::Encapsulation(0x0065, 0, {1, 0, 0, 0}, 1),
       FrameState::kMalformed, 0},
      {"options set", test_support::Encapsulation(0x0065, 0, {1, 0, 0, 0}, 0, 4), FrameState::kMalformed,
       0},
      {"longer than accepted, known from the header alone", tooLongHeader, FrameState::kTooLong,
       24 + 1025},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Frame frame = FrameMessage(c.bytes, 1024);
    EXPECT_EQ(frame.state, c.state);
    EXPECT_EQ(frame.size, c.size);
  }
}

TEST(FrameMessageTest, TooLongIsAnsweredWithInvalidLength) {
  Bytes header = test_support::Encapsulation(0x006F, kHandle, Bytes(1025));
  // The answer has to be made from the header alone, as the data of such a message is not waited
  // for.
  header.resize(kEncapsulationHeaderSize);
  const Outcome outcome = RejectTooLong(header);
  ASSERT_EQ(outcome.decision, Decision::kReply);
  ASSERT_EQ(outcome.reply.size(), kEncapsulationHeaderSize);
  // Invalid length shares the number 0x0065 with the RegisterSession command, but this is the
  // status field.
  EXPECT_EQ(quintrel::GetU32(&outcome.reply[kHeaderStatus]), 0x0065u);
  EXPECT_EQ(quintrel::GetU16(&outcome.reply[kHeaderCommand]), 0x006F);
}

TEST_F(RequestParserTest, AnswersEncapsulationCommands) {
  struct Case {
    const char* name;
    Bytes message;
    Decision decision;
    std::uint32_t status;
    // Bytes after the 24-byte header. The version refusal still carries 4, the size of a normal
    // RegisterSession answer, while the other refusals are bare headers.
    std::size_t replyDataSize;
  } cases[] = {
      {"unsupported protocol version", test_support::RegisterSession(2), Decision::kReply, 0x0069, 4},
      {"RegisterSession of the wrong length",
       test_support::Encapsulation(0x0065, 0, {1, 0, 0, 0, 0, 0}), Decision::kReply, 0x0065, 0},
      {"unknown command", test_support::Encapsulation(0x0004, 0, {}), Decision::kReply, 0x0001, 0},
      {"SendRRData with another handle",
       test_support::SendRRData(kHandle + 1, test_support::ExecutePccc(test_support::TypedCommand(1, {0xA1, 2, 7, 0x89, 0}))),
       Decision::kReply, 0x0064, 0},
      {"SendRRData with one item",
       test_support::Encapsulation(0x006F, kHandle, Cat({U32(0), U16(0), U16(1), U16(0), U16(0)})),
       Decision::kReply, 0x0003, 0},
      {"SendRRData with a connected data item",
       test_support::Encapsulation(0x006F, kHandle,
                           Cat({U32(0), U16(0), U16(2), U16(0), U16(0), U16(0x00B1), U16(0)})),
       Decision::kReply, 0x0003, 0},
      {"SendRRData whose data item is longer than the message",
       test_support::Encapsulation(0x006F, kHandle,
                           Cat({U32(0), U16(0), U16(2), U16(0), U16(0), U16(0x00B2), U16(40),
                                Bytes(10)})),
       Decision::kReply, 0x0003, 0},
      {"SendRRData cut inside its items", test_support::Encapsulation(0x006F, kHandle, Bytes(7)),
       Decision::kReply, 0x0003, 0},
      {"NOP", test_support::Encapsulation(0x0000, 0, {1, 2, 3}), Decision::kNoReply, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = Handle(c.message);
    EXPECT_EQ(outcome.decision, c.decision);
    EXPECT_FALSE(outcome.registered);
    // NOP gets no answer, so there is no header to read below.
    if (c.decision != Decision::kReply) {
      EXPECT_TRUE(outcome.reply.empty());
      continue;
    }
    EXPECT_EQ(quintrel::GetU32(&outcome.reply[kHeaderStatus]), c.status);
    EXPECT_EQ(outcome.reply.size(), kEncapsulationHeaderSize + c.replyDataSize);
  }
  // The cases share one session, so this also shows that the handle survived the lot of them.
  EXPECT_EQ(session_.handle, kHandle) << "no failed request touches the session";
}

TEST_F(RequestParserTest, RegisterSessionGivesTheFreshHandleAndVersionOne) {
  // A separate session, because the fixture's own is already registered. Handle always uses that
  // one, so HandleMessage is called directly.
  ConnectionSession other;
  context_.freshHandle = 0xA1B2C3D4;
  const Outcome outcome = HandleMessage(test_support::RegisterSession(), other, table_, context_);
  ASSERT_EQ(outcome.decision, Decision::kReply);
  EXPECT_TRUE(outcome.registered);
  EXPECT_EQ(other.handle, 0xA1B2C3D4u);
  // The full reply in wire order: command, data length 4, new handle, status 0, sender context,
  // options 0, then version 1 and flags 0.
  const Bytes expected = Cat({U16(0x0065), U16(4), U32(0xA1B2C3D4), U32(0),
                              test_support::kClientContext, U32(0), U16(1), U16(0)});
  EXPECT_EQ(outcome.reply, expected);
}

TEST_F(RequestParserTest, RefusedRegistrationMakesNoSession) {
  ConnectionSession other;
  // A nonzero value makes the handler refuse a request that is otherwise valid.
  context_.forced.refuseRegisterStatus = 0x0069;
  const Outcome outcome = HandleMessage(test_support::RegisterSession(), other, table_, context_);
  EXPECT_FALSE(outcome.registered);
  EXPECT_EQ(other.handle, 0u);
  EXPECT_EQ(quintrel::GetU32(&outcome.reply[kHeaderStatus]), 0x0069u);
  // The unused fresh handle, kHandle, must not show up in the refusal either.
  EXPECT_EQ(quintrel::GetU32(&outcome.reply[kHeaderSessionHandle]), 0u);
}

TEST_F(RequestParserTest, UnRegisterSessionEndsTheSession) {
  const Outcome outcome = Handle(test_support::UnRegisterSession(kHandle));
  EXPECT_EQ(outcome.decision, Decision::kUnregister);
  EXPECT_TRUE(outcome.reply.empty());
  // Runs on the same session object, so it sees the state that unregistering left behind.
  const Outcome after = Handle(
      test_support::SendRRData(kHandle, test_support::ExecutePccc(test_support::TypedCommand(1, {0xA1, 2, 7, 0x89, 0}))));
  EXPECT_EQ(quintrel::GetU32(&after.reply[kHeaderStatus]), 0x0064u)
      << "the old handle no longer works";
}

TEST_F(RequestParserTest, ListIdentityDescribesAnSlcController) {
  // 44818 is 0xAF12, the two port bytes expected below.
  context_.localPort = 44818;
  const Outcome outcome = Handle(test_support::ListIdentity());
  ASSERT_EQ(outcome.decision, Decision::kReply);
  ByteReader reader(outcome.reply);
  reader.Skip(kEncapsulationHeaderSize);
  EXPECT_EQ(reader.U16(), 1) << "item count";
  EXPECT_EQ(reader.U16(), 0x000C) << "identity item";
  const std::uint16_t itemLength = reader.U16();
  EXPECT_EQ(itemLength, reader.remaining()) << "item length";
  EXPECT_EQ(reader.U16(), 1) << "encapsulation protocol version";
  const auto socketAddress = reader.Bytes(8);
  // Stops here if the reply was too short, before the comparison reads 8 bytes from the span.
  ASSERT_TRUE(reader.ok());
  // Family, port and address in network order, as the socket API lays them out.
  const Bytes expected = {0x00, 0x02, 0xAF, 0x12, 0x7F, 0x00, 0x0B, 0x05};
  // Unlike the little-endian fields around it, this address is big-endian: 0x7F000B05 appears as
  // 7F 00 0B 05.
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), socketAddress.begin()));
  // The zero padding that ends a 16-byte socket address.
  reader.Skip(8);
  EXPECT_EQ(reader.U16(), 1) << "vendor";
  EXPECT_EQ(reader.U16(), 0x000E) << "device type: programmable logic controller";
  reader.Skip(2 + 2 + 2 + 4);  // product code, revision, status, serial
  const std::uint8_t nameLength = reader.U8();
  const auto name = reader.Bytes(nameLength);
  ASSERT_TRUE(reader.ok());
  EXPECT_NE(std::string(name.begin(), name.end()).find("SLC 5/05"), std::string::npos);
  // One byte must be left after the name, which also proves that the name length is right.
  EXPECT_EQ(reader.remaining(), 1u) << "state byte ends the item";
}

struct PcccCase {
  const char* name;
  // Bytes in wire order. For a read with 0xA1 they are function, byte size, file number, file type
  // and element, and 0xA2 adds a word within the element.
  Bytes fields;  // FNC and what follows it
  std::uint8_t sts;
  std::uint8_t extSts;
  Bytes data;
};

TEST_F(RequestParserTest, AnswersTypedReads) {
  // Sizes are in bytes and may run across elements. T4:1.ACC is word 1 * 3 + 2 = 5, so 4 bytes
  // from there give words 5 and 6, the second being the status word of T4:2. N7:254 with 6 bytes
  // would need words 254 to 256 and is refused, as the file ends at 255. A number field starting
  // with 0xFF is followed by a 16-bit value, low byte first: FF 00 01 is 256.
  const PcccCase cases[] = {
      {"N7:10", {0xA1, 2, 7, 0x89, 10}, 0, 0, {0x34, 0x12}},
      {"N7:0 as an array of four", {0xA1, 8, 7, 0x89, 0}, 0, 0, {1, 0, 2, 0, 3, 0, 4, 0}},
      {"T4:1 whole", {0xA1, 6, 4, 0x86, 1}, 0, 0, {0x00, 0xE0, 0x0A, 0x00, 0x05, 0x00}},
      {"T4:1.ACC with three fields", {0xA2, 2, 4, 0x86, 1, 2}, 0, 0, {0x05, 0x00}},
      {"T4:1 from .PRE on", {0xA2, 4, 4, 0x86, 1, 1}, 0, 0, {0x0A, 0x00, 0x05, 0x00}},
      {"T4:1.ACC into T4:2", {0xA2, 4, 4, 0x86, 1, 2}, 0, 0, {0x05, 0x00, 0x00, 0x00}},
      {"F8:2", {0xA1, 4, 8, 0x8A, 2}, 0, 0, {0x00, 0x00, 0xC0, 0x3F}},
      {"N7:10 in the three-byte address form", {0xA1, 2, 0xFF, 7, 0, 0x89, 0xFF, 10, 0}, 0, 0,
       {0x34, 0x12}},
      {"N7:255, last element", {0xA1, 2, 7, 0x89, 0xFF, 0xFF, 0}, 0, 0, {0, 0}},
      {"236 bytes, the most one reply carries", {0xA1, 236, 7, 0x89, 0}, 0, 0, {}},
      {"N7:256 past the end", {0xA1, 2, 7, 0x89, 0xFF, 0x00, 0x01}, 0xF0, 0x07, {}},
      {"N7:254 running past the end", {0xA1, 6, 7, 0x89, 254}, 0xF0, 0x07, {}},
      {"N9 does not exist", {0xA1, 2, 9, 0x89, 0}, 0xF0, 0x06, {}},
      {"N7 asked for as floats", {0xA1, 4, 7, 0x8A, 0}, 0xF0, 0x06, {}},
      {"an unknown file type", {0xA1, 2, 7, 0x99, 0}, 0xF0, 0x06, {}},
      {"T4:1 word 3 does not exist", {0xA2, 2, 4, 0x86, 1, 3}, 0xF0, 0x06, {}},
      {"half a float", {0xA1, 2, 8, 0x8A, 2}, 0xF0, 0x12, {}},
      {"an odd byte size", {0xA1, 3, 7, 0x89, 0}, 0xF0, 0x12, {}},
      {"a byte size of zero", {0xA1, 0, 7, 0x89, 0}, 0xF0, 0x12, {}},
      {"238 bytes, more than a reply carries", {0xA1, 238, 7, 0x89, 0}, 0xF0, 0x09, {}},
      {"element field missing", {0xA1, 2, 7, 0x89}, 0x10, 0, {}},
      {"three-byte element cut short", {0xA1, 2, 7, 0x89, 0xFF, 10}, 0x10, 0, {}},
      {"an unknown function", {0x67, 2, 7, 0x89, 10}, 0x10, 0, {}},
      {"no function at all", {}, 0x10, 0, {}},
  };
  for (const PcccCase& c : cases) {
    SCOPED_TRACE(c.name);
    const RRReply reply = Pccc(test_support::TypedCommand(0x9988, c.fields));
    EXPECT_EQ(reply.encapsulationStatus, 0u);
    // A CIP reply repeats the service code with the top bit set: 0x4B becomes 0xCB. It stays a
    // success even when the PCCC command inside is refused.
    EXPECT_EQ(reply.cipService, 0xCB);
    EXPECT_EQ(reply.cipStatus, 0);
    ASSERT_TRUE(reply.hasPccc);
    // The command code comes back with 0x40 added: 0x0F becomes 0x4F.
    EXPECT_EQ(reply.cmd, 0x4F);
    EXPECT_EQ(reply.tns, 0x9988);
    EXPECT_EQ(reply.sts, c.sts);
    EXPECT_EQ(reply.extSts, c.extSts);
    // This case leaves its data empty in the table and is compared by size alone.
    if (std::string(c.name).starts_with("236")) {
      EXPECT_EQ(reply.data.size(), 236u);
    } else {
      EXPECT_EQ(reply.data, c.data);
    }
  }
}

TEST_F(RequestParserTest, WritesChangeWhatLaterReadsSee) {
  struct Case {
    const char* name;
    Bytes write;  // FNC and fields
    // Often wider than the write, so the read also shows that neighbouring words kept their
    // values.
    Bytes read;
    // For the masked write, the mask 0x00F0 picks the bits taken from 0x0FA0 and the rest stay as
    // they were: (0x1234 & 0xFF0F) | (0x0FA0 & 0x00F0) = 0x12A4, sent as A4 12.
    Bytes expected;
  } cases[] = {
      {"word to N7:5", {0xA9, 2, 7, 0x89, 5, 0xEF, 0xBE}, {0xA1, 2, 7, 0x89, 5}, {0xEF, 0xBE}},
      {"three words to N7:20", {0xA9, 6, 7, 0x89, 20, 1, 0, 2, 0, 3, 0}, {0xA1, 6, 7, 0x89, 20},
       {1, 0, 2, 0, 3, 0}},
      {"float to F8:3", {0xA9, 4, 8, 0x8A, 3, 0x00, 0x00, 0x20, 0x40}, {0xA1, 4, 8, 0x8A, 3},
       {0x00, 0x00, 0x20, 0x40}},
      {"T4:2.ACC", {0xAA, 2, 4, 0x86, 2, 2, 100, 0}, {0xA1, 6, 4, 0x86, 2}, {0, 0, 0, 0, 100, 0}},
      {"R6:0.LEN and .POS together", {0xAA, 4, 6, 0x88, 0, 1, 8, 0, 3, 0}, {0xA1, 6, 6, 0x88, 0},
       {0, 0, 8, 0, 3, 0}},
      {"masked bits of B3:0", {0xAB, 2, 3, 0x85, 0, 0, 0xF0, 0x00, 0xA0, 0x0F},
       {0xA1, 2, 3, 0x85, 0}, {0xA4, 0x12}},
      {"O0:1 outputs", {0xA9, 2, 0, 0x82, 1, 0x01, 0x80}, {0xA1, 2, 0, 0x82, 1}, {0x01, 0x80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RRReply written = Pccc(test_support::TypedCommand(0x0101, c.write));
    EXPECT_EQ(written.sts, 0);
    // Success is told by STS alone, so only the read that follows can prove the value arrived.
    EXPECT_TRUE(written.data.empty()) << "a write answer carries no data";
    const RRReply read = Pccc(test_support::TypedCommand(0x0202, c.read));
    EXPECT_EQ(read.sts, 0);
    EXPECT_EQ(read.data, c.expected);
  }
}

TEST_F(RequestParserTest, RefusedWritesChangeNothing) {
  // The input word is set directly in the table, since a write command to inputs is refused. A
  // nonzero pattern makes any change visible.
  table_.SetWord(1, 0, 0x5555);
  struct Case {
    const char* name;
    Bytes write;
    std::uint8_t sts;
    std::uint8_t extSts;
  } cases[] = {
      {"to the inputs", {0xA9, 2, 1, 0x83, 0, 0xAA, 0xAA}, 0xF0, 0x0B},
      {"to the inputs logical by slot", {0xA9, 2, 1, 0x8C, 0, 0xAA, 0xAA}, 0x10, 0},
      {"to the outputs logical by slot", {0xAA, 2, 0, 0x8B, 0, 0, 0xAA, 0xAA}, 0x10, 0},
      {"data shorter than its byte size", {0xA9, 4, 7, 0x89, 10, 0xAA, 0xAA}, 0x10, 0},
      {"masked write without data", {0xAB, 2, 7, 0x89, 10, 0, 0xFF, 0xFF}, 0x10, 0},
      {"past the end of N7", {0xA9, 4, 7, 0x89, 0xFF, 0xFF, 0x00, 0xAA, 0xAA, 0xAA, 0xAA}, 0xF0,
       0x07},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RRReply reply = Pccc(test_support::TypedCommand(7, c.write));
    EXPECT_EQ(reply.sts, c.sts);
    EXPECT_EQ(reply.extSts, c.extSts);
  }
  EXPECT_EQ(table_.GetWord(1, 0), 0x5555);
  EXPECT_EQ(table_.GetWord(7, 10), 0x1234);
  // The last case starts on this final element and runs one word past it. The word that would have
  // fitted must not be written either.
  EXPECT_EQ(table_.GetWord(7, 255), 0);
}

// Real processors serve output and input files on 82 and 83 and refuse a typed read with 8B or
// 8C, the codes of output and input "logical by slot"; a client sending those must fail here.
TEST_F(RequestParserTest, OutputAndInputAreServedOnTheirOwnCodesOnly) {
  // The two bytes differ, so a swapped byte order would fail the comparison.
  table_.SetWord(0, 1, 0x0081);
  table_.SetWord(1, 2, 0x0102);
  struct Case {
    const char* name;
    Bytes read;
    std::uint8_t sts;
    Bytes data;
    const char* traced;
  } cases[] = {
      {"O0:1", {0xA1, 2, 0, 0x82, 1}, 0x00, {0x81, 0x00}, "O0:1"},
      {"I1:2", {0xA1, 2, 1, 0x83, 2}, 0x00, {0x02, 0x01}, "I1:2"},
      {"outputs logical by slot", {0xA1, 2, 0, 0x8B, 1}, 0x10, {}, "output logical by slot"},
      {"inputs logical by slot", {0xA1, 2, 1, 0x8C, 2}, 0x10, {}, "input logical by slot"},
      {"three fields, logical by slot", {0xA2, 2, 1, 0x8C, 2, 0}, 0x10, {}, "input logical by slot"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RRReply reply = Pccc(test_support::TypedCommand(0x0303, c.read));
    EXPECT_EQ(reply.sts, c.sts);
    EXPECT_EQ(reply.data, c.data);
    // A refused type code must still be named in the trace, so that whoever reads it can tell why
    // the read failed.
    EXPECT_NE(lastTrace_.find(c.traced), std::string::npos) << lastTrace_;
  }
}

TEST_F(RequestParserTest, EchoesAnyRequestorIdAndTheTns) {
  // Another client's identity: 9 bytes, vendor 0x1234, serial 0xDEADBEEF, two more bytes.
  const Bytes requestorId = {0x09, 0x34, 0x12, 0xEF, 0xBE, 0xAD, 0xDE, 0xAB, 0xCD};
  // Put together by hand because the usual helper supplies its own requestor ID. The length 0x09
  // covers itself, 2 vendor bytes, 4 serial bytes and 2 more.
  const RRReply reply =
      Pccc(Cat({requestorId, {0x0F, 0x00}, U16(0x4321), {0xA1, 2, 7, 0x89, 10}}));
  EXPECT_EQ(reply.requestorId, requestorId);
  EXPECT_EQ(reply.tns, 0x4321);
  EXPECT_EQ(reply.data, (Bytes{0x34, 0x12}));
}

TEST_F(RequestParserTest, OtherCommandCodeIsAnIllegalCommand) {
  // Command 0x06 in place of 0x0F. The answer still follows the usual form, 0x06 + 0x40 = 0x46,
  // with the refusal in STS.
  const RRReply reply = Pccc(Cat({test_support::RequestorId(), {0x06, 0x00}, U16(5), {0x03}}));
  EXPECT_EQ(reply.cmd, 0x46);
  EXPECT_EQ(reply.sts, 0x10);
}

TEST_F(RequestParserTest, AnswersBadCipRequestsWithGeneralStatus) {
  const Bytes read = test_support::TypedCommand(1, {0xA1, 2, 7, 0x89, 10});
  struct Case {
    const char* name;
    // Service, path size in 16-bit words, path, then the PCCC bytes. Size 0x02 covers the 4 bytes
    // 20 67 24 01, and 0x04 covers the 8 bytes of the same path in 16-bit segments. Size 0x05
    // claims 10 bytes where 4 are left, hence status 0x13.
    Bytes cip;
    // The request's service with 0x80 added. An empty item has no service to repeat, so the answer
    // shows 0x80 alone.
    std::uint8_t service;
    std::uint8_t status;
  } cases[] = {
      {"Execute PCCC, 16-bit path segments",
       Cat({{0x4B, 0x04, 0x21, 0x00, 0x67, 0x00, 0x25, 0x00, 0x01, 0x00}, read}), 0xCB, 0x00},
      {"another service", Cat({{0x4C, 0x02, 0x20, 0x67, 0x24, 0x01}, read}), 0xCC, 0x08},
      {"another class", Cat({{0x4B, 0x02, 0x20, 0x66, 0x24, 0x01}, read}), 0xCB, 0x05},
      {"another instance", Cat({{0x4B, 0x02, 0x20, 0x67, 0x24, 0x02}, read}), 0xCB, 0x05},
      {"a path without instance", Cat({{0x4B, 0x01, 0x20, 0x67}, read}), 0xCB, 0x05},
      {"path longer than the item", {0x4B, 0x05, 0x20, 0x67, 0x24, 0x01}, 0xCB, 0x13},
      {"empty item", {}, 0x80, 0x13},
      {"requestor ID too short to be one", test_support::ExecutePccc({0x03, 0x00, 0x00, 0x0F, 0x00, 1, 0}),
       0xCB, 0x20},
      {"requestor ID longer than the item", test_support::ExecutePccc({0x20, 0x00, 0x00}), 0xCB, 0x13},
      {"no TNS", test_support::ExecutePccc(Cat({test_support::RequestorId(), {0x0F, 0x00, 0x01}})), 0xCB, 0x13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = Handle(test_support::SendRRData(kHandle, c.cip));
    const RRReply reply = DecodeRR(outcome.reply);
    // The outer message is well formed in these cases, so the error belongs in the CIP status and
    // not in the header.
    EXPECT_EQ(reply.encapsulationStatus, 0u);
    EXPECT_EQ(reply.cipService, c.service);
    EXPECT_EQ(reply.cipStatus, c.status);
    // PCCC fields follow only when the CIP layer succeeded.
    EXPECT_EQ(reply.hasPccc, c.status == 0);
  }
}

TEST_F(RequestParserTest, ForcedStatusesAnswerWithoutCarryingOutTheCommand) {
  // A valid write of 0 to N7:10. If it were carried out, the 0x1234 set by the fixture would be
  // gone.
  const Bytes write = test_support::TypedCommand(3, {0xA9, 2, 7, 0x89, 10, 0x00, 0x00});
  struct Case {
    const char* name;
    // Each case forces one layer: encapsulation status first, then CIP status, then STS with its
    // extended status.
    ForcedStatus forced;
    std::uint32_t encapsulationStatus;
    std::uint8_t cipStatus;
    std::uint8_t sts;
    std::uint8_t extSts;
  } cases[] = {
      {"encapsulation status", {0x0064, 0, 0, 0, 0}, 0x0064, 0, 0, 0},
      {"CIP general status", {0, 0x08, 0, 0, 0}, 0, 0x08, 0, 0},
      {"PCCC STS", {0, 0, 0x10, 0, 0}, 0, 0, 0x10, 0},
      {"PCCC STS with EXT STS", {0, 0, 0xF0, 0x0E, 0}, 0, 0, 0xF0, 0x0E},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces the whole set, so nothing forced by the previous case remains.
    context_.forced = c.forced;
    const Outcome outcome = Handle(test_support::SendRRData(kHandle, test_support::ExecutePccc(write)));
    const RRReply reply = DecodeRR(outcome.reply);
    EXPECT_EQ(reply.encapsulationStatus, c.encapsulationStatus);
    // With a forced encapsulation status the reply stops earlier, and the zeros compared from here
    // on are the decoder's defaults.
    EXPECT_EQ(reply.cipStatus, c.cipStatus);
    EXPECT_EQ(reply.sts, c.sts);
    EXPECT_EQ(reply.extSts, c.extSts);
    EXPECT_EQ(table_.GetWord(7, 10), 0x1234) << "the write was not carried out";
  }
}

TEST_F(RequestParserTest, EveryCutOfAWriteFailsCleanly) {
  const Bytes whole = test_support::SendRRData(
      kHandle, test_support::ExecutePccc(test_support::TypedCommand(9, {0xA9, 4, 7, 0x89, 10, 1, 0, 2, 0})));
  // Stops one byte short of the full data, because the uncut message would succeed and change the
  // table.
  for (std::size_t dataSize = 0; dataSize < whole.size() - kEncapsulationHeaderSize; ++dataSize) {
    SCOPED_TRACE("data cut to " + std::to_string(dataSize) + " bytes");
    Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(
                                                  kEncapsulationHeaderSize + dataSize));
    // The header must announce the shortened length. Otherwise framing would ask for more bytes
    // and the cut would never reach the handler. The lengths further in keep their old values.
    quintrel::PutU16(&cut[kHeaderLength], static_cast<std::uint16_t>(dataSize));
    const Outcome outcome = Handle(cut);
    ASSERT_EQ(outcome.decision, Decision::kReply);
    const RRReply reply = DecodeRR(outcome.reply);
    // Which layer notices the cut is left open, as long as one of them reports an error.
    EXPECT_TRUE(reply.encapsulationStatus != 0 || reply.cipStatus != 0 || reply.sts != 0);
  }
  // Checked once after the loop: the cuts share one table, so a partial write by any of them would
  // still show in one of these two words.
  EXPECT_EQ(table_.GetWord(7, 10), 0x1234);
  EXPECT_EQ(table_.GetWord(7, 11), 0);
}

TEST_F(RequestParserTest, TraceNamesAddressFunctionValueAndStatus) {
  struct Case {
    Bytes fields;
    // Fragments looked for separately, so their order and the text between them are free. Values
    // appear in decimal: 0x1234 is 4660.
    std::vector<std::string> parts;
  } cases[] = {
      {{0xA1, 2, 7, 0x89, 10}, {"read", "N7:10", "4660", "STS 0x00 success"}},
      {{0xAA, 2, 4, 0x86, 1, 2, 7, 0}, {"write", "T4:1.ACC", "= 7", "STS 0x00"}},
      {{0xA1, 4, 8, 0x8A, 2}, {"F8:2", "1.5"}},
      {{0xA1, 2, 6, 0x88, 0xFF, 0x00, 0x01},
       {"R6:256", "STS 0xF0", "EXT STS 0x07 element beyond end of file"}},
      {{0x67}, {"FNC 0x67", "STS 0x10 illegal command or format"}},
  };
  for (const Case& c : cases) {
    // The decoded reply is dropped, as the call is made for the trace it stores.
    Pccc(test_support::TypedCommand(1, c.fields));
    for (const std::string& part : c.parts) {
      EXPECT_NE(lastTrace_.find(part), std::string::npos) << lastTrace_ << " lacks " << part;
    }
    // An entry must stay on one line, even for refused commands.
    EXPECT_EQ(lastTrace_.find('\n'), std::string::npos) << "one line";
  }
}

}  // namespace
}  // namespace slcsim
