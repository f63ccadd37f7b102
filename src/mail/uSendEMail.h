#pragma once
// TSendEMail: turns one stored e-mail definition into mail nodes, hands each to its owner
// through OnSendMail and logs the run in EmailDetails (one row per run) and
// EMailExceptionDetails (one row per failed mail), creating both tables when missing.
//
// The definition's fifteen values come from the caller's evaluator (MainParser) and from the
// EmailDef row of the given name; a variable wins over the row. EMailWhat chooses the mode:
// "general" (one mail), "form data" (one mail about one stored record of a form), "form data
// from sql" and "form data from iview" (one mail per row of an SQL result; a result with both
// EMailTransid and recordid columns mails the stored record each row names), "iview" (one mail
// carrying a report view's result, run by the registered report-view engine).
// A stored record is loaded and filled by the classic fill-and-validate walk with the form's own
// store, validator and evaluator (made once per form and runner); a record that fails validation
// is still mailed, with the values the fill computed.
// Values put into the definition's SQL are literals that cannot change the statement; the SQL
// itself is the definition author's and runs as written.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "session/uXmlDoc.h"

namespace qrv {

class IMailReportEngine;
class TFennicEVAL;
class TGeneralFunctions;
class TStoreData;
class TStringGrid;
class TXDS;
class TXSMTP;
class TZnProvider;

using TOnSendMail = std::function<std::string(XmlNode n)>;
using TOnSetParser = std::function<void(TFennicEVAL* tp)>;
using TOnReSetParser = std::function<void()>;
using TOnSetStoreData = std::function<void(TStoreData* sData, double sRecid)>;
using TOnSetIviewProps = std::function<void(void* tSMail, const std::string& ivname)>;

class TSendEMail {
 public:
  explicit TSendEMail(TZnProvider* ZnPro);
  ~TSendEMail();
  TSendEMail(const TSendEMail&) = delete;
  TSendEMail& operator=(const TSendEMail&) = delete;

  // "" when every mail went out; otherwise raises EMailError "Error in SendEMail-<message>".
  std::string SendEMail(const std::string& EMailDefName);
  // After the report-view mode has run its view: hands caption, columns, pivot, headings,
  // evaluator, grid, engine, column names, alignments and the view's form to the mail object;
  // returns the report's evaluator.
  TFennicEVAL* AssignIviewProps(TXSMTP& smtp);

  // Report parameters "name(t)=value~...": each registered in the report's evaluator, a value
  // holding "|" making a selection table instead.
  void RegisterIviewParams(TFennicEVAL& reportParser);
  // The table <name>selection<SesCount> with one key column "selection" typed by engine and
  // letter, listed in the session's selectTable, one row per "|"-separated value (bound).
  void CreateSelectionTable(const std::string& name, const std::string& type, const std::string& value);
  // The cell of ColName in the first grid row whose RColName cell equals Rvalue (trimmed),
  // thousands separators removed; "" when none.
  std::string GetGridCell(const std::string& ColName, const std::string& RColName, const std::string& Rvalue);

  // ---- Set by the caller ----------------------------------------------------------------
  TFennicEVAL* MainParser = nullptr;
  bool ForDeskTop = false;
  bool ForZnScript = false;
  TOnSendMail OnSendMail;
  TOnSendMail OnSendMailForService;
  TOnSetParser OnSetParser;
  TOnReSetParser OnReSetParser;
  TOnSetIviewProps OnSetIviewProps;
  // Makes the loaded record (form of sData, record id sRecid) the one print-form attachments print.
  TOnSetStoreData OnSetStoreData;
  std::string ErrorStr;
  std::string ActionName, SchJobid, StructType, StructName, ScriptName;
  double Recordid = 0;

  // ---- Readable after a run ----------------------------------------------------------------
  int SuccLine = 0, CurLine = 0;
  std::string NowStringId;
  std::string iviewparams;
  std::string x__headtext1, x__headtext2, x__headtext3;
  TStringGrid* Grid() const { return x__sg.get(); }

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
  void SendMailFormData();
  void SendFormRow(TXDS& row);
  struct TFormObjects;
  TFormObjects& GetDbObj(const std::string& name);
  // Whether the loaded record's own field gives the attachment list (a list of data).
  bool RecordNamesAttachment(TFormObjects& o) const;
  void PrepareExpressions(TFormObjects& o);
  void LoadAndValidate(TFormObjects& o, double r);
  double FindRecordId(TFormObjects& o, const std::string& filter);
  // Lends p to the owner, sends the node composed from it and gives p back, also on failure.
  void SendLent(TFennicEVAL& p);
  void SendMailFromSql(const std::string& iviewName);
  void RegisterParams(const std::string& params);
  std::string FillPlaceholders(const std::string& sql) const;
  void BindParams(TXDS& ds) const;
  std::string GetIviewSQL(const std::string& iviewName);
  void SendMailFromIview(const std::string& iviewName);
  void RunIview(const std::string& iviewName, TFennicEVAL* parent);

  void CheckForEmailTables();
  void StoreMailDetails();
  void StoreExceptionDetails(const std::string& message);
  void UpdateMailDetails(const std::string& error);

  TZnProvider* Qrv;
  std::unique_ptr<XmlDoc> xml;
  std::unique_ptr<IMailReportEngine> iview;
  std::unique_ptr<TStringGrid> x__sg;
  std::unique_ptr<TXDS> mxds, sxds, dxds;
  bool FromDef = false;
  std::vector<std::pair<std::string, std::string>> ScriptVars;
  std::string DefName, v_Transid, v_EMailDet;
  double v_Recordid = 0;
  bool StoreFieldDetails = false, b_Failed = false, CallServiceSendMail = false;
  bool rowAttachment_ = false;  // the next mail's attachment list is a column of an SQL row or a record field
  // Per-form objects, one per form name, kept until the runner is freed.
  std::vector<std::unique_ptr<TFormObjects>> DbObjs;
  TFormObjects* Dbobj = nullptr;
  std::string sName, sType;
  double sRecid = 0;
};

// The CREATE TABLE statements of EmailDetails and EMailExceptionDetails for an engine
// ("oracle"; "ms sql", "mysql" and "mariadb"; "postgre"); none for any other engine.
std::vector<std::string> EmailLogTablesDDL(const std::string& dbtype);

}  // namespace qrv
