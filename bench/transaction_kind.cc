/*
 * Holds a constant table of benchmark transactions and derives from a row the request bytes, the
 * channel address and the record a host would pass. Rows have static storage, so spans and
 * pointers to them stay valid for the whole run.
 */
#include "transaction_kind.h"

#include <cstring>

#include "bytes/byte_order.h"
#include "transport/data_buff.h"
#include "link/plc_link.h"
#include "link/slc_request.h"

namespace quintrel::bench {
namespace {

// Addresses in the files every simulated SLC starts with (T4, N7, F8).
constexpr TransactionKind kKinds[] = {
    {"read-integer", file_type::kInteger, 7, 0, 0, false, 0.0f, 0, 1},
    {"read-timer", file_type::kTimer, 4, 0, 2, false, 0.0f, 0, 3},
    {"read-float", file_type::kFloat, 8, 0, 1, false, 0.0f, 0, 1},
    {"write-word", file_type::kInteger, 7, 1, 0, true, 1234.0f, kValueTypeUInt16, 0},
    {"write-float", file_type::kFloat, 8, 1, 1, true, 2.5f, 0, 0},
};

}  // namespace

std::span<const TransactionKind> AllTransactionKinds() { return kKinds; }

// Matches the whole name, case included; name must not be null, as strcmp reads through it.
const TransactionKind* FindTransactionKind(const char* name) {
  for (const TransactionKind& kind : kKinds) {
    if (std::strcmp(kind.name, name) == 0) return &kind;
  }
  return nullptr;
}

std::vector<std::uint8_t> PayloadFor(const TransactionKind& kind) {
  DataBuff request;
  if (kind.isWrite) {
    BuildWriteRequest(request, kind.fileNumber, kind.fileType, kind.element, kind.subElement,
                      kind.value);
  } else {
    BuildReadRequest(request, kind.fileNumber, kind.fileType, kind.element);
  }
  // The link writes the requestor ID in front of every command it builds.
  std::uint8_t* id = request.Data();
  PutU8(id, static_cast<std::uint8_t>(slc_request::kRequestorIdLength));
  PutU16(id + slc_request::kVendorIdOffset, requestorVendorId);
  PutU32(id + slc_request::kSerialNumberOffset, requestorSerialNumber);
  // Copied out because request is a local and ends with this function.
  return std::vector<std::uint8_t>(request.Data(), request.Data() + request.Size());
}

IA ChannelFor(const TransactionKind& kind, std::uint8_t device) {
  IA channel{};
  channel.address.device = device;
  channel.address.fileType = kind.fileType;
  channel.address.fileNumber = kind.fileNumber;
  channel.address.element = kind.element;
  channel.address.subElement = kind.subElement;
  return channel;
}

void PrepareRecords(const TransactionKind& kind, RSDATA* records) {
  // All three records are cleared even for kinds that use one, so a shorter array would be
  // overrun.
  std::memset(records, 0, 3 * sizeof(RSDATA));
  records[0].isWrite = kind.isWrite ? 1 : 0;
  if (!kind.isWrite) return;
  records[0].valueType = kind.valueType;
  // For write-word, 1234 is 0x04D2, so byte 0 gets 0xD2 and byte 1 gets 0x04; the rest of the
  // value keeps the zeros from the memset.
  if (kind.valueType == kValueTypeUInt16) {
    // The host's 16-bit form: the integer in bytes 0-1 of the value, least significant first.
    PutU16(reinterpret_cast<std::uint8_t*>(&records[0].value),
           static_cast<std::uint16_t>(kind.value));
  } else {
    records[0].value = kind.value;
  }
}

}  // namespace quintrel::bench
