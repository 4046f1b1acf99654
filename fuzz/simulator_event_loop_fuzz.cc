// Feeds one client connection of a whole running simulator (event loop, framing, request
// handling) an arbitrary byte stream cut into arbitrary pieces, through a scripted socket
// interface, and checks that what the simulator sends back is exactly what the request parser
// alone answers to the same stream: however the bytes arrive, and however the loop shares them
// out, every whole message is answered once, in order, and nothing else is sent.
//
// Input: one byte n, then n piece lengths (one byte each, 0 for 256) used in turn to cut the
// rest, which is the stream.
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "slcsim/data_table.h"
#include "slcsim/request_parser.h"
#include "slcsim/slc_simulator.h"
#include "slcsim/socket_api.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr slcsim::SocketHandle kListener = 1;
constexpr slcsim::SocketHandle kClient = 2;
constexpr std::uint16_t kPort = slcsim::kDefaultPort;

void Check(bool condition) {
  if (!condition) std::abort();
}

// One listener with one client waiting on it, whose bytes come in the given pieces and never end;
// everything sent is taken at once and kept.
class ScriptedSockets : public slcsim::SocketApi {
 public:
  explicit ScriptedSockets(std::deque<Bytes> pieces) : pieces_(std::move(pieces)) {}

  std::size_t RaiseDescriptorLimit() override { return 0; }

  slcsim::SocketHandle Listen(std::uint32_t, std::uint16_t, std::uint16_t& boundPort,
                              std::string&) override {
    boundPort = kPort;
    return kListener;
  }

  slcsim::Accepted Accept(slcsim::SocketHandle listener) override {
    std::lock_guard<std::mutex> lock(mutex_);
    Check(listener == kListener);
    if (!waiting_) return {};
    waiting_ = false;
    open_ = true;
    return {slcsim::AcceptStatus::kAccepted, kClient};
  }

  slcsim::IoResult Receive(slcsim::SocketHandle handle, std::span<std::uint8_t> into) override {
    std::lock_guard<std::mutex> lock(mutex_);
    Check(handle == kClient && open_ && !into.empty());
    if (pieces_.empty()) return {};
    Bytes& piece = pieces_.front();
    const std::size_t n = std::min(into.size(), piece.size());
    std::copy(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(n), into.begin());
    piece.erase(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(n));
    if (piece.empty()) pieces_.pop_front();
    return {slcsim::IoStatus::kDone, n};
  }

  slcsim::IoResult Send(slcsim::SocketHandle handle, std::span<const std::uint8_t> bytes) override {
    std::lock_guard<std::mutex> lock(mutex_);
    Check(handle == kClient && open_ && !bytes.empty());
    sent_.insert(sent_.end(), bytes.begin(), bytes.end());
    return {slcsim::IoStatus::kDone, bytes.size()};
  }

  void Close(slcsim::SocketHandle handle) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (handle == kClient) {
      Check(open_);
      open_ = false;
      closed_ = true;
      changed_.notify_all();
    }
  }

  bool OpenWaker(std::string&) override { return true; }
  void CloseWaker() override {}

  bool Wait(std::vector<slcsim::WaitEntry>& entries, int timeoutMs) override {
    std::unique_lock<std::mutex> lock(mutex_);
    auto ready = [&] {
      bool any = interrupted_;
      for (slcsim::WaitEntry& entry : entries) {
        entry.readable = entry.wantRead && (entry.handle == kListener ? waiting_ : !pieces_.empty());
        entry.writable = entry.wantWrite;
        any = any || entry.readable || entry.writable;
      }
      return any;
    };
    if (!ready()) {
      // Nothing to read and nothing to write: the loop has done all it will with the stream.
      settled_ = true;
      changed_.notify_all();
      if (timeoutMs < 0) {
        changed_.wait(lock, [&] { return interrupted_; });
      } else {
        changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return interrupted_; });
      }
      ready();
    }
    interrupted_ = false;
    return true;
  }

  void Interrupt() override {
    std::lock_guard<std::mutex> lock(mutex_);
    interrupted_ = true;
    changed_.notify_all();
  }

  // Waits until the client was closed, or the loop has nothing more to do with it.
  Bytes WaitUntilDone() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return closed_ || (settled_ && !waiting_ && pieces_.empty()); });
    return sent_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Bytes> pieces_;
  Bytes sent_;
  bool waiting_ = true;  // the client, not yet accepted
  bool open_ = false;
  bool closed_ = false;
  bool settled_ = false;
  bool interrupted_ = false;
};

// The replies the request parser alone gives to stream, as one connection would send them.
Bytes ParserAnswers(std::span<const std::uint8_t> stream, std::size_t maxDataBytes) {
  slcsim::DataTable table;
  for (const slcsim::DataFileLayout& layout : slcsim::DataTable::DefaultFiles()) table.AddFile(layout);
  slcsim::ConnectionSession session;
  slcsim::RequestContext context;
  context.freshHandle = slcsim::kFirstSessionHandle;
  context.localAddress = slcsim::kLoopback;
  context.localPort = kPort;
  Bytes answers;
  for (;;) {
    const slcsim::Frame frame = slcsim::FrameMessage(stream, maxDataBytes);
    if (frame.state == slcsim::FrameState::kNeedMore ||
        frame.state == slcsim::FrameState::kMalformed) {
      return answers;
    }
    slcsim::Outcome outcome;
    if (frame.state == slcsim::FrameState::kTooLong) {
      outcome = slcsim::RejectTooLong(stream);
    } else {
      outcome = slcsim::HandleMessage(stream.first(frame.size), session, table, context);
    }
    if (outcome.decision == slcsim::Decision::kReply) {
      answers.insert(answers.end(), outcome.reply.begin(), outcome.reply.end());
    }
    if (outcome.registered && ++context.freshHandle == 0) context.freshHandle = 1;
    if (outcome.decision == slcsim::Decision::kUnregister || frame.size > stream.size()) {
      return answers;
    }
    stream = stream.subspan(frame.size);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t cuts = data[0];
  if (size < 1 + cuts) return 0;
  const std::span<const std::uint8_t> lengths(data + 1, cuts);
  const std::span<const std::uint8_t> stream(data + 1 + cuts, size - 1 - cuts);

  std::deque<Bytes> pieces;
  for (std::size_t at = 0, i = 0; at < stream.size(); ++i) {
    const std::size_t length = lengths.empty() ? stream.size() - at
                               : lengths[i % lengths.size()] == 0 ? 256
                                                                  : lengths[i % lengths.size()];
    const std::size_t n = std::min(length, stream.size() - at);
    pieces.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(at),
                        stream.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
  }

  auto sockets = std::make_shared<ScriptedSockets>(std::move(pieces));
  slcsim::SimulatorOptions options;
  options.sockets = sockets;
  // Time plays no part here: only the bytes and how they are cut.
  options.idleTimeout = std::chrono::milliseconds(0);
  options.messageTimeout = std::chrono::milliseconds(0);
  slcsim::Simulator simulator(options);
  Check(simulator.Start());
  const Bytes sent = sockets->WaitUntilDone();
  simulator.Stop();
  Check(sent == ParserAnswers(stream, options.maxMessageBytes));
  return 0;
}
