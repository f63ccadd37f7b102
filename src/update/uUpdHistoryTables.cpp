// Update steps of 7.7.7: the popup sizes and the selection tables of multi-select parameters.

#include "platform/uUserFeedback.h"
#include "session/uGeneralFunctions.h"
#include "update/uUpdateMgr.h"

namespace qrv {

void TupdateMgr::createpopupsizes() {
  RunOps({UpdCreate({"popupsizes", {{"name", "varchar2(5)"}, {"tlhw", "varchar2(25)"}}, {}},
                    "create table popupsizes (name varchar2(5), tlhw varchar2(25))")},
         TTrace::B2);
}

void TupdateMgr::CreateMultiSelectTables() {
  const std::vector<std::string> list =
      UpdOpList({UpdCreate({"qrvselectionc", {{"selection", "varchar2(25)"}}, {}},
                           "create table qrvselectionc (selection varchar2(25))"),
                 UpdCreate({"qrvselectionn", {{"selection", "numeric(5)"}}, {}},
                           "create table qrvselectionn (selection numeric(5))"),
                 UpdCreate({"qrvselectiond", {{"selection", "date"}}, {}}, "create table qrvselectiond (selection date)")},
                Engine());
  for (const auto& sql : list) {
    StepProgress();
    RunGuarded(sql, TTrace::B1);
  }
}

}  // namespace qrv
