#include "slcsim/event_loop.h"

#include <algorithm>
#include <future>

#include "slcsim/slc_simulator.h"

namespace slcsim {
namespace {

// A client that sends without reading its replies is not read from while this much waits for
// it, so it cannot make the simulator hold an ever-growing queue.
constexpr std::size_t kMaxQueuedBytes = 256 * 1024;
// The most one client's input may cost a turn of the loop: a client that streams as fast as it
// can is served in turns with the others instead of ahead of them.
constexpr std::size_t kReadBudgetPerTurn = 16 * 1024;
// Accepts per listener per turn, so that a storm of connects cannot starve the clients in.
constexpr int kAcceptsPerTurn = 64;
// With no descriptor to give, a listener stays readable; looking again this much later costs
// next to nothing and lets clients in soon after others leave.
constexpr auto kAcceptBackoff = std::chrono::milliseconds(250);
// At the edge of the limit accepting stops and starts with every client that comes and goes;
// saying so once in this long is enough (a long spell out of descriptors is said once).
constexpr auto kNoticeInterval = std::chrono::seconds(60);
// Datagrams answered per socket per turn, so that a flood of them cannot starve the clients.
constexpr int kDatagramsPerTurn = 64;
// Larger than any request worth answering over UDP; a longer datagram is dropped whole.
constexpr std::size_t kLargestDatagram = 1500;
// An upper bound on a wait, so that a clock step is never waited out for long.
constexpr std::int64_t kLongestWaitMs = 60000;

std::size_t QueuedBytes(const Connection& connection) {
  std::size_t total = 0;
  for (const OutChunk& chunk : connection.output) total += chunk.bytes.size();
  return total - connection.frontWritten;
}

}  // namespace

struct EventLoop::Client {
  SocketHandle handle = kNoSocket;
  Connection connection;
  bool closed = false;
  // Bytes last moved either way: the start of a silence.
  Clock::time_point lastActivity{};
  // When the message still unfinished in input (or being skipped) began; unset between messages.
  bool inMessage = false;
  Clock::time_point messageStarted{};
};

EventLoop::EventLoop(ConnectionHandler& handler, std::shared_ptr<SocketApi> sockets,
                     LoopLimits limits)
    : handler_(handler), sockets_(std::move(sockets)), limits_(limits) {}

EventLoop::~EventLoop() { Stop(); }

bool EventLoop::Listen(std::uint32_t address, std::uint16_t port, std::string& error) {
  std::uint16_t bound = 0;
  std::string reason;
  const SocketHandle handle = sockets_->Listen(address, port, bound, reason);
  if (handle == kNoSocket) {
    error = "cannot listen on " + AddressText(address) + ":" + std::to_string(port) + ": " + reason;
    return false;
  }
  listeners_.push_back(Listener{handle, address, bound});
  return true;
}

bool EventLoop::ListenDatagrams(std::uint32_t address, std::uint16_t port, std::string& error) {
  std::string reason;
  const SocketHandle handle = sockets_->OpenDatagram(address, port, reason);
  if (handle == kNoSocket) {
    error = "cannot take UDP datagrams on " + AddressText(address) + ":" + std::to_string(port) +
            ": " + reason;
    return false;
  }
  datagrams_.push_back(Listener{handle, address, port});
  return true;
}

void EventLoop::ServeDatagrams(Listener& socket) {
  std::uint8_t buffer[kLargestDatagram];
  for (int n = 0; n < kDatagramsPerTurn; ++n) {
    std::uint32_t from = 0;
    std::uint16_t fromPort = 0;
    const IoResult got = sockets_->ReceiveFrom(socket.handle, buffer, from, fromPort);
    if (got.status != IoStatus::kDone) return;
    if (got.bytes > sizeof buffer) continue;
    const std::vector<std::uint8_t> reply = handler_.OnDatagram(
        std::span<const std::uint8_t>(buffer, got.bytes), socket.address, socket.port, from);
    if (!reply.empty()) sockets_->SendTo(socket.handle, reply, from, fromPort);
  }
}

std::uint16_t EventLoop::FirstPort() const {
  return listeners_.empty() ? 0 : listeners_.front().port;
}

bool EventLoop::Start(std::string& error) {
  if (!sockets_->OpenWaker(error)) return false;
  stopping_ = false;
  running_ = true;
  thread_ = std::thread([this] { Run(); });
  return true;
}

void EventLoop::Stop() {
  if (running_) {
    stopping_ = true;
    sockets_->Interrupt();
    thread_.join();
    running_ = false;
  }
  for (auto& client : clients_) Close(*client, CloseReason::kStopped);
  clients_.clear();
  RunCalls();  // nobody may be left waiting on a call
  sockets_->CloseWaker();
  for (auto& listener : listeners_) sockets_->Close(listener.handle);
  listeners_.clear();
  for (auto& socket : datagrams_) sockets_->Close(socket.handle);
  datagrams_.clear();
}

void EventLoop::Call(const std::function<void()>& work) {
  if (!running_ || stopping_) {
    work();
    return;
  }
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  {
    std::lock_guard<std::mutex> lock(callsMutex_);
    calls_.push_back([work, done] {
      work();
      done->set_value();
    });
  }
  sockets_->Interrupt();
  finished.wait();
}

void EventLoop::CloseAllConnections() {
  for (auto& client : clients_) Close(*client, CloseReason::kStopped);
}

void EventLoop::RunCalls() {
  std::vector<std::function<void()>> calls;
  {
    std::lock_guard<std::mutex> lock(callsMutex_);
    calls.swap(calls_);
  }
  for (auto& call : calls) call();
}

void EventLoop::Close(Client& client, CloseReason reason) {
  if (client.closed) return;
  client.closed = true;
  --open_;
  // Counted before the socket closes, so that a client that sees the close sees it counted.
  handler_.OnClosed(client.connection, reason);
  sockets_->Close(client.handle);
  client.handle = kNoSocket;
}

bool EventLoop::MakeRoom() {
  Client* longestSilent = nullptr;
  for (auto& client : clients_) {
    if (client->closed) continue;
    if (longestSilent == nullptr || client->lastActivity < longestSilent->lastActivity) {
      longestSilent = client.get();
    }
  }
  if (longestSilent == nullptr) return false;
  Close(*longestSilent, CloseReason::kEvicted);
  return true;
}

void EventLoop::Accept(Listener& listener, Clock::time_point now) {
  for (int i = 0; i < kAcceptsPerTurn; ++i) {
    const Accepted accepted = sockets_->Accept(listener.handle);
    if (accepted.status == AcceptStatus::kNothing) return;
    if (accepted.status == AcceptStatus::kOutOfDescriptors) {
      acceptResumes_ = now + kAcceptBackoff;
      if (!outOfDescriptors_) {
        outOfDescriptors_ = true;
        noticeGiven_ = now >= nextNotice_;
        if (noticeGiven_) {
          nextNotice_ = now + kNoticeInterval;
          handler_.OnNotice("out of descriptors: new connections wait in the listen queue until "
                            "clients leave (trying again every " +
                            std::to_string(kAcceptBackoff.count()) + " ms)");
        }
      }
      return;
    }
    if (outOfDescriptors_) {
      outOfDescriptors_ = false;
      if (noticeGiven_) handler_.OnNotice("accepting connections again");
      noticeGiven_ = false;
    }
    if (open_ >= limits_.maxConnections && !MakeRoom()) {
      sockets_->Close(accepted.handle);
      continue;
    }
    auto client = std::make_unique<Client>();
    client->handle = accepted.handle;
    client->lastActivity = now;
    client->connection.id = nextId_++;
    client->connection.localAddress = listener.address;
    client->connection.localPort = listener.port;
    client->connection.input.reserve(limits_.maxInputBytes);
    ++open_;
    handler_.OnAccepted(client->connection);
    clients_.push_back(std::move(client));
  }
}

void EventLoop::ReadFrom(Client& client, Clock::time_point now) {
  Connection& connection = client.connection;
  std::vector<std::uint8_t>& input = connection.input;
  std::size_t budget = kReadBudgetPerTurn;
  while (budget > 0 && !client.closed) {
    // Never more than one whole message is held unparsed, however fast the client sends.
    const std::size_t room =
        limits_.maxInputBytes > input.size() ? limits_.maxInputBytes - input.size() : 0;
    if (room == 0) return;
    const std::size_t want = std::min(room, budget);
    const std::size_t held = input.size();
    input.resize(held + want);
    const IoResult got = sockets_->Receive(client.handle, {input.data() + held, want});
    input.resize(held + (got.status == IoStatus::kDone ? got.bytes : 0));
    if (got.status == IoStatus::kWouldBlock) return;
    if (got.status == IoStatus::kClosed) {
      Close(client, CloseReason::kPeer);
      return;
    }
    budget -= got.bytes;
    client.lastActivity = now;

    const std::size_t before = input.size();
    const std::size_t discardBefore = connection.discard;
    handler_.OnInput(connection, now);
    if (input.empty() && connection.discard == 0) {
      client.inMessage = false;
    } else if (!client.inMessage || (discardBefore == 0 && input.size() < before) ||
               (discardBefore != 0 && connection.discard == 0)) {
      // A message ended here, so what is left began in this read.
      client.inMessage = true;
      client.messageStarted = now;
    }
    if (got.bytes < want) return;  // the socket is drained; asking again would only say so
  }
}

void EventLoop::WriteDue(Client& client, Clock::time_point now) {
  auto& output = client.connection.output;
  while (!client.closed && !output.empty() && output.front().due <= now) {
    OutChunk& chunk = output.front();
    std::size_t& written = client.connection.frontWritten;
    while (written < chunk.bytes.size()) {
      const IoResult sent = sockets_->Send(
          client.handle, {chunk.bytes.data() + written, chunk.bytes.size() - written});
      if (sent.status == IoStatus::kWouldBlock) return;  // wait until it may be written
      if (sent.status == IoStatus::kClosed) {
        Close(client, CloseReason::kPeer);
        return;
      }
      written += sent.bytes;
      client.lastActivity = now;
    }
    const bool closeAfter = chunk.closeAfter;
    output.pop_front();
    written = 0;
    if (closeAfter) Close(client, CloseReason::kAsked);
  }
}

Clock::time_point EventLoop::Deadline(const Client& client, CloseReason& reason) const {
  Clock::time_point deadline = Clock::time_point::max();
  if (client.closed) return deadline;
  if (limits_.idleTimeout.count() > 0) {
    // A reply still held back is the simulator's silence, not the client's.
    Clock::time_point silentSince = client.lastActivity;
    const auto& output = client.connection.output;
    if (!output.empty()) silentSince = std::max(silentSince, output.front().due);
    deadline = silentSince + limits_.idleTimeout;
    reason = CloseReason::kIdle;
  }
  if (limits_.messageTimeout.count() > 0 && client.inMessage &&
      client.messageStarted + limits_.messageTimeout < deadline) {
    deadline = client.messageStarted + limits_.messageTimeout;
    reason = CloseReason::kMessageTimeout;
  }
  return deadline;
}

void EventLoop::Turn() {
  Clock::time_point now = Clock::now();
  for (auto& client : clients_) WriteDue(*client, now);
  Clock::time_point wakeAt = Clock::time_point::max();
  for (auto& client : clients_) {
    CloseReason reason{};
    const Clock::time_point deadline = Deadline(*client, reason);
    if (deadline <= now) {
      Close(*client, reason);
    } else {
      wakeAt = std::min(wakeAt, deadline);
    }
  }
  std::erase_if(clients_, [](const std::unique_ptr<Client>& c) { return c->closed; });

  entries_.clear();
  owners_.clear();
  if (now >= acceptResumes_) {
    for (std::size_t i = 0; i < listeners_.size(); ++i) {
      entries_.push_back(WaitEntry{listeners_[i].handle, true, false});
      owners_.push_back(EntryOwner{EntryKind::kListener, i});
    }
  } else {
    wakeAt = std::min(wakeAt, acceptResumes_);
  }
  for (std::size_t i = 0; i < datagrams_.size(); ++i) {
    entries_.push_back(WaitEntry{datagrams_[i].handle, true, false});
    owners_.push_back(EntryOwner{EntryKind::kDatagrams, i});
  }
  for (std::size_t i = 0; i < clients_.size(); ++i) {
    const Connection& connection = clients_[i]->connection;
    WaitEntry entry{clients_[i]->handle};
    entry.wantRead = QueuedBytes(connection) < kMaxQueuedBytes &&
                     connection.input.size() < limits_.maxInputBytes;
    if (!connection.output.empty()) {
      if (connection.output.front().due <= now) {
        entry.wantWrite = true;
      } else {
        wakeAt = std::min(wakeAt, connection.output.front().due);
      }
    }
    entries_.push_back(entry);
    owners_.push_back(EntryOwner{EntryKind::kClient, i});
  }

  int timeoutMs = -1;
  if (wakeAt != Clock::time_point::max()) {
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wakeAt - now).count();
    timeoutMs = static_cast<int>(std::clamp<std::int64_t>(wait, 0, kLongestWaitMs));
  }
  if (!sockets_->Wait(entries_, timeoutMs)) {
    stopping_ = true;
    return;
  }
  RunCalls();
  if (stopping_) return;

  now = Clock::now();
  // Clients accepted during this turn are not among the entries; they are waited on next turn.
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (!entries_[i].readable) continue;
    const EntryOwner owner = owners_[i];
    switch (owner.kind) {
      case EntryKind::kListener:
        if (now >= acceptResumes_) Accept(listeners_[owner.index], now);
        break;
      case EntryKind::kClient:
        if (!clients_[owner.index]->closed) ReadFrom(*clients_[owner.index], now);
        break;
      case EntryKind::kDatagrams:
        ServeDatagrams(datagrams_[owner.index]);
        break;
    }
  }
}

void EventLoop::Run() {
  while (!stopping_) Turn();
}

}  // namespace slcsim
