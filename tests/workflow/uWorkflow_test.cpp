/*
 * Runs TWorkflow against a real database and checks the tables, columns and rows it leaves behind,
 * along with its answers. Definitions go to znworkflow, their links to forms to znattachworkflow,
 * and attaching a form also creates its history table and extends its primary table. Delegations,
 * user-defined fields, condition parsing and the move of a history table between schemas are
 * covered as well. Most tests share one fixture whose feedback object scripts the user's answers,
 * and the few plain tests at the end and in the middle need no database.
 */
#include "workflow/uWorkflow.h"

#include "database/uDriver.h"
#include "platform/uService.h"
#include "platform/uUserFeedback.h"
#include "workflow/WorkflowTestSupport.h"
#include "workflow/uWorkflowSql.h"

namespace qrv::test {
namespace {

// Adds a workflow object to the base fixture. When the base leaves ctx null, SetUp stops early
// because the constructor needs ctx->provider.
struct TWorkflowTest : WorkflowTest {
  void SetUp() override {
    WorkflowTest::SetUp();
    if (!ctx) return;
    wf = std::make_unique<TWorkflow>(ctx->provider.get(), &feedback);
  }
  // Joins a table's column names in their physical order, so a test can check both presence and
  // position. A table that does not exist gives an empty string, because string_agg over no rows
  // is null and coalesce replaces it.
  std::string Columns(const std::string& schema, const std::string& table) {
    return db->Scalar(
        "select coalesce(string_agg(column_name, ',' order by ordinal_position), '') from "
        "information_schema.columns where table_schema = '" +
        schema + "' and table_name = '" + table + "'");
  }
  // Declared before wf, which receives its address: members are destroyed in reverse order, so the
  // feedback outlives the workflow object.
  TRecordingFeedback feedback;
  std::unique_ptr<TWorkflow> wf;
};

// The schema argument carries its own trailing dot, as in "s.", and an empty one lands in public
// here. The three workflow columns are appended behind those the primary table already has, so
// s.ordh goes from ordhid to ordhid,wkid,app_level,app_desc.
TEST_F(TWorkflowTest, HistoryTableWithAndWithoutSchemaAndPrimaryColumns) {
  db->Exec("create schema s");
  db->Exec("create table s.ordh (ordhid numeric(16))");
  EXPECT_TRUE(wf->createWorkTables("", "ordrworkflow", "ordh"));
  EXPECT_EQ(Columns("public", "ordrworkflow"), "recordid,comments,updusername,app_datetime,app_level,app_desc");
  EXPECT_NE(Columns("public", "ordh").find("wkid,app_level,app_desc"), std::string::npos);
  EXPECT_TRUE(wf->createWorkTables("s.", "ordrworkflow", "ordh"));
  EXPECT_EQ(Columns("s", "ordrworkflow"), "recordid,comments,updusername,app_datetime,app_level,app_desc");
  EXPECT_EQ(Columns("s", "ordh"), "ordhid,wkid,app_level,app_desc");
}

// A history table that is still missing after the creation (here: its schema does not exist)
// is a failure, and says so.
TEST_F(TWorkflowTest, AHistoryTableThatCouldNotBeMadeAnswersFalse) {
  EXPECT_FALSE(wf->createWorkTables("nosuchschema.", "ordrworkflow", ""));
  EXPECT_EQ(db->Scalar("select count(*) from information_schema.tables where table_name = 'ordrworkflow'"), "0");
  // The same call succeeds once the schema can be found, and an empty primary table name is
  // accepted.
  EXPECT_TRUE(wf->createWorkTables("", "ordrworkflow", ""));
}

// The presence of wkid alone decides: app_level and app_desc are not added to a table that has
// wkid but lacks them.
TEST_F(TWorkflowTest, PrimaryTableWithWkidGetsNothing) {
  db->Exec("create table prim (id numeric(16), wkid varchar(15))");
  wf->AlterPrimaryTable("prim");
  EXPECT_EQ(Columns("public", "prim"), "id,wkid");
  wf->AlterPrimaryTable("nosuchtable");  // nothing to do, nothing raised
}

// Table and field names become part of the SQL text and cannot be bound as parameters, so a space,
// quote or semicolon in them raises EDatabaseError.
TEST_F(TWorkflowTest, NamesThatAreNotIdentifiersAreRefused) {
  for (std::string bad : {"ord rworkflow", "ordr'workflow", "x;drop"}) {
    EXPECT_THROW(wf->createWorkTables("", bad, "ordh"), EDatabaseError) << bad;
    EXPECT_THROW(wf->AlterPrimaryTable(bad), EDatabaseError) << bad;
  }
  EXPECT_THROW(wf->AddUserFields({"dept x"}, {"c"}, {"10"}), EDatabaseError);
  EXPECT_THROW(wf->DeleteUserFields({"a'b"}), EDatabaseError);
  // to_regclass gives null for an unknown table, so 'none' shows that the bad field names were
  // refused before the definitions table was created.
  EXPECT_EQ(db->Scalar("select coalesce(to_regclass('zntempuserfields')::text, 'none')"), "none");
}

// The next id is the highest number in use plus one, not the first gap: with only WK9 stored the
// answer is WK10, and with no workflow it is WK1. An id without a number after its prefix, such as
// WKx, cannot be saved.
TEST_F(TWorkflowTest, GetIdCountsOnFromTheLargestNumber) {
  EXPECT_EQ(wf->GetId(), "WK1");
  XmlDoc props;
  props.LoadXml("<root maxlevel=\"1\"><Level1 role=\"mgr\"/></root>");
  EXPECT_EQ(wf->SaveWorkflow("WK9", "Nine", props, {}), "");
  EXPECT_EQ(wf->GetId(), "WK10");
  EXPECT_EQ(wf->GetWorkflowprops("WK9")->Xml().find("maxlevel=\"1\"") != std::string::npos, true);
  // An unknown id still yields a document with a root element, so the caller can read it without a
  // null check.
  EXPECT_EQ(wf->GetWorkflowprops("WK7")->Root().name(), std::string("root"));
  EXPECT_THROW(wf->SaveWorkflow("WKx", "Bad", props, {}), std::exception);
}

// Mail settings are stored as T or F flags beside the text. The concatenated result reads appemail
// T, chkms T, auth F, chkrem T, then the copy address and the content with its quote intact.
TEST_F(TWorkflowTest, SaveWorkflowWritesTheMailSettings) {
  XmlDoc props;
  props.LoadXml("<root/>");
  TWorkflowMail mail;
  mail.mailcont = "Hello O'Brien";
  mail.chkmsoutlook = true;
  mail.ChkRem = true;
  mail.chkCC = "a@x";
  wf->SaveWorkflow("WK1", "One", props, mail);
  EXPECT_EQ(db->Scalar("select appemail || chkms || auth || chkrem || cc || mailcontent from znworkflow"),
            "TTFTa@xHello O'Brien");
  // Saving under an existing id updates its row, and a default mail record sets appemail back to
  // F. The result is the row count 1, the new caption and F run together.
  wf->SaveWorkflow("WK1", "One again", props, {});
  EXPECT_EQ(db->Scalar("select count(*) || caption || appemail from znworkflow group by caption, appemail"),
            "1One againF");
  EXPECT_TRUE(wf->CheckDuplicate("ONE AGAIN"));
  // A workflow's own caption does not count as a duplicate when its id is passed, so it can be
  // saved again unchanged; for WK2 the same caption is taken.
  EXPECT_FALSE(wf->CheckDuplicateCaption("One again", "WK1"));
  EXPECT_TRUE(wf->CheckDuplicateCaption("One again", "WK2"));
  EXPECT_EQ(wf->ListWorkflows(), std::vector<std::string>{"WK1=One again"});
}

// Only the part of the condition from "iif" onwards is stored: "x iif(amount>10,'T','F')" loses
// its leading "x ", and "amount > 10", which has no iif, is stored as nothing.
TEST_F(TWorkflowTest, SaveAttachInfoStoresTheConditionFromIif) {
  wf->GetSchemaAndTables("ordr");
  EXPECT_EQ(wf->Wschema, "");
  EXPECT_EQ(wf->WPtable, "ordh");
  wf->SaveAttachInfo("all", "WK1", "ordr", "amount > 10", "T", "F", "F");
  EXPECT_EQ(db->Scalar("select coalesce(wf_condition, '') from znattachworkflow where wkid = 'WK1'"), "");
  wf->SaveAttachInfo("big", "WK2", "ordr", "x iif(amount>10,'T','F')", "F", "T", "T");
  EXPECT_EQ(db->Scalar("select wf_condition from znattachworkflow where wkid = 'WK2'"), "iif(amount>10,'T','F')");
  EXPECT_EQ(Columns("public", "ordrworkflow"), "recordid,comments,updusername,app_datetime,app_level,app_desc");
  EXPECT_NE(Columns("public", "ordh").find("wkid"), std::string::npos);
  // Saving again updates the same row.
  wf->SaveAttachInfo("big2", "WK2", "ordr", "iif(amount>20,'T','F')", "F", "T", "T");
  EXPECT_EQ(db->Scalar("select count(*) || max(condtext) from znattachworkflow where wkid = 'WK2'"), "1big2");
  auto details = wf->GetAttachDetails("ordr", "WK2");
  EXPECT_EQ(NodeXml(details->Root()),
            "<root><WORK condtext=\"big2\" cancel=\"F\" edit=\"T\" reapproval=\"T\"/></root>");
}

// A form's multi-condition document lives in wf_condition. With no attachment row yet, one is
// added under an empty wkid; with existing rows, each of them receives the document. A form that
// has none reads back as an empty root.
TEST_F(TWorkflowTest, MultiConditionDocumentOfAForm) {
  EXPECT_EQ(NodeXml(wf->GetMultiCondAttachDetails("ordr")->Root()), "<root/>");
  XmlDoc doc;
  doc.LoadXml("<root><s><l1>qrvworkflow := iif(amount &gt; 10, 'Big', 'Small')</l1></s></root>");
  wf->GetSchemaAndTables("ordr");
  wf->SaveMultiCondAttachInfo("ordr", doc);
  EXPECT_EQ(db->Scalar("select count(*) from znattachworkflow where transid = 'ordr' and wkid = ''"), "1");
  EXPECT_EQ(NodeXml(wf->GetMultiCondAttachDetails("ordr")->Root()), doc.Xml());
  EXPECT_EQ(Columns("public", "ordrworkflow"), "recordid,comments,updusername,app_datetime,app_level,app_desc");
  // A form with single attachments: every row gets the document, no row is added.
  db->Exec("insert into znattachworkflow (wkid, transid, wf_condition) values ('WK1', 'sord', 'iif(a)'), "
           "('WK2', 'sord', 'iif(b)')");
  EXPECT_TRUE(wf->SaveMultiCondAttach("sord", doc));
  std::string text = doc.Xml();
  // Doubles each quote for the SQL literal below. The insert pushes the original quote to p + 1,
  // so the search resumes at p + 2; resuming any earlier would find the same quote again and never
  // end.
  for (size_t p = text.find('\''); p != std::string::npos; p = text.find('\'', p + 2)) text.insert(p, "'");
  EXPECT_EQ(db->Scalar("select count(*) from znattachworkflow where transid = 'sord' and wf_condition = '" + text + "'"),
            "2");
  // One row for ordr plus the two for sord; the refused name below must leave this count at 3.
  EXPECT_EQ(db->Scalar("select count(*) from znattachworkflow"), "3");
  EXPECT_EQ(NodeXml(wf->GetMultiCondAttachDetails("sord")->Root()), doc.Xml());
  EXPECT_THROW(wf->SaveMultiCondAttachInfo("o'x", doc), EDatabaseError);
  EXPECT_EQ(db->Scalar("select count(*) from znattachworkflow"), "3");
}

// Forms flagged 'T' come back as name=caption. In service mode each entry also carries "$" and its
// attached workflows as id~caption pairs.
TEST_F(TWorkflowTest, LoadTransactionsListsTheWorkflowForms) {
  db->Exec("alter table tstructs add workflow varchar(1)");
  db->Exec("update tstructs set workflow = 'T' where name in ('ordr', 'sord')");
  db->Exec("update tstructs set caption = 'Sales' where name = 'sord'");
  db->Exec("update tstructs set caption = 'Orders' where name = 'ordr'");
  db->Exec("insert into znworkflow (name, caption, wno) values ('WK1', 'One', 1), ('WK2', 'Two', 2)");
  db->Exec("insert into znattachworkflow (wkid, transid) values ('WK1', 'ordr'), ('WK2', 'ordr')");
  ctx->gf().userroles = "default";
  ctx->gf().IsService = false;
  EXPECT_EQ(wf->LoadTransactions(), (std::vector<std::string>{"ordr=Orders", "sord=Sales"}));
  ctx->gf().IsService = true;
  const auto service = wf->LoadTransactions();
  ASSERT_EQ(service.size(), 2u);
  // The order of the workflows within a form is not fixed, so either one passes.
  EXPECT_TRUE(service[0] == "ordr=Orders$WK1~One,WK2~Two" || service[0] == "ordr=Orders$WK2~Two,WK1~One") << service[0];
  // The "$" stays even when nothing is attached, so a reader can always split on it.
  EXPECT_EQ(service[1], "sord=Sales$");
}

// Without the third argument an attached workflow is refused and nothing is deleted. Passing "1"
// removes the workflow together with its attachments.
TEST_F(TWorkflowTest, RemoveRefusesAnAttachedWorkflow) {
  XmlDoc props;
  props.LoadXml("<root/>");
  wf->SaveWorkflow("WK1", "One", props, {});
  wf->SaveWorkflow("WK2", "Two", props, {});
  wf->SaveAttach("WK1", "ordr", "", "", "F", "F", "F");
  EXPECT_EQ(wf->Remove("One", "WK1"), "Workflow has been attached to a transaction. Cannot Remove.");
  EXPECT_EQ(db->Scalar("select count(*) from znworkflow"), "2");
  // The form name is matched without regard to case: the attachment was saved under "ordr".
  EXPECT_EQ(wf->GetWorkflowNames("ORDR"), "WK1~One");
  EXPECT_EQ(wf->GetWorkflowNames("none"), "");
  EXPECT_EQ(wf->Remove("Two", "WK2"), "Workflow Two has been Removed");
  EXPECT_EQ(wf->Remove("One", "WK1", "1"), "Workflow One has been Removed");
  // Two strings are joined here, not added, so "00" means that both tables are empty.
  EXPECT_EQ(db->Scalar("select count(*) from znworkflow") + db->Scalar("select count(*) from znattachworkflow"), "00");
}

// Dates are given day first, and an empty end date is stored as null. The same pair of users and
// start date may have an open-ended and a bounded delegation side by side, so removal has to match
// the end date too.
TEST_F(TWorkflowTest, DelegationsOpenEndedAndBounded) {
  EXPECT_EQ(wf->SaveDelegation("ann", "bob", "01/03/2026", "31/03/2026"), "");
  EXPECT_EQ(wf->SaveDelegation("ann", "bob", "01/03/2026", ""), "");
  EXPECT_EQ(wf->SaveDelegation("O'Brien", "bob", "05/04/2026", ""), "");
  EXPECT_EQ(db->Scalar("select count(*) from zndelegateusers where todate is null"), "2");
  auto rows = wf->LoadDelegations();
  XmlNode first = FirstElement(rows->Root());
  EXPECT_EQ(std::string(first.name()), "row1");
  EXPECT_EQ(Attr(first, "fromuser"), "O'Brien");
  EXPECT_EQ(wf->RemoveDelegation("ann", "bob", "01/03/2026", ""), "");
  // Reads as count 1 followed by day 31: removing the open-ended row left the bounded one in
  // place.
  EXPECT_EQ(db->Scalar("select count(*) || max(to_char(todate, 'dd')) from zndelegateusers where fromuser = 'ann'"),
            "131");
  EXPECT_EQ(wf->RemoveDelegation("ann", "bob", "01/03/2026", "31/03/2026"), "");
  EXPECT_EQ(db->Scalar("select count(*) from zndelegateusers where fromuser = 'ann'"), "0");
  // A date that cannot be read comes back as a message instead of an exception.
  EXPECT_NE(wf->SaveDelegation("ann", "bob", "not a date", ""), "");
}

// The three lists run in parallel: name, type and width. An empty name adds a definition row and
// uses up a position, so region gets 2 rather than 1. Only the first letter of the type is kept,
// with its case: "Character" is stored as C.
TEST_F(TWorkflowTest, UserFieldsOnUsersAndTasks) {
  wf->AddUserFields({"dept", "", "region"}, {"Character", "c", "c"}, {"20", "5", "10"});
  EXPECT_NE(Columns("public", "znusers").find("dept"), std::string::npos);
  EXPECT_NE(Columns("public", "zntasks").find("region"), std::string::npos);
  EXPECT_EQ(db->Scalar("select string_agg(fldname || ':' || fldtype || fldordno, ',' order by fldordno) "
                       "from zntempuserfields"),
            "dept:C0,:c1,region:c2");
  // A later call continues the numbering after the highest position, here 2, instead of starting
  // again at 0.
  wf->AddUserFields({"site"}, {"c"}, {"5"});
  EXPECT_EQ(db->Scalar("select fldordno from zntempuserfields where fldname = 'site'"), "3");
  db->Exec("alter table znusers add column unused varchar(1)");
  // ReportingTo leads the list, followed by the defined fields. The column added directly to
  // znusers is left out because it has no definition row.
  EXPECT_EQ(wf->GetUserIdentity(), (std::vector<std::string>{"ReportingTo", "dept", "region", "site"}));
  wf->DeleteUserFields({"dept"});
  EXPECT_EQ(Columns("public", "znusers").find("dept"), std::string::npos);
  EXPECT_EQ(Columns("public", "zntasks").find("dept"), std::string::npos);
  EXPECT_EQ(db->Scalar("select count(*) from zntempuserfields where fldname = 'dept'"), "0");
  // Without znusers the task columns go and the definitions stay.
  db->Exec("drop table znusers");
  wf->DeleteUserFields({"region"});
  EXPECT_EQ(Columns("public", "zntasks").find("region"), std::string::npos);
  EXPECT_EQ(db->Scalar("select count(*) from zntempuserfields where fldname = 'region'"), "1");
}

struct ClauseCase {
  std::string text;
  std::string xml;
};

// Each bracketed clause becomes l1, l2 and so on, holding field, operator, up to two values and
// the word that joins it to the next clause, empty on the last. Longer operators must win over the
// shorter ones they contain, as with "Not Contains", and the "or" inside "Less Than or Equal to"
// is no joining word. Only Between splits its value at the comma here.
TEST(ExtractFldFromConditon, SplitsClauses) {
  const ClauseCase cases[] = {
      {"(amount Greater Than 1000) And (region Equal to North)",
       "<c><l1><f>amount</f><o>Greater Than</o><v1>1000</v1><v2/><j>And</j></l1>"
       "<l2><f>region</f><o>Equal to</o><v1>North</v1><v2/><j/></l2></c>"},
      {"(qty Less Than or Equal to 5)", "<c><l1><f>qty</f><o>Less Than or Equal to</o><v1>5</v1><v2/><j/></l1></c>"},
      {"(name Not Contains abc) Or (qty Between 1,10)",
       "<c><l1><f>name</f><o>Not Contains</o><v1>abc</v1><v2/><j>Or</j></l1>"
       "<l2><f>qty</f><o>Between</o><v1>1</v1><v2>10</v2><j/></l2></c>"},
      {"(qty Between 1,10)", "<c><l1><f>qty</f><o>Between</o><v1>1</v1><v2>10</v2><j/></l1></c>"},
      {"(name Contains abc)", "<c><l1><f>name</f><o>Contains</o><v1>abc</v1><v2/><j/></l1></c>"},
      {"(memo Is Empty)", "<c><l1><f>memo</f><o>Is Empty</o><v1/><v2/><j/></l1></c>"},
  };
  for (const auto& c : cases) {
    // The parser appends to the node it is given, so each case starts from a fresh document.
    XmlDoc doc;
    doc.LoadXml("<c/>");
    TWorkflow::ExtractFldFromConditon(c.text, doc.Root());
    EXPECT_EQ(NodeXml(doc.Root()), c.xml) << c.text;
  }
}

// The first two arguments are the old and the new schema. The rows are copied to the new table,
// and the old one is dropped only after the user agrees; the scripted answer here is yes.
TEST_F(TWorkflowTest, MovingTheHistoryTableAsksAndCopies) {
  db->Exec("create schema s");
  db->Exec("create table ordrworkflow (recordid numeric(16), comments varchar(250))");
  db->Exec("insert into ordrworkflow values (1, 'kept')");
  feedback.Answers = {true};
  EXPECT_TRUE(wf->createWorkTables("", "s.", "ordrworkflow", ""));
  EXPECT_EQ(db->Scalar("select comments from s.ordrworkflow"), "kept");
  EXPECT_EQ(feedback.Calls, std::vector<std::string>{"ask: Do you want to drop table ordrworkflow?"});
  EXPECT_EQ(Columns("public", "ordrworkflow"), "");
  // Service mode: the question is raised, nothing is dropped.
  TWorkflow service(ctx->provider.get());
  EXPECT_THROW(service.createWorkTables("", "s.", "ordrworkflow", ""), EServiceMessage);
  EXPECT_EQ(db->Scalar("select count(*) from s.ordrworkflow"), "1");
}

// The history time is kept as text, so it must be parsed before it can be sorted by time. The
// optional second argument replaces the plain column name, for instance with an aliased one.
TEST(WorkflowSql, HistoryTimePerEngine) {
  EXPECT_EQ(HistoryTimeExpr("postgre"), "TO_TIMESTAMP(app_datetime,'dd-mm-yyyy hh24:mi:ss')");
  EXPECT_EQ(HistoryTimeExpr("mysql", "w.app_datetime"), "STR_TO_DATE(w.app_datetime,'%Y-%m-%d %H:%i:%s')");
  EXPECT_EQ(HistoryTimeExpr("mariadb"), "STR_TO_DATE(app_datetime,'%Y-%m-%d %H:%i:%s')");
  EXPECT_EQ(HistoryTimeExpr("ms sql"), "CONVERT(datetime, app_datetime, 101)");
  EXPECT_EQ(HistoryTimeExpr("oracle"), "TO_DATE(app_datetime,'dd-mm-yyyy hh24:mi:ss')");
  EXPECT_EQ(SqlConcat("postgre", {"a", "'-'", "b"}), "a||'-'||b");
  EXPECT_EQ(SqlConcat("oracle", {"a", "b"}), "a||b");
  EXPECT_EQ(SqlConcat("mariadb", {"a", "b"}), "concat(a,b)");
  EXPECT_EQ(SqlConcat("ms sql", {"a", "b"}), "a+b");
  EXPECT_TRUE(WorkflowVarcharForm("mariadb"));
  EXPECT_FALSE(WorkflowVarcharForm("oracle"));
}

// The two times lie one second apart across midnight, since a TDateTime counts days and 1.0 /
// 86400 is one second. The later one is inserted first, so the expected order has to come from the
// sort. It also ties the parsing mask to the text that ConvertToDBDateTime writes.
TEST_F(TWorkflowTest, HistoryTimeOrdersTheTextThisSystemWrites) {
  TGeneralFunctions& g = ctx->gf();
  const TDateTime t = EncodeDateTime(DateTimeParts{2026, 3, 9, 23, 59, 59, 0});
  const std::string a = g.ConvertToDBDateTime("postgre", t);
  const std::string b = g.ConvertToDBDateTime("postgre", t + 1.0 / 86400);
  db->Exec("create table h (app_datetime varchar(25))");
  db->Exec("insert into h values ('" + b + "'), ('" + a + "')");
  EXPECT_EQ(db->Scalar("select string_agg(app_datetime, ',' order by " + HistoryTimeExpr("postgre") + ") from h"),
            a + "," + b);
}

}  // namespace
}  // namespace qrv::test
