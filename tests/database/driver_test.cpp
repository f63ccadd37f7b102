// A failure raised again under another message keeps what callers decide on.
#include <gtest/gtest.h>

#include <stdexcept>

#include "database/uDriver.h"

namespace qrv {
namespace {

template <class E>
void RaiseAndAddContext(const E& original) {
  try {
    throw original;
  } catch (const std::exception& e) {
    RethrowWithMessage(std::string(e.what()) + " fieldname qty");
  }
}

TEST(RethrowWithMessage, ADatabaseErrorKeepsItsTypeAndDetails) {
  try {
    RaiseAndAddContext(EDatabaseError("server closed the connection", true, "08006"));
    FAIL() << "nothing was raised";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "server closed the connection fieldname qty");
    EXPECT_TRUE(e.LostConnection);
    EXPECT_EQ(e.SqlState, "08006");
  }
}

TEST(RethrowWithMessage, AnyOtherFailureBecomesARuntimeError) {
  try {
    RaiseAndAddContext(std::invalid_argument("bad value"));
    FAIL() << "nothing was raised";
  } catch (const EDatabaseError&) {
    FAIL() << "not a database error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "bad value fieldname qty");
  }
}

}  // namespace
}  // namespace qrv
