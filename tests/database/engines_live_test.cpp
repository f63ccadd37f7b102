// The dataset and the manager on each real engine of the test run: what the system writes and
// reads must come back the same on PostgreSQL and on MariaDB.

#include <gtest/gtest.h>

#include "LiveDb.h"
#include "platform/uText.h"

namespace qrv {
namespace {

// Each piece here can break a different step: quotes and backslashes need escaping in a literal,
// tabs and both kinds of line end must not be normalised, and the accented letters, ẞ and € take
// two or three bytes in UTF-8. ':name' and $1 look like parameter markers but are plain text.
const std::string kAwkward = "O'Brien \\ back\\\\slash\ttab\nline\r\nüñï ẞ € ':name' $1 \"q\"";

// Counts characters of UTF-8 text by skipping continuation bytes, whose top two bits are 10. For
// "é", stored as C3 A9, C3 & C0 gives C0 and counts, while A9 & C0 gives 80 and does not, so the
// result is 1. This is the number the server's char_length must agree with.
size_t Chars(const std::string& s) {
  size_t n = 0;
  for (unsigned char ch : s) n += (ch & 0xC0) != 0x80;
  return n;
}

using LiveXds = test::OnEveryEngine;

// Writes the same text along three paths, one row each: Post, the generated insert run directly,
// and the generated insert run as the dataset's own statement.
TEST_P(LiveXds, AwkwardTextRoundTripsThroughPostAndInsertText) {
  db().Exec("create table t (id int, c varchar(200), m " + db().memo + ")");
  test::LiveManager m(db());
  auto x = m.dbm->GetXDS();
  x->Append("t");
  x->Submit("id", "1", "n");
  x->Submit("c", kAwkward, "c");
  x->Submit("m", kAwkward, "t");
  x->Post();
  x->Append("t");
  x->Submit("id", "2", "n");
  x->Submit("c", kAwkward, "c");
  x->Submit("m", kAwkward, "t");
  x->ExecuteDirect(x->GenerateInsertQuery("t"));
  x->Append("t");
  x->Submit("id", "3", "n");
  x->Submit("c", kAwkward, "c");
  // Here the finished statement passes through SetSqlText, so the ':name' inside its literal must
  // not be taken for a parameter to fill.
  x->SetSqlText(x->GenerateInsertQuery("t"));
  x->execsql();
  for (const char* id : {"1", "2", "3"}) {
    x->SetSqlText("select c, m from t where id = :id");
    x->AssignParam(0, id, "n");
    x->open();
    // The column was selected as c and is asked for as C, so this also holds the field lookup to
    // ignoring case.
    EXPECT_EQ(x->fieldbyname("C").AsString(), kAwkward) << id;
    if (std::string(id) != "3") {
      EXPECT_EQ(x->fieldbyname("m").AsString(), kAwkward) << id;
    }
  }
  // Reading the text back could hide two conversions that cancel out. Counting characters on the
  // server shows that it understood the bytes as the same characters.
  EXPECT_EQ(db().Scalar("select count(*) from t where char_length(c) = " + std::to_string(Chars(kAwkward))), "3");
  // Row 3 was given no m, so its comparison with null is not true and two rows remain.
  EXPECT_EQ(db().Scalar("select count(*) from t where c = m"), "2");
}

// OpenDescribed has to give the columns and their kinds while leaving the dataset active and
// empty, even though the table holds a row.
TEST_P(LiveXds, ADescribedResultHasColumnsButNoRowsAndRunsNothing) {
  db().Exec("create table t (id int, c varchar(20), d date, amount numeric(10,2))");
  db().Exec("insert into t values (1, 'x', '2024-01-02', 5)");
  test::LiveManager m(db());
  auto x = m.dbm->GetXDS();
  x->SetSqlText("select id, c as Name, d, amount from t where id = :id and d >= :d");
  x->AssignParam(0, "", "n");
  x->AssignParam(1, "01/01/2024", "d");
  x->OpenDescribed();
  ASSERT_TRUE(x->Active());
  EXPECT_TRUE(x->isempty());
  ASSERT_EQ(x->FieldCount(), 4);
  // PostgreSQL folds the unquoted alias to name while MariaDB keeps Name, hence the lower-casing
  // before the comparison.
  EXPECT_EQ(LowerCase(x->Fields()[1].FieldName()), "name");
  const FieldKind kinds[] = {FieldKind::Integer, FieldKind::String, FieldKind::Date, FieldKind::BCD};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(x->Fields()[i].DataType(), kinds[i]) << i;
  // A statement that changes rows is prepared, never run.
  x->SetSqlText("delete from t where id = :id");
  x->AssignParam(0, "1", "n");
  x->OpenDescribed();
  // A delete yields no result columns, so the description is empty, and the count that follows
  // proves the row is still there.
  EXPECT_EQ(x->FieldCount(), 0);
  EXPECT_EQ(db().Scalar("select count(*) from t"), "1");
  // A statement the server refuses raises and is logged like any open.
  x->SetSqlText("select nosuch from t");
  EXPECT_THROW(x->OpenDescribed(), EDatabaseError);
  // The entry carries the tag of open although OpenDescribed was called, so a search of the log
  // finds both under one name.
  EXPECT_NE(ReadFileToString(m.dir.File("errors.txt")).find("\\uXDS\\open - "), std::string::npos);
}

// 03/04/2024 is valid read either way, so a swap of day and month would pass without an error. It
// must mean 3 April in a bound value, in a generated literal and in a query parameter.
TEST_P(LiveXds, DayFirstDatesAreReadDayFirst) {
  db().Exec("create table t (id int, d date, ts " + db().timestamp + ")");
  test::LiveManager m(db());
  auto x = m.dbm->GetXDS();
  x->Append("t");
  x->Submit("id", "1", "n");
  x->Submit("d", "03/04/2024", "d");
  // With 13 in first place this value can be read day first and in no other order of day and
  // month.
  x->Submit("ts", "13/01/2024 10:20:30", "d");
  x->Post();
  x->Append("t");
  x->Submit("id", "2", "n");
  x->Submit("d", "03/04/2024", "d");
  x->ExecuteDirect(x->GenerateInsertQuery("t"));
  // Asking the server for month and day avoids reading the date back through the same conversion
  // that wrote it, which could undo a swap. Two rows means Post and the generated insert agree.
  EXPECT_EQ(db().Scalar("select count(*) from t where extract(month from d) = 4 and extract(day from d) = 3"), "2");
  EXPECT_EQ(db().Scalar("select count(*) from t where ts = '2024-01-13 10:20:30'"), "1");
  x->SetSqlText("select id, d, ts from t where d = :d order by id");
  x->AssignParam(0, "03/04/2024", "d");
  x->open();
  EXPECT_EQ(x->RecordCount(), 2);
  EXPECT_EQ(x->fieldbyname("d").AsString(), "03/04/2024");
  EXPECT_EQ(x->fieldbyname("ts").AsString(), "13/01/2024 10:20:30");
  EXPECT_EQ(x->fieldbyname("d").AsDateTime(), EncodeDate(2024, 4, 3));
}

// An insert turns empty text into null, while an update stores the empty string, so that a user
// can clear a field. Row 1 takes the Post path and row 2 the generated statement, and both must
// follow the same rule.
TEST_P(LiveXds, EmptyTextNullInInsertEmptyInUpdate) {
  db().Exec("create table t (id int, c varchar(20))");
  test::LiveManager m(db());
  auto x = m.dbm->GetXDS();
  for (int id : {1, 2}) {
    x->Append("t");
    x->Submit("id", std::to_string(id), "n");
    x->Submit("c", "", "c");
    if (id == 1)
      x->Post();
    else
      x->ExecuteDirect(x->GenerateInsertQuery("t"));
  }
  EXPECT_EQ(db().Scalar("select count(*) from t where c is null"), "2");
  for (int id : {1, 2}) {
    // Edit switches the dataset from inserting to updating the row its condition finds, and
    // GenerateInsertQuery follows that mode in spite of its name.
    x->Edit("t", "id = :id", {{std::to_string(id), "n"}});
    x->Submit("c", "", "c");
    if (id == 1)
      x->Post();
    else
      x->ExecuteDirect(x->GenerateInsertQuery("t"));
  }
  EXPECT_EQ(db().Scalar("select count(*) from t where c = ''"), "2");
}

// A text holding a NUL byte is never stored cut at it: bound, MariaDB stores it whole and
// PostgreSQL, whose text cannot hold the byte, refuses it naming where it is; as a literal it
// is refused on both.
TEST_P(LiveXds, ATextWithANulByteIsStoredWholeOrRefused) {
  db().Exec("create table t (id int, c varchar(20))");
  test::LiveManager m(db());
  auto x = m.dbm->GetXDS();
  // The length is given because a string built from the bare literal would end at the NUL. The
  // bytes are 61 62 00 63 64, which is what the hex check below expects.
  const std::string text("ab\0cd", 5);
  const bool pg = db().engine == "postgre";
  x->Append("t");
  x->Submit("id", "1", "n");
  x->Submit("c", text, "c");
  // Stays empty when Post succeeds, so one variable tells both outcomes apart.
  std::string refused;
  try {
    x->Post();
  } catch (const EDatabaseError& e) {
    refused = e.what();
  }
  if (pg) {
    // The position counts from one: a is byte 1, b is byte 2 and the NUL is byte 3.
    EXPECT_NE(refused.find("holds a NUL byte at byte 3, which PostgreSQL cannot store as text"), std::string::npos)
        << refused;
    EXPECT_EQ(db().Scalar("select count(*) from t"), "0");
  } else {
    EXPECT_EQ(refused, "");
    EXPECT_EQ(db().Scalar("select hex(c) from t"), "6162006364");
  }
  // A bound value of a query: found on MariaDB, refused on PostgreSQL rather than compared cut.
  x->SetSqlText("select count(*) as n from t where c = :c");
  x->AssignParam(0, text, "c");
  refused.clear();
  try {
    x->open();
    EXPECT_EQ(x->fieldbyname("n").AsString(), "1");
  } catch (const EDatabaseError& e) {
    refused = e.what();
  }
  // Holds both engines to their outcome in one line: the message must be present on PostgreSQL and
  // absent on MariaDB.
  EXPECT_EQ(refused.find("holds a NUL byte at byte 3") != std::string::npos, pg) << refused;
  x->close();
  x->Append("t");
  x->Submit("id", "2", "n");
  x->Submit("c", text, "c");
  EXPECT_THROW(x->ExecuteDirect(x->GenerateInsertQuery("t")), EDatabaseError);
  EXPECT_EQ(db().Scalar("select count(*) from t where id = 2"), "0");
}

// The submitted values are the same kind of input both times; whether the condition finds a row
// decides between insert and update. The first call finds none and inserts 10.5, the second finds
// A1 and changes it to 20.25, leaving one row.
TEST_P(LiveXds, AddOrEditInsertsThenUpdatesTheSameKey) {
  db().Exec("create table t (code varchar(10), amount numeric(12,2))");
  test::LiveManager m(db());
  auto x = m.dbm->GetXDS();
  x->Submit("code", "A1", "c");
  x->Submit("amount", "10.5", "n");
  x->AddOrEdit("t", "code = :code", {{"A1", "c"}});
  x->Submit("code", "A1", "c");
  x->Submit("amount", "20.25", "n");
  x->AddOrEdit("t", "code = :code", {{"A1", "c"}});
  EXPECT_EQ(db().Scalar("select count(*) from t"), "1");
  EXPECT_EQ(db().Scalar("select max(amount) from t"), "20.25");
  // Pasted into the statement, this value would make the condition true for every row. Bound as a
  // value it is just a code that no row has.
  EXPECT_FALSE(x->FindRecord("t", "code = :code", {{"x' or '1'='1", "c"}}));
  EXPECT_TRUE(x->FindRecord("t", "amount = :a", {{"20.25", "n"}}));
  x->DeleteRecord("t", "code = :code", {{"A1", "c"}});
  EXPECT_EQ(db().Scalar("select count(*) from t"), "0");
}

// A number reaches the driver as the text it was given: 18 digits and a 15-digit key come back
// as they went in, through markers, where values, Post and a parameter set as a float.
TEST_P(LiveXds, NumbersBindTheirTextWithEveryDigit) {
  // The amounts use all 20 digits of the column. A double carries about 15 to 17, so a conversion
  // to one on the way would change the last digits.
  db().Exec("create table t (id numeric(15), amount numeric(20,2))");
  test::LiveManager m(db());
  auto x = m.dbm->GetXDS();
  x->SetSqlText("insert into t (id, amount) values (:id, :amount)");
  x->AssignParam(0, "123456789012345", "n");
  x->AssignParam(1, "123456789012345678.25", "n");
  x->execsql();
  EXPECT_EQ(db().Scalar("select concat(id, ' ', amount) from t"), "123456789012345 123456789012345678.25");
  EXPECT_TRUE(x->FindRecord("t", "amount = :a", {{"123456789012345678.25", "n"}}));
  // The two amounts differ by 0.01, far less than the gap between neighbouring doubles of this
  // size, so a comparison made in doubles would wrongly find the row.
  EXPECT_FALSE(x->FindRecord("t", "amount = :a", {{"123456789012345678.26", "n"}}));
  x->SetSqlText("update t set amount = amount + 1 where id = :id");
  // This key is below 2^53 and therefore exact as a double. What is tested is that it is written
  // out with all 15 digits, not rounded or in exponent form.
  x->parambyname("id").SetAsFloat(123456789012345.0);
  x->execsql();
  x->SetSqlText("select amount from t where id = :id");
  x->AssignParam(0, "123456789012345", "n");
  x->open();
  EXPECT_EQ(x->fieldbyname("amount").AsString(), "123456789012345679.25");
}

// 2^53 + 1 has no double of its own and rounds to 2^53, the key of the other row. An integer
// parameter sent by way of a double would thus find 'even' instead of 'odd'.
TEST_P(LiveXds, AnIntegerKeyBeyondADoublesDigitsFindsItsRow) {
  db().Exec("create table t (id numeric(20), name varchar(5))");
  db().Exec("insert into t values (9007199254740992, 'even'), (9007199254740993, 'odd')");
  test::LiveManager m(db());
  auto x = m.dbm->GetXDS();
  x->SetSqlText("select name from t where id = :id");
  x->parambyname("id").SetAsInteger(9007199254740993LL);  // 2^53 + 1
  x->open();
  ASSERT_FALSE(x->eof());
  EXPECT_EQ(x->fieldbyname("name").AsString(), "odd");
  x->next();
  EXPECT_TRUE(x->eof());
}

TEST_P(LiveXds, TransactionsCommitAndRollBack) {
  db().Exec("create table t (id int)");
  test::LiveManager m(db());
  auto x = m.dbm->GetXDS();
  m.dbm->StartTransaction("live");
  EXPECT_TRUE(m.dbm->InTransaction());
  x->SetSqlText("insert into t values (1)");
  x->execsql();
  m.dbm->RollBack("live");
  EXPECT_FALSE(m.dbm->InTransaction());
  m.dbm->StartTransaction("live");
  x->SetSqlText("insert into t values (2)");
  x->execsql();
  m.dbm->Commit("live");
  EXPECT_EQ(db().Scalar("select count(*) from t"), "1");
  // The count alone could not tell which insert survived; 2 shows it was the committed one.
  EXPECT_EQ(db().Scalar("select max(id) from t"), "2");
  // a failed statement leaves the transaction open until it is rolled back
  m.dbm->StartTransaction("live");
  x->SetSqlText("insert into nosuch values (1)");
  EXPECT_THROW(x->execsql(), EDatabaseError);
  // The manager must not end the transaction by itself on a failure, since the caller still owes
  // it a RollBack. PostgreSQL refuses further statements in a failed transaction until then.
  EXPECT_TRUE(m.dbm->InTransaction());
  m.dbm->RollBack("live");
  EXPECT_FALSE(m.dbm->InTransaction());
}

TEST_P(LiveXds, ColumnKindsOfTheEngine) {
  db().Exec("create table t (i int, s varchar(30), n numeric(10,2), d date, m " + db().memo + ", b " + db().blob +
            ")");
  db().Exec("insert into t values (1, 'x', 1.5, '2024-04-03', 'long', null)");
  test::LiveManager m(db());
  auto x = m.dbm->GetXDS();
  // Runs the query once as plain text and once with a bound parameter, since callers rely on the
  // same kinds whichever way a result was fetched.
  for (bool bound : {false, true}) {
    x->SetSqlText(bound ? "select i, s, n, d, m, b from t where i = :i" : "select i, s, n, d, m, b from t");
    if (bound) x->AssignParam(0, "1", "n");
    x->open();
    EXPECT_EQ(x->fieldbyname("i").DataType(), FieldKind::Integer) << bound;
    EXPECT_EQ(x->fieldbyname("s").DataType(), FieldKind::String) << bound;
    EXPECT_EQ(x->fieldbyname("n").DataType(), FieldKind::BCD) << bound;
    EXPECT_EQ(x->fieldbyname("d").DataType(), FieldKind::Date) << bound;
    EXPECT_EQ(x->fieldbyname("m").DataType(), FieldKind::Memo) << bound;
    EXPECT_EQ(x->fieldbyname("b").DataType(), FieldKind::Blob) << bound;
    // The column has two decimals, but the text drops the trailing zero of 1.50.
    EXPECT_EQ(x->fieldbyname("n").AsString(), "1.5") << bound;
    EXPECT_EQ(x->fieldbyname("d").AsString(), "03/04/2024") << bound;
    // The value is null, yet the field was still reported as a Blob above: the kind comes from the
    // column, not from its content.
    EXPECT_TRUE(x->fieldbyname("b").IsNull()) << bound;
  }
}

// A row limit keeps that many rows and tells that there were more; what the server still sent
// is gone, so the connection takes the next statement, and a caller's transaction goes on.
TEST_P(LiveXds, ARowLimitKeepsItsRowsAndLeavesConnectionAndTransactionUsable) {
  db().Exec("create table t (id int)");
  test::LiveManager m(db());
  const std::string numbers = "with recursive s(n) as (select 1 union all select n + 1 from s where n < 500) "
                              "select n, 'row ' || n as label from s where n > :from order by n";
  // PostgreSQL joins text with ||, which MariaDB by default reads as a logical or, so the
  // expression is swapped for concat. The 11 is the length of the replaced piece, 'row ' || n, and
  // must change with it.
  const std::string series = GetParam() == "postgre" ? numbers : [&] {
    std::string my = numbers;
    my.replace(my.find("'row ' || n"), 11, "concat('row ', n)");
    return my;
  }();
  // The series has 500 rows and from skips the first ones, so rows is the smaller of most and 500
  // - from, and more is true when 500 - from exceeds most. With most 490 and from 10 exactly 490
  // rows remain: the limit is reached, but nothing was left out.
  const struct {
    bool inTransaction;
    std::uint64_t most;
    int from;
    int rows;
    bool more;
  } cases[] = {
      {false, 10, 0, 10, true},  {true, 10, 0, 10, true},  {false, 500, 0, 500, false},
      {true, 490, 10, 490, false}, {false, 1, 499, 1, false}, {true, 3, 499, 1, false},
  };
  int id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.most) + (c.inTransaction ? " in a transaction" : ""));
    if (c.inTransaction) m.dbm->StartTransaction("live");
    auto x = m.dbm->GetXDS();
    x->SetSqlText("insert into t values (" + std::to_string(++id) + ")");
    x->execsql();
    x->SetSqlText(series);
    x->AssignParam(0, std::to_string(c.from), "n");
    x->MaxRows = c.most;
    x->open();
    EXPECT_EQ(x->RecordCount(), c.rows);
    EXPECT_EQ(x->MoreRows(), c.more);
    // After open the dataset stands on its first row, which is the one right after from.
    EXPECT_EQ(x->fieldbyname("label").AsString(), "row " + std::to_string(c.from + 1));
    x->last();
    EXPECT_EQ(x->fieldbyname("n").AsInteger(), c.from + c.rows);
    // Runs on the same connection straight after a result that may have been cut short. Rows still
    // waiting from the server would make this statement fail.
    x->SetSqlText("insert into t values (" + std::to_string(++id) + ")");
    x->execsql();
    if (c.inTransaction) {
      EXPECT_TRUE(m.dbm->InTransaction());
      m.dbm->Commit("live");
    }
  }
  // Each case inserted one row before the limited query and one after it, so the count equals the
  // last id given out only if none was lost.
  EXPECT_EQ(db().Scalar("select count(*) from t"), std::to_string(id));
}

// A byte bound keeps the rows while what they hold fits: a row that would pass it is not kept,
// and no later one either, with a statement of bound parameters and without.
TEST_P(LiveXds, AByteBoundKeepsTheRowsThatFitInIt) {
  test::LiveManager m(db());
  const std::string numbers = "with recursive s(n) as (select 1 union all select n + 1 from s where n < 500) "
                              "select n, repeat('x', 100) as v from s";
  // What one row is charged: two fields with 101 bytes of text, 100 for v and one for the digit of
  // n. From n = 10 on a row costs more, so exact sums hold for the first nine rows.
  const std::uint64_t row = RowHeldBytes(2, 100 + 1);  // n is one digit in the first rows
  const struct {
    std::uint64_t bytes;
    const char* where;
    int rows;
    bool more;
  } cases[] = {
      {0, "", 0, true},          {row - 1, "", 0, true},  {5 * row, "", 5, true}, {5 * row - 1, " where n > :p", 4, true},
      {TXDS::kAllRows - 1, "", 500, false}, {5 * row, " where n > :p", 5, true},
  };
  // The bounds sit on the edges: row - 1 keeps nothing, 5 * row keeps exactly five, and one byte
  // less keeps four. The condition n > 0 drops no row; it is there to give the statement a bound
  // parameter.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes) + c.where);
    auto x = m.dbm->GetXDS();
    x->SetSqlText(numbers + c.where + " order by n");
    if (*c.where) x->AssignParam(0, "0", "n");
    x->MaxBytes = c.bytes;
    x->open();
    EXPECT_EQ(x->RecordCount(), c.rows);
    EXPECT_EQ(x->MoreRows(), c.more);
    EXPECT_LE(x->HeldBytes(), c.bytes);
    // Checked for small results only, where each kept row has a one-digit n and costs the same.
    if (c.rows > 0 && c.rows < 10) EXPECT_EQ(x->HeldBytes(), c.rows * row);
  }
}

using LiveChunks = test::OnEveryEngine;

// A value too long for one row is spread over rows numbered by blobno, and reading has to join
// them in order. The 70001 bytes used here take three rows.
TEST_P(LiveChunks, MemoAndBlobInThreePartsReadBackWhole) {
  db().Exec("create table tstructs (name varchar(50), caption varchar(50), props " + db().memo + ", blobno int)");
  // Part 5 is left from an earlier, longer value. Writing must remove it, or it would be joined to
  // the end of the new text; the count of 3 below proves that it is gone.
  db().Exec("insert into tstructs values ('inv', 'Invoice', 'old', 1), ('inv', 'Invoice', 'stale', 5)");
  db().Exec("create table prints (name varchar(50), template " + db().blob + ", blobno int)");
  db().Exec("insert into prints values ('p1', null, 1)");
  test::LiveManager m(db());
  // The single a shifts the two-byte characters that follow to odd offsets, so parts cut at an
  // even byte count would split one. The finished text is 1 + 35000 * 2 = 70001 bytes.
  std::string text = "a";
  while (text.size() < 70001) text += "é";
  WriteStringToFile(m.dir.File("in.txt"), text);
  m.dbm->WriteMemo("props", "tstructs", "name = :n", m.dir.File("in.txt"), {{"inv", "c"}});
  EXPECT_EQ(db().Scalar("select count(*) from tstructs"), "3");
  m.dbm->ReadMemo("props", "tstructs", "name = :n", m.dir.File("out.txt"), {{"inv", "c"}});
  EXPECT_EQ(ReadFileToString(m.dir.File("out.txt")), text);

  std::string bytes;
  // Runs through every byte value again and again, including NUL, quotes and bytes that are not
  // valid UTF-8, so any treatment as text would show.
  for (int i = 0; i < 70001; ++i) bytes += static_cast<char>(i % 256);
  WriteStringToFile(m.dir.File("in.bin"), bytes);
  m.dbm->WriteBlob("template", "prints", "name = 'p1'", m.dir.File("in.bin"));
  EXPECT_EQ(db().Scalar("select count(*) from prints"), "3");
  // The stored parts add up to the size of the file, so the bytes are kept as they are and not in
  // a longer encoded form.
  EXPECT_EQ(db().Scalar("select sum(length(template)) from prints"), "70001");
  m.dbm->ReadBlob("template", "prints", "name = 'p1'", m.dir.File("out.bin"));
  EXPECT_EQ(ReadFileToString(m.dir.File("out.bin")), bytes);
  // Writes over the parts already stored, this time with the last argument true, which the
  // matching read gets too. An equal file shows the old parts were replaced, not added to.
  m.dbm->WriteBlob("template", "prints", "name = 'p1'", m.dir.File("in.bin"), true);
  m.dbm->ReadBlob("template", "prints", "name = 'p1'", m.dir.File("huge.bin"), true);
  EXPECT_EQ(ReadFileToString(m.dir.File("huge.bin")), bytes);
}

TEST_P(LiveChunks, PagesAndCount) {
  db().Exec("create table t (id int)");
  std::string values;
  for (int i = 1; i <= 35; ++i) values += (i > 1 ? "," : "") + ("(" + std::to_string(i) + ")");
  db().Exec("insert into t values " + values);
  test::LiveManager m(db());
  // The page is not an argument: ChangeSqlForPagination takes it from these shared fields, so they
  // must be set before each call.
  auto& gf = *m.dbm->gf;
  const std::string sql = "select id from t order by id";
  gf.pagination_pageno = 0;
  gf.pagination_pagesize = 10;
  // Page number 0 means no paging, and the statement comes back unchanged.
  EXPECT_EQ(m.dbm->ChangeSqlForPagination(sql, false), sql);
  gf.pagination_pageno = 2;
  auto x = m.dbm->GetXDS();
  x->SetSqlText(m.dbm->ChangeSqlForPagination(sql, false));
  x->open();
  EXPECT_EQ(x->RecordCount(), 10);
  // Page 2 of 10 rows starts after the first 10, at id 11.
  EXPECT_EQ(x->fieldbyname("id").AsString(), "11");
  x->SetSqlText(m.dbm->ChangeSqlForPagination(sql, true));
  x->open();
  // With true the statement counts the whole result, 35 rows, in recno, whatever page is set.
  EXPECT_EQ(x->fieldbyname("recno").AsString(), "35");
  // A negative page number is corrected by the call itself, which writes 1 back into the shared
  // field.
  gf.pagination_pageno = -1;
  m.dbm->ChangeSqlForPagination(sql, false);
  EXPECT_EQ(gf.pagination_pageno, 1);
}

// Both suite names stand for the same fixture class. A TEST_P suite has no tests to run until it
// is instantiated, so a new suite name needs its own line here.
QRV_ON_EVERY_ENGINE(LiveXds);
QRV_ON_EVERY_ENGINE(LiveChunks);

}  // namespace
}  // namespace qrv
