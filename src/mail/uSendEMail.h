#pragma once
// TSendEMail: turns one stored e-mail definition into mail nodes, hands each to its owner
// through OnSendMail and logs the run in EmailDetails (one row per run) and
// EMailExceptionDetails (one row per failed mail), creating both tables when missing.
//
// The definition's fifteen values come from the caller's evaluator (MainParser) and from the
// EmailDef row of the given name; a variable wins over the row. EMailWhat chooses the mode:
// "general" (one mail), "form data from sql" and "form data from iview" (one mail per row of
// an SQL result). Mails about stored records ("form data", and rows holding EMailTransid and
// recordid) and the "iview" mode need the record store's loading and the report-view engine;
// until those are registered they fail with "... is not available in this program".
// Values put into the definition's SQL are literals that cannot change the statement; the SQL
// itself is the definition author's and runs as written.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "session/uXmlDoc.h"

namespace qrv {

class TFennicEVAL;
class TGeneralFunctions;
class TXDS;
class TZnProvider;

using TOnSendMail = std::function<std::string(XmlNode n)>;
using TOnSetParser = std::function<void(TFennicEVAL* tp)>;
using TOnReSetParser = std::function<void()>;

class TSendEMail {
 public:
  explicit TSendEMail(TZnProvider* ZnPro);
  ~TSendEMail();
  TSendEMail(const TSendEMail&) = delete;
  TSendEMail& operator=(const TSendEMail&) = delete;

  // "" when every mail went out; otherwise raises EMailError "Error in SendEMail-<message>".
  std::string SendEMail(const std::string& EMailDefName);

  // ---- Set by the caller ----------------------------------------------------------------
  TFennicEVAL* MainParser = nullptr;
  bool ForDeskTop = false;
  bool ForZnScript = false;
  TOnSendMail OnSendMail;
  TOnSendMail OnSendMailForService;
  TOnSetParser OnSetParser;
  TOnReSetParser OnReSetParser;
  std::string ErrorStr;
  std::string ActionName, SchJobid, StructType, StructName, ScriptName;
  double Recordid = 0;

  // ---- Readable after a run ----------------------------------------------------------------
  int SuccLine = 0, CurLine = 0;
  std::string NowStringId;
  std::string iviewparams;

 private:
  TGeneralFunctions& gf() const;
  void Msg(const std::string& text) const;
  void Log(const std::string& text) const;

  void RegisterFromVariables();
  void OpenMailDataCDS(const std::string& name);
  std::string GetMailValue(const std::string& name) const;
  void RegisterDefinition(TFennicEVAL& p) const;
  void RegisterScriptVars(TFennicEVAL& p) const;
  void RegisterRow(TFennicEVAL& p, TXDS& row);
  XmlNode PrepareMailXml(TFennicEVAL& p);
  void SendMail(XmlNode n);
  void GetMailDetails();
  void SendMailGeneral();
  void SendMailFromSql(const std::string& iviewName);
  void RegisterParams(const std::string& params);
  std::string FillPlaceholders(const std::string& sql) const;
  void BindParams(TXDS& ds) const;
  std::string GetIviewSQL(const std::string& iviewName);

  void CheckForEmailTables();
  void StoreMailDetails();
  void StoreExceptionDetails(const std::string& message);
  void UpdateMailDetails(const std::string& error);

  TZnProvider* Qrv;
  std::unique_ptr<XmlDoc> xml;
  std::unique_ptr<TXDS> mxds, sxds, dxds;
  bool FromDef = false;
  std::vector<std::pair<std::string, std::string>> ScriptVars;
  std::string DefName, v_Transid, v_EMailDet;
  double v_Recordid = 0;
  bool StoreFieldDetails = false, b_Failed = false, CallServiceSendMail = false;
};

// The CREATE TABLE statements of EmailDetails and EMailExceptionDetails for an engine
// ("oracle"; "ms sql", "mysql" and "mariadb"; "postgre"); none for any other engine.
std::vector<std::string> EmailLogTablesDDL(const std::string& dbtype);

}  // namespace qrv
