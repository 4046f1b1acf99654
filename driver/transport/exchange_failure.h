// Why the last exchange with a controller failed, as the session and the link saw it. Recording
// one is a few stores on a path that has already failed: no text, no allocation. Words are put
// to it only by the driver's trace, and only when the trace is on.
#pragma once

#include <cstdint>

namespace quintrel {

enum class ExchangeFailure : std::uint8_t {
  kNone,
  kNoSocket,             // code: the platform's error
  kConnectRefused,
  kConnectTimedOut,      // expected: the connect time limit in ms
  kConnectFailed,        // code: the platform's error
  kSendFailed,           // code: the platform's error
  kNoReply,              // expected: the wait in ms
  kReplyIncomplete,      // code: bytes received, expected: the reply's length (0: unknown)
  kConnectionClosed,     // the controller closed; code, expected: as for kReplyIncomplete
  kReceiveFailed,        // code: the platform's error
  kRegistrationRefused,  // code: encapsulation status
  kEncapsulationStatus,  // code: encapsulation status
  kCipGeneralStatus,     // code: CIP general status
  kReplyNotPccc,         // a reply head whose items are not an Execute PCCC answer
  kPcccSts,              // code: STS
  kPcccExtSts,           // code: EXT STS
  kReplyTooShort,        // code: payload bytes, expected: bytes the file type needs
  kNoReadSent,           // a read answer came with no read of a known file type sent
  kPayloadTooLong,       // code: payload bytes
  kNotConnected,
  kNothingOutstanding,   // an answer collected with no request sent since the last one
  kNotWritable,          // code: the file type, whose files the driver does not write
  kReconnectNested,      // a connection made by a reconnect failed its own readiness test
  kNotClosed,            // UnRegisterSession answered by no close; expected: the limit in ms
};

struct FailureReason {
  ExchangeFailure kind = ExchangeFailure::kNone;
  std::uint32_t code = 0;
  std::uint32_t expected = 0;
  // The failure came while registering (at the first connect or a reconnect), not in a request.
  bool registering = false;
};

}  // namespace quintrel
