// A piece of a test run in a child: its assertions reach the parent at their file and line,
// what it changes in the process stays in the child, and its text comes back.

#include "support/InChild.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <stdexcept>
#include <string>

namespace qrv::test {
namespace {

TEST(RunInChild, WhatTheChildChangesStaysThereAndItsTextComesBack) {
  ::unsetenv("QRV_IN_CHILD_MARK");
  const std::string text = RunInChild([] {
    ::setenv("QRV_IN_CHILD_MARK", "1", 1);
    EXPECT_NE(::getenv("QRV_IN_CHILD_MARK"), nullptr);
    return std::string("line one\nline two");
  });
  EXPECT_EQ(text, "line one\nline two");
  EXPECT_EQ(::getenv("QRV_IN_CHILD_MARK"), nullptr);
}

TEST(RunInChild, TheChildsFailuresAreReportedInTheParent) {
  EXPECT_NONFATAL_FAILURE(RunInChild([] { EXPECT_EQ(1 + 1, 3) << "told from the child"; }), "told from the child");
  // A fatal failure ends the body there; what follows it does not run.
  EXPECT_FATAL_FAILURE(RunInChild([] {
                         ASSERT_TRUE(false) << "stopped here";
                         ADD_FAILURE() << "not reached";
                       }),
                       "stopped here");
  EXPECT_NONFATAL_FAILURE(RunInChild([] { throw std::runtime_error("raised in the child"); }), "raised in the child");
  EXPECT_NONFATAL_FAILURE(RunInChild([] { ::_exit(3); }), "did not finish");
}

TEST(RunInChild, AFailureKeepsItsFileAndLine) {
  ::testing::TestPartResultArray results;
  int line = 0;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(&results);
    RunInChild([&] {
      line = __LINE__ + 1;
      ADD_FAILURE() << "here";
    });
  }
  ASSERT_EQ(results.size(), 1);
  EXPECT_STREQ(results.GetTestPartResult(0).file_name(), __FILE__);
  // The line is the child's: the parent's `line` was never set.
  EXPECT_EQ(line, 0);
  EXPECT_GT(results.GetTestPartResult(0).line_number(), __LINE__ - 10);
  EXPECT_LT(results.GetTestPartResult(0).line_number(), __LINE__);
}

}  // namespace
}  // namespace qrv::test
