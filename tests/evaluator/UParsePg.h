// Sessions and evaluators on a real PostgreSQL database through a connected database manager.
#pragma once

#include <memory>
#include <string>

#include "database/DbTestUtil.h"
#include "database/uDBManager.h"
#include "evaluator/UFennicEVAL.h"
#include "evaluator/UParse.h"
#include "evaluator/uEvalDBProvider.h"
#include "platform/uFormatSettings.h"
#include "platform/uPaths.h"
#include "session/uDoDebug.h"
#include "session/uGeneralFunctions.h"
#include "support/TestServers.h"

namespace qrv::test {

// The properties table, a znapps.xml in a scratch folder (also the start folder) and a
// connected database manager whose error log is in that folder.
struct PgSession {
  explicit PgSession(const PgTestDatabase& db) {
    db.Exec("create table if not exists znprops (name varchar(50), caption varchar(100), props text, blobno int)");
    const auto& s = db.server();
    file = WriteZnapps(dir, ZnappsEntry("pg", "postgre", s.host + ":" + s.port + "/" + db.name(), s.user));
    dbm = std::make_unique<TDBManager>(file, dir.path());
    dbm->gf->DoDebug->Qrv_logfname = dir.File("errors.txt");
    dbm->gf->StartPath = dir.path() + "/";
    dbm->ConnectToDatabase("pg");
  }
  std::string ErrorLog() const {
    return FileExists(dir.File("errors.txt")) ? ReadFileToString(dir.File("errors.txt")) : "";
  }
  TGeneralFunctions& gf() { return *dbm->gf; }
  TDateTime D(const std::string& text) const { return StrToDate(text, dbm->gf->ShortDateFormat); }

  ScratchDir dir;
  std::string file;
  std::unique_ptr<TDBManager> dbm;
};

struct PgEval : PgSession {
  explicit PgEval(const PgTestDatabase& db) : PgSession(db) {
    provider = std::make_unique<TDBEvalProvider>(dbm.get());
    eval = std::make_unique<TEVAL>(provider.get());
  }
  std::string Eval(const std::string& expr) {
    EXPECT_TRUE(eval->Evaluate(expr)) << expr << ": " << eval->ErrorMsg;
    return eval->Value;
  }

  std::unique_ptr<TDBEvalProvider> provider;
  std::unique_ptr<TEVAL> eval;
};

// The function library's evaluator on the same session.
struct PgFennic : PgSession {
  explicit PgFennic(const PgTestDatabase& db) : PgSession(db) {
    provider = std::make_unique<TDBEvalProvider>(dbm.get());
    eval = std::make_unique<TFennicEVAL>(provider.get(), dbm.get());
  }
  std::unique_ptr<TDBEvalProvider> provider;
  std::unique_ptr<TFennicEVAL> eval;
};

}  // namespace qrv::test
