#include "link/slc_link.h"

#include "link/slc_reply.h"
#include "link/slc_request.h"

namespace quintrel {

bool SlcLink::RequestRead(std::uint8_t fileNumber, std::uint8_t fileType, std::uint8_t element,
                          std::uint8_t /*subElement*/) {
  lastFileType = fileType;
  requestOutstanding = false;
  if (fileType > kLastFileType || session == nullptr) return false;
  BuildReadRequest(*request, fileNumber, fileType, element);
  WriteRequestorId(request);
  requestOutstanding = session->SendPccc(request);
  return requestOutstanding;
}

bool SlcLink::RequestWrite(std::uint8_t fileNumber, std::uint8_t fileType, std::uint8_t element,
                           std::uint8_t subElement, float value) {
  requestOutstanding = false;
  if (fileType > kLastWritableFileType || session == nullptr) return false;
  if (!BuildWriteRequest(*request, fileNumber, fileType, element, subElement, value)) return false;
  WriteRequestorId(request);
  requestOutstanding = session->SendPccc(request);
  return requestOutstanding;
}

bool SlcLink::FetchReply(RSDATA* records, int& count) {
  if (session == nullptr || !requestOutstanding) return false;
  requestOutstanding = false;
  if (records[0].isWrite != 0) {
    return session->ReceiveReply(writeReply) && IsGoodWriteReply(*writeReply);
  }
  return session->ReceiveReply(readReply) &&
         DecodeReadReply(*readReply, lastFileType, records, count);
}

}  // namespace quintrel
