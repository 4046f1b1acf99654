/*
 * Sends one typed read or write, then decodes its answer. Each request builds the command, adds
 * the requestor ID and sends it; requestOutstanding keeps whether the send worked, and FetchReply
 * needs it set. lastFileType carries the read's file type over to decoding.
 */
#include "link/slc_link.h"

#include "link/slc_reply.h"
#include "link/slc_request.h"

namespace quintrel {

bool SlcLink::RequestRead(std::uint8_t fileNumber, std::uint8_t fileType, std::uint8_t element,
                          std::uint8_t /*subElement*/) {
  lastFileType = fileType;
  // Cleared before the checks, so a refused request cannot leave an earlier one's answer to be
  // fetched.
  requestOutstanding = false;
  if (fileType > kLastFileType) return Failed({ExchangeFailure::kNoReadSent, fileType});
  if (session == nullptr) return SessionFailed();
  BuildReadRequest(*request, fileNumber, fileType, element);
  // The builder leaves the ID bytes unwritten, so this must come between building and sending.
  WriteRequestorId(request);
  requestOutstanding = session->SendPccc(request);
  return requestOutstanding || SessionFailed();
}

bool SlcLink::RequestWrite(std::uint8_t fileNumber, std::uint8_t fileType, std::uint8_t element,
                           std::uint8_t subElement, FloatBits value) {
  requestOutstanding = false;
  if (session == nullptr) return SessionFailed();
  if (fileType > kLastWritableFileType ||
      !BuildWriteRequest(*request, fileNumber, fileType, element, subElement, value)) {
    return Failed({ExchangeFailure::kNotWritable, fileType});
  }
  WriteRequestorId(request);
  requestOutstanding = session->SendPccc(request);
  return requestOutstanding || SessionFailed();
}

bool SlcLink::FetchReply(RSDATA* records, int& count) {
  if (session == nullptr) return SessionFailed();
  if (!requestOutstanding) return Failed({ExchangeFailure::kNothingOutstanding});
  // Cleared before receiving, so a request allows one fetch even when the receive fails.
  requestOutstanding = false;
  if (records[0].isWrite != 0) {
    if (!session->ReceiveReply(writeReply)) return SessionFailed();
    return IsGoodWriteReply(*writeReply, &failure);
  }
  if (!session->ReceiveReply(readReply)) return SessionFailed();
  return DecodeReadReply(*readReply, lastFileType, records, count, &failure);
}

}  // namespace quintrel
