// The two transaction entry points: Set_yyy has the device's link send a typed read or write for
// a channel, Get_yyy has it collect the answer into the host's records. The host alternates them
// per device with the same record array; nothing here matches an answer to its request.
#include "core/address_element_table.h"
#include "bytes/byte_order.h"
#include "bytes/float_bits.h"
#include "core/link_registry.h"
#include "core/plc_table.h"
#include "core/trace.h"
#include "quintrel/quintrel.h"

namespace {

// The value a write record carries: a 16-bit integer in its first two bytes when tagged so,
// otherwise its float's four bytes as they stand, never loaded as a float.
quintrel::FloatBits WriteValue(const RSDATA& record) {
  if (record.valueType == kValueTypeUInt16) {
    return static_cast<float>(quintrel::GetU16(reinterpret_cast<const std::uint8_t*>(&record)));
  }
  return quintrel::FloatBits::Load(record.value);
}

void MarkRecords(RSDATA* records, int count, bool good) {
  for (int k = 0; k < count; ++k) {
    if (good) records[k].valueType = 0;
    records[k].error = good ? 0 : 1;
  }
}

// Why GetLink gave no link, for the trace: the table's answer, or the failed connection's.
void TraceNoLink(const IA& channel, const RSDATA& request, const quintrel::FailureReason& why) {
  using quintrel::Refusal;
  const auto entry = quintrel::PlcTable.find(channel.address.device);
  if (entry == quintrel::PlcTable.end()) {
    quintrel::TraceRefused(channel, request, Refusal::kNotInTable);
  } else if (entry->second.type != quintrel::SLC) {
    quintrel::TraceRefused(channel, request, Refusal::kNotSlc);
  } else {
    quintrel::TraceNotSent(channel, request, why);
  }
}

// After a request: a reconnect that happened before its send, and why it was not sent.
void TraceRequest(const IA& channel, const RSDATA& request, const quintrel::PlcLink& link,
                  std::uint32_t reconnectsBefore, bool requested) {
  const quintrel::EipSession* session = link.Session();
  const bool reconnected = session != nullptr && session->ReconnectCount() != reconnectsBefore;
  if (reconnected && session->LastReconnectSucceeded()) {
    quintrel::TraceReconnect(channel.address.device, true, session->SessionHandle(), {});
  } else if (reconnected) {
    quintrel::TraceReconnect(channel.address.device, false, 0, link.LastFailure());
  }
  if (!requested) quintrel::TraceNotSent(channel, request, link.LastFailure());
}

}  // namespace

int Set_yyy(union IA& channel, int& sent, int& sentToo, struct RSDATA* records, char*) {
  sent = 0;
  sentToo = 0;
  const auto& address = channel.address;
  quintrel::FailureReason connectFailure;
  quintrel::PlcLink* link = quintrel::GetLink(address.device, &connectFailure);
  if (link == nullptr) {
    if (quintrel::Tracing()) TraceNoLink(channel, records[0], connectFailure);
    return 1;
  }
  if (quintrel::ElementPosition(address.fileType, address.subElement) == 0) {
    if (quintrel::Tracing()) {
      quintrel::TraceRefused(channel, records[0], quintrel::Refusal::kSubElement);
    }
    return 1;
  }

  const quintrel::EipSession* session = link->Session();
  const std::uint32_t reconnectsBefore =
      quintrel::Tracing() && session != nullptr ? session->ReconnectCount() : 0;
  const bool requested =
      records[0].isWrite == 0
          ? link->RequestRead(address.fileNumber, address.fileType, address.element,
                              address.subElement)
          : link->RequestWrite(address.fileNumber, address.fileType, address.element,
                               address.subElement, WriteValue(records[0]));
  if (quintrel::Tracing()) TraceRequest(channel, records[0], *link, reconnectsBefore, requested);
  if (!requested) return 1;
  sent = 1;
  sentToo = 1;
  return 0;
}

int Get_yyy(union IA& channel, int&, int& count, struct RSDATA* records, char*, int& replyGood) {
  // Only a link that exists can have a request outstanding. Making one here would connect, and
  // register, for an answer to a request that was never sent.
  quintrel::PlcLink* link = quintrel::FindLink(channel.address.device);
  // Without a link the records fail as for a bad answer; the trace said why when Set_yyy found
  // none.
  const bool good = link != nullptr && link->FetchReply(records, count);
  // An answer asked for with nothing outstanding follows a Set_yyy whose line said why it sent
  // nothing; a second line for the same channel would only repeat it.
  if (link != nullptr && quintrel::Tracing() &&
      link->LastFailure().kind != quintrel::ExchangeFailure::kNothingOutstanding) {
    quintrel::TraceOutcome(channel, records, count, good, link->LastFailure());
  }
  if (good) replyGood = 1;
  MarkRecords(records, count, good);
  return 0;
}
