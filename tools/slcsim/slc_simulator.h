// Simulator is a stand-in SLC 5/05 controller on one or more loopback addresses: it answers
// EtherNet/IP RegisterSession, UnRegisterSession, ListIdentity and SendRRData carrying CIP
// Execute PCCC typed reads and writes against data files held in memory, and misbehaves on cue
// (Faults) so that a client can be tested against a controller that is slow, rude or broken.
// Start() runs one event-loop thread that serves every connection; every public member may be
// called from any thread while it runs. The destructor stops it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "slcsim/forced_status.h"
#include "slcsim/identity.h"

namespace slcsim {

class SocketApi;

inline constexpr std::uint16_t kDefaultPort = 44818;
// 127.0.0.1 in host order.
inline constexpr std::uint32_t kLoopback = 0x7F000001;

// PCCC data file type codes, as a typed logical read or write addresses each file. Output and
// input files are 0x82 and 0x83, as real SLC processors serve them; 0x8B and 0x8C mean output
// and input "logical by slot", another addressing that these commands do not serve.
enum class FileType : std::uint8_t {
  kOutput = 0x82,
  kInput = 0x83,
  kStatus = 0x84,
  kBit = 0x85,
  kTimer = 0x86,
  kCounter = 0x87,
  kControl = 0x88,
  kInteger = 0x89,
  kFloat = 0x8A,
};
inline constexpr std::uint8_t kOutputBySlot = 0x8B;
inline constexpr std::uint8_t kInputBySlot = 0x8C;

// One data file: its number, type and element count.
struct DataFileLayout {
  std::uint16_t number = 0;
  FileType type = FileType::kInteger;
  std::uint16_t elements = 0;
};

// The three words of a timer, counter or control element, in their order in memory.
struct ThreeWordElement {
  std::uint16_t control = 0;   // status bits (EN, TT, DN, ... / CU, CD, DN, ...)
  std::uint16_t preset = 0;    // PRE, or LEN of a control element
  std::uint16_t accumulated = 0;  // ACC, or POS of a control element
};

struct SimulatorOptions {
  // IPv4 addresses to listen on, host order (127.0.0.1 is 0x7F000001). Empty means 127.0.0.1.
  std::vector<std::uint32_t> listenAddresses;
  // 0 lets the system choose a port (see Simulator::Port()).
  std::uint16_t port = kDefaultPort;
  // Start from the files of a typical SLC 5/05 (O0 I1 S2 B3 T4 C5 R6 N7 F8).
  bool defaultFiles = true;
  // Added to the defaults; a file number that is already there is replaced.
  std::vector<DataFileLayout> files;
  // Text file of initial values ("N7:0 = 123", see the README); empty for none.
  std::string valuesFile;
  // One line per request and its reply, decoded.
  bool trace = false;
  // Where trace lines go (without line end); unset means standard error.
  std::function<void(std::string_view line)> traceSink;
  // Where notices about the simulator as a whole go (out of descriptors, say); unset means
  // standard error. Unlike the trace they are always given.
  std::function<void(std::string_view line)> noticeSink;
  // Clients served at once. A client beyond this closes the connection silent the longest, so
  // that stuck clients cannot lock the controller out; with 0 every client is refused.
  std::size_t maxConnections = 256;
  // Largest encapsulation data length accepted; longer messages are answered with 0x0065. No
  // connection holds more than one such message unparsed.
  std::size_t maxMessageBytes = 1024;
  // A connection with no traffic either way for this long is closed, as EtherNet/IP devices do
  // (0: never).
  std::chrono::milliseconds idleTimeout{120000};
  // A connection whose message has begun and not finished after this long is closed (0: never).
  std::chrono::milliseconds messageTimeout{10000};
  // What ListIdentity answers say the controller is.
  Identity identity;
  // Also answer ListIdentity over UDP on the same address and port, as network browsers ask.
  bool answerDatagrams = true;
  // Keep the raw bytes of every received message for ReceivedMessages(). Off unless asked for:
  // the record grows with every message and is only for tests that read it.
  bool recordMessages = false;
  // The sockets to serve on; unset means the system's. A harness passes a scripted stand-in.
  std::shared_ptr<SocketApi> sockets;
};

// The handle the first registration gets. Handles look arbitrary and use all four bytes, so a
// client that mangles one byte is caught.
inline constexpr std::uint32_t kFirstSessionHandle = 0x4D3C2B01;

// Descriptors the simulator keeps for itself beyond its listeners and clients: standard streams,
// the event loop's waker, a values file being read.
inline constexpr std::size_t kReservedDescriptors = 8;

// The dotted form of an IPv4 address given in host order: 0x7F000002 is "127.0.0.2".
std::string AddressText(std::uint32_t address);

// The most addresses one range may name: each becomes a listening socket, and a mistyped range
// such as 0.0.0.0-255.255.255.255 must be refused, not exhaust memory.
inline constexpr std::uint64_t kMaxAddressesPerRange = 65536;

// Appends first..last (host order, inclusive) to addresses. False (and nothing appended) when
// last < first or the range holds more than kMaxAddressesPerRange addresses.
bool AppendAddressRange(std::vector<std::uint32_t>& addresses, std::uint32_t first,
                        std::uint32_t last);

// What happens after an UnRegisterSession request.
enum class AfterUnregister {
  kClose,               // close at once, as EtherNet/IP says
  kStaySilent,          // keep the connection open and never send anything
  kSendBytesThenClose,  // send Faults::afterUnregisterBytes, then close
};

// Misbehaviour on cue. A default-constructed Faults is a well-behaved controller. Unless a field
// says otherwise it applies to every reply sent after SetFaults returns, on every connection.
struct Faults {
  // Every reply (RegisterSession included) waits this long before its first byte.
  std::uint32_t replyDelayMs = 0;
  // When nonzero: every reply is sent as its first splitAtByte bytes, a pause of splitPauseMs,
  // then the rest (no split when the reply is not longer than splitAtByte).
  std::size_t splitAtByte = 0;
  std::uint32_t splitPauseMs = 0;
  // When nonzero: every reply is sent one byte at a time with this gap between bytes.
  std::uint32_t byteGapMs = 0;
  // When nonzero: the next SendRRData reply (only that one) is held back this long. The field is
  // cleared once it has been applied.
  std::uint32_t lateNextReplyMs = 0;
  // SendRRData requests are read and recorded but never answered.
  bool neverAnswer = false;
  // When nonzero: a connection is closed when its Nth SendRRData request arrives (counted from
  // the connection's start), without answering or carrying it out.
  std::uint32_t closeAfterRequests = 0;
  // When set: a SendRRData reply is cut after this many bytes and the connection closed.
  std::optional<std::size_t> closeMidReplyAfter;
  // Statuses the replies carry instead of the real answer: an encapsulation status on SendRRData
  // replies, a CIP general status on Execute PCCC replies, a PCCC STS (EXT STS) on PCCC answers,
  // a refusal of RegisterSession. The request parser applies them as they are.
  ForcedStatus forced;
  AfterUnregister afterUnregister = AfterUnregister::kClose;
  std::vector<std::uint8_t> afterUnregisterBytes;
  // When set: the next reply of any kind is replaced by exactly these bytes. Cleared once used.
  std::optional<std::vector<std::uint8_t>> replaceNextReply;
};

struct Counters {
  std::uint64_t connectionsAccepted = 0;
  std::uint64_t registrations = 0;    // RegisterSession requests answered with success
  std::uint64_t unregistrations = 0;  // UnRegisterSession requests received
  std::uint64_t requestsServed = 0;   // SendRRData requests answered
  std::uint64_t connectionsOpen = 0;  // at the moment of the call
  std::uint64_t datagramsAnswered = 0;  // ListIdentity requests answered over UDP
  std::uint64_t connectionsTimedOut = 0;  // closed for silence or an unfinished message
  std::uint64_t connectionsEvicted = 0;   // closed to make room for a new client
};

// The raw messages one connection sent us, in order of arrival, one whole message per entry
// (header and data; a message whose data never completed is not listed).
struct ConnectionLog {
  std::uint64_t connectionId = 0;  // 1 for the first connection accepted, and so on
  std::vector<std::vector<std::uint8_t>> messages;
};

class Simulator {
 public:
  explicit Simulator(SimulatorOptions options);
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;
  ~Simulator();

  // Loads the data files and initial values, binds every listen address and starts the event loop.
  // False, with the reason in LastError(), when a values file is unreadable or a bind fails (then
  // nothing is left listening).
  bool Start();
  // Closes every connection and listener and joins the event loop. Safe to call twice.
  void Stop();
  bool Running() const;
  std::string LastError() const;

  // Tries each address of first..last (host order) until a bind succeeds; nullptr when none
  // does. options.listenAddresses is ignored.
  static std::unique_ptr<Simulator> StartOnFreeAddress(std::uint32_t first, std::uint32_t last,
                                                       SimulatorOptions options);

  // The first address bound, host order (0 before Start).
  std::uint32_t Address() const;
  // The port bound (useful with options.port == 0).
  std::uint16_t Port() const;

  // Data access. False / nullopt when the file does not exist, has another type, or the element
  // is past its end. Words go to O, I, S, B and N files; floats to F files; the three-word forms
  // and SubWord (word 0..2) to T, C and R files.
  bool SetWord(std::uint16_t file, std::uint16_t element, std::uint16_t value);
  std::optional<std::uint16_t> GetWord(std::uint16_t file, std::uint16_t element) const;
  bool SetFloat(std::uint16_t file, std::uint16_t element, float value);
  std::optional<float> GetFloat(std::uint16_t file, std::uint16_t element) const;
  bool SetThreeWord(std::uint16_t file, std::uint16_t element, ThreeWordElement value);
  std::optional<ThreeWordElement> GetThreeWord(std::uint16_t file, std::uint16_t element) const;
  bool SetSubWord(std::uint16_t file, std::uint16_t element, std::uint16_t word,
                  std::uint16_t value);
  std::optional<std::uint16_t> GetSubWord(std::uint16_t file, std::uint16_t element,
                                          std::uint16_t word) const;

  void SetFaults(const Faults& faults);
  Faults GetFaults() const;

  Counters GetCounters() const;
  // Every connection accepted since Start (or the last ClearMessages), in order of acceptance.
  std::vector<ConnectionLog> ReceivedMessages() const;
  void ClearMessages();
  // The handle of the most recent successful registration (0 when none yet). Every registration
  // gets a fresh one, so a client that reconnects after DropConnections gets a different one.
  std::uint32_t LastSessionHandle() const;
  // Closes every client connection now, as a controller that drops its link or restarts; the
  // listeners stay open. Returns once the connections are closed.
  void DropConnections();

  // Blocks until pred(GetCounters()) holds or timeoutMs passes; returns whether it held.
  bool WaitFor(const std::function<bool(const Counters&)>& pred, int timeoutMs) const;

  class Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace slcsim
