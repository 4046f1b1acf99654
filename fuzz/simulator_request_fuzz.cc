// Feeds arbitrary bytes, as one connection's stream, to the simulator's message framing and
// request handling. The simulator is a server that takes untrusted input, so besides surviving
// it, every reply it produces must be a whole encapsulation message whose length field counts
// exactly the bytes behind its header, and that answers the request's command with the
// request's sender context; a frame may never claim more bytes than were received.
//
// Input: one byte of forced statuses (bit 0 PCCC STS 0x10, bit 1 CIP general status 0x08,
// bit 2 encapsulation status 0x64, bit 3 registration refused), then the stream.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "bytes/byte_order.h"
#include "slcsim/data_table.h"
#include "slcsim/request_parser.h"

namespace {

constexpr std::size_t kMaxDataBytes = 1024;
constexpr int kMaxMessages = 64;

void Check(bool condition) {
  if (!condition) std::abort();
}

void CheckReply(const std::vector<std::uint8_t>& reply, std::span<const std::uint8_t> request) {
  Check(reply.size() >= slcsim::kEncapsulationHeaderSize);
  Check(quintrel::GetU16(reply.data() + slcsim::kHeaderLength) ==
        reply.size() - slcsim::kEncapsulationHeaderSize);
  Check(quintrel::GetU16(reply.data() + slcsim::kHeaderCommand) ==
        quintrel::GetU16(request.data() + slcsim::kHeaderCommand));
  for (std::size_t i = 0; i < slcsim::kSenderContextSize; ++i) {
    Check(reply[slcsim::kHeaderSenderContext + i] == request[slcsim::kHeaderSenderContext + i]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  slcsim::RequestContext context;
  context.localAddress = 0x7F000001;
  if (data[0] & 0x01) context.forced.pcccSts = 0x10;
  if (data[0] & 0x02) context.forced.cipGeneralStatus = 0x08;
  if (data[0] & 0x04) context.forced.encapsulationStatus = 0x64;
  if (data[0] & 0x08) context.forced.refuseRegisterStatus = 0x69;

  slcsim::DataTable table;
  for (const slcsim::DataFileLayout& layout : slcsim::DataTable::DefaultFiles()) table.AddFile(layout);
  slcsim::ConnectionSession session;
  std::span<const std::uint8_t> pending(data + 1, size - 1);

  for (int i = 0; i < kMaxMessages; ++i) {
    const slcsim::Frame frame = slcsim::FrameMessage(pending, kMaxDataBytes);
    if (frame.state == slcsim::FrameState::kNeedMore ||
        frame.state == slcsim::FrameState::kMalformed) {
      return 0;
    }
    Check(frame.size >= slcsim::kEncapsulationHeaderSize);
    if (frame.state == slcsim::FrameState::kTooLong) {
      const slcsim::Outcome outcome = slcsim::RejectTooLong(pending);
      Check(outcome.decision == slcsim::Decision::kReply);
      CheckReply(outcome.reply, pending);
      // The rest of an overlong message is skipped as it arrives; here it may not all be there.
      if (frame.size > pending.size()) return 0;
      pending = pending.subspan(frame.size);
      continue;
    }
    Check(frame.size <= pending.size());
    const std::span<const std::uint8_t> message = pending.first(frame.size);
    const slcsim::Outcome outcome = slcsim::HandleMessage(message, session, table, context);
    if (outcome.decision == slcsim::Decision::kReply) CheckReply(outcome.reply, message);
    if (outcome.registered) {
      Check(session.handle == context.freshHandle);
      ++context.freshHandle;
    }
    if (outcome.decision == slcsim::Decision::kUnregister) return 0;
    pending = pending.subspan(frame.size);
  }
  return 0;
}
