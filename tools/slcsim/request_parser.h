// The simulator's request parser: turns the bytes a client sent into the controller's answer,
// with no sockets, clocks or threads involved, so that tests and the fuzz harness can drive it
// directly. FrameMessage finds where one encapsulation message ends in the bytes received so far;
// HandleMessage answers one whole message (RegisterSession, UnRegisterSession, ListIdentity, NOP,
// SendRRData with CIP Execute PCCC typed reads and writes), reading and changing the data table.
// Every length in the input is checked before it is used. Not thread-safe: callers serialise
// access to the DataTable.
//
// The simulator keeps its own copy of the encapsulation, Common Packet Format and PCCC layouts
// (the offsets and constants below and in request_parser.cc) and shares only the byte order
// functions with the driver, on purpose: it is the independent check of the driver's framing,
// and a layout mistake shared by both would pass every test against it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "slcsim/data_table.h"
#include "slcsim/forced_status.h"
#include "slcsim/identity.h"

namespace slcsim {

// Encapsulation header layout (24 bytes, little-endian).
inline constexpr std::size_t kEncapsulationHeaderSize = 24;
inline constexpr std::size_t kHeaderCommand = 0;
inline constexpr std::size_t kHeaderLength = 2;
inline constexpr std::size_t kHeaderSessionHandle = 4;
inline constexpr std::size_t kHeaderStatus = 8;
inline constexpr std::size_t kHeaderSenderContext = 12;
inline constexpr std::size_t kSenderContextSize = 8;
inline constexpr std::size_t kHeaderOptions = 20;

enum EncapsulationCommand : std::uint16_t {
  kCommandNop = 0x0000,
  kCommandListIdentity = 0x0063,
  kCommandRegisterSession = 0x0065,
  kCommandUnRegisterSession = 0x0066,
  kCommandSendRRData = 0x006F,
};

enum EncapsulationStatus : std::uint32_t {
  kStatusSuccess = 0x0000,
  kStatusInvalidCommand = 0x0001,
  kStatusIncorrectData = 0x0003,
  kStatusInvalidSessionHandle = 0x0064,
  kStatusInvalidLength = 0x0065,
  kStatusUnsupportedProtocol = 0x0069,
};

enum class FrameState {
  kNeedMore,   // not yet a whole message
  kComplete,   // a whole message of Frame::size bytes
  kMalformed,  // a header no client may send (nonzero status or options): drop the connection
  kTooLong,    // data longer than the simulator accepts: answer 0x0065 and skip Frame::size bytes
};

struct Frame {
  FrameState state = FrameState::kNeedMore;
  std::size_t size = 0;  // header plus data, for kComplete and kTooLong
  std::uint16_t command = 0;
};

Frame FrameMessage(std::span<const std::uint8_t> pending, std::size_t maxDataBytes);

// What one connection's session looks like to the parser.
struct ConnectionSession {
  std::uint32_t handle = 0;  // 0 while nothing is registered
};

struct RequestContext {
  std::uint32_t freshHandle = 1;  // the handle a registration made now is given (nonzero)
  const Identity* identity = nullptr;  // null: the default identity
  std::uint32_t localAddress = 0;  // host order, for ListIdentity
  std::uint16_t localPort = 44818;
  ForcedStatus forced;
};

enum class Decision {
  kReply,       // send Outcome::reply
  kNoReply,     // nothing to send (NOP)
  kUnregister,  // the client ended its session; EtherNet/IP has the connection closed now
};

struct Outcome {
  Decision decision = Decision::kNoReply;
  std::vector<std::uint8_t> reply;
  bool registered = false;   // RegisterSession succeeded and took freshHandle
  bool sendRRData = false;   // a SendRRData request (counted as a request served when answered)
  std::string trace;         // the request and its answer, decoded, on one line
};

// REQUIRES: message is one whole message as FrameMessage reported it (kComplete).
Outcome HandleMessage(std::span<const std::uint8_t> message, ConnectionSession& session,
                      DataTable& data, const RequestContext& context);

// The answer to a header whose data is too long (kTooLong): status 0x0065, no data.
// REQUIRES: header holds at least kEncapsulationHeaderSize bytes.
Outcome RejectTooLong(std::span<const std::uint8_t> header);

}  // namespace slcsim
