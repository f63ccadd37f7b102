#pragma once
// A job's failed status: "Error-" first, as readers of the status match it, then why.

#include <gtest/gtest.h>

#include <string>

namespace qrv::test {

inline ::testing::AssertionResult FailedFor(const std::string& status, const std::string& why) {
  if (status.rfind("Error-", 0) == 0 && status.size() > 6 && status.find(why, 6) != std::string::npos)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the status \"" << status << "\" is not \"Error-\" followed by a text naming \""
                                       << why << "\"";
}

}  // namespace qrv::test
