// The host transactions the benchmarks time, one per request form the link sends: three reads
// (a word, a timer's three words, a float) and two writes (a word, a float). Each knows the
// channel address a host would pass and the PCCC payload a driver must build for it, so a floor
// client can send the very same bytes. Benchmark code only.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "quintrel/quintrel.h"

namespace quintrel::bench {

struct TransactionKind {
  const char* name;
  std::uint8_t fileType;
  std::uint8_t fileNumber;
  std::uint8_t element;
  std::uint8_t subElement;
  bool isWrite;
  float value;           // written value; for reads unused
  std::uint8_t valueType;  // as the host tags record 0 of a write
  int replyValues;       // values a good read delivers (1 or 3); 0 for writes
};

std::span<const TransactionKind> AllTransactionKinds();
// The kind with this name, or null.
const TransactionKind* FindTransactionKind(const char* name);

// The payload (requestor ID and PCCC command) the link builds for the kind.
std::vector<std::uint8_t> PayloadFor(const TransactionKind& kind);

// The channel address of the kind on device.
IA ChannelFor(const TransactionKind& kind, std::uint8_t device);
// Fills record 0 as a host does before Set_yyy; records must hold three.
void PrepareRecords(const TransactionKind& kind, RSDATA* records);

}  // namespace quintrel::bench
