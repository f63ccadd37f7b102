// TDoCoreAction: the action engine. It runs a form's action definitions, hosts the evaluator
// events that scripts raise and collects the answer for its client as open JSON fragments that
// the reading host completes. One object serves one caller on one thread; the import workers
// each create their own and run their job on it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "actions/uImportFactory.h"
#include "evaluator/UFennicEVAL.h"
#include "session/uSessionTypes.h"
#include "session/uXmlDoc.h"

namespace qrv {

class TEvalProvider;
class TStoreData;
class TStructDef;
class TValidate;
class TXDS;
class TXSMTP;
class TZnProvider;
class TSoapClient;
class TFtpClient;
struct TStringGrid;

// Op codes of action nodes (the `op` attribute).
enum TOpset : uint8_t { osIf = 0, osElse = 1, osElseif = 2, osAnd = 3, osOr = 4, osDo = 5, osCond = 6, osPrm = 7, osEnd = 8 };
enum TConditionSet { csAnyTrue, csAllTrue, csAnyNotTrue, csAllNotTrue };

// The objects that serve one form in a job; the job that fills a record manages them.
struct TDbObj {
  std::string name;
  TStoreData* sd = nullptr;
  TValidate* val = nullptr;
  TStructDef* sdef = nullptr;
  TFennicEVAL* parser = nullptr;
};
using pDbObj = TDbObj*;

// Host events (an unassigned one is empty).
using TOnDoAction = std::function<void(XmlNode n)>;
using TDoShowRealted = std::function<bool(void* sender, const std::string& name)>;
using TOnGetparser = std::function<TFennicEVAL*(const std::string& s)>;
using TOnGetStructure = std::function<void*(const std::string& s)>;
using TOnAssignparser = std::function<void(TFennicEVAL* hp)>;
using TSaveFromAction = std::function<std::string()>;
using TDeleteDataInAction = std::function<std::string()>;
using TCancelDataInAction = std::function<std::string()>;
using TLoadDataInAction = std::function<std::string(const std::string& s, XmlNode node)>;
using TOpenDataInAction = std::function<std::string(const std::string& s, XmlNode node)>;
using TPageDataInAction = std::function<std::string(const std::string& s, XmlNode node)>;
using TSetValueInAction = std::function<void(XmlNode n)>;
using TDoFillInAction = std::function<void(XmlNode n)>;
using TPostIviewFromAction = std::function<std::string(XmlNode n)>;
using TCopyCSVToDCInAction =
    std::function<void(const std::string& Filename, const std::string& transname, const std::string& hline,
                       const std::string& seperator, std::vector<std::string>& Csflist)>;
using TLoadIview = std::function<void(const std::string& iname, TFennicEVAL* Coreparser, TXDS* cxds,
                                      bool ShowAsHtml)>;
using TAssignIviewProps = std::function<TFennicEVAL*(TXSMTP* smtp)>;
using TOnUpdateDigiSign = std::function<std::string(const std::string& TransId, const std::string& PrintDocName,
                                                    const std::string& FileName)>;
using TOnUpdateExportJobDetails = std::function<void(const std::string& EStr)>;
using TOnAddExportJobsException = std::function<void(const std::string& srecid, const std::string& sErrMsg)>;
using TLoadAndSave = std::function<std::string(const std::string& pTransid, const std::string& pRecordId,
                                               const std::string& pRefreshPopGrid)>;

class TDoCoreAction {
 public:
  // Its own evaluator and three work datasets on the provider's connection; raises (freeing
  // what was made) when the provider has no connected database manager. ZnPro is borrowed.
  explicit TDoCoreAction(TZnProvider* ZnPro);
  ~TDoCoreAction();
  TDoCoreAction(const TDoCoreAction&) = delete;
  TDoCoreAction& operator=(const TDoCoreAction&) = delete;

  // Lends an evaluator (borrowed) until ReSetParser; calls are paired and never nested.
  void SetParser(TFennicEVAL* tp);
  void ReSetParser();
  TFennicEVAL* OwnParser() const { return ownParser_.get(); }

  // A ":form.variable" text names a variable of another form's evaluator; any other text a
  // variable of CoreParser. Missing variables and evaluators give the empty text.
  std::string GetParamValue(const std::string& paramstring);

  // ---- The scheduled import's data-upload job ----------------------------------------------
  // Posts this worker's share (Import.Start_ThreadID) of every "inprogress" job row of
  // Import.ImpJobId for the session's user; leaves the six counters in Counts and any error
  // text in errmsg. Raises only on a lost database connection (and on a failure to read the
  // job rows themselves).
  void DoCSVImportJob();
  // The user's groups, comma-separated; "" when there are none.
  std::string GetUserGroup(const std::string& uname);
  std::string GetValueFromTask(const std::string& paramString);

  // Appends a command entry, left open for further pairs and the closing "},".
  void createcmdnode(const std::string& cmd, const std::string& val);
  // Appends the application's text for the message (double quotes removed) and a comma.
  void createmsgnode(const std::string& msg);
  // A text as the content of a JSON string (without the quotes); handlers write their
  // further pairs with it.
  static std::string JsonText(const std::string& s);

  // ---- Fields ------------------------------------------------------------------------------
  TSoapClient* HTTPRIO1 = nullptr;
  XmlNode tnode, pnode, cnode;
  TConditionSet cset = csAnyTrue;
  TOpset op = osIf;
  TFennicEVAL* tempParser = nullptr;  // the own evaluator while a lent one is in use
  TZnProvider* qrv = nullptr;
  TXDS* CopyTable = nullptr;  // one of CopyTables
  std::unique_ptr<TXDS> CopyPost;
  std::vector<std::pair<std::string, std::unique_ptr<TXDS>>> CopyTables;
  std::string CopyTablesAtLoad;
  std::string NoAppend;
  std::string pageaction, TransAccess;
  std::vector<std::string> CopyRecordIds;
  bool mexec = false, mclose = false, refreshData = false;
  std::vector<std::string>* fnames = nullptr;
  std::string act;
  std::string name;
  std::string failmessage;
  bool breakonerror = false;
  bool downloadfilepath = false;
  bool SavefrToDB = false;
  bool isCSVDataUpload = false;
  std::unique_ptr<XmlDoc> xml;
  XmlNode mailnode;
  std::string mailfrom;
  std::unique_ptr<TXDS> cxds;
  std::unique_ptr<TXDS> jxds;
  std::unique_ptr<TXDS> sjxds;
  pDbObj Dbobj = nullptr;
  std::vector<std::unique_ptr<TDbObj>> DbObjs;
  int mstatus = 0;
  std::string Error_msg;
  std::unique_ptr<std::vector<std::string>> File_List;
  std::vector<std::string> WeekDaysList, DefJobsList;
  std::string Job_ScriptName;
  XmlNode root;
  TOnDoAction OnDoAction;
  TOnGetparser OnGetparser;
  TOnAssignparser OnAssignParser;
  TOnGetStructure OnGetStructure;
  std::string Container;
  TFtpClient* ftp = nullptr;  // the host's
  TDoShowRealted ShowRelated;
  std::vector<std::string> varComps;
  TFennicEVAL* CoreParser = nullptr;  // the own evaluator or a lent one
  std::string stype;
  std::string sName;
  std::string RecId;
  std::string AssTStruct, transid, iviewtable;
  TStoreData* StoreData = nullptr;  // lent
  TStructDef* SDef = nullptr;
  TSaveFromAction SaveFromAction;
  TLoadDataInAction LoadDataInAction;
  TDeleteDataInAction DeleteDataInAction;
  TCancelDataInAction CancelDataInAction;
  TOpenDataInAction OpenDataInAction;
  TPageDataInAction PageDataInAction;
  TSetValueInAction SetValueInAction;
  TDoFillInAction DoFillInAction;
  TPostIviewFromAction PostIviewFromAction;
  TCopyCSVToDCInAction CopyCSVToDCInAction;
  std::vector<std::string> flist;
  std::unique_ptr<XmlDoc> tmpxml, MainXML;
  std::string fldnode, cmdnode, msgnode, formControlNode;
  std::unique_ptr<TStringGrid> SelectedRowList;
  bool isScheduled = false;
  bool ValidateBeforeImpFlag = false, exportfp3 = false;
  std::string schActName;
  TValidate* MainValidate = nullptr;
  std::string actEvent;
  bool FromRemoteDoAction = false;
  bool Moved_To_Other_Page = false;
  bool SavedFromAction = false, errorinactionsave = false;
  XmlNode rnode;
  TLoadIview LoadIview;
  TAssignIviewProps AssignIviewProps;
  TOnUpdateDigiSign OnUpdateDigiSign;
  std::string DSignStatus, DSignResult, DSignMsg;
  std::string VisibleDCs;
  XmlNode enode;
  std::string Qrv_ReportJob_Table;
  std::string errmsg;
  bool ErrInImport = false;
  // The worker's data-upload job: set once by the worker, completed from each job row.
  TImportRequest Import;
  TImportCounters Counts;
  std::vector<std::string>* ScriptParamList = nullptr;  // "name(T)=value" lines; the job's
  bool ForZnService = false, ScriptDataFromTable = false;
  TOnUpdateExportJobDetails OnUpdateExportJobDetails;
  TOnAddExportJobsException OnAddExportJobsException;
  std::string jobid, JobVal;
  TLoadAndSave LoadAndSave;
  int dtopint = 0;
  bool ForZnScript = false;
  std::string SchJobid;

 private:
  TGeneralFunctions& gf() const;
  void Trace(const std::string& line) const;
  // "" on success, else "@error*" + message + " in " + Transid.
  std::string DoRapidSQLPost(const TImportRequest& r);
  void LogEntry(const std::string& tagAndMessage) const;
  std::unique_ptr<TValidate> ownValidate_;  // the current job row's MainValidate

  std::unique_ptr<TEvalProvider> evalProvider_;
  std::unique_ptr<TFennicEVAL> ownParser_;
};

}  // namespace qrv
