// The driver from end to end: the test host loads libquintrel.so by path from a directory of its
// own and calls the six entry points, against simulated controllers on loopback addresses.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "slcsim/slc_simulator.h"
#include "support/driver_files.h"
#include "support/fields.h"
#include "support/host_session.h"
#include "support/loopback_ranges.h"
#include "table_file/plc_table_file.h"

namespace e2e {
namespace {

using Bytes = std::vector<std::uint8_t>;

using Answer = test_support::Fields;
using test_support::ParseFields;
// Controllers started by the fixture take a free address from this range.
constexpr test_support::LoopbackRange kRange = test_support::kEndToEndRange;
// Above the range controllers are started in, so nothing listens there unless a test says so;
// each test that needs one has its own.
constexpr std::uint32_t kUnreachableAddress = test_support::kEndToEndUnreachable;
constexpr std::size_t kSendRRDataHead = 46;          // what precedes the PCCC payload
constexpr int kWaitMs = 5000;

// One value record as the host prints it after a get; bits is the same float as its raw 32-bit
// pattern.
struct Record {
  float value = 0;
  std::uint32_t bits = 0;
  int valueType = -1;
  int error = -1;
};

// The host's answer to get, split into its first line and the record lines that follow.
struct GetResult {
  Answer head;
  std::vector<Record> records;
};

// A test starts its controllers, registers their addresses, then calls OpenDriver, and only after
// that uses Set, Get or Transact. The order matters because OpenDriver writes table_ to disk and
// creates host_, which the other calls dereference.
class EndToEnd : public testing::Test {
 protected:
  // A controller on a free address of this area, with files large enough for element 255 in
  // N7 and a whole file 255.
  slcsim::Simulator& StartController(slcsim::SimulatorOptions options = {}) {
    options.recordMessages = true;  // the tests read what the controller received
    options.files.push_back({7, slcsim::FileType::kInteger, 256});
    options.files.push_back({255, slcsim::FileType::kInteger, 256});
    auto controller = slcsim::Simulator::StartOnFreeAddress(kRange.first, kRange.last, options);
    if (controller == nullptr) throw std::runtime_error("no free loopback address for a controller");
    // The vector holds pointers, so references returned earlier stay valid when another controller
    // is added.
    controllers_.push_back(std::move(controller));
    return *controllers_.back();
  }

  // Changes only the table in memory, so it has to come before OpenDriver. Registering a device
  // twice replaces its entry.
  void Register(std::uint8_t device, std::uint32_t address, std::uint8_t type = quintrel::SLC) {
    table_[device] = quintrel::PlcInfo{address, type};
  }

  // Writes the table and media file, starts the host and opens the driver.
  test_support::HostSession& OpenDriver() {
    host_ = std::make_unique<test_support::NativeHostSession>();
    // The files must be in the host's directory before the open command.
    test_support::WriteDriverFiles(host_->directory(), table_);
    EXPECT_TRUE(host_->Start()) << host_->error();
    const Answer open = host_->Call("open");
    EXPECT_EQ(open.at("result"), "0") << host_->error();
    return *host_;
  }

  // Sends only the first half of a transaction and returns the answer unchecked, so tests can also
  // examine refusals. The option is read, write=value or write16=value.
  Answer Set(const std::string& channel, const std::string& option = "read") {
    return host_->Call("set " + channel + " " + option);
  }

  // Sends the second half. The first answer line becomes head, and each further line becomes one
  // record in the same order.
  GetResult Get(const std::string& channel, int count) {
    GetResult result;
    const std::vector<std::string> lines =
        host_->Command("get " + channel + " count=" + std::to_string(count)).lines;
    // ADD_FAILURE is used because the fatal assertions cannot be used in a function that returns a
    // value. The caller gets an empty result and carries on.
    if (lines.empty()) {
      ADD_FAILURE() << "no answer to get: " << host_->error();
      return result;
    }
    result.head = ParseFields(lines[0]);
    for (std::size_t k = 1; k < lines.size(); ++k) {
      const Answer line = ParseFields(lines[k]);
      Record record;
      record.value = std::stof(line.at("value"));
      // The bits field is hexadecimal, hence base 16.
      record.bits = static_cast<std::uint32_t>(std::stoul(line.at("bits"), nullptr, 16));
      record.valueType = std::stoi(line.at("valueType"));
      record.error = std::stoi(line.at("error"));
      result.records.push_back(record);
    }
    return result;
  }

  // A whole transaction that must succeed: the first value.
  GetResult Transact(const std::string& channel, const std::string& option, int count) {
    // A refused set is recorded as a failure but does not stop the get. The head and all records
    // are returned, so callers still check good themselves.
    const Answer set = Set(channel, option);
    EXPECT_EQ(set.at("result"), "0") << channel << " " << option;
    return Get(channel, count);
  }

  // The PCCC payload of the newest message the controller received.
  static Bytes LastPayload(const slcsim::Simulator& controller) {
    // Walks the logs from the newest back, skipping those without messages, so a log that is still
    // empty does not hide the last request. Only the newest message found is considered: if it is
    // shorter than the head, the result is empty and older messages are not tried.
    const auto logs = controller.ReceivedMessages();
    for (auto log = logs.rbegin(); log != logs.rend(); ++log) {
      if (log->messages.empty()) continue;
      const Bytes& message = log->messages.back();
      if (message.size() < kSendRRDataHead) return {};
      return Bytes(message.begin() + kSendRRDataHead, message.end());
    }
    return {};
  }

  // The controller runs concurrently with the test, so counters may lag behind the host's answer.
  // Waits up to five seconds for pred to hold and returns false otherwise.
  static bool WaitCounters(const slcsim::Simulator& controller,
                           const std::function<bool(const slcsim::Counters&)>& pred) {
    return controller.WaitFor(pred, kWaitMs);
  }

  quintrel::PlcInfoMap table_;
  std::vector<std::unique_ptr<slcsim::Simulator>> controllers_;
  // Declared last and so destroyed first: the host goes away while the fixture's controllers still
  // exist.
  std::unique_ptr<test_support::NativeHostSession> host_;
};

// Builds the dotted channel text the host takes: Channel(1, 2, 4, 0, 2) gives 1.2.4.0.2, which is
// device 1, file type 2, file 4, element 0, sub-element 2.
std::string Channel(int device, int fileType, int fileNumber, int element, int subElement) {
  return std::to_string(device) + "." + std::to_string(fileType) + "." +
         std::to_string(fileNumber) + "." + std::to_string(element) + "." +
         std::to_string(subElement);
}

// Covers file types 0 to 8 with values placed directly in the controller, so no write through the
// driver is involved.
TEST_F(EndToEnd, ReadsEveryFileType) {
  slcsim::Simulator& plc = StartController();
  ASSERT_TRUE(plc.SetWord(2, 1, 0x1234));
  ASSERT_TRUE(plc.SetWord(3, 4, 0xA5A5));
  // The three words are held in the order control, preset, accumulated value, and a read returns
  // them in that order.
  ASSERT_TRUE(plc.SetThreeWord(4, 0, {0xE000, 10, 5}));
  ASSERT_TRUE(plc.SetThreeWord(5, 3, {0x8000, 0xFFFF, 7}));
  ASSERT_TRUE(plc.SetThreeWord(6, 0, {0x2000, 16, 3}));
  ASSERT_TRUE(plc.SetWord(7, 10, 0xFFFF));
  ASSERT_TRUE(plc.SetFloat(8, 2, 3.25f));
  ASSERT_TRUE(plc.SetWord(0, 0, 0x0081));
  ASSERT_TRUE(plc.SetWord(1, 0, 0x0002));
  Register(1, plc.Address());
  OpenDriver();

  struct Case {
    std::string channel;
    std::vector<float> values;
  };
  // The expected floats are the stored words read as unsigned: 0x1234 is 4660, 0xA5A5 is 42405 and
  // 0xE000 is 57344.
  const Case cases[] = {
      {Channel(1, 0, 2, 1, 0), {4660.0f}},
      {Channel(1, 1, 3, 4, 0), {42405.0f}},
      {Channel(1, 2, 4, 0, 2), {57344.0f, 10.0f, 5.0f}},  // whichever word, all three come
      {Channel(1, 2, 4, 0, 6), {57344.0f, 10.0f, 5.0f}},
      {Channel(1, 3, 5, 3, 3), {32768.0f, 65535.0f, 7.0f}},
      {Channel(1, 4, 6, 0, 5), {8192.0f, 16.0f, 3.0f}},
      {Channel(1, 5, 7, 10, 0), {65535.0f}},  // words are unsigned
      {Channel(1, 6, 8, 2, 1), {3.25f}},
      {Channel(1, 7, 0, 0, 0), {129.0f}},
      {Channel(1, 8, 1, 0, 0), {2.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channel);
    // Three records are requested each time, yet the count that comes back is the number of values
    // the file type has: one for a word or float, three for a timer, counter or control element.
    const GetResult got = Transact(c.channel, "read", 3);
    EXPECT_EQ(got.head.at("good"), "1");
    // Fatal, because the loop below indexes the records by this count.
    ASSERT_EQ(got.head.at("count"), std::to_string(c.values.size()));
    for (std::size_t k = 0; k < c.values.size(); ++k) {
      EXPECT_EQ(got.records.at(k).value, c.values[k]) << "record " << k;
      EXPECT_EQ(got.records.at(k).valueType, 0);
      EXPECT_EQ(got.records.at(k).error, 0);
    }
  }
}

TEST_F(EndToEnd, WritesOfEachFormReachTheControllerAndReadBack) {
  slcsim::Simulator& plc = StartController();
  Register(1, plc.Address());
  OpenDriver();

  struct Case {
    std::string channel;
    std::string option;
    // Reads the target straight from the controller's memory. It is a function because it must run
    // after the write, not when the table of cases is built.
    std::function<std::optional<float>()> stored;
    float readBack;
    // Which record of the read-back holds the written value; 0 for files with a single value per
    // element.
    int readRecord;
  };
  // The sub-element picks the word to write. For timers and counters 2 is word 2, 3 is word 1 and
  // 6 is word 0; for control files 4 is word 1, 5 is word 2 and 6 is word 0. A read returns all
  // three words, so the record index equals the word index.
  const Case cases[] = {
      {Channel(1, 5, 7, 3, 0), "write=1234", [&] { return std::optional<float>(*plc.GetWord(7, 3)); }, 1234.0f, 0},
      {Channel(1, 1, 3, 1, 0), "write=255", [&] { return std::optional<float>(*plc.GetWord(3, 1)); }, 255.0f, 0},
      {Channel(1, 0, 2, 5, 0), "write=7", [&] { return std::optional<float>(*plc.GetWord(2, 5)); }, 7.0f, 0},
      {Channel(1, 6, 8, 0, 1), "write=-1.5", [&] { return plc.GetFloat(8, 0); }, -1.5f, 0},
      {Channel(1, 2, 4, 1, 2), "write=100", [&] { return std::optional<float>(*plc.GetSubWord(4, 1, 2)); }, 100.0f, 2},
      {Channel(1, 2, 4, 1, 3), "write=200", [&] { return std::optional<float>(*plc.GetSubWord(4, 1, 1)); }, 200.0f, 1},
      {Channel(1, 2, 4, 1, 6), "write=8192", [&] { return std::optional<float>(*plc.GetSubWord(4, 1, 0)); }, 8192.0f, 0},
      {Channel(1, 3, 5, 0, 2), "write=9", [&] { return std::optional<float>(*plc.GetSubWord(5, 0, 2)); }, 9.0f, 2},
      {Channel(1, 3, 5, 0, 3), "write=19", [&] { return std::optional<float>(*plc.GetSubWord(5, 0, 1)); }, 19.0f, 1},
      {Channel(1, 4, 6, 0, 4), "write=12", [&] { return std::optional<float>(*plc.GetSubWord(6, 0, 1)); }, 12.0f, 1},
      {Channel(1, 4, 6, 0, 5), "write=4", [&] { return std::optional<float>(*plc.GetSubWord(6, 0, 2)); }, 4.0f, 2},
      {Channel(1, 4, 6, 0, 6), "write=32768", [&] { return std::optional<float>(*plc.GetSubWord(6, 0, 0)); }, 32768.0f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channel + " " + c.option);
    const GetResult wrote = Transact(c.channel, c.option, 1);
    EXPECT_EQ(wrote.head.at("good"), "1");
    // Checks the controller's own memory before reading back, so a write and a read that were
    // wrong in the same way could not hide each other.
    ASSERT_EQ(c.stored(), c.readBack);
    const GetResult read = Transact(c.channel, "read", 3);
    EXPECT_EQ(read.head.at("good"), "1");
    EXPECT_EQ(read.records.at(static_cast<std::size_t>(c.readRecord)).value, c.readBack);
  }
}

// A write counted over five records sets valueType and error to 0 in all five but leaves their
// values alone: record 0 keeps the 42 just written, and records 1 to 4 keep 1.5 to 4.5.
TEST_F(EndToEnd, WriteLeavesValuesAndCompletesEveryRecordCounted) {
  slcsim::Simulator& plc = StartController();
  Register(1, plc.Address());
  OpenDriver();
  for (int k = 1; k < 5; ++k) {
    // Type 9 and error 1 differ from the expected zeros, so a record that was skipped shows up.
    host_->Command("record " + std::to_string(k) + " value=" + std::to_string(k) + ".5 valueType=9 error=1");
  }
  const GetResult got = Transact(Channel(1, 5, 7, 0, 0), "write=42", 5);
  EXPECT_EQ(got.head.at("good"), "1");
  EXPECT_EQ(got.head.at("count"), "5");
  ASSERT_EQ(got.records.size(), 5u);
  EXPECT_EQ(got.records[0].value, 42.0f);
  for (int k = 0; k < 5; ++k) {
    if (k > 0) {
      EXPECT_EQ(got.records[k].value, k + 0.5f) << k;
    }
    EXPECT_EQ(got.records[k].valueType, 0) << k;
    EXPECT_EQ(got.records[k].error, 0) << k;
  }
}

// The words sent follow floor(value + 0.5), cut to the low 16 bits: halves go up, so 2.5 becomes 3
// and -2.5 becomes -2, which is 0xFFFE.
TEST_F(EndToEnd, WrittenWordsAreRoundedOnTheWire) {
  slcsim::Simulator& plc = StartController();
  Register(1, plc.Address());
  OpenDriver();
  struct Case {
    const char* value;
    std::uint8_t low, high;
  };
  // Values beyond 16 bits wrap: 70000 is 0x11170 and leaves 0x1170, -70000 leaves 0xEE90, and
  // 65535.5 rounds to 65536 and leaves 0. Not-a-number, the infinities and 1e30 of either sign are
  // sent as 0.
  const Case cases[] = {
      {"2.5", 0x03, 0x00},     {"-2.5", 0xFE, 0xFF},  {"-1", 0xFF, 0xFF},
      {"65535.5", 0x00, 0x00}, {"70000", 0x70, 0x11}, {"2.4999", 0x02, 0x00},
      {"nan", 0x00, 0x00},     {"inf", 0x00, 0x00},   {"-inf", 0x00, 0x00},
      {"1e30", 0x00, 0x00},    {"-1e30", 0x00, 0x00}, {"-70000", 0x90, 0xEE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // Refilled before each case; otherwise a write that never arrived could pass where 0 is
    // expected.
    ASSERT_TRUE(plc.SetWord(7, 0, 0x5A5A));
    const GetResult got = Transact(Channel(1, 5, 7, 0, 0), std::string("write=") + c.value, 1);
    EXPECT_EQ(got.head.at("good"), "1");
    const Bytes payload = LastPayload(plc);
    // With a one-byte file number and element and no sub-element, the value is at offsets 16 and
    // 17, low byte first.
    ASSERT_EQ(payload.size(), 18u);
    EXPECT_EQ(payload[16], c.low);
    EXPECT_EQ(payload[17], c.high);
    EXPECT_EQ(plc.GetWord(7, 0), c.low | (c.high << 8));
  }
  // The element word form rounds the same way.
  Transact(Channel(1, 2, 4, 0, 2), "write=-2.5", 1);
  const Bytes payload = LastPayload(plc);
  // One byte longer than a plain word write: the sub-element 2 takes offset 16 and moves the value
  // to 17 and 18.
  ASSERT_EQ(payload.size(), 19u);
  EXPECT_EQ((Bytes{payload[16], payload[17], payload[18]}), (Bytes{0x02, 0xFE, 0xFF}));
}

// With write16 the value is taken as a 16-bit integer, so 65535 is sent as FF FF, and a float file
// receives the number converted to a float.
TEST_F(EndToEnd, SixteenBitValueTypeIsSentAsItsNumber) {
  slcsim::Simulator& plc = StartController();
  Register(1, plc.Address());
  OpenDriver();
  // The record's float bytes 2-3 are garbage for a 16-bit value and must not matter.
  host_->Command("record 0 value=-12345.678");
  Transact(Channel(1, 5, 7, 1, 0), "write16=65535", 1);
  Bytes payload = LastPayload(plc);
  ASSERT_EQ(payload.size(), 18u);
  EXPECT_EQ((Bytes{payload[16], payload[17]}), (Bytes{0xFF, 0xFF}));
  EXPECT_EQ(plc.GetWord(7, 1), 65535);

  Transact(Channel(1, 6, 8, 1, 1), "write16=3", 1);
  payload = LastPayload(plc);
  ASSERT_EQ(payload.size(), 20u);
  // 3.0 as a float is 0x40400000, sent low byte first.
  EXPECT_EQ((Bytes(payload.begin() + 16, payload.end())), (Bytes{0x00, 0x00, 0x40, 0x40}));
  EXPECT_EQ(plc.GetFloat(8, 1), 3.0f);
}

// A file number or element of 255 does not fit the one-byte form. It is sent as FF followed by two
// bytes, low byte first, so 255 becomes FF FF 00 while element 3 stays a single 03.
TEST_F(EndToEnd, ElementAndFile255UseTheLongAddressForm) {
  slcsim::Simulator& plc = StartController();
  ASSERT_TRUE(plc.SetWord(7, 255, 0x0102));
  ASSERT_TRUE(plc.SetWord(255, 3, 0x0304));
  ASSERT_TRUE(plc.SetWord(255, 255, 0x0506));
  Register(1, plc.Address());
  OpenDriver();
  struct Case {
    std::string channel;
    Bytes address;  // from the file number on
    float value;
  };
  const Case cases[] = {
      {Channel(1, 5, 7, 255, 0), {0x07, 0x89, 0xFF, 0xFF, 0x00}, 258.0f},
      {Channel(1, 5, 255, 3, 0), {0xFF, 0xFF, 0x00, 0x89, 0x03}, 772.0f},
      {Channel(1, 5, 255, 255, 0), {0xFF, 0xFF, 0x00, 0x89, 0xFF, 0xFF, 0x00}, 1286.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channel);
    const GetResult got = Transact(c.channel, "read", 1);
    EXPECT_EQ(got.head.at("good"), "1");
    EXPECT_EQ(got.records.at(0).value, c.value);
    const Bytes payload = LastPayload(plc);
    // Thirteen bytes come before the file number, and a read ends with the address. The exact size
    // therefore also shows that no sub-element byte was added.
    ASSERT_EQ(payload.size(), 13 + c.address.size());
    EXPECT_EQ(Bytes(payload.begin() + 13, payload.end()), c.address);
  }
  const GetResult wrote = Transact(Channel(1, 5, 255, 255, 0), "write=99", 1);
  EXPECT_EQ(wrote.head.at("good"), "1");
  EXPECT_EQ(plc.GetWord(255, 255), 99);
  // Starts two bytes before the address to cover the whole tail of the write; 99 is 0x63 and comes
  // last as 63 00.
  const Bytes payload = LastPayload(plc);
  EXPECT_EQ(Bytes(payload.begin() + 11, payload.end()),
            (Bytes{0xA9, 0x02, 0xFF, 0xFF, 0x00, 0x89, 0xFF, 0xFF, 0x00, 0x63, 0x00}));
}

// Device 2 is registered as PLC5, device 3 has type 2 and device 9 has no entry. For all three,
// set returns 1 with both link values 0.
TEST_F(EndToEnd, DevicesOutsideTheTableOrNotSlcGetNoConnection) {
  slcsim::Simulator& plc5 = StartController();
  slcsim::Simulator& other = StartController();
  Register(2, plc5.Address(), quintrel::PLC5);
  Register(3, other.Address(), 2);
  OpenDriver();
  // The second round shows that a refusal leaves nothing behind that changes the next answer.
  for (int attempt = 0; attempt < 2; ++attempt) {
    for (int device : {2, 3, 9}) {
      SCOPED_TRACE("device " + std::to_string(device));
      const Answer set = Set(Channel(device, 5, 7, 0, 0));
      EXPECT_EQ(set.at("result"), "1");
      EXPECT_EQ(set.at("second"), "0");
      EXPECT_EQ(set.at("third"), "0");
      // Get_yyy without a link fails the records and leaves the sixth parameter alone.
      const GetResult got = Get(Channel(device, 5, 7, 0, 0), 2);
      EXPECT_EQ(got.head.at("result"), "0");
      EXPECT_EQ(got.head.at("good"), "unset");
      ASSERT_EQ(got.records.size(), 2u);
      EXPECT_EQ(got.records[0].error, 1);
      EXPECT_EQ(got.records[1].error, 1);
    }
  }
  // Both controllers were listening, so zero accepted connections means that the type is checked
  // before connecting.
  EXPECT_EQ(plc5.GetCounters().connectionsAccepted, 0u);
  EXPECT_EQ(other.GetCounters().connectionsAccepted, 0u);
}

TEST_F(EndToEnd, UnreachableDeviceIsTriedAgainOnEveryCall) {
  const std::uint32_t address = kUnreachableAddress;
  Register(4, address);
  OpenDriver();
  for (int attempt = 0; attempt < 2; ++attempt) {
    const Answer set = Set(Channel(4, 5, 7, 0, 0));
    EXPECT_EQ(set.at("result"), "1");
    EXPECT_EQ(set.at("second"), "0");
  }
  // The controller comes up: the very next call connects, as nothing of the failures was kept.
  slcsim::SimulatorOptions options;
  // Listens on exactly the address already written to the table, which a controller started on a
  // free address would not do.
  options.listenAddresses = {address};
  auto late = std::make_unique<slcsim::Simulator>(options);
  ASSERT_TRUE(late->Start()) << late->LastError();
  ASSERT_TRUE(late->SetWord(7, 0, 77));
  const GetResult got = Transact(Channel(4, 5, 7, 0, 0), "read", 1);
  EXPECT_EQ(got.head.at("good"), "1");
  EXPECT_EQ(got.records.at(0).value, 77.0f);
  // A single registration shows that the earlier failed attempts left no session on this
  // controller.
  EXPECT_EQ(late->GetCounters().registrations, 1u);
}

// The link is made before the channel is checked, so a refused set still connects and registers.
// That link then serves the later calls for the same device.
TEST_F(EndToEnd, RefusedPairStillConnectsFirstAndTheLinkIsKept) {
  slcsim::Simulator& plc = StartController();
  ASSERT_TRUE(plc.SetFloat(8, 0, 2.5f));
  Register(1, plc.Address());
  OpenDriver();
  const Answer refused = Set(Channel(1, 6, 8, 0, 0));  // a float needs sub-element 1
  EXPECT_EQ(refused.at("result"), "1");
  EXPECT_EQ(refused.at("second"), "0");
  // Waits for the registration, which the controller may count later than the host answers.
  EXPECT_TRUE(WaitCounters(plc, [](const auto& c) { return c.registrations == 1; }));
  EXPECT_EQ(plc.GetCounters().requestsServed, 0u);
  // Output and input files are not writable: refused by the link, nothing sent.
  EXPECT_EQ(Set(Channel(1, 7, 0, 0, 0), "write=1").at("result"), "1");
  EXPECT_EQ(Set(Channel(1, 8, 1, 0, 0), "write=1").at("result"), "1");
  EXPECT_EQ(plc.GetCounters().requestsServed, 0u);

  const GetResult got = Transact(Channel(1, 6, 8, 0, 1), "read", 1);
  EXPECT_EQ(got.records.at(0).value, 2.5f);
  // Three refused sets and one good read have shared this one connection.
  EXPECT_EQ(plc.GetCounters().connectionsAccepted, 1u);
  EXPECT_EQ(plc.GetCounters().registrations, 1u);
}

// With a count of zero the transaction still runs, but the caller's records must stay exactly as
// they were.
TEST_F(EndToEnd, CountZeroTouchesNoRecord) {
  slcsim::Simulator& plc = StartController();
  Register(1, plc.Address());
  OpenDriver();
  // Gives the record values that neither a successful nor a failed completion would leave in
  // place: type 3 would turn into 0, and error 0 into 1.
  host_->Command("record 0 value=1.25 valueType=3 error=0");
  slcsim::Faults sts;
  // The controller answers with an error status, so an attempt to complete record 0 would mark it
  // as failed.
  sts.forced.pcccSts = 0x10;
  plc.SetFaults(sts);
  ASSERT_EQ(Set(Channel(1, 5, 7, 0, 0)).at("result"), "0");
  const GetResult got = Get(Channel(1, 5, 7, 0, 0), 0);
  EXPECT_EQ(got.head.at("result"), "0");
  EXPECT_EQ(got.head.at("count"), "0");
  // Prints record 0 without starting another transaction.
  const Answer record = ParseFields(host_->Command("records 1").lines.at(0));
  EXPECT_EQ(record.at("value"), "1.25");
  EXPECT_EQ(record.at("valueType"), "3");
  EXPECT_EQ(record.at("error"), "0");
}

TEST_F(EndToEnd, DroppedConnectionIsRemadeByTheNextTransaction) {
  slcsim::Simulator& plc = StartController();
  ASSERT_TRUE(plc.SetWord(7, 0, 11));
  Register(1, plc.Address());
  OpenDriver();
  EXPECT_EQ(Transact(Channel(1, 5, 7, 0, 0), "read", 1).records.at(0).value, 11.0f);
  const std::uint32_t firstHandle = plc.LastSessionHandle();

  plc.DropConnections();
  // Makes sure the controller has finished closing, so the next transaction really meets a dead
  // connection.
  ASSERT_TRUE(WaitCounters(plc, [](const auto& c) { return c.connectionsOpen == 0; }));
  // A new value tells a fresh read from the 11 read earlier.
  ASSERT_TRUE(plc.SetWord(7, 0, 12));
  const GetResult got = Transact(Channel(1, 5, 7, 0, 0), "read", 1);
  EXPECT_EQ(got.head.at("good"), "1");
  EXPECT_EQ(got.records.at(0).value, 12.0f);
  EXPECT_EQ(plc.GetCounters().registrations, 2u);
  EXPECT_NE(plc.LastSessionHandle(), firstHandle);
  // The request went out with the new registration's handle.
  const auto logs = plc.ReceivedMessages();
  const Bytes& request = logs.back().messages.back();
  std::uint32_t handle = 0;
  // The session handle is in bytes 4 to 7 of the message, low byte first. Going from byte 7 down
  // to 4 and shifting by eight each time rebuilds it: 01 02 00 00 gives 0x0201.
  for (int k = 3; k >= 0; --k) handle = (handle << 8) | request.at(4 + static_cast<std::size_t>(k));
  EXPECT_EQ(handle, plc.LastSessionHandle());
}

// Each controller's trace sink adds its index to a shared list when it sees a session being
// unregistered, so the list records the order across all three.
TEST_F(EndToEnd, CloseUnregistersEveryLinkInAscendingDeviceOrder) {
  std::mutex mutex;
  std::vector<int> unregistered;  // controller indices, in order
  std::vector<slcsim::Simulator*> plcs;
  for (int k = 0; k < 3; ++k) {
    slcsim::SimulatorOptions options;
    options.trace = true;
    // Called inside the controller: it must not call back into it.
    options.traceSink = [&mutex, &unregistered, k](std::string_view line) {
      if (line.find("UnRegisterSession") == std::string_view::npos) return;
      // Sinks of different controllers may run at the same time, so the shared list needs the
      // lock.
      std::lock_guard<std::mutex> lock(mutex);
      unregistered.push_back(k);
    };
    plcs.push_back(&StartController(options));
  }
  // Devices are first used in the order 7, 2, 5; they must go in the order 2, 5, 7.
  Register(7, plcs[0]->Address());
  Register(2, plcs[1]->Address());
  Register(5, plcs[2]->Address());
  OpenDriver();
  for (int device : {7, 2, 5}) Transact(Channel(device, 5, 7, 0, 0), "read", 1);
  EXPECT_EQ(host_->Call("close").at("result"), "0");
  for (slcsim::Simulator* plc : plcs) {
    // The list is complete only once each controller has counted its unregistration, so this wait
    // comes before the comparison.
    EXPECT_TRUE(WaitCounters(*plc, [](const auto& c) {
      return c.unregistrations == 1 && c.connectionsOpen == 0;
    }));
  }
  std::lock_guard<std::mutex> lock(mutex);
  // These are controller indices, not device numbers: index 1 is device 2, index 2 is device 5 and
  // index 0 is device 7.
  EXPECT_EQ(unregistered, (std::vector<int>{1, 2, 0}));
  // After Close_yyy the registry is empty: a new transaction makes a new link.
  EXPECT_EQ(host_->Call("open").at("result"), "0");
  Transact(Channel(2, 5, 7, 0, 0), "read", 1);
  // One registration before the close and one after it: the old link was not reused.
  EXPECT_EQ(plcs[1]->GetCounters().registrations, 2u);
}

}  // namespace
}  // namespace e2e
