#pragma once
// Runs a piece of a test in a child process, so that what it changes in the process - the
// register of the program's own files above all - stays in the child and the tests after it see
// the process as it was. Its assertions work as in the test itself: each failure (and a skip)
// comes back and is reported in the parent at its file and line; an exception the body lets out
// or a child that dies fails the test. A body that returns a text gives it to the parent.
//
//   test::RunInChild([&] { RegisterOwnFile(own); EXPECT_TRUE(IsOwnFile(own)); });
//   const std::string id = test::RunInChild([&] { return WriteAndName(); });
//
// Inside the child a failure is not seen by HasFatalFailure() or IsSkipped(): a body tells by
// its own state whether it can go on.
//
// Built on RunUnderMemoryCap, with no memory cap.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <type_traits>
#include <utility>

#include "support/MemoryCap.h"

namespace qrv::test {

namespace detail {

// The failures as "<type> <line> <file bytes> <message bytes>\n<file><message>", after a
// first line with their number.
inline std::string EncodeResults(const ::testing::TestPartResultArray& results) {
  std::string out = std::to_string(results.size()) + "\n";
  for (int i = 0; i < results.size(); ++i) {
    const ::testing::TestPartResult& r = results.GetTestPartResult(i);
    const std::string file = r.file_name() == nullptr ? "" : r.file_name();
    const std::string message = r.message();
    out += std::to_string(static_cast<int>(r.type())) + " " + std::to_string(r.line_number()) + " " +
           std::to_string(file.size()) + " " + std::to_string(message.size()) + "\n" + file + message;
  }
  return out;
}

// Reports the failures EncodeResults wrote in this process; returns what follows them.
inline std::string ReportResults(const std::string& text) {
  size_t at = text.find('\n');
  if (at == std::string::npos) {
    ADD_FAILURE() << "the child's reply cannot be read: " << text;
    return {};
  }
  const int count = std::stoi(text.substr(0, at));
  ++at;
  for (int i = 0; i < count; ++i) {
    const size_t eol = text.find('\n', at);
    int type = 0, line = 0;
    unsigned long long fileBytes = 0, messageBytes = 0;
    if (eol == std::string::npos ||
        std::sscanf(text.c_str() + at, "%d %d %llu %llu", &type, &line, &fileBytes, &messageBytes) != 4 ||
        eol + 1 + fileBytes + messageBytes > text.size()) {
      ADD_FAILURE() << "the child's reply cannot be read: " << text.substr(at);
      return {};
    }
    const std::string file = text.substr(eol + 1, fileBytes);
    const std::string message = text.substr(eol + 1 + fileBytes, messageBytes);
    at = eol + 1 + fileBytes + messageBytes;
    ::testing::internal::AssertHelper(static_cast<::testing::TestPartResult::Type>(type),
                                      file.empty() ? nullptr : file.c_str(), line, message.c_str()) =
        ::testing::Message();
  }
  return text.substr(at);
}

}  // namespace detail

template <class Body>
std::string RunInChild(Body&& body) {
  const TCappedRun run = RunUnderMemoryCap(~std::uint64_t{0}, [&]() -> std::string {
    ::testing::TestPartResultArray results;
    std::string text;
    {
      // The body's thread first (a reporter the parent had installed for it would take its
      // failures), then the threads it starts.
      ::testing::ScopedFakeTestPartResultReporter others(
          ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
      ::testing::ScopedFakeTestPartResultReporter own(
          ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
      try {
        if constexpr (std::is_void_v<std::invoke_result_t<Body&>>) {
          body();
        } else {
          text = body();
        }
      } catch (const std::exception& e) {
        ADD_FAILURE() << "the body in the child raised: " << e.what();
      } catch (...) {
        ADD_FAILURE() << "the body in the child raised an exception of no known type";
      }
    }
    return detail::EncodeResults(results) + text;
  });
  if (run.Outcome != TCappedRun::EOutcome::Returned) {
    ADD_FAILURE() << "the child did not finish: " << run.Why();
    return {};
  }
  return detail::ReportResults(run.Text);
}

// For a fixture whose set-up registers own files (a session registers its connection file): the
// set-up, the body and the tear-down in one child. `begin` (the fixture's set-up) gives false when
// the body cannot run; `end` runs however the body ended and releases what `begin` made (a test
// database is dropped by the child that made it).
template <class Begin, class Body, class End>
void RunSetUpAndBodyInChild(Begin&& begin, Body&& body, End&& end) {
  RunInChild([&] {
    struct TEnd {
      End& end;
      ~TEnd() { end(); }
    } const ending{end};
    if (begin()) body();
  });
}

}  // namespace qrv::test
