/*
 * Turns driver events into single lines of text for the debugger output. Each trace function
 * builds a TraceLine on the stack, appends the device or the whole transaction, then the result or
 * the reason for failure, and ends with Write, which hands the line to DebugPrint. ReadTraceLevel
 * sets the level they share; Set_yyy and Get_yyy test it for off before calling, while the
 * functions here drop successful outcomes and unregistrations unless it is kAll. Device addresses
 * are looked up in PlcTable as each line is built.
 */
#include "core/trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/address_element_table.h"
#include "core/debug_print.h"
#include "core/plc_table.h"
#include "link/plc_link.h"
#include "pccc_status/status_text.h"
#include "platform/environment.h"

namespace quintrel {

// Stays off until ReadTraceLevel has run.
TraceLevel traceLevel = TraceLevel::kOff;

namespace {

// The order must follow the fileType numbering of the channel address: type 5 gives N, type 8
// gives I.
constexpr char kFileLetters[] = "SBTCRNFOI";  // by file type index
static_assert(sizeof kFileLetters - 1 == 9);

// One line, formatted piece by piece into a buffer the size of DebugPrint's. Text that does not
// fit is cut, and the line still ends with its line break, so a reader never sees two lines run
// together however long a reason grows.
class TraceLine {
 public:
  TraceLine() { Append("QORLAN: "); }

  // Invariant: used_ stays at or below kRoom until Write, so the size given to vsnprintf is at
  // least 1 and its terminating zero lands no further than text_[kRoom].
  void Append(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    if (used_ >= kRoom) return;
    std::va_list arguments;
    va_start(arguments, format);
    const int written = std::vsnprintf(text_ + used_, kRoom + 1 - used_, format, arguments);
    va_end(arguments);
    if (written < 0) return;
    // vsnprintf returns the length the whole piece needed, not what it stored. With 10 characters
    // of room left, a 15-character piece returns 15 but stores 10, so the sum has to be brought
    // back to kRoom.
    used_ += static_cast<std::size_t>(written);
    if (used_ > kRoom) used_ = kRoom;
  }
  // Room for the caller to format into directly; Commit says how much it used.
  char* Tail() { return text_ + used_; }
  // Counts the terminating zero, so it is 1 even on a full line, which meets FormatFailureReason's
  // need for a size above 0.
  std::size_t TailRoom() const { return kRoom + 1 - used_; }
  // Measures what was stored, after any cut. The text at Tail must be zero-terminated by then, or
  // strlen would run into bytes nobody has set.
  void Commit() { used_ += std::strlen(text_ + used_); }

  // Call it once, as the last step: the line break and the zero use up the two bytes kRoom leaves
  // free, so a second call on a full line would write past text_.
  void Write() {
    text_[used_++] = '\n';
    text_[used_] = '\0';
    // The text goes in as an argument, so a percent sign in it is not taken for a format.
    DebugPrint("%s", text_);
  }

 private:
  // Less the line break and the terminating zero.
  static constexpr std::size_t kRoom = kDebugPrintBufferSize - 2;
  char text_[kDebugPrintBufferSize];
  std::size_t used_ = 0;
};

void AppendDevice(TraceLine& line, std::uint8_t device) {
  // Uses find, since operator[] would add an empty entry for an unknown device to the table.
  const auto entry = PlcTable.find(device);
  if (entry == PlcTable.end()) {
    line.Append("device %u", device);
    return;
  }
  // The first octet is the most significant byte: 0x0A000005 prints as 10.0.0.5.
  const std::uint32_t ip = entry->second.ipAddress;
  line.Append("device %u (%u.%u.%u.%u)", device, ip >> 24, (ip >> 16) & 0xFF, (ip >> 8) & 0xFF,
              ip & 0xFF);
}

void AppendReason(TraceLine& line, const FailureReason& why) {
  FormatFailureReason(why, line.Tail(), line.TailRoom());
  line.Commit();
}

// "device 1 (10.0.0.5) read N7:10" or "... write N7:10 = 1200".
void AppendTransaction(TraceLine& line, const IA& channel, const RSDATA& request) {
  AppendDevice(line, channel.address.device);
  // The longest text FormatChannel can produce is like "N255:255 sub-element 255", 24 characters
  // and a zero, so nothing is cut here.
  char name[48];
  FormatChannel(channel, name, sizeof name);
  if (request.isWrite == 0) {
    line.Append(" read %s", name);
  } else if (request.valueType == kValueTypeUInt16) {
    std::uint16_t word;
    // The integer lies in the record's first two bytes, over the float. Copying the bytes avoids
    // reading them as a float: B0 04 on a little-endian machine is 0x04B0, or 1200.
    std::memcpy(&word, &request, sizeof word);
    line.Append(" write %s = %u", name, word);
  } else {
    line.Append(" write %s = %g", name, static_cast<double>(request.value));
  }
}

// Rounds to the nearest second, halves upward: 1499 ms gives 1, 1500 ms gives 2, and anything
// under 500 ms gives 0.
unsigned Seconds(std::uint32_t ms) { return static_cast<unsigned>((ms + 500) / 1000); }

}  // namespace

// The match is exact and case-sensitive, so "All" selects off. Null has to be handled before
// strcmp sees it.
TraceLevel TraceLevelFor(const char* value) {
  if (value == nullptr) return TraceLevel::kOff;
  if (std::strcmp(value, "errors") == 0) return TraceLevel::kErrors;
  if (std::strcmp(value, "all") == 0) return TraceLevel::kAll;
  return TraceLevel::kOff;
}

void ReadTraceLevel() {
  char value[16];
  // The buffer is passed on only when the read reports success; otherwise null selects off and the
  // unset buffer is never compared.
  traceLevel = TraceLevelFor(
      platform::ReadEnvironmentVariable(kTraceVariable, value, sizeof value) ? value : nullptr);
}

void FormatChannel(const IA& channel, char* text, std::size_t size) {
  const auto& a = channel.address;
  // Guards the index into kFileLetters; subtracting 1 leaves out the string's terminating zero, so
  // types 0 to 8 pass.
  if (a.fileType >= sizeof kFileLetters - 1) {
    std::snprintf(text, size, "file type %u %u:%u", a.fileType, a.fileNumber, a.element);
    return;
  }
  const char letter = kFileLetters[a.fileType];
  // Sub-elements 0 (a word), 1 (a float) and 6 (the status word of a three-word element) name
  // the element itself.
  static constexpr const char* kSuffix[] = {"", "", ".ACC", ".PRE", ".LEN", ".POS", ""};
  static_assert(sizeof kSuffix / sizeof kSuffix[0] == kSubElementCount);
  // Position 0 means the sub-element does not belong to this file type. The index into kSuffix
  // below relies on this test to keep out numbers beyond the table.
  if (ElementPosition(a.fileType, a.subElement) == 0) {
    std::snprintf(text, size, "%c%u:%u sub-element %u", letter, a.fileNumber, a.element,
                  a.subElement);
  } else {
    std::snprintf(text, size, "%c%u:%u%s", letter, a.fileNumber, a.element,
                  kSuffix[a.subElement]);
  }
}

void FormatFailureReason(const FailureReason& why, char* text, std::size_t size) {
  // Says that the failure came while registering. A refused registration already names it in its
  // own text and would say it twice.
  const char* during = why.registering && why.kind != ExchangeFailure::kRegistrationRefused
                           ? "registration: "
                           : "";
  // What the two numbers mean depends on the kind: code is an error number, a status or a byte
  // count, and expected is a time in milliseconds or a byte count.
  const unsigned code = why.code;
  const unsigned expected = why.expected;
  switch (why.kind) {
    case ExchangeFailure::kNone:
      std::snprintf(text, size, "no reason recorded");
      return;
    case ExchangeFailure::kNoSocket:
      std::snprintf(text, size, "no socket: error %u", code);
      return;
    case ExchangeFailure::kConnectRefused:
      std::snprintf(text, size, "connect refused");
      return;
    case ExchangeFailure::kConnectTimedOut:
      std::snprintf(text, size, "connect timed out after %u s", Seconds(expected));
      return;
    case ExchangeFailure::kConnectFailed:
      std::snprintf(text, size, "connect failed: error %u", code);
      return;
    case ExchangeFailure::kSendFailed:
      std::snprintf(text, size, "%ssend failed: error %u", during, code);
      return;
    case ExchangeFailure::kNoReply:
      std::snprintf(text, size, "%sno reply within %u s", during, Seconds(expected));
      return;
    case ExchangeFailure::kReplyIncomplete:
      // An expected length of 0 means the full length was not known. Otherwise code 10 with
      // expected 30 gives "10 of 30 bytes".
      if (expected == 0) {
        std::snprintf(text, size, "%sreply incomplete: %u bytes, then nothing", during, code);
      } else {
        std::snprintf(text, size, "%sreply incomplete: %u of %u bytes", during, code, expected);
      }
      return;
    case ExchangeFailure::kConnectionClosed:
      // Tested before expected, so that a close with nothing received reads as a missing reply,
      // not as an incomplete one.
      if (code == 0) {
        std::snprintf(text, size, "%sconnection closed by the controller before any reply",
                      during);
      } else if (expected == 0) {
        std::snprintf(text, size,
                      "%sreply incomplete: connection closed by the controller after %u bytes",
                      during, code);
      } else {
        std::snprintf(text, size,
                      "%sreply incomplete: connection closed by the controller after %u of %u "
                      "bytes",
                      during, code, expected);
      }
      return;
    case ExchangeFailure::kReceiveFailed:
      std::snprintf(text, size, "%sreceive failed: error %u", during, code);
      return;
    case ExchangeFailure::kRegistrationRefused:
      std::snprintf(text, size, "registration refused: %s: encapsulation status 0x%04X",
                    EncapsulationStatusText(code), code);
      return;
    case ExchangeFailure::kEncapsulationStatus:
      std::snprintf(text, size, "%s: encapsulation status 0x%04X", EncapsulationStatusText(code),
                    code);
      return;
    case ExchangeFailure::kCipGeneralStatus:
      std::snprintf(text, size, "%s: CIP general status 0x%02X",
                    CipGeneralStatusText(static_cast<std::uint8_t>(code)), code);
      return;
    case ExchangeFailure::kReplyNotPccc:
      std::snprintf(text, size, "reply is not an Execute PCCC answer");
      return;
    case ExchangeFailure::kPcccSts:
      std::snprintf(text, size, "%s: STS 0x%02X", PcccStsText(static_cast<std::uint8_t>(code)),
                    code);
      return;
    case ExchangeFailure::kPcccExtSts:
      std::snprintf(text, size, "%s: EXT STS 0x%02X",
                    PcccExtStsText(static_cast<std::uint8_t>(code)), code);
      return;
    case ExchangeFailure::kReplyTooShort:
      std::snprintf(text, size, "reply too short: %u bytes, %u needed", code, expected);
      return;
    case ExchangeFailure::kNoReadSent:
      std::snprintf(text, size, "an answer came with no read of a known file type sent");
      return;
    case ExchangeFailure::kPayloadTooLong:
      std::snprintf(text, size, "request too long: %u bytes", code);
      return;
    case ExchangeFailure::kNotConnected:
      std::snprintf(text, size, "not connected");
      return;
    case ExchangeFailure::kNothingOutstanding:
      std::snprintf(text, size, "no request outstanding");
      return;
    case ExchangeFailure::kNotWritable:
      std::snprintf(text, size, "the driver does not write files of this type");
      return;
    case ExchangeFailure::kReconnectNested:
      std::snprintf(text, size, "%sthe new connection was unusable at once", during);
      return;
    case ExchangeFailure::kNotClosed:
      std::snprintf(text, size, "the controller did not close the connection within %u s",
                    Seconds(expected));
      return;
  }
  // Reached only by a kind the switch does not list, since each case returns; the text is thus set
  // for every value.
  std::snprintf(text, size, "unknown reason %u", static_cast<unsigned>(why.kind));
}

void TraceRefused(const IA& channel, const RSDATA& request, Refusal refusal) {
  TraceLine line;
  AppendTransaction(line, channel, request);
  switch (refusal) {
    case Refusal::kNotInTable:
      line.Append(": not sent: device not in the device table");
      break;
    case Refusal::kNotSlc:
      line.Append(": not sent: not an SLC device");
      break;
    case Refusal::kSubElement:
      line.Append(": not sent: sub-element %u does not belong to this file type",
                  channel.address.subElement);
      break;
  }
  line.Write();
}

void TraceNotSent(const IA& channel, const RSDATA& request, const FailureReason& why) {
  TraceLine line;
  AppendTransaction(line, channel, request);
  line.Append(": not sent: ");
  AppendReason(line, why);
  line.Write();
}

void TraceOutcome(const IA& channel, const RSDATA* records, int count, bool good,
                  const FailureReason& why) {
  // Leaves before anything is formatted. Failures are written at either level.
  if (good && traceLevel != TraceLevel::kAll) return;
  TraceLine line;
  // Get_yyy calls this before MarkRecords, which clears valueType on success; afterwards a 16-bit
  // write would be printed as a float.
  AppendTransaction(line, channel, records[0]);
  if (!good) {
    line.Append(": failed: ");
    AppendReason(line, why);
  } else if (records[0].isWrite != 0) {
    line.Append(": good");
  } else {
    line.Append(": good:");
    // Shows at most three values, fewer when the answer filled fewer records.
    for (int k = 0; k < count && k < 3; ++k) {
      line.Append(" %g", static_cast<double>(records[k].value));
    }
  }
  line.Write();
}

void TraceReconnect(std::uint8_t device, bool succeeded, std::uint32_t newSessionHandle,
                    const FailureReason& why) {
  // The new handle is used only on success and the reason only on failure, so callers pass a
  // placeholder for the other.
  TraceLine line;
  AppendDevice(line, device);
  if (succeeded) {
    line.Append(": connection unusable before send: reconnected, new session 0x%08X",
                newSessionHandle);
  } else {
    line.Append(": connection unusable before send: reconnect failed: ");
    AppendReason(line, why);
  }
  line.Write();
}

void TraceEndSession(std::uint8_t device, PlcLink& link) {
  const EipSession* session = link.Session();
  if (session == nullptr) return;
  // Taken now because EndSession deletes the session, after which this pointer must not be used.
  const std::uint32_t handle = session->SessionHandle();
  const int unregistered = link.EndSession();
  // The level decides only whether a line is written; the session has been ended by this point in
  // any case.
  if (unregistered == 0 && traceLevel != TraceLevel::kAll) return;
  TraceLine line;
  AppendDevice(line, device);
  if (unregistered == 0) {
    line.Append(": session 0x%08X unregistered, connection closed", handle);
  } else if (link.LastFailure().kind == ExchangeFailure::kNotConnected) {
    // A failed reply or reconnect had already closed it; there was nothing left to end.
    line.Append(": session 0x%08X not unregistered: its connection was already closed", handle);
  } else {
    line.Append(": session 0x%08X unregistration: ", handle);
    AppendReason(line, link.LastFailure());
    line.Append("; connection closed");
  }
  line.Write();
}

}  // namespace quintrel
