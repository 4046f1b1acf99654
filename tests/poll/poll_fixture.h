// quintrel-poll as a user runs it: copied into a directory with the device table and a media
// library file beside it, against simulated controllers started in this process on loopback
// addresses of the suite's own range.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "slcsim/slc_simulator.h"
#include "support/driver_files.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "table_file/plc_table_file.h"

namespace polltest {

constexpr int kRunTimeoutMs = 60000;

class PollFixture : public testing::Test {
 protected:
  // Controllers are started on the first free address of first..last.
  PollFixture(std::uint32_t first, std::uint32_t last) : first_(first), last_(last) {}

  slcsim::Simulator& StartController(slcsim::SimulatorOptions options = {}) {
    auto controller = slcsim::Simulator::StartOnFreeAddress(first_, last_, std::move(options));
    if (controller == nullptr) throw std::runtime_error("no free loopback address for a controller");
    controllers_.push_back(std::move(controller));
    return *controllers_.back();
  }

  test_support::ProgramRun Poll(std::vector<std::string> arguments, bool withDriverFiles = true) {
    if (withDriverFiles) test_support::WriteDriverFiles(directory_.path(), table_);
    const std::string program = directory_.CopyProgram(QUINTREL_POLL_PROGRAM);
    arguments.insert(arguments.begin(), {program, "--driver", QUINTREL_DRIVER_LIBRARY});
    return test_support::RunProgram(arguments, kRunTimeoutMs);
  }

  static bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }

  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      lines.push_back(text.substr(start, end - start));
    }
    return lines;
  }

  test_support::TempDir directory_;
  quintrel::PlcInfoMap table_;
  std::vector<std::unique_ptr<slcsim::Simulator>> controllers_;

 private:
  std::uint32_t first_;
  std::uint32_t last_;
};

}  // namespace polltest
