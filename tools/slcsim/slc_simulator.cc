/*
 * Serves simulated controller data over TCP and UDP: the event loop hands incoming bytes to the
 * Impl handlers, which frame them, have each message carried out against an in-memory data table
 * and queue timed chunks for the loop to send. Faults act at two points on that path: Dispatch
 * decides whether a request is answered at all, and ScheduleReply decides when and in what pieces
 * the answer leaves. The public Simulator methods reach into the same Impl from the caller's
 * threads, so table, faults, counters, logs and handles are shared under mutex_. Code that waits
 * for the loop must not hold that mutex, because the handlers take it.
 */
#include "slcsim/slc_simulator.h"

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "bytes/byte_order.h"
#include "slcsim/connection.h"
#include "slcsim/data_table.h"
#include "slcsim/event_loop.h"
#include "slcsim/socket_api.h"
#include "slcsim/request_parser.h"
#include "slcsim/values_file.h"

namespace slcsim {

// The top byte needs no mask, since shifting 32 bits right by 24 leaves only 8. 0x0A000105 splits
// into 10, 0, 1 and 5.
std::string AddressText(std::uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

bool AppendAddressRange(std::vector<std::uint32_t>& addresses, std::uint32_t first,
                        std::uint32_t last) {
  // The order test comes first so that the subtraction cannot wrap. The range is inclusive and
  // holds last - first + 1 addresses, hence >=: a difference of 65535 is 65536 addresses and
  // passes, 65536 is one too many.
  if (last < first || std::uint64_t{last} - first >= kMaxAddressesPerRange) return false;
  for (std::uint64_t address = first; address <= last; ++address) {
    addresses.push_back(static_cast<std::uint32_t>(address));
  }
  return true;
}

// The state is public because the Simulator methods lock mutex_ and read or write it directly;
// only the steps of message handling are private.
class Simulator::Impl : public ConnectionHandler {
 public:
  explicit Impl(SimulatorOptions options)
      : options_(std::move(options)),
        sockets_(options_.sockets ? options_.sockets : SystemSockets()),
        loop_(*this, sockets_, Limits(options_)) {}

  bool Start();
  void Stop();

  void OnAccepted(Connection& connection) override;
  void OnInput(Connection& connection, Clock::time_point now) override;
  void OnClosed(Connection& connection, CloseReason reason) override;
  void OnNotice(const std::string& text) override;
  std::vector<std::uint8_t> OnDatagram(std::span<const std::uint8_t> message,
                                       std::uint32_t localAddress, std::uint16_t localPort,
                                       std::uint32_t fromAddress) override;

  // Counters change under mutex_; waiters are told through changed_.
  void Changed() { changed_.notify_all(); }

  // The order of these three declarations matters. Members are initialised in this order, and
  // sockets_ is chosen from options_, while loop_ is built from both.
  SimulatorOptions options_;
  std::shared_ptr<SocketApi> sockets_;
  EventLoop loop_;
  // The mutex and the condition variable are mutable so that const getters and WaitFor can lock
  // and wait.
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  DataTable table_;
  Faults faults_;
  Counters counters_;
  // Keyed by connection id, so walking the map yields the logs in ascending id order. Filled only
  // when options_.recordMessages is set.
  std::map<std::uint64_t, ConnectionLog> logs_;
  // The handle offered to the next registration. It moves on only when a registration succeeds,
  // and Start does not reset it, so a restart does not reissue old handles.
  std::uint32_t nextHandle_ = kFirstSessionHandle;
  std::uint32_t lastHandle_ = 0;
  std::uint32_t firstAddress_ = 0;
  std::uint16_t port_ = 0;
  bool running_ = false;
  std::string lastError_;

 private:
  void Dispatch(Connection& connection, std::span<const std::uint8_t> message,
                std::uint16_t command, Clock::time_point now);
  void ScheduleReply(Connection& connection, std::vector<std::uint8_t> reply, bool sendRRData,
                     Clock::time_point now);
  void QueueClose(Connection& connection, Clock::time_point now,
                  std::vector<std::uint8_t> lastBytes = {});
  static LoopLimits Limits(const SimulatorOptions& options);
  void Trace(const Connection& connection, const std::string& text);
  void TraceLine(const std::string& line);
  void Record(const Connection& connection, std::span<const std::uint8_t> message);
};

// Holds mutex_ from start to finish, so a handler that fires as soon as the loop runs waits until
// the address, port and running_ are set. Each failure leaves running_ false and its reason in
// lastError_.
bool Simulator::Impl::Start() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (running_) return true;
  // The table is rebuilt on each start, so values written through the setters before Start, or
  // during an earlier run, are gone afterwards.
  table_ = DataTable();
  if (options_.defaultFiles) {
    for (const auto& layout : DataTable::DefaultFiles()) table_.AddFile(layout);
  }
  // The order of loading matters: defaults first, so that a layout given here can replace one of
  // them, and the values file last, because its entries are applied to the files that exist by
  // then.
  for (const auto& layout : options_.files) {
    if (layout.elements == 0) {
      lastError_ = "a data file needs at least one element";
      return false;
    }
    table_.AddFile(layout);
  }
  if (!options_.valuesFile.empty()) {
    std::ifstream in(options_.valuesFile);
    if (!in) {
      lastError_ = "cannot read values file " + options_.valuesFile;
      return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    if (!ApplyValuesText(text.str(), table_, error)) {
      lastError_ = options_.valuesFile + ": " + error;
      return false;
    }
  }
  std::vector<std::uint32_t> addresses = options_.listenAddresses;
  if (addresses.empty()) addresses.push_back(kLoopback);
  // Every address costs its sockets for as long as the simulator runs; a range that leaves no
  // room for a single client would only fail later, one connection at a time.
  const std::size_t descriptorLimit = sockets_->RaiseDescriptorLimit();
  // UDP is served only when it is both wanted and supported by the sockets. Without support the
  // simulator still starts, with TCP alone.
  const bool datagrams = options_.answerDatagrams && sockets_->SupportsDatagrams();
  const std::size_t perAddress = datagrams ? 2 : 1;  // TCP, and UDP
  // A limit of 0 means there is none. Otherwise one client must still fit: with a limit of 256 and
  // two sockets per address, 123 addresses need 246 + 8 + 1 = 255 and pass, while 124 need 257 and
  // are refused.
  if (descriptorLimit != 0 &&
      perAddress * addresses.size() + kReservedDescriptors + 1 > descriptorLimit) {
    lastError_ = std::to_string(addresses.size()) + " listen addresses do not fit in the limit of " +
                 std::to_string(descriptorLimit) + " open descriptors (each address takes " +
                 (datagrams ? "two, TCP and UDP" : "one") + "; clients and the simulator need " +
                 std::to_string(kReservedDescriptors + 1) +
                 " more at least); raise the limit (ulimit -n) or listen on fewer addresses";
    return false;
  }
  for (std::uint32_t address : addresses) {
    std::string error;
    // The UDP socket asks for LastPort() and not options_.port, because with port 0 the system has
    // just chosen the TCP port and both must share it.
    if (!loop_.Listen(address, options_.port, error) ||
        (datagrams && !loop_.ListenDatagrams(address, loop_.LastPort(), error))) {
      lastError_ = error;
      // Gives up the listeners opened for earlier addresses, so that one failing address does not
      // leave the others bound.
      loop_.Stop();
      return false;
    }
  }
  std::string error;
  if (!loop_.Start(error)) {
    lastError_ = error;
    loop_.Stop();
    return false;
  }
  firstAddress_ = addresses.front();
  port_ = loop_.FirstPort();
  running_ = true;
  if (options_.trace) {
    std::string line = "listening on " + AddressText(firstAddress_) + ":" + std::to_string(port_);
    if (addresses.size() > 1) line += " and " + std::to_string(addresses.size() - 1) + " more addresses";
    if (descriptorLimit == 0) {
      line += "; no descriptor limit";
    } else {
      // Leaves out the one client counted in the check above, so the subtraction below cannot wrap
      // and yields at least 1. For 123 addresses under a limit of 256 it reports 256 - 254 = 2
      // clients.
      const std::size_t used = perAddress * addresses.size() + kReservedDescriptors;
      line += "; descriptor limit " + std::to_string(descriptorLimit) + ", room for " +
              std::to_string(descriptorLimit - used) + " clients (at most " +
              std::to_string(options_.maxConnections) + " served at once)";
    }
    TraceLine(line);
  }
  return true;
}

// Static because it runs in the constructor's initialiser list, before the object is complete. The
// input limit is one header plus the largest accepted data, so a message of the full permitted
// size can still be buffered whole.
LoopLimits Simulator::Impl::Limits(const SimulatorOptions& options) {
  LoopLimits limits;
  limits.maxConnections = options.maxConnections;
  limits.maxInputBytes = kEncapsulationHeaderSize + options.maxMessageBytes;
  limits.idleTimeout = options.idleTimeout;
  limits.messageTimeout = options.messageTimeout;
  return limits;
}

// Clearing running_ first makes a repeated call return at once, which lets the destructor call
// this whether or not the simulator was started or already stopped.
void Simulator::Impl::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_) return;
    running_ = false;
  }
  // The loop's handlers take mutex_, so it must not be held while the loop winds down.
  loop_.Stop();
}

void Simulator::Impl::OnAccepted(Connection& connection) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++counters_.connectionsAccepted;
  ++counters_.connectionsOpen;
  // Creates the log entry at once, so a client that connects and sends nothing still shows up in
  // ReceivedMessages.
  if (options_.recordMessages) logs_[connection.id].connectionId = connection.id;
  Trace(connection, "connection accepted");
  Changed();
}

// Relies on being called once for each accepted connection: connectionsOpen is unsigned, and an
// unmatched close would wrap it to a huge number.
void Simulator::Impl::OnClosed(Connection& connection, CloseReason reason) {
  std::lock_guard<std::mutex> lock(mutex_);
  --counters_.connectionsOpen;
  // %g drops trailing zeros: 120000 ms reads "120 s" and 1500 ms reads "1.5 s".
  auto seconds = [](std::chrono::milliseconds time) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", static_cast<double>(time.count()) / 1000);
    return std::string(text);
  };
  switch (reason) {
    case CloseReason::kIdle:
      ++counters_.connectionsTimedOut;
      Trace(connection, "connection closed: silent for " + seconds(options_.idleTimeout));
      break;
    case CloseReason::kMessageTimeout:
      ++counters_.connectionsTimedOut;
      Trace(connection, "connection closed: message unfinished after " +
                            seconds(options_.messageTimeout));
      break;
    case CloseReason::kEvicted:
      ++counters_.connectionsEvicted;
      Trace(connection, "connection closed: silent the longest when " +
                            std::to_string(options_.maxConnections) +
                            " were open and another client came");
      break;
    // These endings have no counter of their own; they show only as a drop in connectionsOpen.
    case CloseReason::kPeer:
    case CloseReason::kAsked:
    case CloseReason::kStopped:
      Trace(connection, "connection closed");
      break;
  }
  Changed();
}

void Simulator::Impl::OnNotice(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (options_.noticeSink) {
    options_.noticeSink(text);
  } else {
    std::fprintf(stderr, "slcsim: %s\n", text.c_str());
  }
}

// Returns the bytes to send back, or an empty vector when the datagram is ignored. Faults play no
// part here: neither delays nor forced statuses reach a UDP answer, and the message is not
// recorded.
std::vector<std::uint8_t> Simulator::Impl::OnDatagram(std::span<const std::uint8_t> message,
                                                       std::uint32_t localAddress,
                                                       std::uint16_t localPort,
                                                       std::uint32_t fromAddress) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string who = AddressText(localAddress) + " UDP from " + AddressText(fromAddress) + " ";
  // Over UDP only ListIdentity has a meaning: there is no session to send anything else in.
  const Frame frame = FrameMessage(message, options_.maxMessageBytes);
  // A datagram must hold exactly one complete message. Unlike TCP there is no later input to
  // finish a short one, and extra bytes after a full one also disqualify it.
  if (frame.state != FrameState::kComplete || frame.size != message.size() ||
      frame.command != kCommandListIdentity) {
    if (options_.trace) TraceLine(who + std::to_string(message.size()) + " bytes, not a ListIdentity request -> ignored");
    return {};
  }
  RequestContext context;
  context.localAddress = localAddress;
  context.localPort = localPort;
  context.identity = &options_.identity;
  // HandleMessage wants a session to work on; this one is unregistered and dropped on return, so
  // nothing carries over between datagrams.
  ConnectionSession none;
  Outcome outcome = HandleMessage(message, none, table_, context);
  if (options_.trace) TraceLine(who + outcome.trace);
  ++counters_.datagramsAnswered;
  Changed();
  return std::move(outcome.reply);
}

void Simulator::Impl::Trace(const Connection& connection, const std::string& text) {
  if (!options_.trace) return;
  TraceLine(AddressText(connection.localAddress) + " #" + std::to_string(connection.id) + " " +
            text);
}

// Every caller holds mutex_, so the sink runs under it. A traceSink that calls back into a locking
// Simulator method would deadlock, and a slow one holds up all request handling.
void Simulator::Impl::TraceLine(const std::string& line) {
  if (!options_.trace) return;
  if (options_.traceSink) {
    options_.traceSink(line);
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

void Simulator::Impl::Record(const Connection& connection, std::span<const std::uint8_t> message) {
  if (!options_.recordMessages) return;
  auto& log = logs_[connection.id];
  // Set again here because ClearMessages may have removed the entry of a connection that is still
  // open, in which case the lookup above has just made a blank one.
  log.connectionId = connection.id;
  log.messages.emplace_back(message.begin(), message.end());
}

// Queues the close behind whatever is already scheduled: if a reply is due in 500 ms, the close is
// due then too and follows it in the queue, so the reply is not lost. Empty lastBytes means
// closing without sending more. From here on input on this connection is ignored.
void Simulator::Impl::QueueClose(Connection& connection, Clock::time_point now,
                                 std::vector<std::uint8_t> lastBytes) {
  const Clock::time_point due = std::max(now, connection.lastDue);
  connection.output.push_back(OutChunk{std::move(lastBytes), due, true});
  connection.lastDue = due;
  connection.ignoreInput = true;
}

// Turns one reply into timed chunks on connection.output. When several faults are set, cutting the
// reply wins over the byte gap, which wins over the split; the delays apply to all of them.
void Simulator::Impl::ScheduleReply(Connection& connection, std::vector<std::uint8_t> reply,
                                    bool sendRRData, Clock::time_point now) {
  using std::chrono::milliseconds;
  if (faults_.replaceNextReply) {
    reply = std::move(*faults_.replaceNextReply);
    // Moving the value out leaves the optional engaged, so without the reset the next reply would
    // be replaced too, by whatever the move left behind.
    faults_.replaceNextReply.reset();
  }
  // Counting from lastDue keeps replies in order and makes delays add up: with replyDelayMs at
  // 100, two requests read together at time 0 are answered at 100 and 200 ms.
  Clock::time_point due = std::max(now, connection.lastDue) + milliseconds(faults_.replyDelayMs);
  // Only a SendRRData reply uses up this fault; a registration in between leaves it pending.
  // Replies after the late one wait behind it, because push moves lastDue.
  if (sendRRData && faults_.lateNextReplyMs != 0) {
    due += milliseconds(faults_.lateNextReplyMs);
    faults_.lateNextReplyMs = 0;
  }
  auto push = [&](std::vector<std::uint8_t> bytes, Clock::time_point when, bool close) {
    connection.output.push_back(OutChunk{std::move(bytes), when, close});
    connection.lastDue = when;
  };
  if (sendRRData && faults_.closeMidReplyAfter) {
    // The min matters because resize would otherwise pad a short reply with zeros. A limit of 0
    // sends nothing and closes; a limit beyond the reply sends it whole and still closes.
    reply.resize(std::min(reply.size(), *faults_.closeMidReplyAfter));
    push(std::move(reply), due, true);
    connection.ignoreInput = true;
    return;
  }
  if (faults_.byteGapMs != 0) {
    // Times are reckoned from the first byte: with a gap of 50 ms, four bytes leave at 0, 50, 100
    // and 150 ms after due.
    for (std::size_t i = 0; i < reply.size(); ++i) {
      push({reply[i]}, due + milliseconds(faults_.byteGapMs) * static_cast<int>(i), false);
    }
    return;
  }
  // Strictly greater, so that the second part is never empty: with splitAtByte at 24, a 40-byte
  // reply goes as 24 and 16 bytes, and a 24-byte reply goes in one piece.
  if (faults_.splitAtByte != 0 && reply.size() > faults_.splitAtByte) {
    const auto cut = reply.begin() + static_cast<std::ptrdiff_t>(faults_.splitAtByte);
    push(std::vector<std::uint8_t>(reply.begin(), cut), due, false);
    push(std::vector<std::uint8_t>(cut, reply.end()), due + milliseconds(faults_.splitPauseMs),
         false);
    return;
  }
  push(std::move(reply), due, false);
}

// Works through all complete messages in the buffer, counting consumed bytes in used and erasing
// them once at the end. An unfinished message stays at the front for the next call.
void Simulator::Impl::OnInput(Connection& connection, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto& input = connection.input;
  std::size_t used = 0;
  // Tested before each message because handling one may set ignoreInput: whatever follows an
  // UnRegisterSession in the same read is not acted on.
  while (!connection.ignoreInput) {
    std::span<const std::uint8_t> pending(input.data() + used, input.size() - used);
    // Skips the data of a message rejected as too long, which may take several calls. With 3000
    // bytes to skip and 1000 at hand, 2000 remain and the loop waits for more; once the count
    // reaches 0, parsing resumes right after them.
    if (connection.discard != 0) {
      const std::size_t skip = std::min(connection.discard, pending.size());
      connection.discard -= skip;
      used += skip;
      if (connection.discard != 0) break;
      continue;
    }
    const Frame frame = FrameMessage(pending, options_.maxMessageBytes);
    if (frame.state == FrameState::kNeedMore) break;
    if (frame.state == FrameState::kMalformed) {
      Record(connection, pending.first(kEncapsulationHeaderSize));
      Trace(connection, "malformed header (status or options not zero) -> closing");
      // The header's length cannot be relied on to find the next message, so the connection ends
      // here, after any replies already queued.
      QueueClose(connection, now);
      break;
    }
    if (frame.state == FrameState::kTooLong) {
      Record(connection, pending.first(kEncapsulationHeaderSize));
      Outcome outcome = RejectTooLong(pending);
      Trace(connection, outcome.trace);
      // Passing false keeps the faults meant for SendRRData replies from being applied to, or used
      // up by, this rejection.
      ScheduleReply(connection, std::move(outcome.reply), false, now);
      used += kEncapsulationHeaderSize;
      // Only the header has been consumed so far; the rest of the message is counted here and
      // skipped as it arrives, so the connection stays usable.
      connection.discard = frame.size - kEncapsulationHeaderSize;
      continue;
    }
    // A view into connection.input, not a copy, which is one reason the buffer is not erased until
    // the loop is done.
    std::span<const std::uint8_t> message = pending.first(frame.size);
    Record(connection, message);
    Dispatch(connection, message, frame.command, now);
    used += frame.size;
  }
  if (connection.ignoreInput) {
    input.clear();
  } else {
    input.erase(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(used));
  }
  Changed();
}

// Carries out one complete message and settles what follows from it. The message is counted and
// checked against closeAfterRequests before it runs, and the remaining faults act on its outcome.
void Simulator::Impl::Dispatch(Connection& connection, std::span<const std::uint8_t> message,
                               std::uint16_t command, Clock::time_point now) {
  if (command == kCommandSendRRData) {
    ++connection.sendRRDataCount;
    // With closeAfterRequests at 3, two requests are answered and the third closes the connection
    // before it touches the table. The test is >= so that a connection already past the number
    // when the fault is set closes on its next request.
    if (faults_.closeAfterRequests != 0 &&
        connection.sendRRDataCount >= faults_.closeAfterRequests) {
      Trace(connection, "SendRRData request " + std::to_string(connection.sendRRDataCount) +
                            " -> closing unanswered (fault)");
      QueueClose(connection, now);
      return;
    }
  }
  RequestContext context;
  context.freshHandle = nextHandle_;
  context.localAddress = connection.localAddress;
  context.localPort = connection.localPort;
  context.identity = &options_.identity;
  context.forced = faults_.forced;
  Outcome outcome = HandleMessage(message, connection.session, table_, context);
  // The handle was only offered in freshHandle. A refused registration does not use it up, and the
  // next request is offered the same one.
  if (outcome.registered) {
    lastHandle_ = nextHandle_;
    ++counters_.registrations;
    // Never hand out 0, which means "no session".
    if (++nextHandle_ == 0) nextHandle_ = 1;
  }
  switch (outcome.decision) {
    case Decision::kReply:
      // Checked after HandleMessage, so a write that goes unanswered may still have changed the
      // table. It is not counted in requestsServed, and faults waiting for the next reply stay
      // pending.
      if (outcome.sendRRData && faults_.neverAnswer) {
        Trace(connection, outcome.trace + " [never answered: fault]");
        return;
      }
      // Counted when the reply is queued, not when it is sent, so a waiter may see the count rise
      // before a delayed reply has left.
      if (outcome.sendRRData) ++counters_.requestsServed;
      Trace(connection, outcome.trace);
      ScheduleReply(connection, std::move(outcome.reply), outcome.sendRRData, now);
      return;
    case Decision::kNoReply:
      Trace(connection, outcome.trace);
      return;
    case Decision::kUnregister:
      ++counters_.unregistrations;
      switch (faults_.afterUnregister) {
        case AfterUnregister::kClose:
          Trace(connection, outcome.trace);
          QueueClose(connection, now);
          break;
        case AfterUnregister::kStaySilent:
          Trace(connection, outcome.trace + " [kept open and silent: fault]");
          // No close is queued, so the connection stays open until the client, a timeout, an
          // eviction or a stop ends it.
          connection.ignoreInput = true;
          break;
        case AfterUnregister::kSendBytesThenClose:
          Trace(connection, outcome.trace + " [after " +
                                std::to_string(faults_.afterUnregisterBytes.size()) +
                                " extra bytes: fault]");
          // Passed as a copy, so the same bytes are there for the next connection that
          // unregisters.
          QueueClose(connection, now, faults_.afterUnregisterBytes);
          break;
      }
      return;
  }
}

Simulator::Simulator(SimulatorOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

// Needed before the members go: loop_ is declared ahead of mutex_, table_ and the rest, so those
// are destroyed first, and a running handler would use them after that.
Simulator::~Simulator() { Stop(); }

bool Simulator::Start() { return impl_->Start(); }

void Simulator::Stop() { impl_->Stop(); }

bool Simulator::Running() const {
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  return impl_->running_;
}

std::string Simulator::LastError() const {
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  return impl_->lastError_;
}

// Each attempt gets its own copy of the options because the constructor takes them over. Any
// failed Start moves on to the next address, an unreadable values file included, so nullptr does
// not tell why. A range with last < first also gives nullptr.
std::unique_ptr<Simulator> Simulator::StartOnFreeAddress(std::uint32_t first, std::uint32_t last,
                                                         SimulatorOptions options) {
  for (std::uint64_t address = first; address <= last; ++address) {
    SimulatorOptions attempt = options;
    attempt.listenAddresses = {static_cast<std::uint32_t>(address)};
    auto simulator = std::make_unique<Simulator>(std::move(attempt));
    if (simulator->Start()) return simulator;
  }
  return nullptr;
}

std::uint32_t Simulator::Address() const {
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  return impl_->firstAddress_;
}

std::uint16_t Simulator::Port() const {
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  return impl_->port_;
}

namespace {

// The first word of element in file when the file has one of the given types.
std::optional<std::size_t> FirstWord(const DataTable& table, std::uint16_t file,
                                     std::uint16_t element,
                                     std::initializer_list<FileType> types) {
  auto layout = table.File(file);
  if (!layout || element >= layout->elements) return std::nullopt;
  for (FileType type : types) {
    if (layout->type == type) return static_cast<std::size_t>(element) * WordsPerElement(type);
  }
  return std::nullopt;
}

// These lists decide which accessor accepts which file. Float files are in neither, so half of a
// float cannot be set as a plain word.
constexpr std::initializer_list<FileType> kWordFiles = {
    FileType::kOutput, FileType::kInput, FileType::kStatus, FileType::kBit, FileType::kInteger};
constexpr std::initializer_list<FileType> kThreeWordFiles = {
    FileType::kTimer, FileType::kCounter, FileType::kControl};

}  // namespace

bool Simulator::SetWord(std::uint16_t file, std::uint16_t element, std::uint16_t value) {
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  auto word = FirstWord(impl_->table_, file, element, kWordFiles);
  return word && impl_->table_.SetWord(file, *word, value);
}

std::optional<std::uint16_t> Simulator::GetWord(std::uint16_t file, std::uint16_t element) const {
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  auto word = FirstWord(impl_->table_, file, element, kWordFiles);
  if (!word) return std::nullopt;
  return impl_->table_.GetWord(file, *word);
}

// A float fills two consecutive words: the first takes bytes 0 and 1 of its encoding, the second
// bytes 2 and 3, and GetFloat joins them the same way. Both are written under one lock, so a
// client's read cannot catch half of a new value.
bool Simulator::SetFloat(std::uint16_t file, std::uint16_t element, float value) {
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  auto word = FirstWord(impl_->table_, file, element, {FileType::kFloat});
  if (!word) return false;
  std::uint8_t bytes[4];
  quintrel::PutF32(bytes, value);
  return impl_->table_.SetWord(file, *word, quintrel::GetU16(bytes)) &&
         impl_->table_.SetWord(file, *word + 1, quintrel::GetU16(bytes + 2));
}

std::optional<float> Simulator::GetFloat(std::uint16_t file, std::uint16_t element) const {
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  auto word = FirstWord(impl_->table_, file, element, {FileType::kFloat});
  if (!word) return std::nullopt;
  std::uint8_t bytes[4];
  // Dereferenced without a check because FirstWord has already shown the element to be inside the
  // file.
  quintrel::PutU16(bytes, *impl_->table_.GetWord(file, *word));
  quintrel::PutU16(bytes + 2, *impl_->table_.GetWord(file, *word + 1));
  return quintrel::GetF32(bytes);
}

// All three words change under one lock, so a request handled by the loop sees either the old
// element or the new one, not a mixture.
bool Simulator::SetThreeWord(std::uint16_t file, std::uint16_t element, ThreeWordElement value) {
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  auto word = FirstWord(impl_->table_, file, element, kThreeWordFiles);
  if (!word) return false;
  impl_->table_.SetWord(file, *word, value.control);
  impl_->table_.SetWord(file, *word + 1, value.preset);
  impl_->table_.SetWord(file, *word + 2, value.accumulated);
  return true;
}

std::optional<ThreeWordElement> Simulator::GetThreeWord(std::uint16_t file,
                                                        std::uint16_t element) const {
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  auto word = FirstWord(impl_->table_, file, element, kThreeWordFiles);
  if (!word) return std::nullopt;
  return ThreeWordElement{*impl_->table_.GetWord(file, *word),
                          *impl_->table_.GetWord(file, *word + 1),
                          *impl_->table_.GetWord(file, *word + 2)};
}

bool Simulator::SetSubWord(std::uint16_t file, std::uint16_t element, std::uint16_t word,
                           std::uint16_t value) {
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  auto first = FirstWord(impl_->table_, file, element, kThreeWordFiles);
  // Without the limit on word, the index would run into the next element: word 3 of element 2 is 2
  // * 3 + 3 = 9, the first word of element 3.
  return first && word < 3 && impl_->table_.SetWord(file, *first + word, value);
}

std::optional<std::uint16_t> Simulator::GetSubWord(std::uint16_t file, std::uint16_t element,
                                                   std::uint16_t word) const {
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  auto first = FirstWord(impl_->table_, file, element, kThreeWordFiles);
  if (!first || word >= 3) return std::nullopt;
  return impl_->table_.GetWord(file, *first + word);
}

// Replaces the whole set, so pending one-time faults that are not in the new one are dropped.
// Replies already queued keep the timing they were given.
void Simulator::SetFaults(const Faults& faults) {
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  impl_->faults_ = faults;
}

// Reflects what has been used: once applied, lateNextReplyMs reads 0 and replaceNextReply is
// empty, so a test can tell whether they have fired.
Faults Simulator::GetFaults() const {
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  return impl_->faults_;
}

Counters Simulator::GetCounters() const {
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  return impl_->counters_;
}

std::vector<ConnectionLog> Simulator::ReceivedMessages() const {
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  std::vector<ConnectionLog> logs;
  for (const auto& [id, log] : impl_->logs_) logs.push_back(log);
  return logs;
}

// Also removes the entries of connections still open; such a connection is listed again only when
// its next message is recorded.
void Simulator::ClearMessages() {
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  impl_->logs_.clear();
}

std::uint32_t Simulator::LastSessionHandle() const {
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  return impl_->lastHandle_;
}

// Takes no lock on purpose: closing a connection leads to OnClosed, which needs mutex_, and
// holding it here while waiting for the loop would deadlock.
void Simulator::DropConnections() {
  impl_->loop_.Call([this] { impl_->loop_.CloseAllConnections(); });
}

// The predicate is tested before the first wait, so a condition that already holds returns true
// even with a timeout of 0. It runs with mutex_ held and must judge by the counters it is given;
// calling a locking Simulator method from it would deadlock.
bool Simulator::WaitFor(const std::function<bool(const Counters&)>& pred, int timeoutMs) const {
  std::unique_lock<std::mutex> lock(impl_->mutex_);
  return impl_->changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return pred(impl_->counters_); });
}

}  // namespace slcsim
