/*
 * Groups channels into transactions and runs them in rounds across the devices, turning each
 * outcome into counts and readings. AddRead fills three vectors that refer to each other by index:
 * a slot names its transaction and a device lists its transactions, so these are only ever
 * appended. PollOnce takes each started transaction through Start and Finish, which leave the
 * result in the transaction itself, and afterwards counts and reports from there. Write sends a
 * temporary transaction down the same path, sharing only the counts and the output with the reads.
 */
#include "poll/poller.h"

#include <cstring>

namespace pollhost {
namespace {

// The driver fills three records for an element of three words, one otherwise.
int RecordsFor(int fileType) { return IsThreeWordFile(fileType) ? 3 : 1; }

// The steady clock keeps a change of the system time from turning a quick bad answer into a silent
// one.
double MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

std::string ElementName(const IA& address) {
  const auto& a = address.address;
  std::string name(1, FileLetter(a.fileType));
  name += std::to_string(a.fileNumber) + ":" + std::to_string(a.element);
  return name;
}

Poller::Poller(const hostloader::EntryPoints& driver, ReadingOutput& output)
    : driver_(driver), output_(output) {}

// Joins the first transaction for which zCompare gives a positive position, and otherwise opens a
// new one. A channel given twice still gets two slots, so it is reported twice though it is read
// once.
void Poller::AddRead(const Channel& channel) {
  IA address = channel.address;
  int unused = 0;
  for (std::size_t t = 0; t < transactions_.size(); ++t) {
    const int position = driver_.zCompare(transactions_[t].lead, address, unused);
    if (position > 0) {
      transactions_[t].channelTexts.push_back(channel.text);
      slots_.push_back(Slot{channel, t, position});
      return;
    }
  }
  Transaction transaction;
  transaction.lead = channel.address;
  transaction.name = ElementName(channel.address);
  transaction.recordCount = RecordsFor(channel.address.address.fileType);
  transaction.channelTexts.push_back(channel.text);
  // The first channel need not be the first value of its element, so the driver is asked for its
  // position too; the fallback of 1 keeps the later position - 1 from going below zero.
  const int own = driver_.zCompare(transaction.lead, address, unused);
  // The size before the push is the index the transaction is about to get: with two present, the
  // slot stores 2, and after the push size() - 1 is 2 again for the device's list.
  slots_.push_back(Slot{channel, transactions_.size(), own > 0 ? own : 1});
  transactions_.push_back(std::move(transaction));

  const std::uint8_t number = channel.address.address.device;
  for (Device& device : devices_) {
    if (device.number == number) {
      device.transactions.push_back(transactions_.size() - 1);
      return;
    }
  }
  devices_.push_back(Device{number, {transactions_.size() - 1}});
}

bool Poller::Start(Transaction& transaction, bool write, float value) {
  // The records are reused in every poll, so clearing them keeps an earlier value or error from
  // passing for this reply's.
  std::memset(transaction.records, 0, sizeof transaction.records);
  transaction.records[0].isWrite = write ? 1 : 0;
  transaction.records[0].value = value;
  int sent = 0;
  int sentToo = 0;
  char unusedText[1] = {0};
  if (driver_.set(transaction.lead, sent, sentToo, transaction.records, unusedText) == 0) {
    return true;
  }
  transaction.driverReason = AskDriver(transaction);
  return false;
}

std::string Poller::AskDriver(const Transaction& transaction) {
  return explain_ ? explain_(transaction.lead.address.device) : std::string();
}

void Poller::Finish(Transaction& transaction, Clock::time_point started) {
  const auto collecting = Clock::now();
  int unused = 0;
  int count = transaction.recordCount;
  int replyGood = 0;
  char unusedText[1] = {0};
  driver_.get(transaction.lead, unused, count, transaction.records, unusedText, replyGood);
  // Both signs are needed: the driver's flag for the reply and a clear error in the first record,
  // which decides for all the values of the element.
  const bool good = replyGood == 1 && transaction.records[0].error == 0;
  // Asked after good answers too, so that no earlier reason is left to be taken for a later
  // failure's.
  std::string why = AskDriver(transaction);
  transaction.driverReason = good ? std::string() : std::move(why);
  // Only the collection itself tells a silent controller: the time from the start includes the
  // other devices' collections before this one.
  if (good) {
    transaction.last = State::kGood;
  } else {
    // With the limit at 900 ms, a failure after 950 ms of collecting counts as silent and one
    // after 200 ms as a bad answer.
    transaction.last = MillisecondsSince(collecting) >= kSilentAfterMs ? State::kSilent : State::kBadAnswer;
  }
  transaction.lastLatencyMs = MillisecondsSince(started);
}

// Adds one attempt to the device's running totals, which cover writes and all polls so far. Bad
// answers have no counter of their own: they are what remains of failed after notSent and silent.
void Poller::Count(const Transaction& transaction) {
  DeviceCounts& counts = counts_[transaction.lead.address.device];
  switch (transaction.last) {
    case State::kGood:
      ++counts.good;
      break;
    case State::kUnreachable:
      ++counts.failed;
      ++counts.notSent;
      break;
    case State::kSilent:
      ++counts.failed;
      ++counts.silent;
      break;
    case State::kBadAnswer:
      ++counts.failed;
      break;
    case State::kSkippedUnreachable:
    case State::kSkippedSilent:
      break;  // never tried in this poll
  }
}

std::string Poller::Reason(State state) {
  switch (state) {
    case State::kGood:
      return {};
    case State::kBadAnswer:
      return "no good answer";
    case State::kUnreachable:
    case State::kSkippedUnreachable:
      return "device unreachable";
    case State::kSilent:
      return "no answer within the wait";
    case State::kSkippedSilent:
      return "device silent, not asked again in this poll";
  }
  return {};
}

// The driver's reason replaces the general text for a bad or missing answer, but for an
// unreachable or skipped device it only follows it, so the reader still sees that the device was
// left out.
std::string Poller::Reason(const Transaction& transaction) {
  const std::string& driver = transaction.driverReason;
  if (driver.empty()) return Reason(transaction.last);
  switch (transaction.last) {
    case State::kUnreachable:
    case State::kSkippedUnreachable:
      return "device unreachable: " + driver;
    case State::kSkippedSilent:
      return Reason(transaction.last) + ": " + driver;
    default:
      return driver;
  }
}

// The transaction is local and never joins transactions_, so a write changes the device's counts
// but shows no latency in the summary and is not repeated by a poll.
bool Poller::Write(const Channel& channel, float value, std::optional<long> rounded) {
  Transaction transaction;
  transaction.lead = channel.address;
  const auto started = Clock::now();
  if (Start(transaction, true, value)) {
    Finish(transaction, started);
  } else {
    transaction.last = State::kUnreachable;
  }
  Count(transaction);
  const bool good = transaction.last == State::kGood;
  std::string reason = Reason(transaction);
  if (transaction.last == State::kUnreachable && transaction.driverReason.empty()) {
    reason += ", the request could not be sent";
  }
  output_.Written(channel, value, rounded, good, reason);
  return good;
}

int Poller::PollOnce(const PollStamp& stamp) {
  // Per device, cursor is the next transaction to start and leftOut, once set, ends its turns for
  // this poll. With three transactions on one device and one on another, the rounds start two, one
  // and one, and a fourth finds nothing and ends the loop.
  std::vector<std::size_t> cursor(devices_.size(), 0);
  std::vector<std::optional<State>> leftOut(devices_.size());
  std::vector<std::pair<std::size_t, Clock::time_point>> inFlight;
  for (bool any = true; any;) {
    any = false;
    inFlight.clear();
    // Every device's next transaction goes out before any answer is collected, so the devices'
    // round trips overlap instead of adding up.
    for (std::size_t d = 0; d < devices_.size(); ++d) {
      const Device& device = devices_[d];
      if (leftOut[d] || cursor[d] >= device.transactions.size()) continue;
      any = true;
      Transaction& transaction = transactions_[device.transactions[cursor[d]++]];
      const auto started = Clock::now();
      if (Start(transaction, false, 0.0f)) {
        inFlight.emplace_back(d, started);
      } else {
        transaction.last = State::kUnreachable;
        transaction.lastLatencyMs = MillisecondsSince(started);
        // One failed connection is enough to know for this poll: each further attempt could
        // wait out another connect time-out.
        leftOut[d] = State::kSkippedUnreachable;
      }
    }
    for (const auto& [d, started] : inFlight) {
      // The cursor already moved on when the transaction was started, so the one in flight is at
      // cursor - 1; this holds because a device has at most one in flight per round.
      Transaction& transaction = transactions_[devices_[d].transactions[cursor[d] - 1]];
      Finish(transaction, started);
      // A silent controller would cost a whole wait per transaction.
      if (transaction.last == State::kSilent) leftOut[d] = State::kSkippedSilent;
    }
  }
  for (std::size_t d = 0; d < devices_.size(); ++d) {
    for (std::size_t k = cursor[d]; k < devices_[d].transactions.size(); ++k) {
      Transaction& transaction = transactions_[devices_[d].transactions[k]];
      // Transactions remain only on a device that was left out, so leftOut has a value here, and
      // cursor is at least 1 because the one that failed had been started.
      transaction.last = *leftOut[d];
      transaction.lastLatencyMs = 0;
      // The transaction that found the device unreachable or silent says why for the rest.
      transaction.driverReason = transactions_[devices_[d].transactions[cursor[d] - 1]].driverReason;
    }
  }

  // Skipped transactions add to this result but not to the counts: if the first of four finds the
  // device unreachable, the poll returns 4 while the device's failed count grows by 1.
  int failed = 0;
  for (const Transaction& transaction : transactions_) {
    Count(transaction);
    if (transaction.last != State::kGood) ++failed;
  }
  output_.BeginPoll(stamp);
  for (std::size_t s = 0; s < slots_.size(); ++s) {
    const Slot& slot = slots_[s];
    const Transaction& transaction = transactions_[slot.transaction];
    Reading reading;
    reading.index = s;
    reading.channel = &slot.channel;
    reading.good = transaction.last == State::kGood;
    if (reading.good) {
      // Positions start at 1, so position 3 takes records[2]. Channels of one element share one
      // reply and are good or failed together.
      reading.value = transaction.records[slot.position - 1].value;
    } else {
      reading.reason = Reason(transaction);
    }
    output_.Add(reading);
  }
  return failed;
}

// Goes by the counts, in order of device number, so a device appears once something was tried on
// it; one that was only written to gets "-" for its latencies.
std::vector<std::string> Poller::SummaryLines() const {
  std::vector<std::string> lines;
  for (const auto& [device, counts] : counts_) {
    std::string latencies;
    for (const Transaction& transaction : transactions_) {
      if (transaction.lead.address.device != device) continue;
      if (!latencies.empty()) latencies += ", ";
      char part[96];
      if (transaction.last == State::kSkippedUnreachable || transaction.last == State::kSkippedSilent) {
        std::snprintf(part, sizeof part, "%s skipped", transaction.name.c_str());
      } else {
        std::snprintf(part, sizeof part, "%s %.2f ms%s", transaction.name.c_str(),
                      transaction.lastLatencyMs, transaction.last == State::kGood ? "" : " (failed)");
      }
      latencies += part;
    }
    char line[128];
    std::snprintf(line, sizeof line, "device %u: %llu good, %llu failed; latency ",
                  static_cast<unsigned>(device), static_cast<unsigned long long>(counts.good),
                  static_cast<unsigned long long>(counts.failed));
    // The fixed buffer holds only the start of the line; the latencies are joined as a string, so
    // a device with many transactions is not cut short.
    lines.push_back(line + (latencies.empty() ? std::string("-") : latencies));
  }
  return lines;
}

// Relies only on what AddRead gathered, so it can be called before any poll; an element of three
// words is marked "(3 words)".
std::vector<std::string> Poller::DescribeReads() const {
  std::vector<std::string> lines;
  for (const Transaction& transaction : transactions_) {
    std::string line = "read device " + std::to_string(transaction.lead.address.device) + " " +
                       transaction.name +
                       (transaction.recordCount == 1 ? "" : " (" + std::to_string(transaction.recordCount) +
                                                                " words)") +
                       " for";
    for (const std::string& text : transaction.channelTexts) line += " " + text;
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace pollhost
