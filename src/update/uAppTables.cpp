// The MySQL counter function: MySQL has no sequence object, so a project database gets the
// table ConnectNoSeq of named counters and the function nextval, which hands out the next
// number of a counter (the connection numbers 1..9999, cycling). MariaDB has sequences and
// gets its counter from CreateSequence.

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "platform/uText.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "update/uUpdateMgr.h"

namespace qrv {

std::string TupdateMgr::MySqlSequenceFunction(const std::string& prefix) {
  // One statement of CR LF lines; the body names the table without the prefix.
  const char* const lines[] = {
      "NOT DETERMINISTIC",
      "BEGIN",
      "DECLARE cur_val int;",
      "SELECT cur_value INTO cur_val FROM ConnectNoSeq WHERE name = seq_name;",
      "IF cur_val IS NOT NULL THEN",
      "UPDATE ConnectNoSeq SET cur_value = IF((cur_value + increment) > max_value OR (cur_value + increment) < "
      "min_value, IF(cycle = TRUE, IF((cur_value + increment) > max_value, min_value, max_value), NULL), cur_value + "
      "increment) WHERE name = seq_name;",
      "END IF;",
      "RETURN cur_val;",
      "END;",
  };
  std::string sql = "CREATE FUNCTION  " + prefix + "nextval(seq_name VARCHAR(30)) RETURNS int(4)\r\n";
  for (const char* line : lines) sql += std::string(line) + "\r\n";
  return sql;
}

void TupdateMgr::CreateMySqlSequence() {
  if (LowerCase(connection().DbType) != "mysql") return;
  const std::string P = connection().ProjectName + ".";
  const std::string statements[] = {
      "create table " + P +
          "ConnectNoSeq(name  VARCHAR(100) NOT NULL, increment  INT(4) NOT NULL DEFAULT 1, min_value  INT(4) NOT NULL "
          "DEFAULT 1,max_value  INT(4) NOT NULL DEFAULT 9999,cur_value  INT(4) DEFAULT 1, cycle  BOOLEAN NOT NULL "
          "DEFAULT TRUE, PRIMARY KEY ( name ));",
      "insert " + P + "ConnectNoSeq ( name ) VALUES ('connectno');",
      MySqlSequenceFunction(P),
  };
  // A counter there already keeps its table, its number and its function, once the catalogue
  // says it is the counter table.
  if (qrv->TableFound("ConnectNoSeq")) {
    NoteStatement(statements[0]);
    return;
  }
  auto ds = qrv->dbm->GetXDS();
  ds->Setbuffered(true);
  try {
    for (const std::string& sql : statements) {
      ds->ExecuteDirect(sql);
      NoteStatement(sql);
    }
  } catch (const std::exception& e) {
    // The first failure ends the step: a counter table already there keeps its function.
    gf().DoDebug->Log(gf().Qrv_logstr + "\\uAppTables\\CreateMySqlSequence - " + e.what());
    CountFailureOf(e);
  }
  ds->close();
}

}  // namespace qrv
