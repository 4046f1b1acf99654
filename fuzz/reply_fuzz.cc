// Runs the real link and session code against a controller whose every byte comes from the fuzz
// input: registration replies, SendRRData reply heads, PCCC answers, replies cut short, sent in
// pieces, followed by end of data, or never sent. The controller is untrusted, so besides
// surviving it the driver must: leave the host's records and count untouched by every answer it
// does not accept; on a good read fill exactly the element's records with the values the answer
// carries; send every message with the handle of the registration in force; and, once the link
// is gone, leave no connection open.
//
// Input: one byte n, then n pairs of transaction bytes (see Transaction), then the controller's
// script (scripted_controller.h).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "bytes/byte_order.h"
#include "quintrel/quintrel.h"
#include "scripted_controller.h"
#include "link/slc_link.h"
#include "link/slc_reply.h"

namespace {

constexpr std::uint32_t kControllerAddress = 0x7F000001;
constexpr int kRecords = 6;
constexpr int kMaxTransactions = 16;

// The sub-elements the address element table allows, per file type.
std::uint8_t SubElementFor(std::uint8_t fileType, std::uint8_t choice) {
  static constexpr std::uint8_t kTimerCounter[] = {2, 3, 6};
  static constexpr std::uint8_t kControl[] = {4, 5, 6};
  if (fileType == 2 || fileType == 3) return kTimerCounter[choice % 3];
  if (fileType == 4) return kControl[choice % 3];
  return fileType == 6 ? 1 : 0;
}

int ValuesOf(std::uint8_t fileType) { return fileType >= 2 && fileType <= 4 ? 3 : 1; }

// The file numbers of a typical SLC's files by file type (S2 B3 T4 C5 R6 N7 F8 O0 I1), so that
// replies recorded from the simulator for these requests make realistic starting inputs.
std::uint8_t FileNumberFor(std::uint8_t fileType) {
  static constexpr std::uint8_t kFileNumbers[] = {2, 3, 4, 5, 6, 7, 8, 0, 1};
  return fileType < sizeof kFileNumbers ? kFileNumbers[fileType] : 9;
}

void Check(bool condition) {
  if (!condition) std::abort();
}

// first byte:  bit 0 write, bits 1-4 file type (9 and up are refused), bit 5 a send that fails,
//              bit 6 sends taken 7 bytes at a time
// second byte: sub-element choice in bits 0-1, element in bits 2-5; the value written follows
//              from the whole byte
void Transaction(quintrel::SlcLink& link, std::uint8_t first, std::uint8_t second) {
  auto& controller = fuzzing::ScriptedController::Instance();
  const bool write = (first & 0x01) != 0;
  const std::uint8_t fileType = static_cast<std::uint8_t>((first >> 1) & 0x0F);
  controller.LimitSendPiece((first & 0x40) != 0 ? 7 : 0);
  if ((first & 0x20) != 0) controller.FailNextSend();

  const std::uint8_t fileNumber = FileNumberFor(fileType);
  const std::uint8_t element = static_cast<std::uint8_t>((second >> 2) & 0x0F);
  const std::uint8_t subElement = SubElementFor(fileType, second & 0x03);
  const bool sent =
      write ? link.RequestWrite(fileNumber, fileType, element, subElement,
                                static_cast<float>(second) * 1.5f - 64.0f)
            : link.RequestRead(fileNumber, fileType, element, subElement);
  if (write) {
    Check(!sent || fileType <= 6);
  } else {
    Check(!sent || fileType <= 8);
  }
  if (!sent) return;

  RSDATA records[kRecords];
  std::memset(records, 0xA5, sizeof records);
  records[0].isWrite = write ? 1 : 0;
  RSDATA before[kRecords];
  std::memcpy(before, records, sizeof records);
  int count = kRecords;

  const bool good = link.FetchReply(records, count);
  if (!good || write) {
    Check(count == kRecords);
    Check(std::memcmp(records, before, sizeof records) == 0);
    return;
  }
  const int values = ValuesOf(fileType);
  Check(count == values);
  const quintrel::DataBuff& reply = *link.ReadReply();
  const std::uint8_t* data = reply.Data() + quintrel::slc_reply::kDataOffset;
  for (int i = 0; i < kRecords; ++i) {
    RSDATA expected = before[i];
    if (i < values) {
      if (fileType == 6) {
        Check(reply.Size() >= quintrel::slc_reply::kDataOffset + 4);
        std::memcpy(&expected.value, data, sizeof expected.value);
      } else {
        Check(reply.Size() >= quintrel::slc_reply::kDataOffset + 2 * values);
        expected.value = static_cast<float>(quintrel::GetU16(data + 2 * i));
      }
    }
    Check(std::memcmp(&records[i], &expected, sizeof expected) == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t transactions = data[0] % (kMaxTransactions + 1);
  const std::size_t opBytes = 1 + 2 * transactions;
  if (size < opBytes) return 0;

  auto& controller = fuzzing::ScriptedController::Instance();
  controller.Reset(data + opBytes, size - opBytes);
  {
    quintrel::SlcLink link;
    if (link.Connect(kControllerAddress)) {
      for (std::size_t i = 0; i < transactions; ++i) {
        Transaction(link, data[1 + 2 * i], data[2 + 2 * i]);
      }
    }
    controller.LimitSendPiece(0);
  }
  Check(controller.OpenConnections() == 0);
  Check(controller.HandlesConsistent());
  return 0;
}
