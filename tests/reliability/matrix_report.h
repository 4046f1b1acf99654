// Publishes one row of the fault matrix: each test writes its own row into the results folder
// of the build it runs in, and scripts/reliability-report.sh gathers the rows into the
// published document. The row is written when the reporter goes out of scope, so a test that
// stops at a failed assertion still publishes its row, marked as failing.
#pragma once

#include <string>

namespace reliability {

class MatrixRow {
 public:
  // order: the row's place in the table; fault: what the controller or network does.
  MatrixRow(int order, std::string fault);
  MatrixRow(const MatrixRow&) = delete;
  MatrixRow& operator=(const MatrixRow&) = delete;
  ~MatrixRow();

  std::string hostSees;      // results and record flags of the faulted transaction
  std::string timeSpent;     // of the faulted transaction
  std::string leftAfter;     // descriptors and threads before, during and after
  std::string nextTransaction;

 private:
  int order_;
  std::string fault_;
};

// "1.0 s" from milliseconds.
std::string Seconds(long long milliseconds);

}  // namespace reliability
