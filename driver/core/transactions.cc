// The two transaction entry points: Set_yyy has the device's link send a typed read or write for
// a channel, Get_yyy has it collect the answer into the host's records. The host alternates them
// per device with the same record array; nothing here matches an answer to its request.
#include "core/address_element_table.h"
#include "bytes/byte_order.h"
#include "core/link_registry.h"
#include "quintrel/quintrel.h"

namespace {

// The value a write record carries: a 16-bit integer in its first two bytes when tagged so,
// otherwise its float as it stands.
float WriteValue(const RSDATA& record) {
  if (record.valueType == kValueTypeUInt16) {
    return static_cast<float>(quintrel::GetU16(reinterpret_cast<const std::uint8_t*>(&record)));
  }
  return record.value;
}

void MarkRecords(RSDATA* records, int count, bool good) {
  for (int k = 0; k < count; ++k) {
    if (good) records[k].valueType = 0;
    records[k].error = good ? 0 : 1;
  }
}

}  // namespace

int Set_yyy(union IA& channel, int& sent, int& sentToo, struct RSDATA* records, char*) {
  sent = 0;
  sentToo = 0;
  const auto& address = channel.address;
  quintrel::PlcLink* link = quintrel::GetLink(address.device);
  if (link == nullptr) return 1;
  if (quintrel::ElementPosition(address.fileType, address.subElement) == 0) return 1;

  const bool requested =
      records[0].isWrite == 0
          ? link->RequestRead(address.fileNumber, address.fileType, address.element,
                              address.subElement)
          : link->RequestWrite(address.fileNumber, address.fileType, address.element,
                               address.subElement, WriteValue(records[0]));
  if (!requested) return 1;
  sent = 1;
  sentToo = 1;
  return 0;
}

int Get_yyy(union IA& channel, int&, int& count, struct RSDATA* records, char*, int& replyGood) {
  // Only a link that exists can have a request outstanding. Making one here would connect, and
  // register, for an answer to a request that was never sent.
  quintrel::PlcLink* link = quintrel::FindLink(channel.address.device);
  // Without a link the records fail as for a bad answer.
  const bool good = link != nullptr && link->FetchReply(records, count);
  if (good) replyGood = 1;
  MarkRecords(records, count, good);
  return 0;
}
