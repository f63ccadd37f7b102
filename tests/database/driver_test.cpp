// A failure raised again under another message keeps what callers decide on.
#include <gtest/gtest.h>

#include <exception>
#include <initializer_list>
#include <new>
#include <stdexcept>
#include <string>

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

// A handler's own error type, as the evaluator, the report engine and the mail side have theirs.
class EHandlersOwn : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

void RaiseThroughHandler(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    RethrowAs<EHandlersOwn>(std::string("q1: ") + e.what());
  }
}

TEST(RethrowAs, ADatabaseErrorStaysOneWithTheHandlersWords) {
  try {
    RaiseThroughHandler(std::make_exception_ptr(EDatabaseError("server closed the connection", true, "08006")));
    FAIL() << "nothing was raised";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "q1: server closed the connection");
    EXPECT_TRUE(e.LostConnection);
    EXPECT_EQ(e.SqlState, "08006");
  } catch (const std::exception& e) {
    FAIL() << "retyped: " << e.what();
  }
}

TEST(RethrowAs, AnyOtherFailureTakesTheHandlersType) {
  EXPECT_THROW(RaiseThroughHandler(std::make_exception_ptr(std::invalid_argument("bad value"))), EHandlersOwn);
  try {
    RaiseThroughHandler(std::make_exception_ptr(std::runtime_error("no such variable")));
  } catch (const EHandlersOwn& e) {
    EXPECT_STREQ(e.what(), "q1: no such variable");
  }
}

// A lost connection is told by the failure's type and flag; a text alone never makes one.
TEST(IsLostConnection, ByTypeNeverByText) {
  struct Case {
    const char* name;
    std::exception_ptr failure;
    bool lost;
  } cases[] = {
      {"a lost connection without the usual words", std::make_exception_ptr(EDatabaseError("The session went away", true)),
       true},
      {"a database error of the statement", std::make_exception_ptr(EDatabaseError("syntax error", false, "42601")),
       false},
      {"a plain failure with the words of a lost connection",
       std::make_exception_ptr(std::runtime_error("server closed the connection unexpectedly")), false},
      {"a failure that is no std::exception", std::make_exception_ptr(42), false},
      {"no failure", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsLostConnection(c.failure), c.lost);
    if (!c.failure) continue;
    try {
      std::rethrow_exception(c.failure);
    } catch (const std::exception& e) {
      EXPECT_EQ(IsLostConnection(e), c.lost);
    } catch (...) {
    }
  }
}

TEST(IsLostConnection, AMessageAddedOnTheWayKeepsIt) {
  std::exception_ptr failure;
  try {
    RaiseAndAddContext(EDatabaseError("terminating connection due to administrator command", true, "57P01"));
  } catch (...) {
    failure = std::current_exception();
  }
  EXPECT_TRUE(IsLostConnection(failure));
}

// A driver's failure, and whether a test of failures tells it for what the test names.
struct TFailureCase {
  const char* what;
  std::string message, state;
  unsigned code;
  bool told;
};
void ExpectTold(bool (*tells)(const std::exception&), std::initializer_list<TFailureCase> cases) {
  for (const TFailureCase& c : cases)
    EXPECT_EQ(tells(EDatabaseError(c.message, false, c.state, c.code)), c.told) << c.what;
}

// A refused duplicate is known by its code; a message is read only when no code tells.
TEST(DuplicateKey, ByCodeThenByText) {
  ExpectTold(
      &IsDuplicateKey,
      {
          {"PostgreSQL unique violation", "ERROR: duplicate key value violates unique constraint", "23505", 0, true},
          {"PostgreSQL not-null violation", "null value in column \"unique_no\"", "23502", 0, false},
          {"MariaDB duplicate entry", "Duplicate entry 'BLR' for key 'sequence_prefix'", "23000", 1062, true},
          {"MariaDB column cannot be null", "Column 'prefix' cannot be null (unique)", "23000", 1048, false},
          {"MS SQL duplicate key", "Cannot insert duplicate key row", "23000", 2601, true},
          {"an engine without codes", "UNIQUE constraint failed", "", 0, true},
          {"an engine without codes, another failure", "no such table", "", 0, false},
      });
  EXPECT_TRUE(IsDuplicateKey(std::runtime_error("violates UNIQUE index")));
}

// Only a deadlock of MySQL/MariaDB ends the whole transaction, known by its number alone.
TEST(EndedTheTransaction, AMySqlDeadlockByItsNumber) {
  ExpectTold(&EndedTheTransaction,
             {
                 {"MariaDB deadlock", "Deadlock found when trying to get lock; try restarting transaction", "40001",
                  1213, true},
                 {"MariaDB lock wait time-out", "Lock wait timeout exceeded; try restarting transaction", "HY000",
                  1205, false},
                 {"PostgreSQL deadlock", "ERROR: deadlock detected", "40P01", 0, false},
                 {"MariaDB check constraint", "CONSTRAINT `small` failed", "23000", 4025, false},
             });
  EXPECT_FALSE(EndedTheTransaction(std::runtime_error("Deadlock found when trying to get lock")));
}

// Running out of memory is this process's, told by the type or by the driver's own code; a
// server out of memory, or a text that only mentions it, is an ordinary failure.
TEST(OutOfMemory, ByTypeAndByTheDriversOwnCode) {
  ExpectTold(
      &IsOutOfMemory,
      {
          {"libpq's own", "out of memory", "", 0, true},
          {"libpq's, raised again with context", "Error in the query : out of memory for query result", "", 0, true},
          {"the MariaDB client's CR_OUT_OF_MEMORY", "MySQL client ran out of memory", "HY000", 2008, true},
          {"the PostgreSQL server's", "out of memory", "53200", 0, false},
          {"a server error naming it", "ERROR: value \"out of memory\" is not a number", "22P02", 0, false},
          {"MariaDB's server out of memory", "Out of memory; restart server", "HY001", 1037, false},
          {"another failure", "no such table", "", 0, false},
      });
  EXPECT_TRUE(IsOutOfMemory(std::bad_alloc()));
  EXPECT_FALSE(IsOutOfMemory(std::runtime_error("out of memory")));
}

}  // namespace
}  // namespace qrv
