// ScriptedPeer is a tiny TCP server on a free loopback address, port 44818, whose every
// connection follows a script written in the test: read so many bytes, answer these bytes, pause,
// close, reset. It stands in for a controller where a test needs exact control over what goes
// back and when. Each accepted connection runs its script on a thread of its own; every wait
// inside is bounded, so a misbehaving client cannot hang a test.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/frames.h"
#include "support/loopback_ranges.h"

namespace quintrel::testing {

using Bytes = std::vector<std::uint8_t>;

// Loopback addresses of the transport tests, host order.
inline constexpr std::uint32_t kFirstTestAddress = test_support::kTransportRange.first;
inline constexpr std::uint32_t kLastTestAddress = test_support::kTransportRange.last;

// The replies a well-behaved controller sends.
using test_support::ExecutePcccReply;
using test_support::RegisterSessionReply;

class ScriptedPeer;

class PeerConnection {
 public:
  PeerConnection(ScriptedPeer& peer, int fd, int index);
  PeerConnection(const PeerConnection&) = delete;
  PeerConnection& operator=(const PeerConnection&) = delete;
  ~PeerConnection();

  // Reads exactly n bytes, waiting at most timeoutMs in all; returns what arrived (shorter on
  // time-out or close). Everything read is kept for ScriptedPeer::Received.
  Bytes Read(std::size_t n, int timeoutMs = 3000);
  void Write(const Bytes& bytes);
  void Pause(int ms);
  // Waits until the test thread sets flag (true) or timeoutMs passes (false).
  bool WaitUntil(const std::atomic<bool>& flag, int timeoutMs = 5000);
  // Reads until the client closes (true) or timeoutMs passes (false).
  bool ReadUntilClosed(int timeoutMs = 5000);
  // Lets the test thread know the script got this far (see ScriptedPeer::WaitSignals).
  void Signal();
  void Close();
  // Closes with a reset instead of an orderly end of data.
  void Reset();

 private:
  bool StopRequested() const;

  ScriptedPeer& peer_;
  int fd_;
  int index_;
};

class ScriptedPeer {
 public:
  using Script = std::function<void(PeerConnection&)>;

  // Listens on the first address of first..last where port 44818 is free. Connection i (from 0)
  // runs scripts[i]; connections beyond the scripts are closed at once. nullptr when no address
  // is free.
  static std::unique_ptr<ScriptedPeer> Start(std::vector<Script> scripts,
                                             std::uint32_t first = kFirstTestAddress,
                                             std::uint32_t last = kLastTestAddress);
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;
  ~ScriptedPeer();

  std::uint32_t Address() const { return address_; }
  // Blocks until the scripts have signalled n times in all, or timeoutMs passes.
  bool WaitSignals(int n, int timeoutMs = 5000);
  // Blocks until n scripts have returned, or timeoutMs passes.
  bool WaitScriptsDone(int n, int timeoutMs = 5000);
  // Accepts what is still queued, stops every script and returns the number of connections
  // that were made to the peer in all.
  int Stop();
  // The bytes the scripts of connection i read, in order.
  Bytes Received(int connection) const;

 private:
  friend class PeerConnection;
  ScriptedPeer(int listenFd, std::uint32_t address, std::vector<Script> scripts);
  void AcceptLoop();
  void Serve(int fd);
  void Log(int index, const std::uint8_t* bytes, std::size_t n);

  int listenFd_;
  std::uint32_t address_;
  std::vector<Script> scripts_;
  std::atomic<bool> stop_{false};
  std::thread acceptThread_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::thread> connectionThreads_;
  std::vector<Bytes> received_;
  int accepted_ = 0;
  int signals_ = 0;
  int scriptsDone_ = 0;
};

// Why the last search for a free address failed.
std::string LastBindError();

}  // namespace quintrel::testing
