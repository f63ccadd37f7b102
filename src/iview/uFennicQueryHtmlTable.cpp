// The HTML job table: a finished document stored as one row keyed by the job id.
#include <stdexcept>

#include "database/uDBManager.h"
#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "iview/uFennicQuery.h"
#include "platform/uText.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

bool IsPlainNumber(const std::string& s) {
  if (s.empty()) return false;
  for (char ch : s)
    if (ch < '0' || ch > '9') return false;
  return true;
}

// The table's columns on a database type; "" for a type that has none.
std::string JobTableColumns(const std::string& dbType) {
  if (dbType == "ms sql") return "JobId Numeric(10), IviewName Varchar(8) , HtmlCode Varchar(MAX) , Blobno Numeric(2)";
  if (dbType == "mysql" || dbType == "mariadb" || dbType == "postgre")
    return "JobId Numeric(10), IviewName Varchar(8) , HtmlCode Text , Blobno Numeric(2)";
  if (dbType == "oracle") return "JobId Numeric(10), IviewName Varchar2(8) , HtmlCode NClob , Blobno Numeric(2)";
  return "";
}

}  // namespace

void TFennicQuery::SaveHtmlCodeInTable() {
  try {
    // Both reach SQL text: the job id only as a number, the table only as an identifier.
    if (!IsPlainNumber(HtmlJobId)) throw std::runtime_error("the job id '" + HtmlJobId + "' is no plain number");
    if (!IsSqlIdentifier(HtmlTableName))
      throw std::runtime_error("the table name '" + HtmlTableName + "' is no identifier");
    if (!ZnProvider->TableFound(HtmlTableName)) {
      const std::string columns = JobTableColumns(LowerCase(dbm->DbType()));
      if (!columns.empty()) ZnProvider->CreateTable(HtmlTableName, columns);
    }
    const std::string text = HtmlText(HTML);
    std::unique_ptr<TXDS> x = dbm->GetXDS();
    try {
      x->Append(HtmlTableName);
      x->Submit("JobId", HtmlJobId, "c");
      x->Submit("IviewName", fQueryName, "c");
      x->Post();
      if (!text.empty())
        dbm->WriteMemo("htmlcode", HtmlTableName, "JobId = :jobid", text, false, {{HtmlJobId, "n"}});
    } catch (...) {
      x->close();
      throw;
    }
    x->close();
  } catch (const std::exception& e) {
    Trace(std::string("Error in SaveHtmlCodeInTable : ") + e.what());
  }
}

}  // namespace qrv
