// What the driver says about its failures, for the command-line host. The driver can tell a host
// no more than "failed"; its trace (QUINTREL_TRACE) says why, on the process's standard error.
// DriverTraceCapture turns the trace on for the driver about to be opened, routes standard error
// through a pipe that it reads between transactions, keeps the reason of each failed transaction
// by device, and passes everything else on unchanged: the driver's start-up messages, our own
// messages, and the trace lines themselves when the user asked for them. One thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace pollhost {

// One transaction line of the driver's trace, such as
// "QORLAN: device 1 (10.0.0.5) read N9:0: failed: file does not exist: EXT STS 0x06".
struct TraceEvent {
  enum class Outcome { kGood, kFailed, kNotSent };
  std::uint8_t device = 0;
  std::string channel;  // as the driver names it: "N9:0", "T4:0.ACC"
  bool write = false;
  Outcome outcome = Outcome::kGood;
  std::string reason;   // the driver's words, for kFailed and kNotSent
};

// True for every line of the driver's trace, transaction or not (a reconnect, an unregistration);
// false for the start-up messages and anything else.
bool IsTraceLine(std::string_view line);
// The transaction a line reports; nullopt for any other line.
std::optional<TraceEvent> ParseTraceLine(std::string_view line);

class DriverTraceCapture {
 public:
  // Before Open_yyy. verbose: trace every transaction and show the trace lines on standard
  // error. Otherwise the trace is set to failures only and its lines are kept to ourselves,
  // unless the user set QUINTREL_TRACE already, whose choice then stands and is shown.
  explicit DriverTraceCapture(bool verbose);
  DriverTraceCapture(const DriverTraceCapture&) = delete;
  DriverTraceCapture& operator=(const DriverTraceCapture&) = delete;
  // Passes on whatever is still unread and gives standard error back.
  ~DriverTraceCapture();

  // False when standard error could not be routed through the pipe; nothing is captured then
  // and the reasons stay unknown.
  bool active() const { return readEnd_ >= 0; }

  // Reads what has reached standard error so far.
  void Collect();
  // The reason of the device's latest failed transaction reported since the last call for that
  // device, which forgets it; empty when there was none. Collects first.
  std::string TakeReason(std::uint8_t device);
  // The device's latest reason of the whole run, for a summary; empty when none.
  std::string LastReason(std::uint8_t device) const;

 private:
  void Line(std::string_view line);
  void PassOn(std::string_view text) const;

  bool showTrace_ = false;
  int readEnd_ = -1;
  int realStderr_ = -1;
  std::string pending_;
  std::map<std::uint8_t, std::string> untaken_;
  std::map<std::uint8_t, std::string> latest_;
};

}  // namespace pollhost
