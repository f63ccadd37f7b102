// The history rows of one approval step.
#include "database/uDBManager.h"
#include "database/uSqlLiteral.h"
#include "platform/uFormatSettings.h"
#include "platform/uText.h"
#include "session/uGeneralFunctions.h"
#include "workflow/uWorkflowRuntime.h"

namespace qrv {

std::string TWorkflowRuntime::getdatatime(bool Increment) {
  const FormatSettings plain;
  TDateTime cdt = Znpro->dbm->GetServerDateTime();
  auto state = [&] {
    Trace("Lastdatetime : " + DateTimeToStr(LastDateTime, plain));
    Trace("cdt : " + DateTimeToStr(cdt, plain));
  };
  Trace("Entered getdatatime");
  state();
  if (Increment) cdt += LastNo++ / 86400.0;
  const std::string result = gf().ConvertToDBDateTime(Znpro->dbm->DbType(), cdt);
  LastDateTime = cdt;
  Trace("while existing");
  state();
  return result;
}

void TWorkflowRuntime::InsertHistoryRow(const std::string& comments, int level, int status) {
  const std::string table = HistoryTable(Ftransid);
  if (!IsNumericLiteral(Trim(Wrecordid))) throw EDatabaseError("Invalid record id \"" + Wrecordid + "\"");
  TXDS& q = *dWork;
  q.close();
  q.SetSqlText("insert into " + table +
               " (recordid, updusername, app_datetime, app_level, app_desc, comments) values (:recordid, "
               ":updusername, :app_datetime, :app_level, :app_desc, :comments)");
  q.AssignParam(0, Trim(Wrecordid), "n");
  q.AssignParam(1, FUsername, "c");
  q.AssignParam(2, getdatatime(true), "c");
  q.AssignParam(3, std::to_string(level), "n");
  q.AssignParam(4, std::to_string(status), "n");
  q.AssignParam(5, comments, "c");
  q.execsql();
}

void TWorkflowRuntime::InsertReturnHistoryRow(const std::string& comments, int level) {
  InsertHistoryRow(comments, level, 3);
}

void TWorkflowRuntime::WriteHistory(const std::string& comments) {
  std::string text = comments;
  if (LowerCase(WAppDesc) == "return") {
    if (DelegatedTask) text = Trim("Returned by " + FUsername + " " + text);
    if (ApprovedByDelegatedUser) text = Trim("Returned by " + FUsername + " for " + DelegatedUsers + " " + text);
    InsertReturnHistoryRow(text, PriorAppLevel + 1);
  } else {
    const bool forDelegator =
        (bMndtry && !ApprovedByDelegatedUser && !DelegatedUsers.empty() && AutoEntries.empty() && !WRoles.empty()) ||
        (!bMndtry && ProcessForDelegatedUser);
    if (forDelegator) {
      const char* word = WappInt == 2 ? "Forwarded by " : WappInt == 5 ? "Rejected by " : "Approved by ";
      text = Trim(word + FUsername + " for " + DelegatedUsers + " " + text);
    }
    InsertHistoryRow(text, LastAppLevel, WappInt);
  }
  for (const auto& e : AutoEntries) {
    if (e.status == 3)
      InsertReturnHistoryRow(e.comments, e.level);
    else
      InsertHistoryRow(e.comments, e.level, e.status);
  }
}

}  // namespace qrv
