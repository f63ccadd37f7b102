#include "actions/uDoCoreAction.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "definitions/uStructDef.h"
#include "evaluator/UParseText.h"
#include "evaluator/uEvalDBProvider.h"
#include "platform/uStringGrid.h"
#include "provider/uZnProvider.h"
#include "session/uDoDebug.h"
#include "session/uFtpClient.h"
#include "session/uGeneralFunctions.h"
#include "session/xcallservice.h"
#include "store/uValidate.h"

namespace qrv {

namespace {

TDBManager& ManagerOf(TZnProvider* ZnPro) {
  if (ZnPro == nullptr || ZnPro->dbm == nullptr || ZnPro->dbm->gf == nullptr)
    throw std::invalid_argument("The action engine needs a provider with a database manager");
  return *ZnPro->dbm;
}

}  // namespace

TDoCoreAction::TDoCoreAction(TZnProvider* ZnPro) : qrv(ZnPro) {
  TDBManager& dbm = ManagerOf(ZnPro);
  evalProvider_ = std::make_unique<TDBEvalProvider>(dbm.Connection, dbm.gf.get());
  ownParser_ = std::make_unique<TFennicEVAL>(evalProvider_.get(), &dbm);
  CoreParser = ownParser_.get();
  // The manager's datasets hold their whole result in memory: cxds needs no switch to it.
  cxds = dbm.GetXDS();
  jxds = dbm.GetXDS();
  sjxds = dbm.GetXDS();
  cmdnode = "{\"command\":[";
  msgnode = "{\"message\":[{\"msg\":\"";
  formControlNode = "{\"formcontrol\":[";
  fldnode = "{\"data\":[";
}

TDoCoreAction::~TDoCoreAction() {
  // No event a script bound to this object may reach it once it is gone.
  for (TFennicEVAL* p : boundParsers_) UnbindEvents(*p);
  boundParsers_.clear();
  CopyPost.reset();
  CopyTable = nullptr;
  CopyTables.clear();
  ClearDbObjs();
  // Only the own evaluator is freed: a lent one belongs to its lender.
  CoreParser = nullptr;
  tempParser = nullptr;
  ownParser_.reset();
  for (std::unique_ptr<TXDS>* ds : {&cxds, &jxds, &sjxds}) ReleaseQuietly(*ds);
  SelectedRowList.reset();
}

TGeneralFunctions& TDoCoreAction::gf() const { return *qrv->dbm->gf; }

void TDoCoreAction::Trace(const std::string& line) const {
  TGeneralFunctions& g = gf();
  if (g.DoDebug && g.DoDebug->Msg) g.DoDebug->Msg(line);
}

void TDoCoreAction::SetParser(TFennicEVAL* tp) {
  tempParser = CoreParser;
  CoreParser = tp;
}

void TDoCoreAction::ReSetParser() {
  CoreParser = tempParser != nullptr ? tempParser : ownParser_.get();
  tempParser = nullptr;
}

std::string TDoCoreAction::GetParamValue(const std::string& paramstring) {
  if (!paramstring.empty() && paramstring[0] == ':') {
    const std::string s = paramstring.substr(1, 100);
    if (s.find('.') == std::string::npos) return {};
    const std::string v = GetValueFromTask(s);
    return CoreParser ? CoreParser->GetVarValue(v) : std::string();
  }
  return CoreParser ? CoreParser->GetVarValue(paramstring) : std::string();
}

std::string TDoCoreAction::GetValueFromTask(const std::string& paramString) {
  if (!OnGetparser) return {};
  const size_t dot = paramString.find('.');
  const std::string form = paramString.substr(0, dot);
  const std::string var = dot == std::string::npos ? std::string() : paramString.substr(dot + 1, 100);
  TFennicEVAL* p = OnGetparser(form);
  return p ? p->GetVarValue(var) : std::string();
}

std::string TDoCoreAction::JsonText(const std::string& s) {
  const std::string quoted =
      nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return quoted.substr(1, quoted.size() - 2);
}

void TDoCoreAction::createcmdnode(const std::string& cmd, const std::string& val) {
  cmdnode += "{\"cmd\":\"" + JsonText(cmd) + "\",\"cmdval\":\"" + JsonText(val) + "\"";
}

void TDoCoreAction::createmsgnode(const std::string& msg) {
  Trace("Creating message node");
  if (parse::TrimView(msg).empty()) return;
  std::string text = qrv->dbm->GetZantorMsg(msg);
  std::erase(text, '"');
  msgnode += JsonText(text) + ",";
}

}  // namespace qrv
