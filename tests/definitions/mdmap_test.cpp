// Posting maps: definitions read from a form, postings queued from the record buffer, and
// master rows written at once (store path) or by script statements (import path) on
// PostgreSQL; the statements of the other engines as text, those of mysql and mariadb also run on
// MariaDB.

#include <gtest/gtest.h>

#include "MapTestSupport.h"
#include "definitions/uStructExprSets.h"
#include "platform/uErrors.h"
#include "provider/ProviderTestEnv.h"

namespace qrv {
namespace {

// The form's expression sets as its document holds them, read the way its owners read them.
void SetExprSets(TStructDef& def, const std::vector<std::string>& lines) {
  XmlNode node = AddChild(def.XML()->Root(), "sets");
  SetAttr(node, "cat", "exprset");
  for (const std::string& line : lines) AddChild(node, "l", line);
  LoadExprSets(def);
}

using test::FillInvoice;
using test::ImportSession;
using test::Master;
using test::Poster;

TEST(MDMapDefs, NodesAndTextsBecomeDefinitions) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  test::CreateMasterTables(db);
  ImportSession s(db);
  Poster p(s);
  auto& defs = p.map.GetDefList();
  ASSERT_EQ(defs.size(), 4u);

  // Four nodes on one table, control field and key: one definition, one key pair.
  const TDef& a = *defs[0];
  EXPECT_EQ(a.Transid, "inv");
  EXPECT_EQ(a.Table, "custm");
  EXPECT_EQ(a.ControlField, "active");
  EXPECT_EQ(a.SourceFrame, 2);
  EXPECT_EQ(a.target, (TStrings{"@code", "+balance", "+cnt", ">maxamt", "<minamt"}));
  EXPECT_EQ(a.source, (TStrings{"cust", "amount", "__autoinc", "amount", "amount"}));
  EXPECT_EQ(a.decs, (TStrings{"2", "2", "0", "2", "2"}));
  EXPECT_EQ(a.TargetTypes, "cnnnn");
  EXPECT_FALSE(a.Append);

  // "default" key with the schema of the master form.
  const TDef& b = *defs[1];
  EXPECT_EQ(b.Table, "customer");
  EXPECT_EQ(b.CompanyName, "sales.");
  EXPECT_EQ(b.target, (TStrings{"@customerid", "+total"}));
  EXPECT_EQ(b.source, (TStrings{"party", "total"}));
  EXPECT_EQ(b.TargetTypes, "nn");
  EXPECT_EQ(b.SourceFrame, 1);

  const TDef& c = *defs[2];
  EXPECT_EQ(c.Transid, "inv");
  EXPECT_EQ(c.Table, "custlog");
  EXPECT_TRUE(c.Append);
  EXPECT_EQ(c.target, (TStrings{"@code", "+hits", "*lastnote"}));
  EXPECT_EQ(c.source, (TStrings{"cust", "__autoinc", "note"}));
  EXPECT_EQ(c.TargetTypes, "cnc");

  // The malformed text keeps what it read before the bad line; it has no form, so it never
  // posts.
  const TDef& d = *defs[3];
  EXPECT_EQ(d.Transid, "");
  EXPECT_EQ(d.Table, "items");
  EXPECT_EQ(d.target, (TStrings{"TableName"}));
  EXPECT_EQ(s.trace.Count("LoadDef - DetailField of MdMap does not exist"), 1);
  EXPECT_EQ(s.trace.Count("LoadDef - Improper Map definitionx"), 1);
}

TEST(MDMapDefs, LongSettingValuesAreCutBeforeTrimming) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  test::CreateMasterTables(db);
  ImportSession s(db);
  auto def = s.Form();
  SetExprSets(*def, {"{mdmap", "transid=" + std::string(99, 'a') + "bcd", "tablename=custm",
                      "@code=cust", "{other}", "transid=zzz"});
  TMDMap map;
  map.LoadDef(def.get());
  ASSERT_EQ(map.GetDefList().size(), 1u);
  EXPECT_EQ(map.GetDefList()[0]->Transid, std::string(99, 'a') + "b");
  EXPECT_EQ(map.GetDefList()[0]->TargetTypes, "c");

  // Type letters from the master table's columns: a numeric key bound at the second try.
  db.Exec("create table tt (ttid numeric(16), ts timestamp, d date, big bigint, i integer, f "
          "float8, t text)");
  auto typed = s.Form();
  SetExprSets(*typed, {"{mdmap", "transid=inv", "tablename=tt", "@ttid=total", ">ts=invdate",
                        "<d=invdate", "+big=amount", "+i=amount", "+f=amount", "*t=note"});
  TMDMap types;
  types.LoadDef(typed.get());
  ASSERT_EQ(types.GetDefList().size(), 1u);
  EXPECT_EQ(types.GetDefList()[0]->TargetTypes, "nddcnnc");
  EXPECT_NE(s.ErrorLog().find("\\uMDMap\\SetTargetTypes - "), std::string::npos);

  // Errors of the expression-set texts propagate.
  auto bad = s.Form();
  SetExprSets(*bad, {"{mdmap", "tablename=custm", "@nosuchcolumn=cust"});
  TMDMap other;
  EXPECT_THROW(other.LoadDef(bad.get()), std::exception);
}

TEST(MDMapRapid, ThreeRowsOfOneCustomerGiveOneStatementEach) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  test::CreateMasterTables(db);
  ImportSession s(db);
  Poster p(s);
  FillInvoice(*p.def, "A1", "n", {{"C1", "10", "t"}, {"C1", "20", "t"}, {"C1", "30", "t"}});
  p.def->RapidSaveRow();
  p.map.DoUpdate();
  const TStrings expected = {
      "update custm set balance = coalesce(balance,0) + 60.00,cnt = coalesce(cnt,0) + 3,maxamt = "
      "greatest(maxamt, 30),minamt = least(minamt, 10) where  code='C1'",
      "update sales.customer set total = coalesce(total,0) + 60.00 where  customerid=5",
      "select pg_advisory_xact_lock(hashtext('custlog where  code=''C1'''))",
      "insert into custlog (code) select 'C1' where not exists (select 1 from custlog where  "
      "code='C1');",
      "update custlog set hits = coalesce(hits,0) + 3,lastnote = 'n' where  code='C1'"};
  EXPECT_EQ(p.map.DataQryStr, expected);
  EXPECT_TRUE(p.map.DataList().empty());

  TStrings script = p.def->QueryStrList;
  script.insert(script.end(), p.map.DataQryStr.begin(), p.map.DataQryStr.end());
  s.Run(script);
  EXPECT_EQ(Master(db, "C1"), "60.00|3|30.00|10.00");
  EXPECT_EQ(db.Scalar("select total from sales.customer"), "60.00");
  EXPECT_EQ(db.Scalar("select count(*) || '|' || max(hits) || '|' || max(lastnote) from custlog"), "1|3|n");
}

TEST(MDMapRapid, ASumThatIsNotFiniteFailsNamingTheRowAndTheField) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  test::CreateMasterTables(db);
  ImportSession s(db);
  struct Case {
    std::vector<test::InvRow> rows;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{{"C1", "1e308", "t"}, {"C1", "1e308", "t"}},
       "The field amount of row 2 holds Infinity, not a finite number"},
      {{{"C1", "10", "t"}, {"C1", "-1.7e308", "t"}, {"C1", "-1.7e308", "t"}},
       "The field amount of row 3 holds -Infinity, not a finite number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    Poster p(s);
    FillInvoice(*p.def, "A1", "n", c.rows);
    try {
      p.Save();
      ADD_FAILURE() << "posted";
    } catch (const ENotFinite& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
    for (const std::string& line : p.map.DataQryStr) EXPECT_EQ(line.find("inf"), std::string::npos) << line;
  }
  EXPECT_EQ(Master(db, "C1"), "0.00|0|-|-");
}

TEST(MDMapRapid, ResaveKeyChangeAndControlFieldPostTheDifference) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  test::CreateMasterTables(db);
  ImportSession s(db);
  Poster p(s);
  FillInvoice(*p.def, "A1", "n", {{"C1", "10", "t"}, {"C1", "20", "t"}});
  s.Run(p.Save());
  EXPECT_EQ(Master(db, "C1"), "30.00|2|20.00|10.00");

  // Re-save: the amount of a row goes from 10 to 25, the key stays.
  p.Load(700000001);
  p.def->SetFieldValue("amount", 1, "25", "", 0, 0, 0);
  s.Run(p.Save());
  EXPECT_EQ(Master(db, "C1"), "45.00|2|25.00|10.00");

  // The key of row 1 moves from C1 to C2 with the amount from 25 to 5.
  p.Load(700000001);
  p.def->SetFieldValue("cust", 1, "C2", "", 0, 0, 0);
  p.def->SetFieldValue("amount", 1, "5", "", 0, 0, 0);
  s.Run(p.Save());
  EXPECT_EQ(Master(db, "C1").substr(0, 7), "20.00|1");
  EXPECT_EQ(Master(db, "C2"), "5.00|1|5.00|5.00");

  // Control field t -> f reverses the row; a new row switched off posts nothing.
  p.Load(700000001);
  p.def->SetFieldValue("active", 2, "f", "", 0, 0, 0);
  p.def->SetFieldValue("cust", 3, "C1", "", 0, 0, 0);
  p.def->SetFieldValue("amount", 3, "100", "", 0, 0, 0);
  p.def->SetFieldValue("active", 3, "f", "", 0, 0, 0);
  s.Run(p.Save());
  EXPECT_EQ(Master(db, "C1").substr(0, 6), "0.00|0");
  EXPECT_EQ(Master(db, "C2").substr(0, 6), "5.00|1");

  // Reversing the whole transaction undoes everything it posted.
  p.Load(700000001);
  p.map.ForRapidImport = true;
  p.map.Submit("inv", true);
  p.map.DoUpdate();
  s.Run(p.map.DataQryStr);
  EXPECT_EQ(Master(db, "C2").substr(0, 6), "0.00|0");
  EXPECT_EQ(db.Scalar("select total from sales.customer"), "0.00");
}

TEST(MDMapRapid, RemovedHighestIsRecountedWhenTheScriptRuns) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  test::CreateMasterTables(db);
  db.Exec("insert into invd values (1, 1, 1, 'C1', 99, 't', 'T')");
  ImportSession s(db);
  Poster p(s);
  FillInvoice(*p.def, "A1", "n", {{"C1", "10", "t"}, {"C1", "50", "t"}});
  s.Run(p.Save());
  Poster q(s);
  FillInvoice(*q.def, "A2", "n", {{"C1", "30", "t"}});
  s.Run(q.Save());
  EXPECT_EQ(Master(db, "C1"), "90.00|3|50.00|10.00");

  // Row 2 (the highest, 50) goes.
  p.Load(700000001);
  p.map.DeleteRow("inv", 2, 2);
  p.def->DeleteRow(2, 2);
  p.def->DeleteExtraRows();
  const TStrings deletes = p.def->QueryStrList;
  TStrings script = p.Save();
  script.insert(script.begin(), deletes.begin(), deletes.end());
  const std::string recount =
      "update custm set balance = coalesce(balance,0) - 50.00,cnt = coalesce(cnt,0) - 1,maxamt = "
      "case when maxamt = 50 then (select max(amount) from invd where  cancel <> 'T' and "
      "cust='C1') else maxamt end,minamt = least(minamt, 10) where  code='C1'";
  EXPECT_NE(std::find(script.begin(), script.end(), recount), script.end());
  s.Run(script);
  // The cancelled row of 99 does not count; the lowest stays.
  EXPECT_EQ(Master(db, "C1"), "40.00|2|30.00|10.00");
}

TEST(MDMapRapid, TwoTransactionsOfOneScriptBothCount) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  test::CreateMasterTables(db);
  ImportSession s(db);
  Poster p(s);
  FillInvoice(*p.def, "A1", "one", {{"C1", "10", "t"}, {"C9", "1", "t"}});
  TStrings script = p.Save();
  p.def->ClearList();
  FillInvoice(*p.def, "A2", "two", {{"C1", "15", "t"}, {"C9", "2", "t"}});
  const TStrings second = p.Save();
  script.insert(script.end(), second.begin(), second.end());
  s.Run(script);
  EXPECT_EQ(Master(db, "C1"), "25.00|2|15.00|10.00");
  // Both found the log row missing when their statements were made; it is made once.
  EXPECT_EQ(db.Scalar("select count(*) || '|' || sum(hits) || '|' || max(lastnote) from custlog "
                      "where code = 'C9'"),
            "1|2|two");
  EXPECT_EQ(db.Scalar("select total from sales.customer"), "120.00");
}

TEST(MDMapStore, PostDataWritesAtOnceAndSkipsMissingRows) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  test::CreateMasterTables(db);
  db.Exec("delete from custlog");
  ImportSession s(db);
  Poster p(s);
  p.def->NewTrans = true;
  FillInvoice(*p.def, "A1", "n", {{"C1", "10", "t"}, {"C1", "20", "t"}, {"C1", "30", "t"},
                                  {"C7", "5", "t"}});
  p.map.NewTrans = true;
  p.map.Submit("inv", false);
  ASSERT_EQ(p.map.DataList().size(), 5u);  // C1, C7, customer 5, log C1, log C7
  EXPECT_EQ(p.map.DataList()[0]->value, (TStrings{"C1", "60.00", "3", "30", "10"}));
  p.map.DoUpdate();
  EXPECT_EQ(Master(db, "C1"), "60.00|3|30.00|10.00");
  EXPECT_EQ(db.Scalar("select count(*) from custm where code = 'C7'"), "0");  // no Append
  EXPECT_EQ(db.Scalar("select count(*) || '|' || sum(hits) from custlog"), "2|4");
  EXPECT_EQ(db.Scalar("select total from sales.customer"), "60.00");

  // Highest over a master value: 40 held, 50 comes.
  db.Exec("update custm set maxamt = 40 where code = 'C2'");
  p.def->ClearList();
  FillInvoice(*p.def, "A2", "n", {{"C2", "50", "t"}});
  p.map.Submit("inv", false);
  p.map.DoUpdate();
  EXPECT_EQ(Master(db, "C2"), "50.00|1|50.00|50.00");
}

TEST(MDMapStore, OnApproveMapsWaitForTheDecision) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  test::CreateMasterTables(db);
  ImportSession s(db);
  Poster p(s);
  for (auto& d : p.map.GetDefList()) d->PostOnApprove = d->Table == "custm";
  p.map.HasWorkFlow = true;
  FillInvoice(*p.def, "A1", "n", {{"C1", "10", "t"}});
  p.map.Submit("inv", false);
  for (auto& d : p.map.DataList()) EXPECT_NE(d->table, "custm");
  p.map.ClearDataList();

  // Approved: posted with the stored values ignored.
  p.def->SetFieldValue("amount", 1, "10", "", 0, 0, 0);
  pFld amount = p.def->GetField("amount");
  amount->OldFieldValList.SetValue(0, "10");
  p.map.WorkFlow = "approve";
  p.map.SubmitOnApprove("inv", false);
  ASSERT_EQ(p.map.DataList().size(), 1u);
  EXPECT_EQ(p.map.DataList()[0]->value[1], "10.00");
  p.map.WorkFlow = "reject";
  p.map.ClearDataList();
  p.map.SubmitOnApprove("inv", false);
  EXPECT_TRUE(p.map.DataList().empty());
}

TEST(MDMapKeys, QuotesAreDoubledAndZeroKeysCountAsEmpty) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  test::CreateMasterTables(db);
  db.Exec("insert into custm values (3, 'O''Brien', 0, 0, null, null)");
  ImportSession s(db);
  Poster p(s);
  p.def->NewTrans = true;
  FillInvoice(*p.def, "A1", "n", {{"O'Brien", "4", "t"}}, 0);
  p.map.Submit("inv", false);
  std::vector<std::string> keys;
  for (auto& d : p.map.DataList()) keys.push_back(d->SQLString);
  // The party id 0 gives no key: no posting to sales.customer.
  EXPECT_EQ(keys, (std::vector<std::string>{"custm where  code='O''Brien'",
                                             "custlog where  code='O''Brien'"}));
  p.map.DoUpdate();
  EXPECT_EQ(db.Scalar("select balance || '|' || cnt from custm where code = 'O''Brien'"), "4.00|1");
}

TEST(MDMapStore, HighestEdgesAndRecountOnTheStorePath) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  test::CreateMasterTables(db);
  ImportSession s(db);
  Poster p(s);
  FillInvoice(*p.def, "A1", "n", {{"C1", "10", "t"}, {"C1", "50", "t"}});
  s.Run(p.Save());
  EXPECT_EQ(Master(db, "C1"), "60.00|2|50.00|10.00");

  // The row holding the highest goes (and with it its stored row): counted again from the
  // rows left, cancelled rows aside.
  db.Exec("insert into invd values (1, 1, 1, 'C1', 99, 't', 'T')");
  p.Load(700000001);
  p.map.ForRapidImport = false;
  p.map.DeleteRow("inv", 2, 2);
  db.Exec("delete from invd where invdid = 700000003");
  p.map.DoUpdate();
  EXPECT_EQ(Master(db, "C1"), "10.00|1|10.00|10.00");

  // A first value below zero against an empty master writes no highest.
  p.def->ClearList();
  p.def->NewTrans = true;
  FillInvoice(*p.def, "A2", "n", {{"C2", "-5", "t"}});
  p.map.Submit("inv", false);
  p.map.DoUpdate();
  EXPECT_EQ(Master(db, "C2"), "-5.00|1|-|-5.00");
}

TEST(MDMapStore, TreeUpdatePostsToTheAncestors) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  test::CreateMasterTables(db);
  db.Exec("create table acct (acctid numeric(16), balance numeric(14,2), mparent1 numeric(16), "
          "mparent2 numeric(16))");
  db.Exec("insert into acct values (1, 0, 0, 0), (2, 0, 1, 0), (3, 0, 2, 1), (4, 0, 1, 0)");
  ImportSession s(db);
  auto def = s.Form();
  SetExprSets(*def, {"{mdmap", "transid=inv", "sourceframe=1", "tablename=acct",
                      "treeupdate=true", "@acctid=total", "+balance=note,2"});
  TMDMap map;
  map.LoadDef(def.get());
  map.GetFieldData = [&](const std::string& n, int r, pFieldData fd) { def->GetFieldData(n, r, fd); };
  map.GetRowCount = [&](int f) { return def->GetRowCount(f); };
  FillInvoice(*def, "A1", "7", {}, 5, "3");
  map.Submit("inv", false);
  def->SetFieldValue("total", 1, "4", "", 0, 0, 0);
  def->SetFieldValue("note", 1, "1", "", 0, 0, 0);
  map.Submit("inv", false);
  map.DoUpdate();
  // Account 3 and its parents 2 and 1 get 7; account 4 and its parent 1 get 1.
  EXPECT_EQ(db.Scalar("select string_agg(acctid || ':' || balance, ',' order by acctid) from acct"),
            "1:8.00,2:7.00,3:7.00,4:1.00");
}

TEST(MDMapDefs, ProbesInsideAnOpenTransactionLeaveItUsable) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  test::CreateMasterTables(db);
  ImportSession s(db);
  auto def = s.Form("invmap.xml");
  db.Exec("alter table custm drop column maxamt");
  s.dbm->StartTransaction("proj");
  TMDMap map;
  map.LoadDef(def.get());
  int failed = 0;
  for (const auto& l : s.trace.lines) failed += l.rfind("LoadDef - ", 0) == 0;
  EXPECT_EQ(failed, 3);  // the missing column, the missing field, the bad text line
  auto x = s.dbm->GetXDS();
  x->SetSqlText("select count(*) as n from custm");
  EXPECT_NO_THROW(x->open());
  EXPECT_EQ(x->fieldbyname("n").AsString(), "2");
  s.dbm->RollBack("proj");
  // The failing node kept what it had added; the others were read.
  EXPECT_EQ(map.GetDefList().size(), 4u);
}

// The statements of posting three rows of customer C1 (amounts 10, 20, 30, note "it's") into
// custm on the session's engine: key code, added balance, highest maxamt, note.
TStrings CustomerPosting(test::ProviderSession& session) {
  TStructDef def(session.qrv.get(), "inv", "inv", "", test::DocFromText(test::ReadFixture("inv.xml")));
  TMDMap map;
  map.LoadDef(&def);
  auto d = std::make_unique<TDef>();
  d->Transid = "inv";
  d->Table = "custm";
  d->SourceFrame = 2;
  d->Append = true;
  d->target = {"@code", "+balance", ">maxamt", "*note"};
  d->source = {"cust", "amount", "amount", "active"};
  d->decs = {"0", "2", "2", "0"};
  d->TargetTypes = "cnnc";
  map.GetDefList().push_back(std::move(d));
  map.GetFieldData = [&](const std::string& n, int r, pFieldData fd) { def.GetFieldData(n, r, fd); };
  map.GetRowCount = [&](int f) { return def.GetRowCount(f); };
  map.ForRapidImport = true;
  FillInvoice(def, "A1", "", {{"C1", "10", "it's"}, {"C1", "20", "it's"}, {"C1", "30", "it's"}});
  map.Submit("inv", false);
  map.DoUpdate();
  return map.DataQryStr;
}

// The statements of one posting per engine, as text.
TEST(MDMapRapid, StatementsPerEngine) {
  struct Case {
    const char* engine;
    TStrings lines;
  };
  const Case cases[] = {
      {"ms sql",
       {"exec sp_getapplock @Resource = N'qrv_mdmap_@', @LockMode = 'Exclusive', @LockOwner = "
        "'Transaction'",
        "insert into custm (code) select N'C1' where not exists (select 1 from custm where  "
        "code='C1');",
        "update custm set balance = isnull(balance,0) + 60.00,maxamt = case when maxamt is null or "
        "maxamt < 30 then 30 else maxamt end,note = N'it''s' where  code='C1'"}},
      {"mysql",
       {"select 1 from custm where  code='C1' for update",
        "insert into custm (code) select 'C1' from dual where not exists (select 1 from custm "
        "where  code='C1');",
        "update custm set balance = ifnull(balance,0) + 60.00,maxamt = greatest(ifnull(maxamt, 30), "
        "30),note = 'it''s' where  code='C1'"}},
      {"oracle",
       {"declare r integer; begin r := dbms_lock.request(dbms_utility.get_hash_value('qrv_mdmap_@', "
        "0, 1073741823), dbms_lock.x_mode, dbms_lock.maxwait, true); end;",
        "insert into custm (code) select 'C1' from dual where not exists (select 1 from custm "
        "where  code='C1');",
        "update custm set balance = nvl(balance,0) + 60.00,maxamt = greatest(nvl(maxamt, 30), 30),"
        "note = 'it''s' where  code='C1'"}},
      {"access",
       {"insert into custm (code) select top 1 'C1' from msysobjects where not exists (select 1 "
        "from custm where  code='C1');",
        "update custm set balance = isnull(balance,0) + 60.00,maxamt = iif(maxamt is null or maxamt "
        "< 30, 30, maxamt),note = 'it''s' where  code='C1'"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.engine);
    auto capture = std::make_shared<TCaptureCatalogue>();
    auto session = test::OpenSession(c.engine, "capture", capture);
    TStrings got = CustomerPosting(*session);
    // The lock name carries a digest of the key text.
    for (auto& l : got) {
      const size_t at = l.find("qrv_mdmap_");
      if (at != std::string::npos) l.replace(at + 10, 32, "@");
    }
    EXPECT_EQ(got, c.lines);
  }
}

// The same statements run on a MariaDB server, for both connection types that reach it; a
// second posting adds to the row the first one made.
TEST(MDMapRapid, StatementsRunOnMariaDb) {
  QRV_REQUIRE_MARIADB(server);
  for (const char* engine : {"mysql", "mariadb"}) {
    SCOPED_TRACE(engine);
    test::MyTestDatabase db(server);
    db.Exec("create table znprops (name varchar(30), caption varchar(50), props longtext, blobno numeric(3))");
    db.Exec("create table custm (code varchar(10), balance numeric(14,2), maxamt numeric(14,2), note varchar(10))");
    auto session = test::OpenSession(engine, server.host + ":" + server.port + "/" + db.name(), nullptr,
                                     server.user, "");
    for (int run = 0; run < 2; ++run) {
      session->dbm->StartTransaction("proj");
      auto x = session->dbm->GetXDS();
      for (const auto& sql : CustomerPosting(*session)) x->ExecuteDirect(sql);
      session->dbm->Commit("proj");
    }
    EXPECT_EQ(db.Scalar("select concat(count(*), '|', max(balance), '|', max(maxamt), '|', max(note)) from custm"),
              "1|120.00|30.00|it's");
  }
}

}  // namespace
}  // namespace qrv
