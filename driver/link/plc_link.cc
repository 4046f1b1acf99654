#include "link/plc_link.h"

#include "bytes/byte_order.h"
#include "link/slc_request.h"

namespace quintrel {

PlcLink::PlcLink() : request(MakeDataBuff()), readReply(MakeDataBuff()), writeReply(MakeDataBuff()) {}

PlcLink::~PlcLink() {
  EndSession();
  writeReply = DataBuffPtr();
  readReply = DataBuffPtr();
  request = DataBuffPtr();
}

void PlcLink::EndSession() {
  if (session == nullptr) return;
  session->UnregisterSession();
  session->Close();
  delete session;
  session = nullptr;
}

bool PlcLink::Connect(std::uint32_t ipAddress) {
  EndSession();
  session = new EipSession(ipAddress);
  if (session->Connect() != 0) {
    delete session;
    session = nullptr;
    return false;
  }
  if (session->RegisterSession() != 0) {
    session->Close();
    delete session;
    session = nullptr;
    return false;
  }
  return true;
}

bool PlcLink::WriteRequestorId(DataBuffPtr& buffer) {
  if (!buffer || buffer->Data() == nullptr || buffer->Size() < slc_request::kRequestorIdLength) {
    return false;
  }
  std::uint8_t* out = buffer->Data();
  PutU8(out, static_cast<std::uint8_t>(slc_request::kRequestorIdLength));
  PutU16(out + slc_request::kVendorIdOffset, requestorVendorId);
  PutU32(out + slc_request::kSerialNumberOffset, requestorSerialNumber);
  return true;
}

}  // namespace quintrel
