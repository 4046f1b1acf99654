/*
 * Gathers a test's findings in a MatrixRow and writes them on destruction as one Markdown table
 * row, per build.
 */
#include "reliability/matrix_report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace reliability {
namespace {

// Whether this binary runs under the sanitizers decides which column of the document it fills.
#if defined(__SANITIZE_ADDRESS__)
constexpr const char* kBuild = "sanitize";
#else
constexpr const char* kBuild = "default";
#endif

std::string Cell(std::string text) {
  // A pipe or newline inside a cell would split the Markdown row.
  for (char& c : text) {
    if (c == '|' || c == '\n') c = ' ';
  }
  return text.empty() ? "-" : text;
}

}  // namespace

MatrixRow::MatrixRow(int order, std::string fault) : order_(order), fault_(std::move(fault)) {}

MatrixRow::~MatrixRow() {
  const std::filesystem::path folder =
      std::filesystem::path(QUINTREL_RELIABILITY_RESULTS) / "fault-matrix" / kBuild;
  std::error_code ignored;
  // This overload keeps a folder failure from throwing out of the destructor.
  std::filesystem::create_directories(folder, ignored);
  char name[16];
  // Zero padding keeps names in row order: 7 gives 007.md.
  std::snprintf(name, sizeof name, "%03d.md", order_);
  std::ofstream out(folder / name, std::ios::trunc);
  // Reads the running test's result, so the row must be destroyed inside that test.
  const bool passed = !::testing::Test::HasFailure();
  out << "| " << Cell(fault_) << " | " << Cell(hostSees) << " | " << Cell(timeSpent) << " | "
      << Cell(leftAfter) << " | " << Cell(nextTransaction) << " | "
      << (passed ? "pass" : "**FAIL**") << " |\n";
}

std::string Seconds(long long milliseconds) {
  char text[32];
  // 1500 gives "1.50 s".
  std::snprintf(text, sizeof text, "%.2f s", static_cast<double>(milliseconds) / 1000.0);
  return text;
}

}  // namespace reliability
