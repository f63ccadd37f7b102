// A connected import session on the test database for the record SQL, load and posting-map
// tests: the invoice form of inv.xml with its tables, a fixed server time and a known
// connection number, so record ids and stamps are known in advance.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "StructTestSupport.h"
#include "database/uDBManager.h"
#include "definitions/uStructDef.h"
#include "provider/uZnProvider.h"
#include "support/TestServers.h"

namespace qrv::test {

// 05/03/2024 10:20:30
inline TDateTime FixedServerTime() { return EncodeDateTime({2024, 3, 5, 10, 20, 30, 0}); }
constexpr const char* kStamp = "to_timestamp('05/03/2024 10:20:30','dd/mm/yyyy hh24:mi:ss')";

inline void CreateInvoiceTables(const PgTestDatabase& db) {
  db.Exec(
      "create table inv (invid numeric(16), createdon timestamp, createdby varchar(30), "
      "modifiedon timestamp, username varchar(30), siteno integer, cancel varchar(1), "
      "cancelremarks varchar(100), mapname varchar(30), sourceid numeric(16), app_desc "
      "varchar(5), app_level varchar(5), invno varchar(20), party numeric(16), total "
      "numeric(14,2), note text, invdate timestamp)");
  db.Exec(
      "create table invd (invdid numeric(16), invid numeric(16), invdrow integer, cust "
      "varchar(20), amount numeric(14,2), active varchar(1))");
  db.Exec("create table party (partyid numeric(16), pname varchar(40))");
  db.Exec("insert into party values (5, 'Acme & Sons')");
}

struct ImportSession {
  std::string dir;
  std::unique_ptr<TDBManager> dbm;
  std::unique_ptr<TZnProvider> qrv;
  TraceLog trace;

  // The connection claims connectionNo: the counter is set to hand it out next, so on a fresh
  // database the record ids are connectionNo * 10^8 + 1, + 2, ... (a number another open
  // session holds makes the claim take the next one, as in production).
  explicit ImportSession(const PgTestDatabase& db, int connectionNo = 7) : db_(&db) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qrvrec.XXXXXX").string();
    dir = std::string(mkdtemp(tmpl.data())) + "/";
    db.Exec("create table if not exists znprops (name varchar(30), caption varchar(50), "
            "props text, blobno numeric(3))");
    std::ofstream(dir + "znapps.xml")
        << "<connections><proj><db>postgre</db><dbcon>" << db.server().host << ":"
        << db.server().port << "/" << db.name()
        << "</dbcon><dbuser>postgres</dbuser><pwd>unused</pwd></proj></connections>";
    dbm = std::make_unique<TDBManager>(dir + "znapps.xml", dir);
    dbm->gf->DoDebug->Qrv_logfname = dir + "errors.txt";
    db.Exec("select setval('connectnoseq', " + std::to_string(connectionNo) + ", false)");
    dbm->ConnectToDatabase("proj");
    TGeneralFunctions& g = *dbm->gf;
    g.StartPath = dir;
    g.connectionname = "proj";
    g.IsService = true;
    g.IsRapidPost = true;
    g.username = "imp";
    dbm->Connection->OnServerTime = [] { return FixedServerTime(); };
    trace.Attach(g);
    qrv = TZnProvider::create(dbm.get());
  }
  ~ImportSession() {
    qrv.reset();
    dbm.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  TGeneralFunctions& gf() { return *dbm->gf; }
  std::unique_ptr<TStructDef> Form(const std::string& fixture = "inv.xml",
                                   const std::string& name = "inv") {
    return std::make_unique<TStructDef>(qrv.get(), name, name, "",
                                        DocFromText(ReadFixture(fixture)));
  }
  // Runs the lines as the import does: stored as a script table and executed, in one
  // transaction, by the project database's script procedure.
  void Run(const std::vector<std::string>& lines) {
    if (!procedures_) {
      std::ifstream in(std::string(QRV_FIXTURES) + "/../../sql/postgres/procedures.sql");
      std::string sql((std::istreambuf_iterator<char>(in)), {});
      if (sql.empty()) throw std::runtime_error("procedures.sql not found");
      db_->Exec(sql);
      procedures_ = true;
    }
    const std::string script = "qrv_script_" + std::to_string(++scripts_);
    auto x = dbm->GetXDS();
    x->ExecuteDirect("begin");
    try {
      x->ExecuteDirect("create table " + script + " (psqlquery text, qrv_lineno bigint)");
      for (size_t i = 0; i < lines.size(); ++i) {
        x->Append(script);
        x->Submit("psqlquery", lines[i], "c");
        x->Submit("qrv_lineno", std::to_string(i + 1), "n");
        x->Post();
      }
      x->ExecuteDirect("call pr_executescript_new('" + script + "')");
      x->ExecuteDirect("commit");
    } catch (...) {
      x->ExecuteDirect("rollback");
      throw;
    }
  }
  std::string ErrorLog() const {
    std::ifstream in(dir + "errors.txt");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  const PgTestDatabase* db_;
  bool procedures_ = false;
  int scripts_ = 0;
};

// Fills a new invoice: header values and the grid rows (customer, amount, active).
struct InvRow {
  std::string cust, amount, active;
};
inline void FillInvoice(TStructDef& def, const std::string& invno, const std::string& note,
                        const std::vector<InvRow>& rows, double party = 5,
                        const std::string& total = "60") {
  def.SetFieldValue("invno", 1, invno, "", 0, 0, 0);
  def.SetFieldValue("party", 1, "Acme & Sons", "", party, 0, 0);
  def.SetFieldValue("total", 1, total, "", 0, 0, 0);
  def.SetFieldValue("note", 1, note, "", 0, 0, 0);
  def.SetFieldValue("invdate", 1, "01/02/2024", "", 0, 0, 0);
  for (size_t i = 0; i < rows.size(); ++i) {
    const int r = static_cast<int>(i) + 1;
    def.SetFieldValue("cust", r, rows[i].cust, "", 0, 0, 0);
    def.SetFieldValue("amount", r, rows[i].amount, "", 0, 0, 0);
    def.SetFieldValue("active", r, rows[i].active, "", 0, 0, 0);
  }
}

}  // namespace qrv::test
