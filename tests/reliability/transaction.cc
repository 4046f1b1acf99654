/*
 * Sends a set command to the test host, follows it with a get when called for, and folds both
 * replies into one Transaction. The public functions differ only in the set text and in whether a
 * refused set is still collected; Complete does the rest. Fields not reached keep their defaults,
 * so check answered first.
 */
#include "reliability/transaction.h"

#include <cstdlib>
#include <sstream>

namespace reliability {
namespace {

// A missing key gives -1, but text that is not a number gives 0, as atoi does.
int Number(const Fields& fields, const std::string& key) {
  const auto found = fields.find(key);
  return found == fields.end() ? -1 : std::atoi(found->second.c_str());
}

Transaction Complete(HostProcess& host, const std::string& channel, const Reply& set,
                     bool collectAfterRefusal = false) {
  Transaction transaction;
  transaction.elapsed = set.elapsed;
  if (!set.complete) return transaction;
  transaction.setResult = Number(set.fields, "result");
  // Most hosts collect only what a successful Set_yyy started.
  if (transaction.setResult != 0 && !collectAfterRefusal) {
    transaction.answered = true;
    return transaction;
  }
  const Reply get = host.Command("get " + channel + " count=1");
  transaction.elapsed += get.elapsed;
  // The record is parsed from the second line, so a shorter reply counts as unanswered, though
  // setResult and elapsed stay filled in.
  if (!get.complete || get.lines.size() < 2) return transaction;
  transaction.answered = true;
  transaction.good = get.fields.count("good") != 0 && get.fields.at("good") == "1";
  transaction.count = Number(get.fields, "count");
  Fields fields = test_support::ParseFields(get.lines[1]);
  transaction.error = Number(fields, "error");
  transaction.value = std::strtod(fields["value"].c_str(), nullptr);
  // Parsed as hexadecimal: "04D2" gives 1234. A missing key gives 0.
  transaction.bits = static_cast<std::uint32_t>(std::strtoul(fields["bits"].c_str(), nullptr, 16));
  transaction.valueType = Number(fields, "valueType");
  return transaction;
}

}  // namespace

std::string Transaction::Describe() const {
  if (!answered) return "host did not answer";
  std::ostringstream text;
  text << "Set_yyy " << setResult;
  // A negative error here means no record error was read; a refused set that was collected goes on
  // to report both calls.
  if (setResult != 0 && error < 0) return text.str();
  text << ", Get_yyy " << (good ? "good" : "failed") << ", error " << error;
  if (good) text << ", value " << value;
  return text.str();
}

Transaction ReadChannel(HostProcess& host, const std::string& channel) {
  return Complete(host, channel, host.Command("set " + channel + " read"));
}

Transaction WriteWord(HostProcess& host, const std::string& channel, int word) {
  return Complete(host, channel, host.Command("set " + channel + " write16=" + std::to_string(word)));
}

Transaction WriteWordAlwaysCollecting(HostProcess& host, const std::string& channel, int word) {
  return Complete(host, channel, host.Command("set " + channel + " write16=" + std::to_string(word)),
                  true);
}

}  // namespace reliability
