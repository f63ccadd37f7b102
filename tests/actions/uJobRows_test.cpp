// The clock part of a job row's status update per engine, and the update itself on the real
// PostgreSQL with values that would break a statement made of text.

#include "actions/uJobRows.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "actions/ActionTestEnv.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "provider/uZnProvider.h"

namespace qrv::test {
namespace {

// The part continues a list of assignments: it starts with a comma and ends right after "SchJobid
// = ", where the value follows. The comparison is exact, including the blank after now().
TEST(JobRows, TheClockPartPerEngine) {
  struct Case {
    const char* dbtype;
    const char* part;
  } const cases[] = {
      {"oracle", ", senton = sysdate, SchJobid = "},     {"ms sql", ", senton = getdate(), SchJobid = "},
      {"mysql", ", senton = now() , SchJobid = "},       {"mariadb", ", senton = now() , SchJobid = "},
      {"postgre", ", senton = now() , SchJobid = "},
  };
  for (const Case& c : cases) EXPECT_EQ(JobStatusClockPart(c.dbtype), c.part) << c.dbtype;
  try {
    JobStatusClockPart("access");
    ADD_FAILURE() << "access has no statement";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "The status of a job cannot be written on a database of type access");
  }
}

// Adds nothing to the fixture; it only gives these tests a suite name of their own.
class JobRowsPg : public ActionPgTest {};

TEST_F(JobRowsPg, TheStatusUpdateBindsItsValues) {
  db->Exec("create table jobq (jobid numeric(10), status numeric(1), errormessage varchar(200), senton timestamp, "
           "schjobid varchar(30))");
  db->Exec("insert into jobq values (1, 0, null, null, null), (2, 0, null, null, null)");
  std::unique_ptr<TXDS> q = s->dbm->GetXDS();
  // Quotes, a comma and a backslash must arrive unchanged as values. The last argument selects the
  // row by jobid, and row 2 is there to show that no other row is touched.
  WriteJobStatus(*q, "postgre", "jobq", 2, "can't parse 'x', or\\y", "s'1", "1");
  EXPECT_EQ(db->Scalar("select status || '|' || errormessage || '|' || schjobid || '|' || (senton is not null) "
                       "from jobq where jobid = 1"),
            "2|can't parse 'x', or\\y|s'1|true");
  EXPECT_EQ(db->Scalar("select status from jobq where jobid = 2"), "0");
  // A table name is part of the statement text and cannot be bound, so one with more than a name
  // in it has to raise.
  EXPECT_THROW(WriteJobStatus(*q, "postgre", "jobq where 1=1;", 1, "", "", "1"), std::exception);
  EXPECT_THROW(WriteJobStatus(*q, "postgre", "jobq", 1, "", "", "1 or 1=1"), std::exception);
  // Row 1 has status 2 and row 2 has 0, so a 1 could only come from the two refused calls.
  EXPECT_EQ(db->Scalar("select count(*) from jobq where status = 1"), "0");
}

}  // namespace
}  // namespace qrv::test
