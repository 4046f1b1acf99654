#include "poller.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <set>

namespace pollhost {
namespace {

constexpr int kWordSignBit = 0x8000;

// The driver fills three records for an element of three words, one otherwise.
int RecordsFor(int fileType) { return IsThreeWordFile(fileType) ? 3 : 1; }

}  // namespace

std::string ElementName(const IA& address) {
  const auto& a = address.address;
  std::string name(1, FileLetter(a.fileType));
  name += std::to_string(a.fileNumber) + ":" + std::to_string(a.element);
  return name;
}

Poller::Poller(const hostloader::EntryPoints& driver, std::FILE* out) : driver_(driver), out_(out) {}

void Poller::AddRead(const Channel& channel) {
  IA address = channel.address;
  int unused = 0;
  for (Group& group : groups_) {
    const int position = driver_.zCompare(group.lead, address, unused);
    if (position > 0) {
      group.members.push_back(Member{channel, position, std::nullopt});
      return;
    }
  }
  Group group;
  group.lead = channel.address;
  group.name = ElementName(channel.address);
  group.recordCount = RecordsFor(channel.address.address.fileType);
  const int own = driver_.zCompare(group.lead, address, unused);
  group.members.push_back(Member{channel, own > 0 ? own : 1, std::nullopt});
  groups_.push_back(std::move(group));
}

Poller::Outcome Poller::Transact(IA address, bool write, float value, int recordCount) {
  std::memset(records_, 0, sizeof records_);
  records_[0].isWrite = write ? 1 : 0;
  records_[0].value = value;
  int sent = 0;
  int sentToo = 0;
  char unusedText[1] = {0};
  Outcome outcome;
  const auto start = std::chrono::steady_clock::now();
  if (driver_.set(address, sent, sentToo, records_, unusedText) == 0) {
    outcome.sent = true;
    int unused = 0;
    int count = recordCount;
    int replyGood = 0;
    driver_.get(address, unused, count, records_, unusedText, replyGood);
    outcome.good = replyGood == 1 && records_[0].error == 0;
  }
  outcome.latencyMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  DeviceCounts& counts = counts_[address.address.device];
  (outcome.good ? counts.good : counts.failed) += 1;
  if (!outcome.sent) ++counts.notSent;
  return outcome;
}

std::string Poller::Format(const Channel& channel, float value) {
  char text[64];
  if (IsFloatChannel(channel)) {
    std::snprintf(text, sizeof text, "%.7g", static_cast<double>(value));
    return text;
  }
  // Words arrive as 0 to 65535; anything else is shown as it came rather than cut.
  if (!(value >= 0.0f && value <= 65535.0f)) {
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
  }
  const auto word = static_cast<unsigned>(value);
  if (channel.bit != kNoBit) return std::to_string((word >> channel.bit) & 1u);
  // Integer files hold signed words; the driver hands every word over unsigned.
  if (channel.address.address.fileType == file_index::kInteger && (word & kWordSignBit) != 0) {
    std::snprintf(text, sizeof text, "%u (%d signed)", word, static_cast<int>(word) - 0x10000);
    return text;
  }
  return std::to_string(word);
}

bool Poller::Write(const Channel& channel, float value) {
  const Outcome outcome = Transact(channel.address, true, value, 1);
  char shown[64];
  std::snprintf(shown, sizeof shown, "%.7g", static_cast<double>(value));
  if (outcome.good) {
    std::fprintf(out_, "%s <- %s written\n", channel.text.c_str(), shown);
  } else {
    std::fprintf(out_, "%s <- %s FAILED: %s\n", channel.text.c_str(), shown,
                 outcome.sent ? "the controller gave no good answer"
                              : "device unreachable, the request could not be sent");
  }
  return outcome.good;
}

int Poller::PollOnce(bool onlyChanges, bool perDeviceSummary, const std::string& prefix) {
  int failed = 0;
  // Each attempt at an unreachable device may wait for a connect time-out; one per poll is
  // enough to know, so its other elements are skipped until the next poll.
  std::set<std::uint8_t> unreachable;
  for (Group& group : groups_) {
    Outcome outcome;
    group.lastSkipped = unreachable.count(group.lead.address.device) != 0;
    if (!group.lastSkipped) {
      outcome = Transact(group.lead, false, 0.0f, group.recordCount);
      if (!outcome.sent) unreachable.insert(group.lead.address.device);
    }
    group.lastLatencyMs = outcome.latencyMs;
    group.lastGood = outcome.good;
    if (!outcome.good) ++failed;
    for (Member& member : group.members) {
      std::string text;
      if (outcome.good) {
        text = Format(member.channel, records_[member.position - 1].value);
      } else {
        text = outcome.sent ? "? (no good answer)" : "? (device unreachable)";
      }
      if (!onlyChanges || !member.shown || *member.shown != text) {
        std::fprintf(out_, "%s%s = %s\n", prefix.c_str(), member.channel.text.c_str(), text.c_str());
      }
      member.shown = std::move(text);
    }
  }
  if (perDeviceSummary) {
    for (const auto& [device, counts] : counts_) {
      std::string latencies;
      for (const Group& group : groups_) {
        if (group.lead.address.device != device) continue;
        char part[96];
        if (group.lastSkipped) {
          std::snprintf(part, sizeof part, "%s%s skipped", latencies.empty() ? "" : ", ",
                        group.name.c_str());
        } else {
          std::snprintf(part, sizeof part, "%s%s %.2f ms%s", latencies.empty() ? "" : ", ",
                        group.name.c_str(), group.lastLatencyMs, group.lastGood ? "" : " (failed)");
        }
        latencies += part;
      }
      std::fprintf(out_, "%sdevice %u: %llu good, %llu failed; latency %s\n", prefix.c_str(),
                   static_cast<unsigned>(device), static_cast<unsigned long long>(counts.good),
                   static_cast<unsigned long long>(counts.failed),
                   latencies.empty() ? "-" : latencies.c_str());
    }
  }
  std::fflush(out_);
  return failed;
}

}  // namespace pollhost
