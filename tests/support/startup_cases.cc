/*
 * Holds the table of start-up situations and the routine that plays one of them against a host. A
 * case lays out files beside the host and in its working directory, then states the open result,
 * the media number and the operator messages to expect. The routine knows the host just through
 * HostSession, so one table serves each kind of host.
 */
#include "support/startup_cases.h"

#include <gtest/gtest.h>

#include "core/media_library.h"
#include "support/driver_files.h"

namespace test_support {

const std::vector<StartupCase>& StartupCases() {
  const std::string signature(quintrel::kMediaSignature);
  const std::string kSigned = SignedMediaFile();
  // Device 5 at 192.168.1.10, SLC.
  const std::string kTable = std::string("\x05\x0A\x01\xA8\xC0", 5) + std::string(1, '\0');
  // Built on the first call and shared afterwards, so the returned reference stays valid. Each
  // entry follows the member order of StartupCase: in SecondFileSigned, Media3.dll lacks the
  // signature and Media7.dll has it, so result 0 and media number 7 are expected.
  static const std::vector<StartupCase> cases = {
      {"NoTable", {{"Media7.dll", kSigned}}, {}, 1, 9999, {"QORLAN: PLC table not found"}},
      {"TableOnlyInWorkingDirectory", {{"Media7.dll", kSigned}},
       {{"RA_PLC_table.dat", kTable}}, 1, 9999, {"QORLAN: PLC table not found"}},
      {"NoMediaFile", {{"RA_PLC_table.dat", kTable}}, {}, 1, -1, {}},
      {"MediaFileOnlyInWorkingDirectory", {{"RA_PLC_table.dat", kTable}},
       {{"Media7.dll", kSigned}}, 1, -1, {}},
      {"MediaFilesWithoutSignature",
       {{"RA_PLC_table.dat", kTable}, {"Media3.dll", "plain"}, {"Media8.dll", ""}}, {}, 1, -1,
       {"QORLAN: media dll not found\n"}},
      {"SecondFileSigned",
       {{"RA_PLC_table.dat", kTable}, {"Media3.dll", "plain"}, {"Media7.dll", kSigned}}, {}, 0, 7,
       {}},
      {"SignatureAtTheVeryEnd", {{"RA_PLC_table.dat", kTable}, {"Media4.dll", "xx" + signature}},
       {}, 0, 4, {}},
      {"EmptyTable", {{"RA_PLC_table.dat", ""}, {"Media7.dll", kSigned}}, {}, 0, 7, {}},
      // Case is ignored, in the pattern's letters and in the extension.
      {"NameCaseIgnored", {{"RA_PLC_table.dat", kTable}, {"mEDIA12.dLL", kSigned}}, {}, 0, 12, {}},
      {"UpperCaseName", {{"RA_PLC_table.dat", kTable}, {"MEDIA3.DLL", kSigned}}, {}, 0, 3, {}},
      {"NoNumberInName", {{"RA_PLC_table.dat", kTable}, {"Media.dll", kSigned}}, {}, 0, 0, {}},
      // Only long names count: on Windows the short alias of "Media7.dllx" ends in ".DLL".
      {"OtherNamesIgnored",
       {{"RA_PLC_table.dat", kTable}, {"Medio7.dll", kSigned}, {"Media7.dll.old", kSigned},
        {"Media7.dllx", kSigned}},
       {}, 1, -1, {}},
  };
  return cases;
}

// The ASSERT lines leave just this function, so a caller that goes on afterwards has to check for
// a fatal failure itself. The files are written before Start so that they are in place when the
// driver opens.
void RunStartupCase(HostSession& host, const StartupCase& c) {
  for (const FixtureFile& file : c.files) WriteFile(host.directory() / file.name, file.content);
  for (const FixtureFile& file : c.workingFiles) {
    WriteFile(host.workingDirectory() / file.name, file.content);
  }
  ASSERT_TRUE(host.Start()) << host.error();
  // The number 9999 is handed in as a mark: cases expecting it back show that open left the value
  // alone, while -1 or a file's number shows that it was written.
  Fields open = host.Call("open media=9999");
  ASSERT_FALSE(open.empty()) << host.error() << "\n" << host.ErrorOutput();
  EXPECT_EQ(open["result"], std::to_string(c.result));
  EXPECT_EQ(open["mediaNumber"], std::to_string(c.mediaNumber));
  EXPECT_EQ(open["driverName"], "QORLAN");
  EXPECT_EQ(open["nameLength"], "6");
  EXPECT_EQ(open["third"], "1024");
  EXPECT_EQ(open["fourth"], "1024");
  EXPECT_EQ(open["fifth"], "128");
  // Close is expected to return 0 even in the cases where open gave 1.
  EXPECT_EQ(host.Call("close")["result"], "0");
  // Finishing before the messages are compared makes sure that the host can add no more. Status 0
  // also rules out a crash or a kill, since both give a negative status.
  const HostExit exit = host.Finish();
  EXPECT_EQ(exit.status, 0) << exit.errorOutput;
  EXPECT_EQ(host.DriverMessages(), c.messages) << exit.errorOutput;
}

}  // namespace test_support
