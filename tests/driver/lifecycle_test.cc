/*
 * Drives the driver's opening and closing against real files in a temporary directory and a fake
 * socket system. Opening reads the device table, then looks for a signed media file, and starts
 * the sockets last; the media number and the message left behind show how far it got. Closing
 * stops as many socket starts as succeeded. The fake's counters and the device table are shared by
 * the whole program, so the fixture resets the counters and the table tests use device numbers of
 * their own.
 */
#include "core/lifecycle.h"

#include <gtest/gtest.h>

#include "core/media_library.h"
#include "core/plc_table.h"
#include "support/stderr_capture.h"
#include "support/temp_dir.h"

namespace quintrel {
namespace {

using test_support::StderrCapture;
using test_support::TempDir;
using test_support::WriteFile;

// A socket system that starts or fails on cue and counts what the driver asks of it.
struct FakeSockets {
  // Start and Stop are plain functions without an object, so the state they read and count in has
  // to be static.
  static inline bool startSucceeds = true;
  static inline int starts = 0;
  static inline int stops = 0;
  static bool Start() {
    ++starts;
    return startSucceeds;
  }
  static void Stop() { ++stops; }
  static int LastError() { return 10091; }
  static DriverLifecycle::SocketSystem System() { return {&Start, &Stop, &LastError}; }
};

class LifecycleTest : public ::testing::Test {
 protected:
  // The static counters outlive a fixture; without this reset a test would see the starts and
  // stops of the one before.
  void SetUp() override {
    FakeSockets::startSucceeds = true;
    FakeSockets::starts = 0;
    FakeSockets::stops = 0;
  }

  void WriteTable(const std::vector<std::uint8_t>& records) {
    WriteFile(dir_.path() / "RA_PLC_table.dat", records);
  }
  // The signature sits behind two other bytes, so a signed file is recognised by searching its
  // content, not by how it begins.
  void WriteMedia(const std::string& name, bool signed_) {
    WriteFile(dir_.path() / name,
              signed_ ? "MZ" + std::string(kMediaSignature) + "..." : std::string("MZ plain"));
  }

  struct Outcome {
    int result;
    int mediaNumber;
    std::string messages;
  };
  // Returns the number as the driver left it, next to the result and the messages. The name and
  // the three figures are checked here for failing calls too: a socket failure must still fill
  // them in. "QORLAN" with its terminating zero takes seven of the eight bytes.
  Outcome Open(int mediaNumber = 4242) {
    char name[8];
    int third = 0, fourth = 0, fifth = 0;
    StderrCapture capture;
    const int result = lifecycle_.Open(dir_.str(), mediaNumber, name, third, fourth, fifth);
    EXPECT_STREQ(name, "QORLAN");
    EXPECT_EQ(third, 1024);
    EXPECT_EQ(fourth, 1024);
    EXPECT_EQ(fifth, 128);
    return {result, mediaNumber, capture.Text()};
  }

  TempDir dir_;
  DriverLifecycle lifecycle_{FakeSockets::System()};
};

// The media file is found before the sockets are started, so the number is 7 although the result
// is 1. A failed start is not counted, and so Close has nothing to stop.
TEST_F(LifecycleTest, SocketSystemFailureReportsCodeAndKeepsNumber) {
  WriteTable({});
  WriteMedia("Media7.dll", true);
  FakeSockets::startSucceeds = false;
  const Outcome outcome = Open();
  EXPECT_EQ(outcome.result, 1);
  EXPECT_EQ(outcome.mediaNumber, 7);
  EXPECT_EQ(outcome.messages, "QORLAN: Can't init socket system, error code=10091\n");
  EXPECT_EQ(lifecycle_.OpenSocketStarts(), 0);
  EXPECT_EQ(lifecycle_.Close(), 0);
  EXPECT_EQ(FakeSockets::stops, 0);
}

TEST_F(LifecycleTest, EarlyFailuresNeverStartSockets) {
  struct EarlyCase {
    const char* name;
    bool table;
    const char* mediaFile;  // null: none
    int mediaNumber;
    const char* messages;
  };
  // The number tells the failures apart. Without a table the caller's 4242 stays; once the table
  // is read, a search without a signed file leaves -1. A message comes only if there was a
  // candidate file that proved unsigned.
  for (const EarlyCase& c : {EarlyCase{"no table", false, nullptr, 4242,
                                       "QORLAN: PLC table not found"},
                             EarlyCase{"no media file", true, nullptr, -1, ""},
                             EarlyCase{"unsigned media file", true, "Media5.dll", -1,
                                       "QORLAN: media dll not found\n"}}) {
    TempDir dir;
    // An empty file is a valid table with no records, so the case goes on to the media search.
    if (c.table) WriteFile(dir.path() / "RA_PLC_table.dat", std::string());
    if (c.mediaFile != nullptr) WriteFile(dir.path() / c.mediaFile, std::string("plain"));
    int mediaNumber = 4242, third, fourth, fifth;
    char name[8];
    StderrCapture capture;
    EXPECT_EQ(lifecycle_.Open(dir.str(), mediaNumber, name, third, fourth, fifth), 1) << c.name;
    EXPECT_EQ(capture.Text(), c.messages) << c.name;
    EXPECT_EQ(mediaNumber, c.mediaNumber) << c.name;
  }
  EXPECT_EQ(FakeSockets::starts, 0);
  EXPECT_EQ(lifecycle_.Close(), 0);
  EXPECT_EQ(FakeSockets::stops, 0);
}

// Two opens make two starts, and the first Close stops both. The second Close finds none left, and
// one more open and close brings the stops to three.
TEST_F(LifecycleTest, EveryStartIsStoppedOnce) {
  WriteTable({});
  WriteMedia("Media3.dll", false);
  WriteMedia("Media7.dll", true);
  EXPECT_EQ(Open().result, 0);
  EXPECT_EQ(Open().result, 0);
  EXPECT_EQ(FakeSockets::starts, 2);
  EXPECT_EQ(lifecycle_.OpenSocketStarts(), 2);
  EXPECT_EQ(lifecycle_.Close(), 0);
  EXPECT_EQ(FakeSockets::stops, 2);
  EXPECT_EQ(lifecycle_.Close(), 0);
  EXPECT_EQ(FakeSockets::stops, 2);
  EXPECT_EQ(Open().result, 0);
  EXPECT_EQ(lifecycle_.Close(), 0);
  EXPECT_EQ(FakeSockets::stops, 3);
}

// Media4.dll wins over Media9.dll although it was written later. media2.DLL matches the name
// pattern but has no signature, so it is passed over wherever it sorts.
TEST_F(LifecycleTest, FirstSignedFileInSortedOrderWins) {
  WriteTable({});
  WriteMedia("Media9.dll", true);
  WriteMedia("media2.DLL", false);
  WriteMedia("Media4.dll", true);
  WriteMedia("Other1.dll", true);
  const Outcome outcome = Open();
  EXPECT_EQ(outcome.result, 0);
  EXPECT_EQ(outcome.mediaNumber, 4);
  EXPECT_EQ(outcome.messages, "");
}

TEST_F(LifecycleTest, SecondOpenAddsToTheDeviceTable) {
  // Device numbers 240 and up are not used by any other test of this program.
  WriteTable({240, 1, 0, 0, 10, 0, 241, 2, 0, 0, 10, 1});
  WriteMedia("Media1.dll", true);
  ASSERT_EQ(Open().result, 0);
  // A record is six bytes: device number, four address bytes with the lowest first, and a type.
  // The bytes 3, 0, 0, 10 read as 0x0A000003. Device 241 is in both tables and takes the later
  // address, while 240 stays from the first.
  WriteTable({241, 3, 0, 0, 10, 0, 242, 4, 0, 0, 10, 0});
  ASSERT_EQ(Open().result, 0);
  lifecycle_.Close();
  ASSERT_EQ(PlcTable.count(240), 1u);
  EXPECT_EQ(PlcTable.at(240).ipAddress, 0x0A000001u);
  EXPECT_EQ(PlcTable.at(241).ipAddress, 0x0A000003u);
  EXPECT_EQ(PlcTable.at(241).type, SLC);
  EXPECT_EQ(PlcTable.at(242).ipAddress, 0x0A000004u);
}

TEST_F(LifecycleTest, CloseKeepsTheDeviceTable) {
  WriteTable({243, 9, 0, 0, 10, 0});
  WriteMedia("Media1.dll", true);
  ASSERT_EQ(Open().result, 0);
  EXPECT_EQ(lifecycle_.Close(), 0);
  EXPECT_EQ(PlcTable.count(243), 1u);
}

}  // namespace
}  // namespace quintrel
