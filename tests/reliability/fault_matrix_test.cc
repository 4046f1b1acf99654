// The fault matrix: a controller or network that misbehaves in one way per row, seen through the
// six entry points of the built library as a separate host process loads it. Each row checks
// what the host sees, that every wait stays within the driver's bounds, that nothing is left
// behind in the host (descriptors, threads; leaks under the sanitizers, reported at its exit),
// and that the next transaction on the device works once the fault is gone. The rows are one
// table, kept at the end of this file; a row's place in it is its number in the published
// reliability document, so a new row goes where it belongs and the numbers follow.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "reliability/host_process.h"
#include "reliability/matrix_report.h"
#include "slcsim/slc_simulator.h"
#include "support/frames.h"
#include "support/loopback_address.h"
#include "support/loopback_ranges.h"
#include "reliability/transaction.h"

namespace reliability {
namespace {

using namespace std::chrono_literals;

using test_support::ForgedReply;
using test_support::Garbage;
using test_support::kMatrixFleetBase;
using test_support::kReliabilityLiveRange;

constexpr std::uint8_t kSlc = 0;
constexpr int kDevice = 1;
constexpr int kIntegerFileType = 5;
constexpr int kIntegerFile = 7;
constexpr int kElement = 3;

// The driver's waits: each wait for data at most 1 s, a whole reply at most 2 s, a connect at
// most 3 s. Bounds add slack for a loaded machine and the sanitizers; they bound waits and say
// nothing about speed.
constexpr long long kWaitMs = 1000;
constexpr long long kReplyMs = 2000;
constexpr long long kConnectMs = 3000;
constexpr long long kSlackMs = 2000;

std::string Channel(int device, int element = kElement) {
  return ChannelText(device, kIntegerFileType, kIntegerFile, element, 0);
}

std::unique_ptr<slcsim::Simulator> StartController() {
  slcsim::SimulatorOptions options;
  return slcsim::Simulator::StartOnFreeAddress(kReliabilityLiveRange.first, kReliabilityLiveRange.last, options);
}

std::unique_ptr<slcsim::Simulator> StartControllerOn(std::uint32_t address) {
  slcsim::SimulatorOptions options;
  options.listenAddresses = {address};
  auto simulator = std::make_unique<slcsim::Simulator>(options);
  return simulator->Start() ? std::move(simulator) : nullptr;
}

// What the host looks like from outside at one moment.
struct Snapshot {
  int descriptors;
  int threads;
};

Snapshot Look(const HostProcess& host) { return {host.OpenDescriptors(), host.Threads()}; }

// Descriptors at open, after the fault, after the next transaction and after Close_yyy.
std::string Describe(const Snapshot& open, const Snapshot& afterFault, const Snapshot& afterNext,
                     const Snapshot& closed) {
  return "descriptors " + std::to_string(open.descriptors) + " / " +
         std::to_string(afterFault.descriptors) + " / " + std::to_string(afterNext.descriptors) +
         " / " + std::to_string(closed.descriptors) + "; threads " + std::to_string(open.threads) +
         " / " + std::to_string(afterNext.threads);
}

// Ends the host and checks it leaves nothing behind: a clean exit, and no sanitizer report
// (LeakSanitizer reports at exit in the sanitize build).
void FinishClean(HostProcess& host) {
  const HostExit exit = host.Finish();
  EXPECT_TRUE(exit.exited);
  EXPECT_EQ(exit.status, 0) << exit.errorOutput;
  EXPECT_EQ(exit.errorOutput.find("Sanitizer"), std::string::npos) << exit.errorOutput;
}

void OpenDriver(HostProcess& host) {
  const Reply open = host.Command("open");
  ASSERT_TRUE(open.complete);
  ASSERT_EQ(open.fields.at("result"), "0") << open.lines.front();
}

// After the fault is gone: a read that must see a value set only now, and a write that must
// reach the controller.
std::string CheckRecovery(HostProcess& host, slcsim::Simulator& controller, int device,
                          int element = kElement) {
  const std::uint16_t fresh = static_cast<std::uint16_t>(2000 + device * 7 + element);
  EXPECT_TRUE(controller.SetWord(kIntegerFile, static_cast<std::uint16_t>(element), fresh));
  const Transaction read = ReadChannel(host, Channel(device, element));
  EXPECT_EQ(read.setResult, 0);
  EXPECT_TRUE(read.good);
  EXPECT_EQ(read.value, fresh);
  const Transaction write = WriteWord(host, Channel(device, element), 4242);
  EXPECT_EQ(write.setResult, 0);
  EXPECT_TRUE(write.good);
  EXPECT_EQ(controller.GetWord(kIntegerFile, static_cast<std::uint16_t>(element)), 4242);
  const bool ok = read.good && read.value == fresh && write.good;
  return ok ? "works: fresh value read, write arrives" : "broken: " + read.Describe();
}

// ---------------------------------------------------------------------------------------------
// Rows where a connected controller misbehaves in one transaction.

struct FaultRow {
  std::string name;
  std::string fault;
  std::function<void(slcsim::Simulator&)> inject;
  bool write = false;         // the faulted transaction is a write
  bool expectGood = false;    // what Get_yyy reports for it
  long long boundMs = 0;      // the waits it may take
  bool reconnects = false;    // the next transaction must arrive on a new connection
  bool alsoOnWrite = false;   // published a second time, the faulted transaction a write
};

void SetFaults(slcsim::Simulator& controller, const std::function<void(slcsim::Faults&)>& edit) {
  slcsim::Faults faults;
  edit(faults);
  controller.SetFaults(faults);
}

// Rows where the controller misbehaves once it is connected, in the order they are published;
// a row that is also run on a write is published again right after itself.
std::vector<FaultRow> ConnectedFaultRows() {
  const std::vector<FaultRow> reads = {
      {"ClosesBetweenTransactions", "controller closes the connection between transactions",
       [](slcsim::Simulator& c) {
         c.DropConnections();
         c.WaitFor([](const slcsim::Counters& n) { return n.connectionsOpen == 0; }, 5000);
       },
       false, true, kConnectMs + kWaitMs, false},
      {"ClosesMidReply", "controller closes the connection 30 bytes into the reply",
       [](slcsim::Simulator& c) { SetFaults(c, [](slcsim::Faults& f) { f.closeMidReplyAfter = 30; }); },
       false, false, kWaitMs, true, true},
      {"ReplyInTwoPieces", "reply sent as 20 bytes, a 400 ms pause, then the rest",
       [](slcsim::Simulator& c) {
         SetFaults(c, [](slcsim::Faults& f) {
           f.splitAtByte = 20;
           f.splitPauseMs = 400;
         });
       },
       false, true, 2 * kWaitMs, false},
      {"ReplyOneByteAtATime", "reply sent one byte at a time, 25 ms apart (over 1 s in all)",
       [](slcsim::Simulator& c) { SetFaults(c, [](slcsim::Faults& f) { f.byteGapMs = 25; }); },
       false, true, kReplyMs, false},
      {"ReplyTrickled", "reply trickled a byte every 0.3 s (17 s in all), each gap inside one wait",
       [](slcsim::Simulator& c) { SetFaults(c, [](slcsim::Faults& f) { f.byteGapMs = 300; }); },
       false, false, kReplyMs, true},
      {"AnswersAfterTheWait", "reply held back 1.6 s, past the 1 s wait",
       [](slcsim::Simulator& c) { SetFaults(c, [](slcsim::Faults& f) { f.lateNextReplyMs = 1600; }); },
       false, false, kWaitMs, true, true},
      {"NeverAnswers", "request read but never answered",
       [](slcsim::Simulator& c) { SetFaults(c, [](slcsim::Faults& f) { f.neverAnswer = true; }); },
       false, false, kWaitMs, true, true},
      {"Garbage", "44 bytes of garbage instead of the reply",
       [](slcsim::Simulator& c) {
         SetFaults(c, [](slcsim::Faults& f) { f.replaceNextReply = Garbage(44); });
       },
       false, false, kWaitMs, true},
      {"GarbageLongerThanAHead", "200 bytes of garbage instead of the reply",
       [](slcsim::Simulator& c) {
         SetFaults(c, [](slcsim::Faults& f) { f.replaceNextReply = Garbage(200); });
       },
       false, false, kWaitMs, true},
      {"ShortHead", "a reply of 20 bytes, shorter than its head",
       [](slcsim::Simulator& c) {
         SetFaults(c, [](slcsim::Faults& f) { f.replaceNextReply = Garbage(20); });
       },
       false, false, kWaitMs, true},
      {"PayloadCutShort", "a good head announcing 17 payload bytes, then only 5",
       [](slcsim::Simulator& c) {
         SetFaults(c, [](slcsim::Faults& f) { f.replaceNextReply = ForgedReply(21, Garbage(5)); });
       },
       false, false, 2 * kWaitMs, true},
      {"HugeDataItemLength", "a good head announcing a data item of 65535 bytes, then 13",
       [](slcsim::Simulator& c) {
         SetFaults(c, [](slcsim::Faults& f) { f.replaceNextReply = ForgedReply(0xFFFF, Garbage(13)); });
       },
       false, false, 2 * kWaitMs, true},
      {"DataItemShorterThanItsHead", "a good head announcing a data item of 2 bytes",
       [](slcsim::Simulator& c) {
         SetFaults(c, [](slcsim::Faults& f) { f.replaceNextReply = ForgedReply(2, {}); });
       },
       false, false, kWaitMs, false},
      {"EncapsulationStatus", "encapsulation status 0x64 (unknown session) in the reply",
       [](slcsim::Simulator& c) {
         SetFaults(c, [](slcsim::Faults& f) { f.forced.encapsulationStatus = 0x64; });
       },
       false, false, kWaitMs, true, true},
      {"CipGeneralStatus", "CIP general status 0x08 in the reply",
       [](slcsim::Simulator& c) { SetFaults(c, [](slcsim::Faults& f) { f.forced.cipGeneralStatus = 0x08; }); },
       false, false, kWaitMs, true, true},
      {"PcccStatus", "PCCC STS 0x10 (illegal command)",
       [](slcsim::Simulator& c) { SetFaults(c, [](slcsim::Faults& f) { f.forced.pcccSts = 0x10; }); },
       false, false, kWaitMs, false, true},
      {"PcccExtendedStatus", "PCCC STS 0xF0 with EXT STS 0x06",
       [](slcsim::Simulator& c) {
         SetFaults(c, [](slcsim::Faults& f) {
           f.forced.pcccSts = 0xF0;
           f.forced.pcccExtSts = 0x06;
         });
       },
       false, false, kWaitMs, false, true},
  };
  std::vector<FaultRow> rows;
  for (const FaultRow& row : reads) {
    rows.push_back(row);
    if (!row.alsoOnWrite) continue;
    FaultRow onWrite = row;
    onWrite.name = row.name + "OnWrite";
    onWrite.fault = row.fault + ", in answer to a write";
    onWrite.write = true;
    rows.push_back(onWrite);
  }
  return rows;
}

// The record the host hands in before a faulted transaction: a failure must leave it as the
// host left it (a write sets its value and type itself).
constexpr const char* kHostRecord = "record 0 value=-3 valueType=7";
constexpr int kFaultedWord = 777;
constexpr int kWriteValueType = 0x40;

void RunConnectedFault(const FaultRow& row, MatrixRow& report) {
  auto controller = StartController();
  ASSERT_NE(controller, nullptr);
  ASSERT_TRUE(controller->SetWord(kIntegerFile, kElement, 1234));
  HostProcess host(TableFile({{kDevice, controller->Address(), kSlc}}));
  ASSERT_NO_FATAL_FAILURE(OpenDriver(host));
  const Snapshot open = Look(host);

  const Transaction warm = ReadChannel(host, Channel(kDevice));
  ASSERT_TRUE(warm.good) << warm.Describe();
  ASSERT_EQ(warm.value, 1234);
  const Snapshot linked = Look(host);
  EXPECT_EQ(linked.descriptors, open.descriptors + 1);

  row.inject(*controller);
  const slcsim::Counters before = controller->GetCounters();
  ASSERT_TRUE(host.Command(kHostRecord).complete);
  const Transaction faulted = row.write ? WriteWord(host, Channel(kDevice), kFaultedWord)
                                        : ReadChannel(host, Channel(kDevice));
  report.hostSees = faulted.Describe();
  report.timeSpent = Seconds(faulted.elapsed.count());
  ASSERT_TRUE(faulted.answered);
  EXPECT_EQ(faulted.setResult, 0);
  EXPECT_EQ(faulted.good, row.expectGood) << faulted.Describe();
  EXPECT_EQ(faulted.error, row.expectGood ? 0 : 1);
  EXPECT_EQ(faulted.count, 1);
  if (row.expectGood) {
    EXPECT_EQ(faulted.value, 1234);
  } else if (row.write) {
    // The word in bytes 0-1; bytes 2-3 still hold the host's -3.0f (0xC0400000).
    EXPECT_EQ(faulted.bits, 0xC0400000u | static_cast<std::uint32_t>(kFaultedWord));
    EXPECT_EQ(faulted.valueType, kWriteValueType);
  } else {
    EXPECT_EQ(faulted.value, -3);
    EXPECT_EQ(faulted.valueType, 7);
  }
  EXPECT_LE(faulted.elapsed.count(), row.boundMs + kSlackMs);
  const Snapshot afterFault = Look(host);
  EXPECT_EQ(afterFault.threads, open.threads);

  controller->SetFaults(slcsim::Faults{});
  const std::uint64_t acceptedBeforeRecovery = controller->GetCounters().connectionsAccepted;
  report.nextTransaction = CheckRecovery(host, *controller, kDevice);
  const slcsim::Counters after = controller->GetCounters();
  if (row.reconnects) {
    EXPECT_EQ(after.connectionsAccepted, acceptedBeforeRecovery + 1);
    report.nextTransaction += ", on a new connection";
  }
  EXPECT_GE(after.connectionsAccepted, before.connectionsAccepted);
  const Snapshot recovered = Look(host);
  EXPECT_EQ(recovered.descriptors, linked.descriptors);
  EXPECT_EQ(recovered.threads, open.threads);

  ASSERT_EQ(host.Command("close").fields.at("result"), "0");
  const Snapshot closed = Look(host);
  EXPECT_EQ(closed.descriptors, open.descriptors);
  report.leftAfter = Describe(open, afterFault, recovered, closed);
  FinishClean(host);
}

// ---------------------------------------------------------------------------------------------
// Rows where the fault is in making the connection.

// Once the address's fault is gone, a controller that starts there is reached by the next
// transaction, and closing the driver gives back the one descriptor its link took.
void RecoverOnceAControllerListens(HostProcess& host, std::uint32_t address, const Snapshot& open,
                                   const Snapshot& after, MatrixRow& report) {
  auto controller = StartControllerOn(address);
  ASSERT_NE(controller, nullptr);
  report.nextTransaction = CheckRecovery(host, *controller, kDevice) + " once a controller listens";
  const Snapshot linked = Look(host);
  EXPECT_EQ(linked.descriptors, open.descriptors + 1);
  ASSERT_EQ(host.Command("close").fields.at("result"), "0");
  const Snapshot closed = Look(host);
  EXPECT_EQ(closed.descriptors, open.descriptors);
  report.leftAfter = Describe(open, after, linked, closed);
}

// A controller that spoils the registration: Set_yyy fails within the connect and reply
// bounds, the failed connection is closed, and once the fault is gone the next transaction
// registers and works.
void RegistrationFaultRow(const std::function<void(slcsim::Faults&)>& fault, MatrixRow& report) {
  auto controller = StartController();
  ASSERT_NE(controller, nullptr);
  SetFaults(*controller, fault);
  HostProcess host(TableFile({{kDevice, controller->Address(), kSlc}}));
  ASSERT_NO_FATAL_FAILURE(OpenDriver(host));
  const Snapshot open = Look(host);

  const Transaction failed = ReadChannel(host, Channel(kDevice));
  report.hostSees = failed.Describe();
  report.timeSpent = Seconds(failed.elapsed.count());
  EXPECT_EQ(failed.setResult, 1);
  EXPECT_LE(failed.elapsed.count(), kConnectMs + kWaitMs + kSlackMs);
  const Snapshot after = Look(host);
  EXPECT_EQ(after.descriptors, open.descriptors);  // the failed connection was closed
  EXPECT_GE(controller->GetCounters().connectionsAccepted, 1u);

  controller->SetFaults(slcsim::Faults{});
  report.nextTransaction = CheckRecovery(host, *controller, kDevice);
  const Snapshot linked = Look(host);
  EXPECT_EQ(linked.descriptors, open.descriptors + 1);
  ASSERT_EQ(host.Command("close").fields.at("result"), "0");
  const Snapshot closed = Look(host);
  EXPECT_EQ(closed.descriptors, open.descriptors);
  report.leftAfter = Describe(open, after, linked, closed);
  FinishClean(host);
}

void RefusedRegistration(MatrixRow& report) {
  RegistrationFaultRow([](slcsim::Faults& f) { f.forced.refuseRegisterStatus = 0x69; }, report);
}

void RegistrationAnswerCutShort(MatrixRow& report) {
  RegistrationFaultRow([](slcsim::Faults& f) { f.replaceNextReply = Garbage(10); }, report);
}

// At shut-down each link unregisters and waits for the controller to close its end; one that
// stays silent, or sends bytes first, must cost at most the 1-second drain wait per link.
struct ShutdownRow {
  const char* name;
  const char* fault;
  slcsim::AfterUnregister after;
};

const ShutdownRow kShutdownRows[] = {
    {"ShutdownStaysSilent", "at Close_yyy, 3 controllers keep the connection open after UnRegisterSession",
     slcsim::AfterUnregister::kStaySilent},
    {"ShutdownSendsBytesThenCloses", "at Close_yyy, 3 controllers send 50 bytes after UnRegisterSession, then close",
     slcsim::AfterUnregister::kSendBytesThenClose},
};

// The shut-down rows: kShutdownLinks controllers, one device on each.
constexpr int kShutdownLinks = 3;

void StartShutdownControllers(std::vector<std::unique_ptr<slcsim::Simulator>>& controllers) {
  for (int device = 0; device < kShutdownLinks; ++device) {
    controllers.push_back(StartController());
    ASSERT_NE(controllers.back(), nullptr);
  }
}

std::vector<TableEntry> ShutdownTable(const std::vector<std::unique_ptr<slcsim::Simulator>>& controllers) {
  std::vector<TableEntry> table;
  for (std::size_t device = 0; device < controllers.size(); ++device) {
    table.push_back({static_cast<std::uint8_t>(device), controllers[device]->Address(), kSlc});
  }
  return table;
}

// After a shut-down row's Close_yyy: the driver starts again and serves the same controllers,
// now well behaved, and closing it leaves what there was at the first open.
void RestartOnWellBehavedControllers(HostProcess& host,
                                     const std::vector<std::unique_ptr<slcsim::Simulator>>& controllers,
                                     const Snapshot& open, const Snapshot& during,
                                     const Snapshot& closed, MatrixRow& report) {
  for (const auto& controller : controllers) controller->SetFaults(slcsim::Faults{});
  ASSERT_NO_FATAL_FAILURE(OpenDriver(host));
  report.nextTransaction = CheckRecovery(host, *controllers[0], 0) + " after a new Open_yyy";
  ASSERT_EQ(host.Command("close").fields.at("result"), "0");
  report.leftAfter = Describe(open, during, closed, Look(host));
  EXPECT_EQ(Look(host).descriptors, open.descriptors);
  FinishClean(host);
}

void RunShutdownFault(const ShutdownRow& row, MatrixRow& report) {
  std::vector<std::unique_ptr<slcsim::Simulator>> controllers;
  ASSERT_NO_FATAL_FAILURE(StartShutdownControllers(controllers));
  HostProcess host(TableFile(ShutdownTable(controllers)));
  ASSERT_NO_FATAL_FAILURE(OpenDriver(host));
  const Snapshot open = Look(host);
  for (int device = 0; device < kShutdownLinks; ++device) {
    ASSERT_TRUE(ReadChannel(host, Channel(device)).good);
    slcsim::Faults faults;
    faults.afterUnregister = row.after;
    faults.afterUnregisterBytes = Garbage(50);
    controllers[static_cast<std::size_t>(device)]->SetFaults(faults);
  }
  const Snapshot linked = Look(host);
  EXPECT_EQ(linked.descriptors, open.descriptors + kShutdownLinks);

  const Reply close = host.Command("close");
  ASSERT_TRUE(close.complete);
  EXPECT_EQ(close.fields.at("result"), "0");
  report.hostSees = "Close_yyy " + close.fields.at("result");
  report.timeSpent = Seconds(close.elapsed.count()) + " for " + std::to_string(kShutdownLinks) + " links";
  EXPECT_LE(close.elapsed.count(), kShutdownLinks * kWaitMs + kSlackMs);
  const Snapshot closed = Look(host);
  EXPECT_EQ(closed.descriptors, open.descriptors);
  for (const auto& controller : controllers) {
    EXPECT_EQ(controller->GetCounters().unregistrations, 1u);
  }

  RestartOnWellBehavedControllers(host, controllers, open, linked, closed, report);
}

// Links whose connection a failed reply closed have no session left to end: Close_yyy must not
// connect to them again just to unregister (3 s per dark device, more when the registration is
// trickled), and returns promptly however many there are.
void ShutDownWithDarkDevices(MatrixRow& report) {
  std::vector<std::unique_ptr<slcsim::Simulator>> controllers;
  ASSERT_NO_FATAL_FAILURE(StartShutdownControllers(controllers));
  HostProcess host(TableFile(ShutdownTable(controllers)));
  ASSERT_NO_FATAL_FAILURE(OpenDriver(host));
  const Snapshot open = Look(host);
  for (int device = 0; device < kShutdownLinks; ++device) {
    slcsim::Simulator& controller = *controllers[static_cast<std::size_t>(device)];
    ASSERT_TRUE(ReadChannel(host, Channel(device)).good);
    SetFaults(controller, [](slcsim::Faults& f) { f.closeMidReplyAfter = 30; });
    EXPECT_FALSE(ReadChannel(host, Channel(device)).good);
    ASSERT_TRUE(controller.WaitFor([](const slcsim::Counters& c) { return c.connectionsOpen == 0; },
                                   5000));
  }
  const Snapshot dark = Look(host);
  EXPECT_EQ(dark.descriptors, open.descriptors);

  const Reply close = host.Command("close");
  ASSERT_TRUE(close.complete);
  EXPECT_EQ(close.fields.at("result"), "0");
  report.hostSees = "Close_yyy " + close.fields.at("result") + ", no connection made";
  report.timeSpent = Seconds(close.elapsed.count()) + " for " + std::to_string(kShutdownLinks) + " links";
  EXPECT_LE(close.elapsed.count(), kSlackMs);
  for (const auto& controller : controllers) {
    EXPECT_EQ(controller->GetCounters().connectionsAccepted, 1u);
    EXPECT_EQ(controller->GetCounters().unregistrations, 0u);
  }
  const Snapshot closed = Look(host);
  EXPECT_EQ(closed.descriptors, open.descriptors);

  RestartOnWellBehavedControllers(host, controllers, open, dark, closed, report);
}

// A host that follows its call order calls Get_yyy after Set_yyy returned 1. Nothing is
// outstanding, so Get_yyy must fail at once and keep the healthy connection.
void GetAfterARefusedSet(MatrixRow& report) {
  auto controller = StartController();
  ASSERT_NE(controller, nullptr);
  ASSERT_TRUE(controller->SetWord(kIntegerFile, kElement, 1234));
  HostProcess host(TableFile({{kDevice, controller->Address(), kSlc}}));
  ASSERT_NO_FATAL_FAILURE(OpenDriver(host));
  const Snapshot open = Look(host);
  ASSERT_TRUE(ReadChannel(host, Channel(kDevice)).good);
  const Snapshot linked = Look(host);

  constexpr int kInputFileType = 8;
  const Transaction refused =
      WriteWordAlwaysCollecting(host, ChannelText(kDevice, kInputFileType, 1, 0, 0), 5);
  report.hostSees = refused.Describe();
  report.timeSpent = Seconds(refused.elapsed.count());
  ASSERT_TRUE(refused.answered);
  EXPECT_EQ(refused.setResult, 1);
  EXPECT_FALSE(refused.good);
  EXPECT_EQ(refused.error, 1);
  EXPECT_LE(refused.elapsed.count(), kSlackMs);
  const Snapshot afterFault = Look(host);
  EXPECT_EQ(afterFault.descriptors, linked.descriptors);

  report.nextTransaction = CheckRecovery(host, *controller, kDevice);
  EXPECT_EQ(controller->GetCounters().connectionsAccepted, 1u);
  report.nextTransaction += ", on the same connection";
  const Snapshot recovered = Look(host);
  ASSERT_EQ(host.Command("close").fields.at("result"), "0");
  const Snapshot closed = Look(host);
  EXPECT_EQ(closed.descriptors, open.descriptors);
  report.leftAfter = Describe(open, afterFault, recovered, closed);
  FinishClean(host);
}

// A device at an address where no controller answers: every transaction fails within the
// connect bound and leaves no socket, and once the address is given up and a controller starts
// there, the next transaction reaches it. Holder is a RefusingAddress or a SilentAddress.
template <typename Holder>
void UnreachableAddressRow(Holder& unreachable, const std::string& timeNote, MatrixRow& report) {
  ASSERT_TRUE(unreachable.ok());
  HostProcess host(TableFile({{kDevice, unreachable.address(), kSlc}}));
  ASSERT_NO_FATAL_FAILURE(OpenDriver(host));
  const Snapshot open = Look(host);

  const Transaction first = ReadChannel(host, Channel(kDevice));
  const Transaction again = ReadChannel(host, Channel(kDevice));
  report.hostSees = first.Describe() + " on every try";
  report.timeSpent = Seconds(first.elapsed.count()) + timeNote;
  EXPECT_EQ(first.setResult, 1);
  EXPECT_EQ(again.setResult, 1);
  EXPECT_LE(first.elapsed.count(), kConnectMs + kSlackMs);
  EXPECT_LE(again.elapsed.count(), kConnectMs + kSlackMs);
  const Snapshot after = Look(host);
  EXPECT_EQ(after.descriptors, open.descriptors);

  unreachable.Release();
  ASSERT_NO_FATAL_FAILURE(
      RecoverOnceAControllerListens(host, unreachable.address(), open, after, report));
  FinishClean(host);
}

void NothingListening(MatrixRow& report) {
  test_support::RefusingAddress refusing(test_support::kMatrixRefusingRange);
  UnreachableAddressRow(refusing, "", report);
}

void ConnectNeverAnswered(MatrixRow& report) {
  test_support::SilentAddress silent(test_support::kMatrixSilentRange);
  UnreachableAddressRow(silent, " (the connect time-out)", report);
}

void RestartWithNewSessionHandle(MatrixRow& report) {
  slcsim::SimulatorOptions options;
  auto controller = slcsim::Simulator::StartOnFreeAddress(
      test_support::kMatrixRestartRange.first, test_support::kMatrixRestartRange.last, options);
  ASSERT_NE(controller, nullptr);
  const std::uint32_t address = controller->Address();
  HostProcess host(TableFile({{kDevice, address, kSlc}}));
  ASSERT_NO_FATAL_FAILURE(OpenDriver(host));
  const Snapshot open = Look(host);
  ASSERT_TRUE(ReadChannel(host, Channel(kDevice)).good);
  // One re-registration first, so that the restarted controller's first handle differs from
  // the one the link holds.
  controller->DropConnections();
  ASSERT_TRUE(ReadChannel(host, Channel(kDevice)).good);
  const std::uint32_t oldHandle = controller->LastSessionHandle();
  const Snapshot linked = Look(host);

  controller.reset();
  const Transaction down = ReadChannel(host, Channel(kDevice));
  report.hostSees = "while down: " + down.Describe();
  report.timeSpent = Seconds(down.elapsed.count());
  EXPECT_EQ(down.setResult, 1);
  EXPECT_LE(down.elapsed.count(), kConnectMs + kSlackMs);
  const Snapshot afterDown = Look(host);
  EXPECT_EQ(afterDown.descriptors, open.descriptors);  // the failed reconnect left no socket

  controller = StartControllerOn(address);
  ASSERT_NE(controller, nullptr);
  report.nextTransaction = CheckRecovery(host, *controller, kDevice);
  EXPECT_NE(controller->LastSessionHandle(), oldHandle);
  report.nextTransaction += " with the new handle";
  const Snapshot recovered = Look(host);
  EXPECT_EQ(recovered.descriptors, linked.descriptors);
  ASSERT_EQ(host.Command("close").fields.at("result"), "0");
  const Snapshot closed = Look(host);
  EXPECT_EQ(closed.descriptors, open.descriptors);
  report.leftAfter = Describe(open, afterDown, recovered, closed);
  FinishClean(host);
}

// ---------------------------------------------------------------------------------------------
// 256 devices on 256 addresses, every third one dead.

void FleetWithDeadDevices(MatrixRow& report) {
  constexpr int kDevices = 256;
  auto dead = [](int device) { return device % 3 == 0; };
  slcsim::SimulatorOptions options;
  std::vector<TableEntry> table;
  for (int device = 0; device < kDevices; ++device) {
    const std::uint32_t address = kMatrixFleetBase + static_cast<std::uint32_t>(device);
    table.push_back({static_cast<std::uint8_t>(device), address, kSlc});
    if (!dead(device)) options.listenAddresses.push_back(address);
  }
  slcsim::Simulator controller(options);
  ASSERT_TRUE(controller.Start()) << controller.LastError();
  for (int device = 0; device < kDevices; ++device) {
    ASSERT_TRUE(controller.SetWord(kIntegerFile, static_cast<std::uint16_t>(device),
                                   static_cast<std::uint16_t>(5000 + device)));
  }
  HostProcess host(TableFile(table));
  ASSERT_NO_FATAL_FAILURE(OpenDriver(host));
  const Snapshot open = Look(host);

  int live = 0;
  long long slowestDead = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int round = 0; round < 2; ++round) {
    int good = 0, refused = 0;
    for (int device = 0; device < kDevices; ++device) {
      const Transaction t = ReadChannel(host, Channel(device, device));
      if (dead(device)) {
        EXPECT_EQ(t.setResult, 1) << "device " << device;
        refused += t.setResult == 1;
        slowestDead = std::max<long long>(slowestDead, t.elapsed.count());
      } else {
        EXPECT_TRUE(t.good) << "device " << device << ": " << t.Describe();
        EXPECT_EQ(t.value, 5000 + device) << "device " << device;
        good += t.good && t.value == 5000 + device;
      }
    }
    live = good;
    report.hostSees = std::to_string(good) + " live devices good, " + std::to_string(refused) +
                      " dead devices Set_yyy 1, in each of 2 rounds";
  }
  const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  report.timeSpent = Seconds(spent.count()) + " for 1024 calls; slowest dead device " +
                     Seconds(slowestDead);
  EXPECT_LE(slowestDead, kConnectMs + kSlackMs);
  const Snapshot linked = Look(host);
  EXPECT_EQ(linked.descriptors, open.descriptors + live);

  report.nextTransaction = CheckRecovery(host, controller, 1, 1) + " (device 1)";
  const Snapshot recovered = Look(host);
  EXPECT_EQ(recovered.descriptors, linked.descriptors);
  ASSERT_EQ(host.Command("close").fields.at("result"), "0");
  const Snapshot closed = Look(host);
  EXPECT_EQ(closed.descriptors, open.descriptors);
  report.leftAfter = Describe(open, linked, recovered, closed);
  FinishClean(host);
}

// ---------------------------------------------------------------------------------------------
// The matrix. A row's place here is its published number: add a row where it belongs, with a
// name for the test listing, the fault as the document states it, and what runs it.

struct MatrixEntry {
  std::string name;
  std::string fault;
  std::function<void(MatrixRow&)> run;
};

const std::vector<MatrixEntry>& Matrix() {
  static const std::vector<MatrixEntry> entries = [] {
    std::vector<MatrixEntry> rows = {
        {"RefusedRegistration", "controller refuses RegisterSession (status 0x69)", RefusedRegistration},
        {"NothingListening", "nothing listens at the address (connection refused)", NothingListening},
        {"ConnectNeverAnswered", "the address never answers the connect (full backlog, SYN dropped)", ConnectNeverAnswered},
        {"RestartWithNewSessionHandle", "controller restarts: down for a transaction, then back with new session handles", RestartWithNewSessionHandle},
        {"FleetWithDeadDevices", "256 devices on 256 loopback addresses, every third one dead (refused)", FleetWithDeadDevices},
        {"RegistrationAnswerCutShort", "controller answers RegisterSession with 10 bytes and falls silent", RegistrationAnswerCutShort},
    };
    for (const ShutdownRow& row : kShutdownRows) {
      rows.push_back({row.name, row.fault, [&row](MatrixRow& report) { RunShutdownFault(row, report); }});
    }
    rows.push_back({"ShutdownWithDarkDevices",
                    "at Close_yyy, 3 links whose last reply failed and closed their connection",
                    ShutDownWithDarkDevices});
    for (const FaultRow& row : ConnectedFaultRows()) {
      rows.push_back({row.name, row.fault, [row](MatrixRow& report) { RunConnectedFault(row, report); }});
    }
    rows.push_back({"GetAfterARefusedSet",
                    "host calls Get_yyy after Set_yyy refused a write to the input file",
                    GetAfterARefusedSet});
    return rows;
  }();
  return entries;
}

class FaultMatrix : public ::testing::TestWithParam<std::size_t> {};

TEST_P(FaultMatrix, IsSurvivedAndLeavesNothingBehind) {
  const MatrixEntry& entry = Matrix()[GetParam()];
  MatrixRow report(static_cast<int>(GetParam() + 1), entry.fault);
  entry.run(report);
}

INSTANTIATE_TEST_SUITE_P(Row, FaultMatrix, ::testing::Range<std::size_t>(0, Matrix().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           return Matrix()[info.param].name;
                         });

}  // namespace
}  // namespace reliability
