// The task inbox, a record's approval history and its removal, and users' display names, on
// a real PostgreSQL database.
#include <algorithm>
#include <fstream>

#include "database/uDriver.h"
#include "platform/uFormatSettings.h"
#include "platform/uText.h"
#include "session/uLocalProps.h"
#include "workflow/WorkflowTestSupport.h"
#include "workflow/uWorkflowRuntime.h"

namespace qrv::test {
namespace {

// Each inbox line as "msg|sname|rid|cap|fromwhom|towhom|delg", sorted (the inbox has no order).
std::vector<std::string> Lines(const XmlDoc& doc) {
  std::vector<std::string> out;
  for (XmlNode r = FirstElement(doc.Root()); r; r = NextElement(r)) {
    EXPECT_STREQ(r.name(), "row");
    std::string line;
    for (XmlNode c = FirstElement(r); c; c = NextElement(c)) line += (line.empty() ? "" : "|") + NodeText(c);
    out.push_back(line);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Shared rows and helpers for the inbox and history tests. Each helper writes straight to the
// tables, so a test controls codes and times that the runtime would otherwise choose.
struct TasksTest : WorkflowTest {
  void SetUp() override {
    WorkflowTest::SetUp();
    // The base set-up can leave ctx null; the inserts are then skipped.
    if (!ctx) return;
    db->Exec("insert into tstructs values ('pord', 'Purchase', null, 1), ('nodf', 'No Def', null, 2)");
    // The attachment is what lets SetTransid("pord") make a runtime active, which SendHistory
    // needs before it returns rows.
    db->Exec("insert into znattachworkflow (wkid, transid) values ('WK1', 'pord')");
  }
  // The message is "m" and the record id, so an inbox line shows which task it came from. Status 1
  // is an open task; 0 keeps it out of the inbox. Just the recipient is quoted, so sname must be a
  // plain name.
  void Task(const std::string& sname, int rid, const std::string& to, int status = 1) {
    db->Exec("insert into zntasks (fromwhom, towhom, sname, recordid, status, message) values ('Auto', " +
             Quote(to) + ", '" + sname + "', " + std::to_string(rid) + ", " + std::to_string(status) + ", 'm" +
             std::to_string(rid) + "')");
  }
  void Delegated(const std::string& from, const std::string& sname, int rid, const std::string& to) {
    db->Exec("insert into zndelegatedtasks (fromuser, sname, recordid, delegated, del_user) values (" + Quote(from) +
             ", '" + sname + "', " + std::to_string(rid) + ", 'T', " + Quote(to) + ")");
  }
  // Makes an SQL literal by doubling each quote: O'Brien becomes 'O''Brien'. After the insert at p
  // the old quote stands at p + 1, so the search goes on at p + 2; from p + 1 it would find the
  // same quote again and never end.
  static std::string Quote(std::string s) {
    for (size_t p = s.find('\''); p != std::string::npos; p = s.find('\'', p + 2)) s.insert(p, "'");
    return "'" + s + "'";
  }
  // A history row of record rid, `second` seconds after 23:59:50 on 9 March 2026.
  void History(int rid, int second, int code, const std::string& user, const std::string& table = "pordworkflow") {
    // A TDateTime counts days, hence the division by the 86400 seconds of a day. Second 12 gives
    // 00:00:02 on 10 March, and -5 gives 23:59:45 on the 9th.
    const TDateTime t = EncodeDateTime(DateTimeParts{2026, 3, 9, 23, 59, 50, 0}) + second / 86400.0;
    // The insert names no columns, so the values must follow the column order of the history
    // table. The comment "c" plus the second identifies the row later; the fixed 1 comes back as
    // levelno.
    db->Exec("insert into " + table + " values (" + std::to_string(rid) + ", 'c" + std::to_string(second) + "', " +
             Quote(user) + ", '" + ctx->gf().ConvertToDBDateTime("postgre", t) + "', 1, " + std::to_string(code) +
             ")");
  }
  // Must run before the first History call. A failed ASSERT in a helper ends just the helper, so
  // the test would carry on and fail at its first insert.
  void MakeHistoryTable() {
    TWorkflow wf(ctx->provider.get());
    ASSERT_TRUE(wf.createWorkTables("", "pordWorkflow", ""));
  }
  // The statement goes into the XML unescaped, so it must not contain "<" or "&". LocalProps is
  // pointed at the root again after the parse, because the node belongs to the newly loaded
  // document.
  void UseNameQuery(const std::string& sql) {
    TGeneralFunctions& g = ctx->gf();
    ParseLocalProps("<root><unamesql>" + sql + "</unamesql></root>", g.ZnProps);
    g.LocalProps = g.ZnProps.Root();
  }
  // A log that does not exist reads as an empty string, so a search in it finds nothing.
  std::string ErrorLog() {
    std::ifstream in(ctx->dir.File("errors.txt"));
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(TasksTest, InboxListsOpenTasksOfDefinedFormsOncePerDelegate) {
  TWorkflowRuntime rt(ctx->provider.get());
  // Without tasks the document still has its root element; it is not null.
  EXPECT_EQ(NodeXml(rt.GetUserPendingTasks("alice")->Root()), "<root/>");

  Task("pord", 10, "alice");  // delegated to two users
  Delegated("alice", "pord", 10, "carl");
  Delegated("alice", "pord", 10, "dave");
  Task("pord", 11, "alice");  // another user's delegation of the same record does not count
  Delegated("erin", "pord", 11, "carl");
  Task("pord", 14, "alice");  // handed back to herself
  Delegated("alice", "pord", 14, "alice");
  Task("nodf", 12, "alice");  // the form has no definition row with blobno 1
  Task("pord", 13, "alice", 0);
  Task("pord", 15, "bob");
  // Record 10 gives one line per delegate, with the delegate as towhom and the flag T. Records 11
  // and 14 stay with alice under F. Records 12, 13 and 15 are absent: no definition, closed, and
  // bob's.
  EXPECT_EQ(Lines(*rt.GetUserPendingTasks("alice")),
            (std::vector<std::string>{"m10|pord|10|Purchase|Auto|carl|T", "m10|pord|10|Purchase|Auto|dave|T",
                                      "m11|pord|11|Purchase|Auto|alice|F", "m14|pord|14|Purchase|Auto|alice|F"}));
  EXPECT_EQ(Lines(*rt.GetUserPendingTasks("bob")), (std::vector<std::string>{"m15|pord|15|Purchase|Auto|bob|F"}));
}

TEST_F(TasksTest, InboxOfANameWithAQuote) {
  Task("pord", 20, "O'Brien");
  Task("pord", 21, "O'Brien");
  Delegated("O'Brien", "pord", 21, "x' or '1'='1");
  TWorkflowRuntime rt(ctx->provider.get());
  EXPECT_EQ(Lines(*rt.GetUserPendingTasks("O'Brien")),
            (std::vector<std::string>{"m20|pord|20|Purchase|Auto|O'Brien|F", "m21|pord|21|Purchase|Auto|x' or '1'='1|T"}));
  // The name is compared as text; spliced into the statement, its "or" would match every task. It
  // also shows that a delegated task is listed in the inbox of the user who delegated it, not in
  // the delegate's.
  EXPECT_EQ(NodeXml(rt.GetUserPendingTasks("x' or '1'='1")->Root()), "<root/>");
}

TEST_F(TasksTest, InboxErrorIsLoggedAndRaised) {
  Task("pord", 10, "alice");
  // Removing a table the inbox query reads makes the database itself raise the error.
  db->Exec("drop table zndelegatedtasks");
  ctx->gf().Qrv_logstr = "[s1] ";
  TWorkflowRuntime rt(ctx->provider.get());
  EXPECT_THROW(rt.GetUserPendingTasks("alice"), std::runtime_error);
  // The log line starts with the session prefix set in Qrv_logstr, followed by the unit and
  // method.
  EXPECT_NE(ErrorLog().find("[s1] \\uWorkflowRuntime\\GetUserPendingTasks - "), std::string::npos) << ErrorLog();
}

TEST_F(TasksTest, HistoryNewestFirstWithTheStatusWords) {
  MakeHistoryTable();
  History(6, -5, 0, "zed");  // another record's earlier row leaves record 5's first row alone
  // Inserted out of order; the last step falls after midnight.
  for (auto [second, code] : std::vector<std::pair<int, int>>{{12, 7}, {1, 0}, {3, 3}, {0, 0}, {5, 5}, {2, 4}, {4, 2}})
    History(5, second, code, "alice");
  TWorkflowRuntime rt(ctx->provider.get());
  auto ds = rt.GetViewHistoryCDS("pord", "5");
  std::vector<std::string> status, comments, names;
  for (ds->first(); !ds->eof(); ds->next()) {
    status.push_back(ds->fieldbyname("status").AsString());
    comments.push_back(ds->fieldbyname("comments").AsString());
  }
  for (const TXField& f : ds->Fields()) names.push_back(LowerCase(f.FieldName()));
  EXPECT_EQ(names, (std::vector<std::string>{"levelno", "datetime", "username", "status", "comments"}));
  // Newest first, codes 7, 5, 2, 3, 4, 0, 0. Code 7 has no word, and code 0 depends on its place:
  // "Created" for the record's first row, "Modified" for a later one.
  EXPECT_EQ(status,
            (std::vector<std::string>{"", "Rejected", "Forwarded", "Return", "Approved", "Modified", "Created"}));
  EXPECT_EQ(comments, (std::vector<std::string>{"c12", "c5", "c4", "c3", "c2", "c1", "c0"}));
  ds->first();
  // 23:59:50 plus 12 seconds crosses midnight, so both the date and the time must have been stored
  // and read back.
  EXPECT_EQ(FormatDateTime("dd-mm-yyyy hh:nn:ss", ds->fieldbyname("datetime").AsDateTime(), FormatSettings{}),
            "10-03-2026 00:00:02");
  EXPECT_EQ(ds->fieldbyname("levelno").AsString(), "1");
}

TEST_F(TasksTest, SendHistoryWritesRowsWithDisplayNames) {
  MakeHistoryTable();
  History(5, 0, 0, "O'Brien");
  History(5, 1, 4, "zed");
  {
    // No SetTransid here, so the runtime is inactive and sends an empty root although record 5 has
    // history.
    TWorkflowRuntime inactive(ctx->provider.get());
    EXPECT_EQ(NodeXml(inactive.SendHistory("pord", "5")->Root()), "<root/>");
  }
  std::vector<std::string> trace;
  ctx->gf().DoDebug->Msg = [&trace](const std::string& line) { trace.push_back(line); };
  TWorkflowRuntime rt(ctx->provider.get());
  rt.SetTransid("pord");
  ASSERT_TRUE(rt.Active());
  // The time is written without seconds, so both rows show 23:59; their order is visible from the
  // comments c1 and c0. Without a name query the user name stands alone.
  EXPECT_EQ(NodeXml(rt.SendHistory("pord", "5")->Root()),
            "<root><row><levelno>1</levelno><datetime>09/03/2026 23:59</datetime><username>zed</username>"
            "<status>Approved</status><comments>c1</comments></row><row><levelno>1</levelno><datetime>09/03/2026 "
            "23:59</datetime><username>O'Brien</username><status>Created</status><comments>c0</comments></row></root>");
  // One trace line per history row. The inactive call ran before the hook was set and adds none.
  EXPECT_EQ(std::count_if(trace.begin(), trace.end(), [](const std::string& l) { return l.rfind("CDS Value : <row>", 0) == 0; }),
            2);

  // With the project's name query: the display name and the user name in parentheses; a user
  // the query does not know keeps the name.
  db->Exec("alter table znusers add fullname varchar(50)");
  db->Exec("insert into znusers (username, fullname) values ('O''Brien', 'Pat O''Brien')");
  UseNameQuery("select fullname from znusers where username in (:name)");
  TWorkflowRuntime named(ctx->provider.get());
  named.SetTransid("pord");
  auto doc = named.SendHistory("pord", "5");
  std::vector<std::string> users;
  for (XmlNode r = FirstElement(doc->Root()); r; r = NextElement(r)) users.push_back(ChildText(r, "username"));
  EXPECT_EQ(users, (std::vector<std::string>{"zed(zed)", "Pat O'Brien(O'Brien)"}));
}

TEST_F(TasksTest, UsersNameThroughTheNameQuery) {
  {
    TWorkflowRuntime rt(ctx->provider.get());
    // Without a name query the names are joined as given, in the order of the list.
    EXPECT_EQ(rt.GetUsersName({"O'Brien", "alice"}), "O'Brien,alice");
  }
  db->Exec("alter table znusers add fullname varchar(50)");
  db->Exec("insert into znusers (username, fullname) values ('O''Brien', 'Pat O''Brien'), ('alice', 'Alice A'), "
           "('bob', 'Bob B')");
  UseNameQuery("select fullname from znusers where username in (:name) order by fullname");
  TWorkflowRuntime rt(ctx->provider.get());
  // The query's own order decides now, so Alice comes before Pat, and bob is left out because he
  // was not asked for.
  EXPECT_EQ(rt.GetUsersName({"O'Brien", "alice"}), "Alice A,Pat O'Brien");
  // A name the query does not find is returned unchanged. Spliced into the "in" list, this one
  // would have returned all three display names.
  EXPECT_EQ(rt.GetUsersName({"x') or ('1'='1"}), "x') or ('1'='1");
  EXPECT_EQ(rt.GetUsersName({}), "");
}

TEST_F(TasksTest, DeleteTransactionKeepsAnApprovedRecord) {
  MakeHistoryTable();
  History(7, 0, 0, "alice");
  // Code 1 is the one code record 7 has and record 5 lacks; with it DeleteTransaction returns
  // false and keeps all three rows.
  History(7, 1, 1, "bob");
  History(7, 2, 3, "carl");
  History(5, 0, 0, "alice");
  History(5, 1, 3, "bob");
  History(5, 2, 5, "carl");
  TWorkflowRuntime rt(ctx->provider.get());
  EXPECT_FALSE(rt.DeleteTransaction("pord", "7"));
  EXPECT_EQ(db->Scalar("select count(*) from pordworkflow where recordid = 7"), "3");
  EXPECT_TRUE(rt.DeleteTransaction("pord", "5"));
  // Counts the whole table: of six rows, the three left are those of record 7.
  EXPECT_EQ(db->Scalar("select count(*) from pordworkflow"), "3");
}

TEST_F(TasksTest, RecordIdsAndTableNamesAreChecked) {
  MakeHistoryTable();
  History(5, 0, 0, "alice");
  TWorkflowRuntime rt(ctx->provider.get());
  // The first id would match every row if it reached the statement as written; the others are no
  // numbers at all.
  for (const char* id : {"5 or 1=1", "", "abc"}) {
    EXPECT_THROW(rt.DeleteTransaction("pord", id), EDatabaseError) << id;
    EXPECT_THROW(rt.GetViewHistoryCDS("pord", id), EDatabaseError) << id;
  }
  EXPECT_THROW(rt.DeleteTransaction("po rd", "5"), EDatabaseError);
  // The schema is put before the table name with its own trailing dot, so it is checked as part of
  // that name.
  rt.SetSchema("x;y.");
  EXPECT_THROW(rt.GetViewHistoryCDS("pord", "5"), EDatabaseError);
  // The single row shows that none of the refused deletes ran.
  EXPECT_EQ(db->Scalar("select count(*) from pordworkflow"), "1");
  // A missing history table gives the database's error.
  rt.SetSchema("");
  EXPECT_THROW(rt.GetViewHistoryCDS("ordr", "5"), std::exception);
}

}  // namespace
}  // namespace qrv::test
