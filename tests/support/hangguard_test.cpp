/*
 * Runs small lambdas under the hang guard and checks how each ending is told in Returned and Text:
 * a full return, a run cut off at its limit, and an exception.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "support/HangGuard.h"

namespace {

using namespace std::chrono_literals;

// A child that writes more than a pipe holds returns: the parent reads while it waits.
TEST(HangGuard, AChildThatWritesOneMebibyteReturnsItsWholeText) {
  const std::string text(1 << 20, 'x');
  const qrv::test::TGuardedRun run = qrv::test::RunWithin([&] { return text; });
  EXPECT_TRUE(run.Returned) << run.Text.size() << " bytes read";
  EXPECT_EQ(run.Text.size(), text.size());
}

// The elapsed time must stay below kCaseGuard, which shows that the 200 ms passed here is the
// limit that applied.
TEST(HangGuard, AChildThatWaitsForGoodIsEndedAtTheLimit) {
  const auto begun = std::chrono::steady_clock::now();
  const qrv::test::TGuardedRun run = qrv::test::RunWithin(200ms, []() -> std::string {
    for (;;) ::pause();
  });
  EXPECT_FALSE(run.Returned);
  EXPECT_EQ(run.Text, "still running when it was ended");
  EXPECT_LT(std::chrono::steady_clock::now() - begun, qrv::test::kCaseGuard);
}

// An exception counts as a return: Returned stays true and Text is "raised: " followed by what().
TEST(HangGuard, WhatTheChildRaisesIsItsText) {
  const qrv::test::TGuardedRun run = qrv::test::RunWithin([]() -> std::string {
    throw std::runtime_error("is a FIFO");
  });
  EXPECT_TRUE(run.Returned);
  EXPECT_EQ(run.Text, "raised: is a FIFO");
}

}  // namespace
