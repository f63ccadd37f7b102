// Evaluator callbacks: JSON saves and values, report views, imports and API calls of scripts.

#include <cctype>
#include <memory>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "actions/uDoCoreAction.h"
#include "actions/uImportFactory.h"
#include "actions/uIviewFactory.h"
#include "actions/uMailFactory.h"
#include "actions/uTransSessionFactory.h"
#include "database/uDriver.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "definitions/uStructDef.h"
#include "platform/uFormatSettings.h"
#include "platform/uText.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "store/uStoreData.h"

namespace qrv {

namespace {

// Every character outside ASCII (one UTF-8 sequence) becomes "?".
std::string AsciiOnly(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    out += '?';
    while (i + 1 < s.size() && (static_cast<unsigned char>(s[i + 1]) & 0xC0) == 0x80) ++i;
  }
  return out;
}

std::string JsonValueText(const nlohmann::json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_object() || v.is_array()) return "";
  return v.dump();
}

}  // namespace

std::string TDoCoreAction::SaveJSONData(const std::string& JSONStr) {
  try {
    const std::string answer = SaveJsonData(qrv, JSONStr);
    // A refusal and a failed save answer an error description; a saved record answers its
    // caption and id, which the script does not need.
    return answer.find("{\"error\":") == std::string::npos ? std::string() : answer;
  } catch (const std::exception& e) {
    LogEntry(gf().Qrv_logstr + "\\uDoAction\\SaveJSONData - " + e.what());
    Trace(std::string("Error in SaveJSONData - ") + e.what());
    return e.what();
  }
}

std::string TDoCoreAction::GetJsonValue(const std::string& JsonInput, const std::string& N1, const std::string& N2,
                                        const std::string& N3, const std::string& N4, const std::string& N5) {
  const nlohmann::json parsed = nlohmann::json::parse(AsciiOnly(JsonInput), nullptr, false);
  if (parsed.is_discarded()) return "";
  if (!parsed.is_object()) {
    const std::string message = "Invalid class typecast";
    LogEntry(gf().Qrv_logstr + "\\uDoAction\\GetJsonValue - " + message);
    Trace("Error in GetJsonValue - " + message);
    return message;
  }
  const nlohmann::json* v = &parsed;
  int depth = 0;
  for (const std::string* name : {&N1, &N2, &N3, &N4, &N5}) {
    if (name->empty()) break;
    if (!v->is_object()) return "";
    const auto it = v->find(*name);
    if (it == v->end()) return "";
    v = &*it;
    ++depth;
  }
  if (depth == 0) return "";
  const std::string text = JsonValueText(*v);
  return depth == 5 ? Trim(text) : text;
}

std::string TDoCoreAction::CreateIview(const std::string& ivName, const std::string& ivCap,
                                       const std::string& sqltext, const std::string& paramtext) {
  std::string answer;
  try {
    answer = CreateIviewEngine(qrv)->CreateIview(ivName, ivCap, sqltext, paramtext);
  } catch (const std::exception& e) {
    answer = e.what();
    LogEntry(gf().Qrv_logstr + "\\uFennicEval\\CreateIview - " + answer);
    Trace(answer);
  }
  if (!answer.empty()) throw std::runtime_error(answer);
  return "";
}

std::string TDoCoreAction::SaveIview(const std::string& ivname, const std::string& defaultPage) {
  Trace("SaveIview Method Starts");
  TSaveIviewRequest r;
  r.ivname = ivname;
  r.defaultPage = defaultPage;
  XmlDocPtr stored;
  try {
    stored = qrv->GetStructure("iviews", ivname, "", "");
  } catch (const std::exception&) {
    // A view that cannot be read is rebuilt without its actions and tasks.
  }
  if (stored && stored->Root()) {
    r.actnode = ChildNode(stored->Root(), "actions");
    r.dtasknode = ChildNode(stored->Root(), "dtasks");
  }
  try {
    std::unique_ptr<IIviewEngine> engine = CreateIviewEngine(qrv);
    Trace("Error message - ");
    const std::string errormsg = engine->SaveIview(r);
    Trace("Error message - " + errormsg);
    if (!errormsg.empty()) throw std::runtime_error(errormsg);
    Trace("CreateIview Method Ends");
  } catch (const std::exception& e) {
    LogEntry(gf().Qrv_logstr + "\\uCreateStructXMLForm\\CreateIview - " + e.what());
    throw;
  }
  return "";
}

std::string TDoCoreAction::DeleteIview(const std::string& ivName) {
  Trace("DeleteIview module starts");
  std::string result;
  try {
    qrv->DeleteStructure("iviews", ivName, "");
    // The traces of the view go on being removed when one of them fails.
    auto remove = [&](const std::string& sql, const char* routine) {
      try {
        std::unique_ptr<TXDS> q = qrv->dbm->GetXDS();
        q->SetSqlText(sql);
        q->AssignParam(0, ivName, "c");
        q->execsql();
      } catch (const std::exception& e) {
        LogEntry(gf().Qrv_logstr + "\\uDoCoreAction\\" + routine + " - " + e.what());
        Trace(std::string("Firing SQL ") + " <error> " + e.what());
      }
    };
    remove("delete from znuseraccess where stype = 'i' and sname = :n", "RemoveUserAccess");
    remove("delete from znscripts where stype = 'iview' and sname = :n", "RemoveFromZnScripts");
    std::unique_ptr<IIviewEngine> engine = CreateIviewEngine(qrv);
    engine->RemoveUserAccess(dtopint, "iview", "PageIv" + ivName);
    engine->RemoveUserAccess(dtopint, "iview", "iv_" + ivName);
    engine->DeleteRecordsInIviewTables(ivName);
  } catch (const std::exception& e) {
    result = e.what();
    LogEntry(gf().Qrv_logstr + "\\uDoAction\\DeleteIview - " + result);
    Trace(gf().Qrv_logstr + "\\uDoAction\\DeleteIview - " + result);
  }
  Trace("DeleteIview module ends");
  return result;
}

void TDoCoreAction::SendEMail(const std::string& EMailDefName) {
  // The runner's report-view properties serve only while it runs.
  struct TKeepProps {
    TDoCoreAction& a;
    TAssignIviewProps kept;
    ~TKeepProps() { a.AssignIviewProps = std::move(kept); }
  } keep{*this, AssignIviewProps};
  try {
    std::unique_ptr<IMailDefRunner> mailer = CreateMailDefRunner(qrv);
    mailer->MainParser = CoreParser;
    mailer->ForZnScript = ForZnScript;
    mailer->SchJobid = SchJobid;
    mailer->ActionName = name;
    mailer->ScriptName = Job_ScriptName;
    mailer->OnSendMail = [this](XmlNode n) { return SendMail(n); };
    mailer->OnSetParser = [this](TFennicEVAL* tp) { SetParser(tp); };
    mailer->OnReSetParser = [this] { ReSetParser(); };
    mailer->OnSetStoreData = [this](TStoreData* sd, double recid) {
      StoreData = sd;
      sName = sd != nullptr && sd->structdef != nullptr ? sd->structdef->Transid : std::string();
      stype = "tstructs";
      RecId = FloatToStr(recid, FormatSettings());
    };
    mailer->OnSetIviewProps = [this](IMailDefRunner* runner, const std::string& ivname) {
      AssignIviewProps = [runner](TXSMTP* smtp) { return smtp != nullptr ? runner->AssignIviewProps(*smtp) : nullptr; };
      stype = "iviews";
      sName = ivname;
    };
    mailer->SendEMail(EMailDefName);
  } catch (const std::exception& e) {
    LogEntry(gf().Qrv_logstr + "\\uDoAction\\SendEMail - " + e.what());
    Trace(std::string("Error in sending mail. ") + e.what());
    RethrowWithMessage(std::string("Erron in sending mail. ") + e.what());
  }
}

namespace {

TScriptCall ScriptCallOf(const TDoCoreAction& a) {
  TScriptCall c;
  c.MainParser = a.CoreParser;
  c.SchJobid = a.SchJobid;
  c.ActionName = a.name;
  c.ScriptName = a.Job_ScriptName;
  c.ForZnScript = a.ForZnScript;
  return c;
}

}  // namespace

void TDoCoreAction::ZnImport(const std::string& ZnImpDefName, const std::string& SourceFilePathAndName,
                             const std::string& ZnImpUserName) {
  try {
    TScriptCall call = ScriptCallOf(*this);
    call.CallNo = ++ZnImportCalls;
    CreateImportEngine(qrv)->ZnImport(call, ZnImpDefName, SourceFilePathAndName, ZnImpUserName);
  } catch (const std::exception& e) {
    Trace(e.what());
    LogEntry(gf().Qrv_logstr + "\\uDoCoreAction\\ZnImport - " + e.what());
  }
}

std::string TDoCoreAction::ZnExecuteAPI(const std::string& ExecAPIDefName) {
  try {
    return CreateImportEngine(qrv)->ZnExecuteAPI(ScriptCallOf(*this), ExecAPIDefName);
  } catch (const std::exception& e) {
    errmsg = e.what();
    Trace(errmsg);
    LogEntry(gf().Qrv_logstr + "\\uDoCoreAction\\ZnExecuteAPI - " + errmsg);
    return "";
  }
}

void TDoCoreAction::RegisterScriptParams() {
  if (ScriptParamList == nullptr || CoreParser == nullptr) return;
  for (const std::string& line : *ScriptParamList) {
    const size_t open = line.find('(');
    const size_t eq = line.find('=');
    const std::string pname = open == std::string::npos ? std::string() : Trim(line.substr(0, open));
    char type = 'C';
    if (open != std::string::npos && open + 1 < line.size() && line[open + 1] != ' ')
      type = static_cast<char>(std::toupper(static_cast<unsigned char>(line[open + 1])));
    const std::string value = eq == std::string::npos ? std::string() : Trim(line.substr(eq + 1));
    CoreParser->RegisterVar(pname, type, value);
  }
}

void TDoCoreAction::RegisterStructFields(TStructDef& sd, TFennicEVAL& ev) { RegisterStructVars(sd, ev); }

}  // namespace qrv
