// The script-callable import's settings, its job row and its tables on PostgreSQL.
#include "import/uImport.h"
#include "import/uZnImport.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "actions/uDoCoreAction.h"
#include "evaluator/UParsePg.h"
#include "provider/uZnProvider.h"
#include "session/uDoDebug.h"

namespace qrv {
namespace {

// The setting columns of ZnImpDef, which ImpEnv creates as text of up to 100 characters. Numbers
// are therefore stored as strings, and the separator column has room for more than one character.
// The spelling ZnImpPrimayField is the real column name, repeated in the insert below, so both
// must change together.
const char* const kColumns[] = {"ZnImpTransid", "ZnImpTextQualifier", "ZnImpMapInFile", "ZnImpHeaderRows",
                                "ZnImpPrimayField", "ZnImpGroupField", "ZnImpFieldSeperator", "ZnImpMapFields",
                                "ZnImpThreadCount", "ZnImpProcName", "ZnImpBindToTStruct", "ZnImpStdColumnWidth",
                                "ZnImpIgnoreFldException", "ZnImpOnlyAppend", "ZnImpProcessMode"};

// Holds a session with two import definitions and a list of traced lines. As the message handler
// captures this object's address, it must not be copied or moved.
struct ImpEnv {
  explicit ImpEnv(const test::PgTestDatabase& db) : pg(db) {
    std::string ddl = "create table ZnImpDef (ZnImpDefName varchar(50)";
    for (const char* c : kColumns) ddl += std::string(", ") + c + " varchar(100)";
    // Columns that the insert below leaves out, such as ZnImpBindToTStruct and ZnImpOnlyAppend,
    // stay null, which lets the settings test check their defaults.
    db.Exec(ddl + ")");
    // name, form, separator, thread count, process mode
    db.Exec("insert into ZnImpDef (ZnImpDefName, ZnImpTransid, ZnImpFieldSeperator, ZnImpHeaderRows, "
            "ZnImpThreadCount, ZnImpStdColumnWidth, ZnImpPrimayField, ZnImpProcessMode) values "
            "('Orders', 'sord', '~|', '1', '2', '0', 'docno', 'Stop on error'), "
            "('Items', 'item', ';', '0', '1', '40', 'code', 'only valid data')");
    pg.gf().DoDebug->Msg = [this](const std::string& l) { trace.push_back(l); };
    // The import derives its RapidImportPath from this variable by adding a slash, while the job
    // row keeps the path without one.
    pg.eval->RegisterVar("QrvDbDirPath", 'c', pg.dir.path());
    provider = TZnProvider::create(pg.dbm.get());
    file = pg.dir.File("in/orders.csv");
  }
  // Runs one import and hands back the object so that a test can read the settings it ended up
  // with. The object uses this environment's provider and evaluator and must not outlive them. If
  // ZnImport throws, the object is destroyed and the exception goes on to the test.
  std::unique_ptr<TZnImport> Import(const std::string& def) {
    auto imp = std::make_unique<TZnImport>(provider.get());
    imp->Mainparser = pg.eval.get();
    imp->ActionName = "act";
    imp->ZnImport(def, file, "importer");
    return imp;
  }
  // Compares whole lines; a test that knows only the start of a line has to search the trace
  // itself.
  bool Traced(const std::string& line) const {
    return std::find(trace.begin(), trace.end(), line) != trace.end();
  }

  test::PgFennic pg;
  std::unique_ptr<TZnProvider> provider;
  std::vector<std::string> trace;
  std::string file;
};

TEST(ZnImport, AnUnknownDefinitionRaisesAndWritesNoJobRow) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  ImpEnv t(db);
  try {
    t.Import("x");
    FAIL() << "no error";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Specified ZnImpDefName x is not found");
  }
  // The four tables were made first; the job row was not written.
  for (const char* table : {"znimpdatauploadjobs", "znimpfailedrecords", "znimpappping", "znimpjobs"})
    EXPECT_EQ(db.Scalar("select count(*) from information_schema.tables where table_name = '" +
                        std::string(table) + "'"), "1") << table;
  // The count covers the whole table, so not even a row with an error status is left behind.
  EXPECT_EQ(db.Scalar("select count(*) from znimpjobs"), "0");
}

TEST(ZnImport, ThroughTheActionEngineAFailureIsTracedAndLoggedOnly) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  ImpEnv t(db);
  TDoCoreAction action(t.provider.get());
  action.CoreParser = t.pg.eval.get();
  action.name = "impact";
  RegisterImportEngine();
  BindZnImport(action);
  // The same unknown name that makes a direct call throw leaves Evaluate returning true here; the
  // failure shows only in the trace and the error log.
  ASSERT_TRUE(t.pg.eval->Evaluate("ZnImport({x},{" + t.file + "},{importer})")) << t.pg.eval->ErrorMsg;
  EXPECT_TRUE(t.Traced("Specified ZnImpDefName x is not found"));
  EXPECT_NE(t.pg.ErrorLog().find("\\uDoCoreAction\\ZnImport - Specified ZnImpDefName x is not found"),
            std::string::npos);
  // The same action and handler are used again, so a failed call does not spoil the next one.
  ASSERT_TRUE(t.pg.eval->Evaluate("ZnImport({orders},{" + t.file + "},{importer})")) << t.pg.eval->ErrorMsg;
  // The action's name impact and the user importer are joined without a separator. The failed call
  // before has added no row of its own.
  EXPECT_EQ(db.Scalar("select act_script_name || username from znimpjobs"), "impactimporter");
  // The action is destroyed before t, so its handler is taken off the evaluator while both still
  // exist.
  t.pg.eval->OnZnImport = nullptr;
}

TEST(ZnImport, TheDefinitionsSettingsAreReadAndStoredInTheJobRow) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  ImpEnv t(db);
  // The definition is stored as Orders but found as orders, and the job row checked below keeps
  // the caller's spelling.
  auto imp = t.Import("orders");
  EXPECT_TRUE(imp->FromDef);
  EXPECT_EQ(imp->Transid, "sord");
  EXPECT_EQ(imp->PrimaryFld, "docno");
  // Of a definition's separator only the first character counts.
  EXPECT_EQ(imp->FldSeperator, "~");
  EXPECT_EQ(imp->HeaderRows, 1);
  EXPECT_EQ(imp->ThreadCount, 2);
  // The definition's width of 0 becomes 500, whereas a positive width such as the 40 of Items is
  // kept.
  EXPECT_EQ(imp->StdColWidth, 500);
  EXPECT_EQ(imp->ImpProcessMode, pmStopOnError);
  // Both columns are null in the definition, so these are the values used when it says nothing.
  EXPECT_TRUE(imp->BindToTstruct);
  EXPECT_TRUE(imp->OnlyAppend);
  EXPECT_EQ(imp->RapidImportPath, t.pg.dir.path() + "/");
  // The path is also published as a script variable, not just kept in the object.
  EXPECT_EQ(t.pg.eval->GetVarValue("ZnRapidImportPath"), t.pg.dir.path() + "/");
  EXPECT_EQ(imp->ImportFilePath, t.pg.dir.File("in") + "/");
  // Both outcome folders are made beside the file to be imported, not under the project folder
  // itself.
  EXPECT_TRUE(DirectoryExists(t.pg.dir.File("in/Success")));
  EXPECT_TRUE(DirectoryExists(t.pg.dir.File("in/Fail")));
  // In PostgreSQL a null operand makes the whole concatenation null, so a match also proves that
  // none of these columns is null.
  EXPECT_EQ(db.Scalar("select jobid || '|' || znimpdefname || '|' || act_script_name || '|' || znimptransid || '|' || "
                      "znimpfieldseperator || '|' || znimpthreadcount || '|' || filename || '|' || "
                      "username || '|' || dbdirpath from znimpjobs"),
            imp->ImpJobId + "|orders|act|sord|~|2|" + t.file + "|importer|" + t.pg.dir.path());
  EXPECT_TRUE(t.Traced("Executing ZnImport..."));
}

TEST(ZnImport, AScriptVariableWinsAndIsStoredAndTheWholeSeparatorIsUsed) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  ImpEnv t(db);
  t.pg.eval->RegisterVar("ZnImpFieldSeperator", 'c', "~|");
  t.pg.eval->RegisterVar("ZnImpTransid", 'c', "sinv");
  auto imp = t.Import("Orders");
  // Set by the script, ~| is used whole; the same text read from the definition is cut to ~.
  EXPECT_EQ(imp->FldSeperator, "~|");
  EXPECT_EQ(imp->Transid, "sinv");
  EXPECT_EQ(imp->PrimaryFld, "docno");
  // The row holds the mix that was really used: sinv and ~| from the script, docno from the
  // definition.
  EXPECT_EQ(db.Scalar("select znimptransid || znimpprimayfield || znimpfieldseperator from znimpjobs"), "sinvdocno~|");
}

TEST(ZnImport, ASecondCallWithAnotherDefinitionUsesItAndAnEmptyNameReusesIt) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  ImpEnv t(db);
  EXPECT_EQ(t.Import("orders")->Transid, "sord");
  auto second = t.Import("items");
  // Were the values left by the first call taken for the script's own, they would win here and
  // Transid would still be sord.
  EXPECT_EQ(second->Transid, "item");
  EXPECT_EQ(second->FldSeperator, ";");
  EXPECT_EQ(second->ImpProcessMode, pmOnlyValidData);
  EXPECT_EQ(second->StdColWidth, 40);
  auto third = t.Import("");
  // No definition is read this time; the settings come from what the call for items left in the
  // evaluator.
  EXPECT_FALSE(third->FromDef);
  EXPECT_EQ(third->Transid, "item");
  // An empty name is stored as null, which tells this row from the one of the second call, whose
  // form is also item.
  EXPECT_EQ(db.Scalar("select count(*) from znimpjobs where znimpdefname is null and znimptransid = 'item'"), "1");
}

TEST(ZnImport, ThreadCountsOutsideTheTableAreBroughtIntoIt) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  ImpEnv t(db);
  // Pairs of the count a script sets and the workers that result, around both ends of the range 1
  // to 21: -3 gives 1, 21 stays and 22 gives 21.
  const std::pair<const char*, int> cases[] = {{"0", 1}, {"-3", 1}, {"1", 1}, {"7", 7}, {"21", 21}, {"22", 21}, {"99", 21}};
  for (const auto& [count, workers] : cases) {
    // Registering the variable again replaces the last round's value, and as a script's value it
    // wins over the definition's 2.
    t.pg.eval->RegisterVar("ZnImpThreadCount", 'c', count);
    auto imp = t.Import("orders");
    // The object keeps the count as given; only WorkerCount brings it into range.
    EXPECT_EQ(imp->ThreadCount, std::stoi(count)) << count;
    EXPECT_EQ(imp->WorkerCount(), workers) << count;
  }
}

TEST(ZnImport, AHeaderRowCountThatIsNoNumberEndsTheJobWithTheConversionError) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  ImpEnv t(db);
  t.pg.eval->RegisterVar("ZnImpTransid", 'c', "sord");
  // Without a name no definition is read, so the header row count stays empty and cannot be
  // converted. The job row is already written by then, so the call returns normally and the error
  // lands in its status, unlike an unknown definition, which raises.
  t.Import("");
  EXPECT_EQ(db.Scalar("select status from znimpjobs"), "Error-'' is not a valid integer value");
}

TEST(ZnImport, AJobRowThatCannotBeWrittenIsRaisedAndNothingIsImported) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  ImpEnv t(db);
  // An older table whose user column is too narrow for the caller's user name.
  db.Exec("create table znimpjobs (jobid varchar(30), sessionid varchar(30), jobdate timestamp, znimpdefname "
          "varchar(100), act_script_name varchar(30), znimptransid varchar(10), znimptextqualifier varchar(1), "
          "znimpmapinfile varchar(1), znimpheaderrows numeric(10), znimpprimayfield varchar(50), znimpgroupfield "
          "varchar(50), znimpfieldseperator varchar(20), znimpmapfields varchar(2000), znimpthreadcount numeric(2), "
          "znimpprocname varchar(100), znimpbindtotstruct varchar(1), znimpstdcolumnwidth numeric(5), "
          "znimpignorefldexception varchar(1), znimponlyappend varchar(1), znimpprocessmode varchar(30), dbdirpath "
          "varchar(250), filename varchar(500), threadcount numeric(2), username varchar(2), status varchar(500))");
  // The user importer has eight characters and the column holds two; PostgreSQL rejects the insert
  // instead of cutting the value. The import keeps an existing znimpjobs table as it is, or the
  // insert would succeed.
  EXPECT_THROW(t.Import("orders"), std::exception);
  // Only the start of the line is compared, because what follows is the reason for the failure.
  EXPECT_TRUE(std::any_of(t.trace.begin(), t.trace.end(), [](const std::string& l) {
    return l.rfind("Error in storing importdef details: ", 0) == 0;
  }));
  EXPECT_NE(t.pg.ErrorLog().find("\\uZnImport\\StoreImpdetailsInJobTable - "), std::string::npos);
  EXPECT_EQ(db.Scalar("select count(*) from znimpjobs"), "0");
  // The upload table exists but is empty, so the call stopped before recording any import.
  EXPECT_EQ(db.Scalar("select count(*) from ZnImpDataUploadJobs"), "0");
}

// Needs no server, as only the texts are checked. The engines differ in type names, for example
// timestamp for postgre and datetime for ms sql, and access has no statement at all.
TEST(ZnImport, TheTablesStatementsPerEngine) {
  EXPECT_EQ(TZnImport::ImpJobsDDL("mariadb"), TZnImport::ImpJobsDDL("mysql"));
  EXPECT_EQ(TZnImport::ImpJobsDDL("access"), "");
  EXPECT_NE(TZnImport::ImpJobsDDL("oracle").find("znimpmapfields varchar2(2000)"), std::string::npos);
  EXPECT_NE(TZnImport::ImpJobsDDL("postgre").find("jobdate timestamp"), std::string::npos);
  EXPECT_NE(TZnImport::ImpJobsDDL("ms sql").find("jobdate datetime"), std::string::npos);
}

}  // namespace
}  // namespace qrv
