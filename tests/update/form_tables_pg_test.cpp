// The steps that read the stored forms and the user table, run for real on PostgreSQL: the
// user-field rows, the conversion of tracked forms' history tables and the approval columns.
#include <gtest/gtest.h>

#include "update/UpdateTestEnv.h"

namespace qrv {
namespace {

// Builds form definitions and old-layout history tables in a real PostgreSQL database, runs chosen
// update steps on them and reads the resulting tables back. FormXml turns a list of frames into a
// definition, Store puts it into tstructs compressed, and OldHistory creates the matching history
// table. Modified and Change compose the text a converted record should hold, while Text and
// Columns fetch what is really there. A test stores all its forms and tables before calling Run,
// since one run goes through every stored form.
struct Frame {
  std::string table;
  // Decides the row number in converted history: a field in a grid keeps its own, a field in a
  // header frame is written with 0.
  bool grid;
  std::vector<std::string> fields;
};

// A form definition: the header's a6 (tracking) and a24 (schema), then its frames.
std::string FormXml(const std::string& name, const std::string& a6, const std::string& schema,
                    const std::vector<Frame>& frames) {
  // The a6 text goes in as given and may be empty, while a24 is written even without a schema, so
  // an empty a24 has to mean the default one.
  std::string x = "<root><" + name + " cat=\"tstruct\"><a1>" + name + "</a1>" + a6 + "<a24>" + schema + "</a24></" +
                  name + ">";
  int no = 0;
  for (const Frame& f : frames) {
    // Frames are numbered from 1 in list order, so the first one, dc1, supplies the form's primary
    // table.
    const std::string dc = "dc" + std::to_string(++no);
    x += "<" + dc + " cat=\"dc\"><a1>" + dc + "</a1><a3>" + std::to_string(no) + "</a3><a5>" + f.table + "</a5><a6>" +
         (f.grid ? "True" : "False") + "</a6></" + dc + ">";
    // Fields follow their frame as siblings instead of sitting inside it, so only their position
    // in the text ties them to it.
    for (const auto& fld : f.fields)
      x += "<" + fld + " cat=\"field\"><a1>" + fld + "</a1><a2>" + fld + "</a2><a3>Character</a3><a4>20</a4><a5>0</a5>"
           "<a6>accept</a6></" + fld + ">";
  }
  return x + "</root>";
}

const char* kTracked = "<a6 track=\"t\" ausers=\"t\"/>";

class FormTablesPg : public ::testing::Test {
 protected:
  void SetUp() override {
    QRV_REQUIRE_PG(server);
    db_ = std::make_unique<test::PgTestDatabase>(server);
    test::LoadPlatformTables(*db_);
    u_ = test::PgUpdateSession(*db_);
  }
  // The compressed bytes pass as hex through decode and need no escaping, but name is spliced in
  // as it is and must not contain a quote.
  void Store(const std::string& name, const std::string& xml) {
    db_->Exec("insert into tstructs (name, caption, props, blobno) values ('" + name + "', 'c', decode('" +
              test::Hex(test::CompressBlob(xml)) + "', 'hex'), 1)");
  }
  // An old-layout history table of the form with its rows: recordid, user, date, deleted,
  // field, row, delflag, old, new.
  void OldHistory(const std::string& table, const std::vector<std::vector<std::string>>& rows,
                  const std::string& idType = "numeric(15)") {
    // idType exists so that a test can hold ids wider than the numeric(15) of the new layout.
    db_->Exec("create table " + table + " (recordid " + idType +
              ", username varchar(30), modifieddate timestamp, transdeleted varchar(1), fieldname varchar(30), rowno "
              "numeric(5), delflag varchar(1), oldvalue text, newvalue text)");
    // Each row gives nine values in column order. All are quoted, and PostgreSQL converts the
    // literals to the column types; a value with a quote in it would break the statement.
    for (const auto& r : rows) {
      std::string values;
      for (const auto& v : r) values += (values.empty() ? "'" : ", '") + v + "'";
      db_->Exec("insert into " + table + " values (" + values + ")");
    }
  }
  int Run(const std::vector<std::string>& steps) {
    auto m = u_->Manager("3.0", "3.0");
    test::KeepRows(*m, steps);
    // Clearing first means that a trace read after the call belongs to this run alone.
    u_->ClearTrace();
    return m->execUpdate();
  }
  // A long text is spread over several rows, so the parts are joined in blobno order with nothing
  // between them.
  std::string Text(const std::string& table, const std::string& id) {
    return db_->Scalar("select string_agg(changedvalue, '' order by blobno) from " + table + " where recordid = " + id);
  }
  // The catalogue is compared by exact name: unquoted identifiers are stored in lower case, so
  // schema and table must be passed that way.
  std::string Columns(const std::string& schema, const std::string& table) {
    return db_->Scalar("select string_agg(column_name, ',' order by ordinal_position) from information_schema.columns "
                       "where table_schema = '" + schema + "' and table_name = '" + table + "'");
  }
  // The session is declared last and so destroyed first, before the database it works on.
  std::unique_ptr<test::PgTestDatabase> db_;
  std::unique_ptr<test::UpdateSession> u_;
};

// One change line group: field, row, delflag, old, new.
std::string Change(const std::string& field, const std::string& row, const std::string& del, const std::string& o,
                   const std::string& n) {
  // For example qty, 2, f, 1, 2 gives the lines <f>, "qty,2,f", <o>, 1, <n>, 2, each ended by CR
  // LF.
  return "<f>\r\n" + field + "," + row + "," + del + "\r\n<o>\r\n" + o + "\r\n<n>\r\n" + n + "\r\n";
}
// The date has to be given as the converted text shows it, day first: 2024-04-01 is written
// 01/04/2024.
std::string Modified(const std::string& date, const std::string& user) { return "<d>\r\n" + date + "," + user + "\r\n"; }

// Within a record the rows are read by user ascending and then date descending, and a new <d>
// group starts when either changes. So alice precedes bob although bob's row was inserted first,
// and for one user the change of 3 April precedes that of 1 April.
TEST_F(FormTablesPg, HistoryTablesBecomeOneRowPerRecordWithItsWholeText) {
  const Frame header{"h", false, {"name"}}, items{"d", true, {"qty"}};
  struct Case {
    const char* form;
    std::vector<std::vector<std::string>> rows;
    // Empty when the order of the changes is not settled, as with several rows of the same user
    // and date; such a case is checked piece by piece.
    std::string text;
    // One more than the number of <d> groups: two groups give 3, while three changes in a single
    // group still give 2.
    const char* modno;
    const char* deleted;
  } cases[] = {
      {"twousers",
       {{"1", "bob", "2024-04-02 11:00:00", "f", "name", "1", "f", "b", "c"},
        {"1", "alice", "2024-04-01 10:00:00", "f", "name", "1", "f", "a", "b"}},
       Modified("01/04/2024 10:00:00", "alice") + Change("name", "0", "f", "a", "b") +
           Modified("02/04/2024 11:00:00", "bob") + Change("name", "0", "f", "b", "c"),
       "3", "f"},
      {"twodates",
       {{"1", "alice", "2024-04-01 10:00:00", "f", "name", "1", "f", "a", "b"},
        {"1", "alice", "2024-04-03 09:30:00", "f", "qty", "2", "f", "1", "2"}},
       Modified("03/04/2024 09:30:00", "alice") + Change("qty", "2", "f", "1", "2") +
           Modified("01/04/2024 10:00:00", "alice") + Change("name", "0", "f", "a", "b"),
       "3", "f"},
      // any row deleted: deleted, though the last row read is not
      {"deleted",
       {{"1", "alice", "2024-04-01 10:00:00", "t", "name", "1", "f", "a", ""},
        {"1", "bob", "2024-04-01 10:00:00", "f", "name", "1", "f", "b", "c"}},
       Modified("01/04/2024 10:00:00", "alice") + Change("name", "0", "f", "a", "") +
           Modified("01/04/2024 10:00:00", "bob") + Change("name", "0", "f", "b", "c"),
       "3", "t"},
      // a grid field keeps its row, a header field reads 0, a field gone from the form keeps its row
      {"rows",
       {{"1", "alice", "2024-04-01 10:00:00", "f", "qty", "3", "t", "5", "6"},
        {"1", "alice", "2024-04-01 10:00:00", "f", "name", "2", "f", "x", "y"},
        {"1", "alice", "2024-04-01 10:00:00", "f", "gone", "4", "f", "p", "q"}},
       "", "2", "f"},
  };
  for (const auto& c : cases) {
    Store(c.form, FormXml(c.form, kTracked, "", {header, items}));
    OldHistory(std::string(c.form) + "history", c.rows);
  }
  // left alone: the new layout in capitals, an untracked form, a tracked form without history
  Store("upper", FormXml("upper", kTracked, "", {header}));
  // The quotes keep the column name in capitals, as PostgreSQL would otherwise fold it to lower
  // case and the case-insensitive check would go untested.
  db_->Exec("create table upperhistory (recordid numeric(15), \"CHANGEDVALUE\" text)");
  Store("untracked", FormXml("untracked", "<a6 track=\"f\" ausers=\"t\"/>", "", {header}));
  // This table has the old layout and a row, so only the form's track="f" keeps it from being
  // converted.
  OldHistory("untrackedhistory", {{"1", "alice", "2024-04-01 10:00:00", "f", "name", "1", "f", "a", "b"}});
  Store("nohistory", FormXml("nohistory", kTracked, "", {header}));
  // a schema form's table is schema.history
  db_->Exec("create schema s1");
  Store("inschema", FormXml("inschema", kTracked, "s1", {header}));
  OldHistory("s1.inschemahistory", {{"9", "alice", "2024-04-01 10:00:00", "f", "name", "1", "f", "a", "b"}});

  EXPECT_EQ(Run({"updatehistorytable"}), 0);
  for (const auto& c : cases) {
    const std::string t = std::string(c.form) + "history";
    EXPECT_EQ(Columns("public", t), "recordid,modno,transdeleted,changedvalue,blobno") << c.form;
    EXPECT_EQ(db_->Scalar("select modno || ' ' || transdeleted || ' ' || blobno from " + t),
              std::string(c.modno) + " " + c.deleted + " 1")
        << c.form;
    const std::string want = c.text.empty() ? Modified("01/04/2024 10:00:00", "alice") +
                                                  Change("gone", "4", "f", "p", "q") + Change("name", "0", "f", "x", "y") +
                                                  Change("qty", "3", "t", "5", "6")
                                            : c.text;
    if (c.text.empty()) {
      // one user and date: the rows in the order read (no order among them but the user's)
      const std::string got = Text(t, "1");
      EXPECT_EQ(got.substr(0, Modified("01/04/2024 10:00:00", "alice").size()), Modified("01/04/2024 10:00:00", "alice"));
      for (const auto& part : {Change("gone", "4", "f", "p", "q"), Change("name", "0", "f", "x", "y"),
                               Change("qty", "3", "t", "5", "6")})
        EXPECT_NE(got.find(part), std::string::npos) << part;
      // The three parts have the same total length in any order, so with the heading and each part
      // found, an equal length leaves no room for extra or repeated text.
      EXPECT_EQ(got.size(), want.size());
    } else {
      EXPECT_EQ(Text(t, "1"), want) << c.form;
    }
    // The working copy has to be gone after a successful conversion, or it would stand in the way
    // of creating one under the same name.
    EXPECT_EQ(db_->Scalar("select count(*) from pg_class where relname = 'temp__" + t + "'"), "0");
  }
  EXPECT_EQ(Columns("public", "upperhistory"), "recordid,CHANGEDVALUE");
  EXPECT_EQ(Columns("public", "untrackedhistory"),
            "recordid,username,modifieddate,transdeleted,fieldname,rowno,delflag,oldvalue,newvalue");
  EXPECT_EQ(Columns("s1", "inschemahistory"), "recordid,modno,transdeleted,changedvalue,blobno");
  EXPECT_EQ(Text("s1.inschemahistory", "9"), Modified("01/04/2024 10:00:00", "alice") + Change("name", "0", "f", "a", "b"));
  // converted forms stay as they are
  const std::string before = Text("twousers" + std::string("history"), "1");
  // By now the table has no username or oldvalue column, so a second conversion could not read it;
  // the changedvalue column is what makes the step pass it by.
  EXPECT_EQ(Run({"updatehistorytable"}), 0);
  EXPECT_EQ(Text("twousershistory", "1"), before);
}

// The text is a little over 40000 characters and is expected in two rows. Comparing the joined
// parts shows any character lost or doubled at the seam, the ä checks that the encoding survives,
// and the id has the full 15 digits the new column can hold.
TEST_F(FormTablesPg, ALongHistoryIsStoredByteExactInTwoParts) {
  Store("big", FormXml("big", kTracked, "", {{"h", false, {"notes"}}}));
  const std::string longValue(40000, 'x');
  OldHistory("bighistory", {{"123456789012345", "alice", "2024-04-01 10:00:00", "f", "notes", "1", "f", "ä", longValue}});
  EXPECT_EQ(Run({"updatehistorytable"}), 0);
  // Both parts carry the same modno and recordid and differ only in blobno, which is what allows
  // them to be joined again.
  EXPECT_EQ(db_->Scalar("select string_agg(blobno || ':' || modno || ':' || recordid, ',' order by blobno) from "
                        "bighistory"),
            "1:2:123456789012345,2:2:123456789012345");
  EXPECT_EQ(Text("bighistory", "123456789012345"),
            Modified("01/04/2024 10:00:00", "alice") + Change("notes", "0", "f", "ä", longValue));
}

TEST_F(FormTablesPg, AFailedRecordLeavesTheHistoryTableAsItWas) {
  const Frame header{"h", false, {"name"}};
  Store("done", FormXml("done", kTracked, "", {header}));
  OldHistory("donehistory", {{"1", "alice", "2024-04-01 10:00:00", "f", "name", "1", "f", "a", "b"}});
  // the second record's id does not fit the new layout's numeric(15)
  Store("broken", FormXml("broken", kTracked, "", {header}));
  // The second id has 17 digits: it fits numeric(20) but not numeric(15). Record 1 could be
  // converted, so the test shows that one bad record undoes the work on its whole table.
  OldHistory("brokenhistory",
             {{"1", "alice", "2024-04-01 10:00:00", "f", "name", "1", "f", "a", "b"},
              {"12345678901234567", "bob", "2024-04-01 10:00:00", "f", "name", "1", "f", "c", "d"}},
             "numeric(20)");
  // Ordering by recordid makes the text before and after the run comparable, since a table has no
  // row order of its own.
  const std::string rows = "select string_agg(recordid || username || oldvalue, ',' order by recordid) from brokenhistory";
  const std::string before = db_->Scalar(rows);
  EXPECT_EQ(Run({"updatehistorytable"}), 1);
  EXPECT_EQ(Columns("public", "brokenhistory"),
            "recordid,username,modifieddate,transdeleted,fieldname,rowno,delflag,oldvalue,newvalue");
  EXPECT_EQ(db_->Scalar(rows), before);
  EXPECT_EQ(db_->Scalar("select count(*) from pg_class where relname = 'temp__brokenhistory'"), "0");
  // the form converted before the failure stays converted
  EXPECT_EQ(Columns("public", "donehistory"), "recordid,modno,transdeleted,changedvalue,blobno");
}

// Numbers follow the list of names, not the user table: nickname comes first and gets 1, gone has
// no column in znusers and stays empty, and email gets 2 with its width of 100.
TEST_F(FormTablesPg, UserFieldRowsTakeTheUserTablesWidthsInOrder) {
  db_->Exec("create table zntempuserfields (fldname varchar(50))");
  db_->Exec("alter table znusers add column if not exists nickname varchar(24)");
  db_->Exec("insert into zntempuserfields values ('nickname'), ('gone'), ('email')");
  EXPECT_EQ(Run({"updateforaddfields"}), 0);
  // The coalesce calls matter: joining a null makes the whole row null, and string_agg would then
  // leave gone out instead of showing its empty columns.
  EXPECT_EQ(db_->Scalar("select string_agg(fldname || ':' || coalesce(fldtype, '-') || ':' || coalesce(fldwidth::text, "
                        "'-') || ':' || coalesce(fldordno::text, '-'), ',' order by fldname) from zntempuserfields"),
            "email:C:100:2,gone:-:-:-,nickname:C:24:1");
  // missing: created, without rows
  db_->Exec("drop table zntempuserfields");
  EXPECT_EQ(Run({"updateforaddfields"}), 0);
  EXPECT_EQ(Columns("public", "zntempuserfields"), "fldname,fldtype,fldwidth,fldordno");
  EXPECT_EQ(db_->Scalar("select count(*) from zntempuserfields"), "0");
}

// aph already has wkid and app_level and gains four columns, while bph has only its key and gains
// all six. The form cp names a table that does not exist and dp has no frame at all; neither may
// count as a failure.
TEST_F(FormTablesPg, ApprovalColumnsAreAddedToEachFormsPrimaryTable) {
  db_->Exec("create table aph (aphid numeric(16), wkid varchar(15), app_level numeric(3))");
  Store("ap", FormXml("ap", "", "", {{"aph", false, {"name"}}}));
  db_->Exec("create schema s2");
  db_->Exec("create table s2.bph (bphid numeric(16))");
  Store("bp", FormXml("bp", "", "s2", {{"bph", false, {"name"}}}));
  Store("cp", FormXml("cp", "", "", {{"nosuchtable", false, {"name"}}}));
  Store("dp", FormXml("dp", "", "", {}));
  // Dropped so that the step has to create the table itself, which the width check further down
  // relies on.
  db_->Exec("drop table znconstraints");
  EXPECT_EQ(Run({"createappslevelcolumn", "createwfrolescolumn"}), 0);
  for (const auto& line : u_->s->trace) EXPECT_EQ(line.find("transid :"), std::string::npos) << line;
  // The added names come back in lower case because PostgreSQL folds unquoted identifiers.
  EXPECT_EQ(Columns("public", "aph"), "aphid,wkid,app_level,app_desc,app_slevel,cancelremarks,wfroles");
  EXPECT_EQ(Columns("s2", "bph"), "bphid,wkid,app_level,app_desc,app_slevel,cancelremarks,wfroles");
  // A character column has no numeric precision and a numeric one has no length, so each bracketed
  // part can be null and is replaced by empty text.
  EXPECT_EQ(db_->Scalar("select string_agg(column_name || ' ' || data_type || coalesce('(' || character_maximum_length "
                        "|| ')', '') || coalesce('(' || numeric_precision || ',' || numeric_scale || ')', ''), '; ' "
                        "order by ordinal_position) from information_schema.columns where table_schema = 's2'"),
            "bphid numeric(16,0); wkid character varying(15); app_level numeric(3,0); app_desc numeric(1,0); "
            "app_slevel numeric(3,0); cancelremarks character varying(150); wfroles character varying(250)");
  // 63 is the longest identifier PostgreSQL keeps by default, so a constraint name of full length
  // fits.
  EXPECT_EQ(db_->Scalar("select character_maximum_length from information_schema.columns where table_name = "
                        "'znconstraints' and column_name = 'constraint_name'"),
            "63");
  // again: everything there, nothing fails
  EXPECT_EQ(Run({"createappslevelcolumn", "createwfrolescolumn"}), 0);
  // a form whose primary table cannot be read costs that form only, named
  db_->Exec("create table eph (x numeric(3))");
  Store("ep", FormXml("ep", "", "", {{"eph", false, {"name"}}}));
  EXPECT_EQ(Run({"createwfrolescolumn"}), 1);
  int named = 0;
  // Each matching line adds 1, so the total of 1 means that the failing form is named exactly
  // once.
  for (const auto& line : u_->s->trace) named += line.find(" transid :ep") != std::string::npos;
  EXPECT_EQ(named, 1);
}

}  // namespace
}  // namespace qrv
