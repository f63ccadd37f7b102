// A new project from a database that holds nothing, on each engine, in the README's two steps:
// the repository's file for the engine, then the schema update host. Run again, the update
// fails nowhere and changes nothing; then the project works through the real paths: a form
// definition, a record saved with its workflow, a report view and, on PostgreSQL, an import
// job posted by the import program.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "definitions/StructTestSupport.h"
#include "DemoProject.h"
#include "evaluator/UFennicEVAL.h"
#include "evaluator/uEvalDBProvider.h"
#include "iview/uIviewMailEngine.h"
#include "platform/uStringGrid.h"
#include "session/uXmlDoc.h"
#include "store/uStoreData.h"
#include "transaction/uDbCall.h"
#include "transaction/uDbCallHooks.h"
#include "update/SalesViewFixture.h"
#include "update/UpdateTestEnv.h"
#include "workflow/uWorkflow.h"
#include "workflow/uWorkflowRuntime.h"

namespace qrv {
namespace {

namespace fs = std::filesystem;

// A shell command's exit code; its standard output in `out`.
int Shell(const std::string& command, std::string& out) {
  out.clear();
  FILE* p = popen(command.c_str(), "r");
  char buf[512];
  while (p && fgets(buf, sizeof buf, p)) out += buf;
  const int status = p ? pclose(p) : -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const char* const kPurchaseForm = R"(<root>
  <pord cat="tstruct"><a1>pord</a1><a2>Purchase</a2><a25>True</a25></pord>
  <dc1 cat="dc"><a1>dc1</a1><a2>Header</a2><a3>1</a3><a5>pordh</a5><a6>False</a6></dc1>
  <pamt cat="field"><a1>pamt</a1><a2>Amount</a2><a3>Numeric</a3><a4>10</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></pamt>
</root>)";

class ProjectFromEmpty : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (Pg()) {
      QRV_REQUIRE_PG(server);
      pg_ = std::make_unique<test::PgTestDatabase>(server);
      // nothing at all: the file makes the connection-number objects too
      pg_->Exec("drop table connectinfo; drop table connecttemp; drop sequence connectnoseq");
      ASSERT_EQ(pg_->Scalar("select count(*) from pg_class c join pg_namespace n on n.oid = c.relnamespace where "
                            "n.nspname = 'public'"),
                "0");
      std::string out;
      ASSERT_EQ(Shell("psql -X -q -v ON_ERROR_STOP=1 -h '" + server.host + "' -p '" + server.port + "' -U '" +
                          server.user + "' -d '" + pg_->name() + "' -f '" + QRV_SQL_DIR "/platform_tables.sql' 2>&1",
                      out),
                0)
          << out;
      dbcon_ = server.host + ":" + server.port + "/" + pg_->name();
      user_ = server.user;
      pwd_ = "unused";
      patches_ = "Patches/ScriptsForUpgrade/postgre_UpgradeScripts_";
    } else {
      QRV_REQUIRE_MARIADB(server);
      // made from sql/mariadb/platform_tables.sql by the server's client, as the README says
      my_ = std::make_unique<test::MyTestDatabase>(server, true);
      dbcon_ = server.host + ":" + server.port + "/" + my_->name();
      user_ = server.user;
      patches_ = "QrvDefStructs/MySQL/Patches/ScriptsForUpgrade/mariadb_UpgradeScripts_";
    }
    std::string tmpl = (fs::temp_directory_path() / "qrvnew.XXXXXX").string();
    dir_ = std::string(mkdtemp(tmpl.data())) + "/";
    test::WriteText(dir_ + "znapps.xml", "<connections><proj><db>" + GetParam() + "</db><dbcon>" + dbcon_ +
                                             "</dbcon><dbuser>" + user_ + "</dbuser><pwd>" + pwd_ +
                                             "</pwd></proj></connections>");
    for (const char* v : {"10.1", "10.2"}) test::WriteText(dir_ + patches_ + v + ".sql", "");
  }
  void TearDown() override {
    RegisterWorkflowFactory({});
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  bool Pg() const { return GetParam() == "postgre"; }
  std::string Scalar(const std::string& sql) const { return pg_ ? pg_->Scalar(sql) : my_->Scalar(sql); }
  void Exec(const std::string& sql) const { pg_ ? pg_->Exec(sql) : my_->Exec(sql); }

  // Runs the host in the working folder: its exit code, standard output and standard error;
  // with `trace` its trace is on.
  int Run(const std::string& version, std::string& out, std::string& err, bool trace = false) {
    const std::string cmd = "cd '" + dir_ + "' && '" + std::string(QRV_SCHEMA_UPDATE_BIN) + "' proj admin '" +
                            version + "'" + (trace ? " true" : "") + " 2> '" + dir_ + "stderr.txt'";
    const int code = Shell(cmd, out);
    err = test::ReadText(dir_ + "stderr.txt");
    return code;
  }

  // Tables with their columns and types, indexes and routines of the project; not the backup
  // tables of the PDF layouts, of which each run of the update keeps one more.
  std::string Catalogue() const {
    if (Pg())
      return Scalar("select string_agg(table_name || '.' || column_name || ' ' || data_type || coalesce('(' || "
                    "character_maximum_length || ')', '') || coalesce('(' || numeric_precision || ',' || "
                    "numeric_scale || ')', '') || ' ' || is_nullable || ' ' || coalesce(column_default, ''), '; ' "
                    "order by table_name, column_name) from information_schema.columns where table_schema = 'public' and "
                    "table_name !~ '^pdfprops[0-9]{4}_'") +
             "\n" + Scalar("select string_agg(indexdef, '; ' order by indexdef) from pg_indexes where schemaname = "
                           "'public'") +
             "\n" + Scalar("select string_agg(p.proname || '(' || pg_get_function_identity_arguments(p.oid) || ')', "
                           "'; ' order by 1) from pg_proc p join pg_namespace n on n.oid = p.pronamespace where "
                           "n.nspname = 'public'") +
             "\n" + Scalar("select string_agg(sequence_name, '; ' order by sequence_name) from "
                           "information_schema.sequences where sequence_schema = 'public'");
    return Scalar("select group_concat(concat(table_name, '.', column_name, ' ', column_type, ' ', is_nullable, ' ', "
                  "coalesce(column_default, '')) order by table_name, column_name separator '; ') from "
                  "information_schema.columns where table_schema = database() and table_name not regexp "
                  "'^pdfprops[0-9]{4}_'") +
           "\n" + Scalar("select group_concat(concat(table_name, '.', index_name, ' ', seq_in_index, ' ', column_name, "
                         "' ', non_unique) order by table_name, index_name, seq_in_index separator '; ') from "
                         "information_schema.statistics where table_schema = database()") +
           "\n" + Scalar("select group_concat(concat(routine_type, ' ', routine_name, ' ', coalesce(data_type, '')) "
                         "order by routine_name separator '; ') from information_schema.routines where "
                         "routine_schema = database()");
  }

  // A session of this program's own on the project.
  std::unique_ptr<test::ProviderSession> Open() const {
    auto s = test::OpenSession(GetParam(), dbcon_, nullptr, user_, pwd_);
    s->gf().AppName = "proj";
    s->gf().userroles = "default";
    return s;
  }

  std::unique_ptr<test::PgTestDatabase> pg_;
  std::unique_ptr<test::MyTestDatabase> my_;
  std::string dbcon_, user_, pwd_, patches_, dir_;
};

TEST_P(ProjectFromEmpty, TheFileAndOneUpdateMakeAProjectThatWorksAndASecondUpdateChangesNothing) {
  std::string out, err;
  EXPECT_EQ(Run("", out, err), 0) << out << err;
  EXPECT_NE(out.find("Failures: 0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Version reached: 10.2.0.0\n"), std::string::npos) << out;
  // the server's notices ("... already exists, skipping") are the trace's, not standard error's
  EXPECT_EQ(err.find("NOTICE"), std::string::npos) << err;

  const std::string before = Catalogue();
  ASSERT_GT(before.size(), 10000u) << before;
  EXPECT_EQ(Run("", out, err), 0) << out << err;
  EXPECT_NE(out.find("Failures: 0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Version reached: 10.2.0.0\n"), std::string::npos) << out;
  EXPECT_EQ(err.find("NOTICE"), std::string::npos) << err;
  EXPECT_EQ(Catalogue(), before);

  auto s = Open();
  TGeneralFunctions& gf = s->gf();
  // a form definition, stored compressed, comes back byte for byte
  XmlDoc form;
  form.LoadXml(kPurchaseForm);
  std::string payload;
  for (int i = 0; i < 3000; ++i) payload += "\xc3\xbc\xe2\x82\xac" + std::to_string(i * 7919 % 1000);
  SetNodeText(ChildNode(ChildNode(form.Root(), "pord"), "a2"), "Purchase " + payload);
  s->qrv->SetStructure("tstructs", "pord", "Purchase", form, false);
  EXPECT_EQ(s->qrv->GetStructure("tstructs", "pord", "", "")->Xml(), form.Xml());

  // a record of the form, saved through a transaction session, enters the workflow attached
  // to it: the task of the next level with a user is written
  for (const char* sql : {
           "create table pordh (pordhid numeric(16), pamt numeric(10), wkid varchar(15), app_level numeric(3), "
           "app_desc numeric(1), app_slevel numeric(3), wfroles varchar(250), sourceid numeric(16), cancel "
           "varchar(1), cancelremarks varchar(100))",
           "insert into znattachworkflow (wkid, transid) values ('WK1', 'pord')",
           "insert into znusers (username, actflag) values ('alice', 't'), ('carl', 't')",
           "insert into znuserlevelgroups (username, usergroup) values ('alice', 'L1'), ('carl', 'L3')",
       })
    Exec(sql);
  {
    TWorkflow wf(s->qrv.get());
    ASSERT_TRUE(wf.createWorkTables("", "pordWorkflow", ""));
    XmlDoc def;
    def.LoadXml("<root maxlevel=\"3\"><Level1 role=\"L1\"><actions approve=\"y\" review=\"y\"/></Level1><Level2 "
                "role=\"L2\"><actions review=\"y\"/></Level2><Level3 role=\"L3\"><actions approve=\"y\"/></Level3>"
                "</root>");
    wf.SaveWorkflow("WK1", "Three", def, {});
  }
  gf.username = "alice";
  gf.usergroup = "L1";
  RegisterWorkflowRuntime();
  auto session = std::make_unique<TDbCall>();
  TDbCall& call = *session;
  call.Dbm = s->dbm.get();
  call.znprovider = s->qrv.get();
  call.sxml = test::DocFromText(kPurchaseForm);
  call.SetTransid("pord");
  ASSERT_TRUE(call.WorkFlowActive());
  s->dbm->StartTransaction("proj");
  call.SubmitValue("pamt", "20", "", 0, 0, 0);
  EXPECT_EQ(call.ValidateAndSave(), "") << s->ErrorLog();
  EXPECT_TRUE(call.WorkFlowProcessed);
  s->dbm->Commit("proj");
  const std::string id = std::to_string(static_cast<long long>(call.LastSavedId));
  EXPECT_EQ(Scalar("select concat(wkid, ':', app_level, ':', app_desc) from pordh where pordhid = " + id), "WK1:2:2");
  EXPECT_EQ(Scalar("select concat(fromwhom, '>', towhom, '@', app_level) from zntasks where status = 1 and recordid = " +
                   id),
            "Auto>carl@2");
  session.reset();  // before the connection it works on

  // a report view stored as the designer stores it runs on the project
  for (const std::string& sql : test::SalesTableStatements()) Exec(sql);
  XmlDoc view;
  view.LoadXml(test::SalesViewDocument(false));
  s->qrv->SetStructure("iviews", "salesview", "Sales by city", view, false);
  gf.IsService = true;
  TDBEvalProvider evalProvider(s->dbm.get());
  TFennicEVAL parser(&evalProvider, s->dbm.get());
  TStringGrid grid;
  {
    TFennicQueryMailEngine engine(*s->qrv);
    engine.Run("salesview", &parser, grid);
  }
  std::string cells;
  for (int r = 0; r < grid.RowCount(); ++r)
    for (int c = 0; c < grid.ColCount(); ++c) cells += grid.Cells(c, r) + "|";
  for (const char* text : {"North", "South", "10.00", "20.00", "5.00"})
    EXPECT_NE(cells.find(text), std::string::npos) << text << "\n" << cells << "\n" << s->ErrorLog();

  // on PostgreSQL the import program posts a job of the demo form
  if (Pg()) {
    s.reset();
    test::DemoProject demo(*pg_);
    demo.AddJob({}, "ordno,custname,orddate,item,qty,rate\nSO-1,Acme,05/01/2026,bolt,10,1.50\n");
    ASSERT_EQ(demo.Run(), 0);
    EXPECT_EQ(demo.Status(), "Success") << demo.Upload() << demo.ErrorLog();
    EXPECT_EQ(demo.Lines(), "SO-1:Acme:1:bolt:10.00:15.00");
  }
}

TEST_P(ProjectFromEmpty, MissingPatchScriptsAreNamedWithTheirFolder) {
  fs::remove(dir_ + patches_ + "10.1.sql");
  fs::remove(dir_ + patches_ + "10.2.sql");
  std::string out, err;
  EXPECT_EQ(Run("", out, err), 1) << out << err;
  EXPECT_NE(out.find("Failures: 1\n"), std::string::npos) << out;
  // PostgreSQL's folder is relative to the current one
  const std::string folder = (Pg() ? "" : dir_) + patches_.substr(0, patches_.rfind('/') + 1);
  const std::string engine = Pg() ? "postgre" : "mariadb";
  for (const std::string& text : {"Following files are missing under " + folder + "\n",
                                  "\n" + engine + "_UpgradeScripts_10.1.sql\n" + engine + "_UpgradeScripts_10.2.sql\n",
                                  std::string("Please place the files to continue the process.\n")})
    EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
  const std::string log = test::ReadText(dir_ + "SchemaUpdateErrorlog.txt");
  EXPECT_NE(log.find("Following files are missing under " + folder), std::string::npos) << log;
  EXPECT_NE(log.find(engine + "_UpgradeScripts_10.2.sql"), std::string::npos) << log;
}

// A new project has no application properties yet: that is a line of the trace, and the run
// writes nothing on standard error.
TEST_P(ProjectFromEmpty, ANewProjectsMissingApplicationPropertiesAreTracedNotAnError) {
  std::string out, err;
  EXPECT_EQ(Run("10.2.0.0", out, err, true), 0) << out << err;
  EXPECT_EQ(err, "");
  const std::string trace = test::ReadText(dir_ + "tracemsg.txt");
  EXPECT_NE(trace.find("The application variables of proj are not loaded: The application properties \"app\" hold "
                       "no properties"),
            std::string::npos)
      << trace;
}

INSTANTIATE_TEST_SUITE_P(Engines, ProjectFromEmpty, ::testing::Values("postgre", "mariadb"),
                         [](const auto& info) { return info.param; });

// A delegation table made beforehand with one of the two columns of the step that adds them:
// the one there counts no failure and the other is added.
TEST(ProjectFromEmptyMariaDb, ADelegationTableWithFinalApproveOnlyGetsUrolesAndCountsNoFailure) {
  QRV_REQUIRE_MARIADB(server);
  test::MyTestDatabase db(server, true);
  db.Exec("create table zndelegatedtasks (fromuser varchar(30), sname varchar(5), recordid numeric(16), Delegated "
          "varchar(1), del_user varchar(30), finalapprove varchar(1))");
  auto u = std::make_unique<test::UpdateSession>();
  u->s = test::OpenSession("mariadb", server.host + ":" + server.port + "/" + db.name(), nullptr, server.user, "");
  auto m = u->Manager("8.9.0.8", "3.2");
  test::KeepRows(*m, {"AddColFinalApproveInDelTasks"});
  EXPECT_EQ(m->execUpdate(), 0);
  EXPECT_EQ(m->FailedSteps(), std::vector<std::string>{});
  EXPECT_EQ(test::MyColumnType(db, "zndelegatedtasks", "finalapprove"), "varchar(1)");
  EXPECT_EQ(test::MyColumnType(db, "zndelegatedtasks", "uroles"), "varchar(100)");
  // the one there is traced as the step traces a failure
  size_t traced = 0;
  for (const auto& line : u->s->trace) traced += line.find("Duplicate column name 'finalapprove'") != std::string::npos;
  EXPECT_GE(traced, 1u);
}

}  // namespace
}  // namespace qrv
