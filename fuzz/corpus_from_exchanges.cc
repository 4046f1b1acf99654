// Writes the starting corpora of the reply and simulator request harnesses from real exchanges: the
// real link sends each scenario's transactions to a running simulator, which records every
// message the driver wrote; those messages are then answered by the simulator's own request
// handling, once as a healthy controller and once per forced status, to give the replies.
//   fuzz_corpus_from_exchanges CORPUS_DIR    (writes CORPUS_DIR/reply_fuzz/ and .../simulator_request_fuzz/)
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bytes/byte_order.h"
#include "slcsim/data_table.h"
#include "quintrel/quintrel.h"
#include "slcsim/request_parser.h"
#include "link/slc_link.h"
#include "slcsim/slc_simulator.h"
#include "platform/socket.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Addresses kept for this tool inside the reliability range.
constexpr std::uint32_t kFirstAddress = 0x7F1417C8;  // 127.0.20.200
constexpr std::uint32_t kLastAddress = 0x7F1417FE;   // 127.0.20.254

// One transaction in the reply harness's encoding (reply_fuzz.cc): first byte bit 0 write,
// bits 1-4 file type; second byte sub-element choice in bits 0-1, element in bits 2-5.
struct Transaction {
  std::uint8_t first;
  std::uint8_t second;
};

// The name becomes the corpus file name, so it has to be unique. The transaction count is stored
// in one byte that reply_fuzz.cc reduces modulo 17, so a scenario may hold at most 16
// transactions.
struct Scenario {
  const char* name;
  std::vector<Transaction> transactions;
};

// The type moves above the write bit: Read(5) is 0x0A and Write(5) is 0x0B. Decoding masks the
// type to four bits.
constexpr std::uint8_t Read(std::uint8_t fileType) { return static_cast<std::uint8_t>(fileType << 1); }
constexpr std::uint8_t Write(std::uint8_t fileType) { return static_cast<std::uint8_t>(fileType << 1 | 1); }
// The second argument is a choice from 0 to 3 rather than a sub-element number, and the element
// must fit in four bits. Element(2, 1) gives 9: element 2, second entry of the type's sub-element
// list.
constexpr std::uint8_t Element(std::uint8_t element, std::uint8_t sub = 0) {
  return static_cast<std::uint8_t>(element << 2 | sub);
}

const std::vector<Scenario>& Scenarios() {
  static const std::vector<Scenario> scenarios = {
      {"integer_read", {{Read(5), Element(0)}, {Read(5), Element(3)}}},
      {"timer_counter_control_read",
       {{Read(2), Element(1, 0)}, {Read(3), Element(2, 1)}, {Read(4), Element(0, 2)}}},
      {"float_read_and_write", {{Read(6), Element(0)}, {Write(6), Element(1)}, {Read(6), Element(1)}}},
      {"word_writes", {{Write(5), Element(2)}, {Write(0), Element(1)}, {Write(1), Element(0)}}},
      {"element_word_writes",
       {{Write(2), Element(1, 0)}, {Write(3), Element(0, 1)}, {Write(4), Element(2, 2)}}},
      {"status_bit_output_input_read",
       {{Read(0), Element(1)}, {Read(1), Element(0)}, {Read(7), Element(0)}, {Read(8), Element(0)}}},
      {"past_the_file_end", {{Read(5), Element(15)}, {Read(4), Element(15)}}},
  };
  return scenarios;
}

// One way of answering the recorded requests. The suffix is appended to the scenario name, and the
// healthy entry's empty suffix leaves that name as it is.
struct Forced {
  const char* suffix;
  slcsim::ForcedStatus status;
  std::uint8_t requestHarnessFlags;  // simulator_request_fuzz.cc's first byte
};

const std::vector<Forced>& ForcedStatuses() {
  static const std::vector<Forced> forced = {
      {"", {}, 0},
      {"_pccc_sts", {0, 0, 0x10, 0, 0}, 0x01},
      {"_cip_status", {0, 0x08, 0, 0, 0}, 0x02},
      {"_encapsulation_status", {0x64, 0, 0, 0, 0}, 0x04},
  };
  return forced;
}

// The words are distinct where possible, so a value in a reply shows which word it came from: N7:3
// holds 1003.
void FillTable(slcsim::DataTable& table) {
  for (const slcsim::DataFileLayout& layout : slcsim::DataTable::DefaultFiles()) table.AddFile(layout);
  for (std::uint16_t word = 0; word < 16; ++word) table.SetWord(7, word, 1000 + word);
  table.SetWord(8, 0, 0x0000);  // F8:0 = 1.5, low word first
  table.SetWord(8, 1, 0x3FC0);
  // A timer takes three words, so element 1 starts at word 3.
  table.SetWord(4, 3, 0xE000);  // T4:1: status bits, preset 10, accumulated 5
  table.SetWord(4, 4, 10);
  table.SetWord(4, 5, 5);
  table.SetWord(3, 0, 0x8001);
}

// The messages the real link writes for the scenario, in order, and the session handle the
// simulator gave it.
bool RecordRequests(const Scenario& scenario, std::vector<Bytes>& messages,
                    std::uint32_t& handle) {
  slcsim::SimulatorOptions options;
  options.recordMessages = true;
  auto simulator = slcsim::Simulator::StartOnFreeAddress(kFirstAddress, kLastAddress, options);
  if (!simulator) return false;
  {
    // The inner block destroys the link before the log is fetched, so whatever the link still
    // sends during teardown comes first.
    quintrel::SlcLink link;
    if (!link.Connect(simulator->Address())) return false;
    // Indexed by file type, so scenarios must stay within types 0 to 8. The numbers match
    // FileNumberFor in reply_fuzz.cc; if they differed, the recorded replies would answer other
    // requests than the harness makes.
    static constexpr std::uint8_t kFileNumbers[] = {2, 3, 4, 5, 6, 7, 8, 0, 1};
    for (const Transaction& t : scenario.transactions) {
      const bool write = (t.first & 1) != 0;
      const std::uint8_t fileType = static_cast<std::uint8_t>((t.first >> 1) & 0x0F);
      static constexpr std::uint8_t kTimerCounter[] = {2, 3, 6};
      static constexpr std::uint8_t kControl[] = {4, 5, 6};
      const std::uint8_t choice = t.second & 3;
      // Same mapping as SubElementFor in reply_fuzz.cc. For Write(4) with Element(2, 2), the type
      // is 4 and the choice 2, which selects sub-element 6.
      const std::uint8_t sub = fileType == 2 || fileType == 3 ? kTimerCounter[choice % 3]
                               : fileType == 4               ? kControl[choice % 3]
                               : fileType == 6               ? 1
                                                             : 0;
      const std::uint8_t element = static_cast<std::uint8_t>((t.second >> 2) & 0x0F);
      RSDATA records[3] = {};
      records[0].isWrite = write ? 1 : 0;
      // Three records are enough for the widest read, a timer, counter or control element. The
      // count is set anew for each transaction because a good read overwrites it.
      int count = 3;
      // The value follows from the second byte exactly as in the harness: Element(2) is 8, so 8 *
      // 1.5 - 64 writes -52.
      const bool sent = write ? link.RequestWrite(kFileNumbers[fileType], fileType, element, sub,
                                                  static_cast<float>(t.second) * 1.5f - 64.0f)
                              : link.RequestRead(kFileNumbers[fileType], fileType, element, sub);
      // The result is ignored because a refused request, such as one past the file end, is still a
      // useful exchange.
      if (sent) link.FetchReply(records, count);
    }
  }
  const std::vector<slcsim::ConnectionLog> logs = simulator->ReceivedMessages();
  // The replay needs one unbroken message sequence under a single handle, so a scenario that used
  // several connections, or none, is rejected.
  if (logs.size() != 1) return false;
  messages = logs[0].messages;
  handle = simulator->LastSessionHandle();
  return true;
}

// Frames one step of the controller's script: a control byte, a 16-bit length, then the payload. A
// 28-byte reply becomes 31 bytes, and an empty payload still yields the three-byte head.
Bytes Segment(const Bytes& bytes, std::uint8_t control) {
  Bytes segment(3);
  segment[0] = control;
  quintrel::PutU16(segment.data() + 1, static_cast<std::uint16_t>(bytes.size()));
  segment.insert(segment.end(), bytes.begin(), bytes.end());
  return segment;
}

void WriteCorpusEntry(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_corpus_from_exchanges CORPUS_DIR\n");
    return 2;
  }
  const std::filesystem::path root = argv[1];
  std::filesystem::create_directories(root / "reply_fuzz");
  std::filesystem::create_directories(root / "simulator_request_fuzz");
  quintrel::platform::StartSocketSystem();
  constexpr std::uint8_t kCloseAfterSegment = 0x01;

  for (const Scenario& scenario : Scenarios()) {
    std::vector<Bytes> requests;
    std::uint32_t handle = 0;
    if (!RecordRequests(scenario, requests, handle)) {
      std::fprintf(stderr, "fuzz_corpus_from_exchanges: no exchange for %s\n", scenario.name);
      return 1;
    }
    // The requests are recorded once, from a healthy simulator, and replayed for each status, so
    // the variants of a request stream differ only in their first byte.
    for (const Forced& forced : ForcedStatuses()) {
      // Table, session and context are rebuilt for every replay, so values written or a session
      // registered under one status cannot affect the next.
      slcsim::DataTable table;
      FillTable(table);
      slcsim::ConnectionSession session;
      slcsim::RequestContext context;
      // The replay hands out the handle the running simulator gave, which the requests carry.
      context.freshHandle = handle;
      context.localAddress = slcsim::kLoopback;
      context.forced = forced.status;

      // Starts with the harness's transaction list, and the reply segments follow it. For
      // integer_read the opening bytes are 02 0A 00 0A 0C.
      Bytes reply(1, static_cast<std::uint8_t>(scenario.transactions.size()));
      for (const Transaction& t : scenario.transactions) {
        reply.push_back(t.first);
        reply.push_back(t.second);
      }
      Bytes stream(1, forced.requestHarnessFlags);
      for (const Bytes& message : requests) {
        stream.insert(stream.end(), message.begin(), message.end());
        // The session carries state from one message to the next, so messages must be handled in
        // recorded order.
        const slcsim::Outcome outcome = slcsim::HandleMessage(message, session, table, context);
        if (outcome.registered) ++context.freshHandle;
        // An unregister request becomes an empty segment that closes the connection; any other
        // outcome without a reply adds nothing to the script.
        const Bytes segment =
            outcome.decision == slcsim::Decision::kReply ? Segment(outcome.reply, 0)
            : outcome.decision == slcsim::Decision::kUnregister ? Segment({}, kCloseAfterSegment)
                                                                : Bytes();
        reply.insert(reply.end(), segment.begin(), segment.end());
      }
      const std::string name = std::string(scenario.name) + forced.suffix;
      WriteCorpusEntry(root / "reply_fuzz" / name, reply);
      WriteCorpusEntry(root / "simulator_request_fuzz" / name, stream);
    }
  }
  quintrel::platform::StopSocketSystem();
  return 0;
}
