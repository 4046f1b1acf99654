// A transaction on a link allocates nothing once its buffers have seen the largest request and
// reply: the request is built in its buffer, the reply received into its buffer, both keeping
// their storage whatever sizes follow, and the framing puts its head in front without a heap
// buffer. So any allocation here is a buffer rebuilt that should have been reused. Counts the test thread's allocations only; the simulator allocates on its own.
#include <gtest/gtest.h>

#include <iterator>
#include <ostream>
#include <string>

#include "core/link_registry.h"
#include "core/plc_table.h"
#include "quintrel/quintrel.h"
#include "slcsim/slc_simulator.h"
#include "support/loopback_ranges.h"
#include "link/thread_allocation_count.h"

namespace {

constexpr std::uint32_t kFirstAddress = test_support::kAllocationRange.first;
constexpr std::uint32_t kLastAddress = test_support::kAllocationRange.last;
constexpr int kRepeats = 20;

struct Kind {
  const char* name;
  std::uint8_t fileType, fileNumber, subElement, isWrite;
  int count;
};

void PrintTo(const Kind& kind, std::ostream* out) { *out << kind.name; }

const Kind kKinds[] = {
    {"ReadInteger", 5, 7, 0, 0, 1}, {"ReadTimer", 2, 4, 2, 0, 3},  {"ReadFloat", 6, 8, 1, 0, 1},
    {"WriteInteger", 5, 7, 0, 1, 1}, {"WriteTimer", 2, 4, 3, 1, 1}, {"WriteFloat", 6, 8, 1, 1, 1},
};

class SteadyState : public testing::TestWithParam<Kind> {
 protected:
  void TearDown() override { quintrel::DestroyAllLinks(); }
};

// One transaction through the entry points; true when it was good.
bool Transact(const Kind& kind, RSDATA* records, std::uint8_t device = 1) {
  IA channel{};
  channel.address = {device, kind.fileType, kind.fileNumber, 0, kind.subElement};
  records[0].isWrite = kind.isWrite;
  records[0].value = 3.0f;
  records[0].valueType = 0;
  int sent = 0, sentToo = 0, count = kind.count, good = 0, unused = 0;
  char text[1] = {0};
  if (Set_yyy(channel, sent, sentToo, records, text) != 0) return false;
  Get_yyy(channel, unused, count, records, text, good);
  return good == 1;
}

TEST_P(SteadyState, AllocatesNothing) {
  auto plc = slcsim::Simulator::StartOnFreeAddress(kFirstAddress, kLastAddress, {});
  ASSERT_NE(plc, nullptr);
  quintrel::PlcTable[1] = quintrel::PlcInfo{plc->Address(), quintrel::SLC};
  RSDATA records[3] = {};
  ASSERT_TRUE(Transact(GetParam(), records));  // makes the link and sizes its buffers

  linktest::StartCountingAllocations();
  bool allGood = true;
  for (int k = 0; k < kRepeats; ++k) allGood &= Transact(GetParam(), records);
  const long allocations = linktest::StopCountingAllocations();
  EXPECT_TRUE(allGood);
  EXPECT_EQ(allocations, 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SteadyState, testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// A real host polls integers, timers and floats in turn and writes now and then, on several
// devices: requests and replies change size at every step.
class SteadyStateMix : public testing::Test {
 protected:
  void TearDown() override {
    quintrel::DestroyAllLinks();
    quintrel::PlcTable.erase(2);
  }
};

TEST_F(SteadyStateMix, KindsInTurnOnTwoDevicesAllocateNothing) {
  constexpr std::uint32_t kMixFirst = test_support::kAllocationMixRange.first;
  constexpr std::uint32_t kMixLast = test_support::kAllocationMixRange.last;
  auto first = slcsim::Simulator::StartOnFreeAddress(kMixFirst, kMixLast, {});
  ASSERT_NE(first, nullptr);
  auto second = slcsim::Simulator::StartOnFreeAddress(first->Address() + 1, kMixLast, {});
  ASSERT_NE(second, nullptr);
  quintrel::PlcTable[1] = quintrel::PlcInfo{first->Address(), quintrel::SLC};
  quintrel::PlcTable[2] = quintrel::PlcInfo{second->Address(), quintrel::SLC};
  RSDATA records[3] = {};
  // One round makes both links and lets every buffer see its largest size.
  for (const Kind& kind : kKinds) {
    for (std::uint8_t device : {1, 2}) ASSERT_TRUE(Transact(kind, records, device)) << kind.name;
  }

  linktest::StartCountingAllocations();
  bool allGood = true;
  for (int round = 0; round < kRepeats; ++round) {
    // Reversed every other round, so each size follows both a smaller and a larger one.
    for (std::size_t k = 0; k < std::size(kKinds); ++k) {
      const Kind& kind = kKinds[round % 2 == 0 ? k : std::size(kKinds) - 1 - k];
      for (std::uint8_t device : {1, 2}) allGood &= Transact(kind, records, device);
    }
  }
  const long allocations = linktest::StopCountingAllocations();
  EXPECT_TRUE(allGood);
  EXPECT_EQ(allocations, 0);
}

}  // namespace
