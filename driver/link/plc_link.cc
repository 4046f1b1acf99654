/*
 * Opens, registers and ends a device's session, and writes the requestor ID. Connect ends any
 * earlier session before making a new one; EndSession, also used by the destructor, unregisters
 * while the connection is still open, then closes it. The session pointer is null whenever none is
 * held.
 */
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

int PlcLink::EndSession() {
  if (session == nullptr) return -1;
  const int unregistered = session->UnregisterSession();
  // Copied before the delete below, because the reason is held by the session.
  if (unregistered != 0) failure = session->LastFailure();
  session->Close();
  delete session;
  session = nullptr;
  return unregistered;
}

bool PlcLink::SessionFailed() {
  // Must run before a failed session is deleted, as Connect does.
  failure = session != nullptr ? session->LastFailure() : FailureReason{ExchangeFailure::kNotConnected};
  return false;
}

bool PlcLink::Connect(std::uint32_t ipAddress) {
  EndSession();
  session = new EipSession(ipAddress);
  if (session->Connect() != 0) {
    SessionFailed();
    delete session;
    session = nullptr;
    return false;
  }
  if (session->RegisterSession() != 0) {
    SessionFailed();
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
  ByteWriter out(buffer->Data(), static_cast<std::size_t>(slc_request::kRequestorIdLength));
  // The length counts its own byte: 1 + 2 + 4 = 7.
  out.U8(static_cast<std::uint8_t>(slc_request::kRequestorIdLength));
  out.U16(requestorVendorId);
  out.U32(requestorSerialNumber);
  return out.ok() && out.size() == static_cast<std::size_t>(slc_request::kRequestorIdLength);
}

}  // namespace quintrel
