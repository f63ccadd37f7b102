// Automatic numbers from the sequence table on PostgreSQL.
#include <gtest/gtest.h>

#include "UParsePg.h"
#include "provider/uZnProvider.h"
#include "session/uSessionTypes.h"

namespace qrv {
namespace {

using test::PgEval;

// Draws document numbers through AutoGenPost and checks three places that must agree: the record's
// Value, the docno column of the invoice row, and lastno in the sequence table. The tests build
// these tables in a new database, add the sequence rows they need, and then post records made by
// AutoGen::Rec. The cases cover plain counters, a missing counter, a value taken from a parent
// record, and rows created for a dynamic prefix, also inside an open transaction.
const char* kTables =
    "create table sequence (sequenceid numeric(16), prefix varchar(20), transtype varchar(20),"
    " fieldname varchar(20), activesequence char(1), description varchar(40), prefixfield varchar(40),"
    " lastno integer, noofdigits integer);"
    "create table invoice (invoiceid numeric(16), docno varchar(40));"
    "insert into invoice values (101, null), (102, null);";

struct AutoGen {
  explicit AutoGen(const test::PgTestDatabase& db) : pg(db), zn(pg.dbm.get()) {}
  // The mixed case of Transid and FieldName is deliberate input: the sequence rows hold "sales"
  // and "docno", so a draw succeeds only if the lookup ignores case.
  TAutoGenRec Rec(const std::string& prefix, bool active, double recordid = 101) {
    TAutoGenRec r;
    r.Transid = "Sales";
    r.FieldName = "DocNo";
    r.Prefix = prefix;
    r.TableName = "invoice";
    r.RecordId = recordid;
    r.Active = active;
    return r;
  }
  // Must stay declared before zn: members are constructed in declaration order, and zn is given
  // the pointer held in pg.dbm.
  PgEval pg;
  TZnProvider zn;
};

TEST(AutoGen, NextNumberIsWrittenAndCounted) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  db.Exec(kTables);
  db.Exec("insert into sequence values (1, 'INV/', 'sales', 'docno', 'T', '', '', 42, 5),"
          " (2, 'BIG', 'sales', 'docno', 'F', '', '', 123456, 4)");
  AutoGen a(db);
  TAutoGenRec r = a.Rec("INV/", true);
  a.pg.eval->AutoGenPost(&r, &a.zn);
  // lastno holds the next number to give out, not the last one given: 42 is padded to five digits
  // and 43 is stored.
  EXPECT_EQ(r.Value, "INV/00042");
  EXPECT_EQ(db.Scalar("select docno from invoice where invoiceid = 101"), "INV/00042");
  EXPECT_EQ(db.Scalar("select lastno from sequence where sequenceid = 1"), "43");
  // With Active the prefix column is not part of the selection; the value keeps the prefix.
  TAutoGenRec other = a.Rec("X-", true, 102);
  a.pg.eval->AutoGenPost(&other, &a.zn);
  EXPECT_EQ(other.Value, "X-00043");
  // Not active: the row of the prefix; a number longer than its digits is kept whole.
  TAutoGenRec big = a.Rec("BIG", false, 102);
  a.pg.eval->AutoGenPost(&big, &a.zn);
  EXPECT_EQ(big.Value, "BIG123456");
  EXPECT_EQ(db.Scalar("select lastno from sequence where sequenceid = 2"), "123457");
  // Two active draws moved this counter from 42 to 44; the draw for BIG left it alone.
  EXPECT_EQ(db.Scalar("select lastno from sequence where sequenceid = 1"), "44");
}

TEST(AutoGen, NoSequenceRowWritesTheEmptyValue) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  db.Exec(kTables);
  // A value already in the column lets the last check tell a written empty string from a skipped
  // update.
  db.Exec("update invoice set docno = 'was'");
  AutoGen a(db);
  TAutoGenRec r = a.Rec("INV/", true);
  a.pg.eval->AutoGenPost(&r, &a.zn);
  EXPECT_EQ(r.Value, "");
  EXPECT_EQ(db.Scalar("select docno from invoice where invoiceid = 101"), "");
}

TEST(AutoGen, AutoTakesTheParentsValue) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  db.Exec(kTables);
  db.Exec("insert into sequence values (1, 'INV/', 'sales', 'docno', 'T', '', '', 42, 5)");
  AutoGen a(db);
  auto parent = std::make_unique<TAutoGenRec>();
  parent->Transid = "order";
  parent->FieldName = "ordno";
  parent->Value = "ORD-7";
  // The list takes ownership of the parent record, so it is filled in completely before the move.
  a.pg.gf().AutoGenData.push_back(std::move(parent));
  TAutoGenRec r = a.Rec("", true);
  r.RType = "auto";
  r.ParentTransid = "order";
  r.ParentFldName = "ordno";
  a.pg.eval->AutoGenPost(&r, &a.zn);
  EXPECT_EQ(r.Value, "ORD-7");
  EXPECT_EQ(db.Scalar("select docno from invoice where invoiceid = 101"), "ORD-7");
  // The value comes from the parent, so no number is drawn and the counter stays at 42.
  EXPECT_EQ(db.Scalar("select lastno from sequence"), "42");
  r.ParentFldName = "OrdNo";  // compared exactly
  EXPECT_EQ(a.pg.eval->GetParentAutoGenValue(&r, &a.zn), "");
}

TEST(AutoGen, DynamicPrefixRowsAreMadeOnFirstUse) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  db.Exec(kTables);
  db.Exec("insert into sequence values (1, 'P', 'sales', 'docno', 'T', '', 'branch', 42, 5)");
  AutoGen a(db);
  TAutoGenRec r = a.Rec("Pune/", true);
  // After the field name come the first number and the digit count: 100 in four digits gives 0100,
  // and the new row stores 101 as its next number.
  r.PrefixField = ":branch,100,4";
  a.pg.eval->AutoGenPost(&r, &a.zn);
  EXPECT_EQ(r.Value, "Pune/0100");
  EXPECT_EQ(db.Scalar("select prefix || ' ' || transtype || ' ' || fieldname || ' ' || activesequence || ' ' ||"
                      " description || ' ' || lastno || ' ' || noofdigits from sequence where sequenceid <> 1"),
            "Pune/ Sales DocNo F ~dynamic prefix 101 4");
  TAutoGenRec next = a.Rec("PUNE/", true, 102);
  next.PrefixField = ":branch,100,4";
  a.pg.eval->AutoGenPost(&next, &a.zn);
  // The row made for "Pune/" is found whatever the case, while the value keeps the spelling of the
  // record.
  EXPECT_EQ(next.Value, "PUNE/0101");
  EXPECT_EQ(db.Scalar("select count(*) from sequence"), "2");
  EXPECT_EQ(db.Scalar("select lastno from sequence where sequenceid = 1"), "42");
  // A prefix with a quote goes in bound.
  TAutoGenRec quoted = a.Rec("O'B", true, 102);
  // With no start or digit count given, numbering begins at 1 without padding.
  quoted.PrefixField = ":branch";
  a.pg.eval->AutoGenPost(&quoted, &a.zn);
  EXPECT_EQ(quoted.Value, "O'B1");
}

TEST(AutoGen, ARefusedDynamicPrefixInsertLeavesTheTransactionUsable) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  db.Exec(kTables);
  db.Exec("insert into sequence values (1, 'P', 'sales', 'docno', 'T', '', 'branch', 42, 5);"
          "create unique index seq_one on sequence (lower(transtype), lower(fieldname), activesequence)");
  // Rows made for a dynamic prefix are stored with activesequence F, so under the unique index
  // this row blocks a second one for the same transtype and fieldname.
  db.Exec("insert into sequence values (2, 'Old/', 'sales', 'docno', 'F', '~dynamic prefix', '', 5, 2)");
  AutoGen a(db);
  // PostgreSQL rejects further statements in a transaction after an error until a rollback, so the
  // second draw works only if the refused insert is undone on its own.
  a.pg.dbm->StartTransaction("pg");
  TAutoGenRec r = a.Rec("New/", true);
  r.PrefixField = ":branch,1,3";
  EXPECT_NO_THROW(a.pg.eval->AutoGenPost(&r, &a.zn));
  EXPECT_EQ(r.Value, "");  // the row that refused the insert is not this prefix's
  EXPECT_NE(a.pg.ErrorLog().find("\\uParse\\GetPrefixFieldValue - "), std::string::npos);
  TAutoGenRec old = a.Rec("old/", true, 102);
  old.PrefixField = ":branch";
  a.pg.eval->AutoGenPost(&old, &a.zn);
  EXPECT_EQ(old.Value, "old/05");
  a.pg.dbm->Commit("pg");
  EXPECT_EQ(db.Scalar("select lastno from sequence where sequenceid = 2"), "6");
  EXPECT_EQ(db.Scalar("select docno from invoice where invoiceid = 102"), "old/05");
}

}  // namespace
}  // namespace qrv
