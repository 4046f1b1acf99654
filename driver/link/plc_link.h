// PlcLink is the driver's connection to one device: it owns the device's encapsulation session
// and the three buffers every transaction of the device reuses (the request, and the payloads
// of read and write answers). A transaction is one RequestRead or RequestWrite followed by one
// FetchReply. Only the link registry creates, connects and destroys links; one thread at a time.
#pragma once

#include <cstdint>

#include "bytes/float_bits.h"
#include "transport/data_buff.h"
#include "transport/eip_session.h"
#include "quintrel/quintrel.h"

namespace quintrel {

// The requestor identity every command carries; the same for all links.
inline constexpr std::uint16_t requestorVendorId = 0;
inline constexpr std::uint32_t requestorSerialNumber = 0;

class PlcLink {
 public:
  PlcLink();
  PlcLink(const PlcLink&) = delete;
  PlcLink& operator=(const PlcLink&) = delete;
  // Unregisters and closes the session when there is one, then drops the buffers.
  virtual ~PlcLink();

  // Builds and sends a read of the whole element; subElement is not used. True when sent.
  virtual bool RequestRead(std::uint8_t fileNumber, std::uint8_t fileType, std::uint8_t element,
                           std::uint8_t subElement) = 0;
  // Receives the answer to the outstanding request; records[0].isWrite says which kind. For a
  // read it writes the element's values and sets count. True when the answer is good. With no
  // request outstanding it fails at once, without waiting and without touching the connection.
  virtual bool FetchReply(RSDATA* records, int& count) = 0;
  // Builds and sends a write of value, an IEEE single carried as its bits so that a float write
  // sends them unchanged. True when sent.
  virtual bool RequestWrite(std::uint8_t fileNumber, std::uint8_t fileType, std::uint8_t element,
                            std::uint8_t subElement, FloatBits value) = 0;

  // Opens a new connection to ipAddress (first octet in the most significant byte) and
  // registers; any earlier session is ended first. On failure no session is left.
  bool Connect(std::uint32_t ipAddress);
  // Ends the session as the destructor would: UnRegisterSession, close, and the session gone.
  // The unregistration's result (0 when the controller closed its end), or -1 with no session.
  int EndSession();

  // Why the latest operation that failed did so; as EipSession::LastFailure, success leaves it.
  const FailureReason& LastFailure() const { return failure; }

  // Writes the requestor ID into bytes 0 to 6; false, writing nothing, when buffer holds no
  // buffer, no storage, or fewer than 7 bytes.
  bool WriteRequestorId(DataBuffPtr& buffer);

  const EipSession* Session() const { return session; }
  std::uint8_t LastFileType() const { return lastFileType; }
  const DataBuffPtr& Request() const { return request; }
  const DataBuffPtr& ReadReply() const { return readReply; }
  const DataBuffPtr& WriteReply() const { return writeReply; }
  // True from a request that went out until the FetchReply that collects its answer.
  bool RequestOutstanding() const { return requestOutstanding; }

 protected:
  EipSession* session = nullptr;
  // No read yet: above the last file type, so a stray read answer is never decoded.
  std::uint8_t lastFileType = 0xFF;
  // A host that calls Get_yyy after a refused Set_yyy, as its call order tells it to, must not
  // wait for an answer that can never come nor lose a healthy connection over it.
  bool requestOutstanding = false;
  DataBuffPtr request;
  DataBuffPtr readReply;
  DataBuffPtr writeReply;
  FailureReason failure;

  // Takes over the session's reason for what just failed; always false.
  bool SessionFailed();
  bool Failed(FailureReason why) {
    failure = why;
    return false;
  }
};

}  // namespace quintrel
