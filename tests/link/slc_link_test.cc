// SlcLink and the link registry against a simulated controller on a loopback address: what a
// link keeps between transactions, which only shows from inside the driver.
#include "link/slc_link.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "core/link_registry.h"
#include "slcsim/slc_simulator.h"
#include "support/loopback_ranges.h"

namespace quintrel {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kFirstAddress = test_support::kLinkRange.first;
constexpr std::uint32_t kLastAddress = test_support::kLinkRange.last;
// Above the range controllers are started in: nothing ever listens there.
constexpr std::uint32_t kNobodyListens = test_support::kLinkNobodyListens;
// Number of bytes Payloads() drops from the front of a message to get at the PCCC part.
constexpr std::size_t kSendRRDataHead = 46;
// Upper limit for waiting until the controller's counters show a disconnect or an unregistration.
// These reach it over the network, so a check made right after the client call could come too
// early.
constexpr int kWaitMs = 5000;

// Takes the options by value so that recording can be switched on without changing the caller's
// copy. Throws when no controller could be started, so tests use the result without a null check.
std::unique_ptr<slcsim::Simulator> StartController(slcsim::SimulatorOptions options = {}) {
  options.recordMessages = true;  // the tests read what the controller received
  auto controller = slcsim::Simulator::StartOnFreeAddress(kFirstAddress, kLastAddress, options);
  if (controller == nullptr) throw std::runtime_error("no free loopback address for a controller");
  return controller;
}

// Every PCCC payload the controller received, over all connections, in order.
std::vector<Bytes> Payloads(const slcsim::Simulator& controller) {
  std::vector<Bytes> payloads;
  // Goes through one log after the other, so messages keep their order within a log but are not
  // merged by time across logs.
  for (const auto& log : controller.ReceivedMessages()) {
    for (const Bytes& message : log.messages) {
      // The size is tested first, which also keeps message[0] from being read in an empty message.
      // A message of exactly 46 bytes has no payload and is skipped, as is one that starts with
      // another byte than 0x6F.
      if (message.size() > kSendRRDataHead && message[0] == 0x6F) {
        payloads.emplace_back(message.begin() + kSendRRDataHead, message.end());
      }
    }
  }
  return payloads;
}

Bytes Contents(const DataBuffPtr& buffer) {
  return Bytes(buffer->Data(), buffer->Data() + buffer->Size());
}

// The ID takes seven bytes. A null pointer, an empty buffer and one of six bytes are refused, and
// the six bytes must all still be 0xEE, so a refusal writes no part of the ID. In the buffer of
// nine bytes the last two keep 0xEE, which shows that the write stops after the seventh.
TEST(PlcLinkRequestorId, WritesSevenBytesOnlyIntoABufferLargeEnough) {
  SlcLink link;
  DataBuffPtr none;
  EXPECT_FALSE(link.WriteRequestorId(none));
  DataBuffPtr empty = MakeDataBuff();
  EXPECT_FALSE(link.WriteRequestorId(empty));
  DataBuffPtr shortBuffer = MakeDataBuff();
  shortBuffer->Resize(6);
  for (int k = 0; k < 6; ++k) shortBuffer->At(k) = 0xEE;
  EXPECT_FALSE(link.WriteRequestorId(shortBuffer));
  EXPECT_EQ(Contents(shortBuffer), Bytes(6, 0xEE));

  DataBuffPtr buffer = MakeDataBuff();
  buffer->Resize(9);
  for (int k = 0; k < 9; ++k) buffer->At(k) = 0xEE;
  EXPECT_TRUE(link.WriteRequestorId(buffer));
  EXPECT_EQ(Contents(buffer), (Bytes{0x07, 0, 0, 0, 0, 0, 0, 0xEE, 0xEE}));
}

TEST(SlcLink, ConstructedEmptyAndRefusesWithoutASession) {
  SlcLink link;
  EXPECT_EQ(link.Session(), nullptr);
  // Loops over the addresses of the link's own pointers. Copying a DataBuffPtr here would hold one
  // more reference, and the count of 1 checked below would no longer hold.
  for (const DataBuffPtr* buffer : {&link.Request(), &link.ReadReply(), &link.WriteReply()}) {
    ASSERT_TRUE(*buffer);
    EXPECT_EQ((*buffer)->Size(), 0);
    EXPECT_EQ((*buffer)->RefCount(), 1);
  }
  EXPECT_FALSE(link.RequestRead(7, 5, 0, 0));
  RSDATA records[3] = {};
  int count = 1;
  EXPECT_FALSE(link.FetchReply(records, count));
}

// Connect() fails at two different stages here: first no connection comes about, then the
// connection stands but the registration is turned down. Both must leave the link without a
// session, and the same link object is used for both, so a failed attempt does not spoil the next.
TEST(SlcLink, ConnectFailsCleanlyWhereNobodyListensOrRegistrationIsRefused) {
  SlcLink link;
  EXPECT_FALSE(link.Connect(kNobodyListens));
  EXPECT_EQ(link.Session(), nullptr);

  auto refusing = StartController();
  slcsim::Faults faults;
  faults.forced.refuseRegisterStatus = 0x69;
  refusing->SetFaults(faults);
  EXPECT_FALSE(link.Connect(refusing->Address()));
  EXPECT_EQ(link.Session(), nullptr);
  // No socket of the failed attempt stays open.
  EXPECT_TRUE(refusing->WaitFor([](const auto& c) { return c.connectionsOpen == 0; }, kWaitMs));
}

TEST(SlcLink, TransactionsReuseTheBuffersAndCarryTheSameTns) {
  auto plc = StartController();
  ASSERT_TRUE(plc->SetWord(7, 1, 4660));
  SlcLink link;
  ASSERT_TRUE(link.Connect(plc->Address()));
  ASSERT_NE(link.Session(), nullptr);

  RSDATA records[3] = {};
  int count = 0;
  // One whole transaction runs before the data pointers are noted, so both buffers have already
  // grown to the size that the reads in the loop need.
  ASSERT_TRUE(link.RequestRead(7, 5, 1, 0));
  ASSERT_TRUE(link.FetchReply(records, count));
  EXPECT_EQ(records[0].value, 4660.0f);
  const std::uint8_t* request = link.Request()->Data();
  const std::uint8_t* reply = link.ReadReply()->Data();
  for (int k = 0; k < 5; ++k) {
    ASSERT_TRUE(link.RequestRead(7, 5, static_cast<std::uint8_t>(k), 0));
    ASSERT_TRUE(link.FetchReply(records, count));
    EXPECT_EQ(link.Request()->Data(), request);
    EXPECT_EQ(link.ReadReply()->Data(), reply);
  }
  // The send gave back the reference it took.
  EXPECT_EQ(link.Request()->RefCount(), 1);
  // Six payloads are one from the first read and five from the loop. Bytes 9 and 10 hold the TNS,
  // after seven bytes of requestor ID, the command and the status.
  const std::vector<Bytes> payloads = Payloads(*plc);
  ASSERT_EQ(payloads.size(), 6u);
  for (const Bytes& payload : payloads) {
    EXPECT_EQ(payload[9], 0x88);
    EXPECT_EQ(payload[10], 0x99);
  }
}

TEST(SlcLink, RefusedRequestsSendNothingAndKeepTheirState) {
  auto plc = StartController();
  SlcLink link;
  ASSERT_TRUE(link.Connect(plc->Address()));
  ASSERT_TRUE(link.RequestRead(7, 5, 10, 0));
  RSDATA records[3] = {};
  int count = 0;
  ASSERT_TRUE(link.FetchReply(records, count));
  const Bytes before = Contents(link.Request());

  // Types 7 and 8 are output and input files, which cannot be written. The refusal must come
  // before the request buffer is changed, so its contents still equal those of the last read.
  EXPECT_FALSE(link.RequestWrite(0, 7, 0, 0, 1.0f));
  EXPECT_FALSE(link.RequestWrite(1, 8, 0, 0, 1.0f));
  EXPECT_EQ(Contents(link.Request()), before);
  EXPECT_EQ(link.LastFileType(), 5);  // writes leave it alone

  // A refused read differs from a refused write: type 9 is not known, yet it becomes the last file
  // type. The single payload counted below is the read made at the start.
  EXPECT_FALSE(link.RequestRead(7, 9, 0, 0));
  EXPECT_EQ(link.LastFileType(), 9);
  EXPECT_EQ(Payloads(*plc).size(), 1u);

  // Nothing is outstanding after a refusal (nor after an answer was collected): collecting
  // fails without waiting and leaves the healthy connection as it is.
  for (const std::uint8_t isWrite : {0, 1}) {
    // The flag in the first record tells FetchReply() whether to expect a write answer or a read
    // answer, so both paths are tried with nothing outstanding.
    records[0].isWrite = isWrite;
    EXPECT_FALSE(link.FetchReply(records, count));
    EXPECT_FALSE(link.RequestOutstanding());
    ASSERT_NE(link.Session(), nullptr);
    EXPECT_TRUE(link.Session()->HasSocket());
  }
  records[0].isWrite = 0;
  ASSERT_TRUE(plc->SetWord(7, 10, 42));
  ASSERT_TRUE(link.RequestRead(7, 5, 10, 0));
  EXPECT_TRUE(link.RequestOutstanding());
  ASSERT_TRUE(link.FetchReply(records, count));
  EXPECT_EQ(records[0].value, 42.0f);
  EXPECT_FALSE(link.FetchReply(records, count));
  // One accepted connection and one registration for the whole test show that neither the refusals
  // nor the failed fetches made the link reconnect.
  EXPECT_EQ(plc->GetCounters().connectionsAccepted, 1u);
  EXPECT_EQ(plc->GetCounters().registrations, 1u);
}

TEST(SlcLink, ReadAnswerIsDecodedByTheLastReadNotByTheLastWrite) {
  auto plc = StartController();
  ASSERT_TRUE(plc->SetThreeWord(4, 0, {0xE000, 10, 5}));
  SlcLink link;
  ASSERT_TRUE(link.Connect(plc->Address()));
  RSDATA records[3] = {};
  int count = 0;
  ASSERT_TRUE(link.RequestRead(4, 2, 0, 2));
  ASSERT_TRUE(link.FetchReply(records, count));
  EXPECT_EQ(count, 3);
  records[0].isWrite = 1;
  ASSERT_TRUE(link.RequestWrite(4, 2, 0, 2, 6.0f));
  // A value that a timer read, which fills three records, would not produce, so a change by the
  // write answer would show.
  count = 9;
  ASSERT_TRUE(link.FetchReply(records, count));
  EXPECT_EQ(count, 9);  // a write answer does not touch count
  EXPECT_EQ(link.LastFileType(), 2);
  EXPECT_EQ(plc->GetSubWord(4, 0, 2), 6);
}

// The second Connect() on the same link has to unregister the first session, which makes two
// registrations and one unregistration. Leaving the inner scope destroys the link and brings the
// second unregistration, after which no connection may remain open.
TEST(SlcLink, ConnectAgainEndsTheEarlierSessionAndDestructionUnregisters) {
  auto plc = StartController();
  {
    SlcLink link;
    ASSERT_TRUE(link.Connect(plc->Address()));
    ASSERT_TRUE(link.Connect(plc->Address()));
    EXPECT_TRUE(plc->WaitFor([](const auto& c) { return c.unregistrations == 1; }, kWaitMs));
    EXPECT_EQ(plc->GetCounters().registrations, 2u);
  }
  EXPECT_TRUE(plc->WaitFor(
      [](const auto& c) { return c.unregistrations == 2 && c.connectionsOpen == 0; }, kWaitMs));
}

TEST(LinkRegistry, MakesOneLinkPerSlcDeviceAndNoneForOthers) {
  auto plc = StartController();
  auto plc5 = StartController();
  const std::uint32_t nobody = kNobodyListens;
  PlcInfoMap table;
  // Device 1 can be linked. Device 2 has another controller type, device 3 a type number that is
  // not supported, device 4 an address where no connection succeeds, and device 5 is left out of
  // the table.
  table[1] = PlcInfo{plc->Address(), SLC};
  table[2] = PlcInfo{plc5->Address(), PLC5};
  table[3] = PlcInfo{plc5->Address(), 7};
  table[4] = PlcInfo{nobody, SLC};
  LinkRegistry links;

  // Looking a link up never makes one.
  EXPECT_EQ(FindLink(1, links), nullptr);
  EXPECT_EQ(plc->GetCounters().connectionsAccepted, 0u);
  PlcLink* link = GetLink(1, table, links);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(FindLink(1, links), link);
  EXPECT_EQ(GetLink(1, table, links), link);
  EXPECT_EQ(plc->GetCounters().connectionsAccepted, 1u);
  // Once linked, the table is not consulted again for the device.
  table.erase(1);
  EXPECT_EQ(GetLink(1, table, links), link);

  EXPECT_EQ(GetLink(2, table, links), nullptr);
  EXPECT_EQ(GetLink(3, table, links), nullptr);
  EXPECT_EQ(GetLink(4, table, links), nullptr);
  EXPECT_EQ(GetLink(5, table, links), nullptr);
  // Devices 2 and 3 point at this controller, which is running, so a count of zero proves that
  // their type is turned down before a connection is tried. The registry size of 1 below shows
  // that failed lookups leave no entry behind.
  EXPECT_EQ(plc5->GetCounters().connectionsAccepted, 0u);
  EXPECT_EQ(links.size(), 1u);
  EXPECT_EQ(FindLink(4, links), nullptr);

  DestroyAllLinks(links);
  EXPECT_TRUE(links.empty());
  EXPECT_TRUE(plc->WaitFor(
      [](const auto& c) { return c.unregistrations == 1 && c.connectionsOpen == 0; }, kWaitMs));
}

// A link without a session that notes the order in which links are destroyed.
class NotingLink final : public PlcLink {
 public:
  NotingLink(int device, std::vector<int>& destroyed) : device_(device), destroyed_(destroyed) {}
  ~NotingLink() override { destroyed_.push_back(device_); }
  bool RequestRead(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t) override {
    return false;
  }
  bool FetchReply(RSDATA*, int&) override { return false; }
  bool RequestWrite(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t, FloatBits) override {
    return false;
  }

 private:
  int device_;
  // Written to by the destructor, so the vector has to outlive the link.
  std::vector<int>& destroyed_;
};

TEST(LinkRegistry, ShutsDownInAscendingDeviceNumberWhateverTheOrderOfFirstUse) {
  // Declared before the registry, so it is destroyed after it and is still there for the links to
  // write to.
  std::vector<int> destroyed;
  LinkRegistry links;
  for (int device : {200, 3, 255, 77, 0}) {
    // The registry takes over the raw pointer: the test never deletes a link itself, and
    // DestroyAllLinks() is what runs the destructors.
    links.Insert(static_cast<std::uint8_t>(device), new NotingLink(device, destroyed));
  }
  EXPECT_EQ(links.size(), 5u);
  EXPECT_EQ(links.Find(4), nullptr);
  ASSERT_NE(links.Find(255), nullptr);

  DestroyAllLinks(links);
  EXPECT_EQ(destroyed, (std::vector<int>{0, 3, 77, 200, 255}));
  EXPECT_TRUE(links.empty());
  // After the shutdown a lookup must give null and not a pointer to a destroyed link.
  for (int device : {0, 3, 77, 200, 255}) {
    EXPECT_EQ(links.Find(static_cast<std::uint8_t>(device)), nullptr) << device;
  }
}

}  // namespace
}  // namespace quintrel
