// The run log of the print definitions (ZnPrintDetails, ZnPrintExceptionDetails) and their
// report-view output: a view run into an HTML file with the definition's parameters.

#include <algorithm>
#include <exception>
#include <string>

#include "database/uDBManager.h"
#include "database/uSchemaChange.h"
#include "database/uXDS.h"
#include "evaluator/UFennicEVAL.h"
#include "iview/uFennicQuery.h"
#include "mail/uDefinitionParams.h"
#include "platform/uDataFiles.h"
#include "platform/uFormatSettings.h"
#include "platform/uOwnFiles.h"
#include "platform/uPaths.h"
#include "platform/uText.h"
#include "print/uPrintDocs.h"
#include "provider/uOwnTables.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

std::string Cut(const std::string& s, std::size_t n) { return s.size() > n ? s.substr(0, n) : s; }

// The columns of ZnPrintDetails written by UpdatePrintDetails, each from the evaluator
// variable of the same name.
const char* const kDetailValues[] = {"znprintwhat",      "znprinttransid", "znprintfilterstring",
                                     "znprintformnames", "znprintiviewname", "znprintsqltext",
                                     "znprintsaveto",    "znprintparams"};

}  // namespace

std::string TPrintDocs::ZnPrintDetailsDDL(const std::string& dbtype) { return OwnTableDDL(dbtype, "ZnPrintDetails"); }

std::string TPrintDocs::ZnPrintExceptionDDL(const std::string& dbtype) {
  return OwnTableDDL(dbtype, "ZnPrintExceptionDetails");
}

// ---- The run log ---------------------------------------------------------------------------

void TPrintDocs::checkForZnPrintTables() {
  try {
    const std::string dbtype = Qrv->dbm->DbType();
    const struct {
      const char* table;
      std::string ddl;
    } tables[] = {{"ZnPrintDetails", ZnPrintDetailsDDL(dbtype)},
                  {"ZnPrintExceptionDetails", ZnPrintExceptionDDL(dbtype)}};
    for (const auto& t : tables) {
      if (!t.ddl.empty() && !Qrv->TableFound(t.table)) MakeOwnTable(*Qrv->dbm, t.table, t.ddl);
    }
  } catch (const std::exception& e) {
    Trace(std::string(" Error in checkForZnPrintTables : ") + e.what());
    // The print's log rows cannot be written: said in the error log, not only in the trace.
    LogError("checkForZnPrintTables - ", e.what());
  }
}

void TPrintDocs::InsertPrintDetails() {
  try {
    TGeneralFunctions& g = *gf();
    dxds->close();
    dxds->Append("ZnPrintDetails");
    dxds->Submit("Id", NowStringId, "c");
    dxds->Submit("Sessionid", (ForZnScript || !g.IsService) ? g.d_sessionid : g.SessionId, "c");
    dxds->Submit("Username", g.username, "c");
    dxds->Submit("Calledon", DateTimeToStr(Qrv->dbm->GetServerDateTime(), g.ShortDateFormat), "d");
    dxds->Submit("Context", ForZnScript ? "Jobid=" + SchJobid : (g.IsService ? "Web" : ""), "c");
    dxds->Submit("Act_Script_Name", ForZnScript ? ScriptName : ActionName, "c");
    dxds->Submit("znprintdefname", DefName, "c");
    dxds->Post();
  } catch (const std::exception& e) {
    dxds->ClearEdit();
    Trace(e.what());
  }
}

void TPrintDocs::UpdatePrintDetails() {
  try {
    dxds->close();
    dxds->Edit("ZnPrintDetails", "id = :id", {{NowStringId, "c"}});
    for (const char* name : kDetailValues) dxds->Submit(name, parser ? parser->GetVarValue(name) : "", "c");
    dxds->Post();
  } catch (const std::exception& e) {
    dxds->ClearEdit();
    Trace(std::string("Error in updating printdetails: ") + e.what());
  }
}

void TPrintDocs::InsertPrintException(const std::string& message) {
  b_Failed = true;
  try {
    dxds->close();
    dxds->Append("ZnPrintExceptionDetails");
    dxds->Submit("Id", NowStringId, "c");
    dxds->Submit("Transid", v_Transid, "c");
    dxds->Submit("Recordid", FloatToStr(v_Recordid, gf()->ShortDateFormat), "n");
    dxds->Submit("IviewName", v_iviewName, "c");
    dxds->Submit("FormNames", v_FormName, "c");
    dxds->Submit("FileName", v_FileName, "c");
    dxds->Submit("Lineno", std::to_string(CurLine), "n");
    dxds->Submit("ErrorMsg", Cut(message, 1000), "c");
    dxds->Post();
  } catch (const std::exception& e) {
    dxds->ClearEdit();
    Trace(std::string("Error in storing print details: ") + e.what());
  }
}

void TPrintDocs::UpdatePrintStatus(const std::string& error) {
  try {
    dxds->close();
    dxds->Edit("ZnPrintDetails", "id = :id", {{NowStringId, "c"}});
    dxds->Submit("TotalLines", std::to_string(CurLine), "n");
    dxds->Submit("SuccLines", std::to_string(SuccLine), "n");
    dxds->Submit("Status", !error.empty() ? Cut(error, 500) : (b_Failed ? "Fail" : "Success"), "c");
    dxds->Post();
  } catch (const std::exception& e) {
    dxds->ClearEdit();
    Trace(std::string("Error in updating status: ") + e.what());
  }
}

// ---- Report views written as HTML -------------------------------------------------------------

namespace {

// What the view's writer would refuse, told before the view runs: a folder outside the places,
// or a link, FIFO, device or folder at the name. The writer checks again as it opens the file.
void CheckHtmlTarget(const std::string& file, const TDataPlaces& places) {
  const std::string folder = ExtractFilePath(file);
  if (!IsBareFileName(ExtractFileName(file)))
    throw EPathError("The file " + file + " has no plain file name: no HTML file is written");
  if (!places.Holds(folder))
    throw EPathError(file + " is outside the start folder and the folders of printfolders");
  CheckDataFileTarget(file);
  CheckFileForData(file);
}

}  // namespace

void TPrintDocs::PrintIviewAsHtml(const std::string& view, TFennicEVAL* p, const std::string& fileName) {
  // The view borrows the font dataset, so it is made first and freed last.
  std::unique_ptr<TXDS> fonts = Qrv->dbm->GetXDS();
  fonts->Setbuffered(true);
  struct TDropView {
    std::unique_ptr<TFennicQuery>& v;
    ~TDropView() { v.reset(); }
  } drop{iview};
  iview = std::make_unique<TFennicQuery>(Qrv);
  TFennicQuery& q = *iview;
  q.dbm = Qrv->dbm;
  q.parser->OnGetCell = [this](const std::string& c, const std::string& rc, const std::string& rv) {
    return GetIviewCell(c, rc, rv);
  };
  q.ShowAsHtml = true;
  // The save-to names a file of the places prints may write in (a relative name is taken in the
  // start folder); it is told before the view runs, so a refused name costs no query.
  const TDataPlaces places = PrintPlaces();
  std::string file = fileName;
  if (!file.empty()) {
    std::replace(file.begin(), file.end(), '\\', '/');
    if (file.front() != '/') file = gf()->StartPath + file;
    CheckHtmlTarget(file, places);
  }
  q.SetStringGrid(nullptr);
  q.GetParamValue = nullptr;
  q.SortIView = nullptr;
  q.OnLoadtstruct = nullptr;
  q.paramvalues = XmlNode();
  q.ZnProvider = Qrv;
  q.fontCDS = fonts->CDS();
  q.displayParamWin = false;
  q.ParamsGiven = true;
  q.FromLoadIview = true;
  const std::string params = Trim(GetPrintValue("ZnPrintParams"));
  if (!params.empty()) {
    iviewparams = params;
    SetIviewParams();
  }
  q.ParentParser = p;
  q.purpose.clear();
  q.xml.Clear();
  q.bPerfData = false;
  q.Open(view, "");
  // Without a file name the view's caption names the file in the start folder; the caption is
  // known only once the view is open.
  if (file.empty()) {
    const std::string name = q.QueryCaption + ".html";
    if (!IsBareFileName(name))
      throw EPathError("The view's caption \"" + q.QueryCaption + "\" is no plain file name: no HTML file is written");
    file = gf()->StartPath + name;
    CheckHtmlTarget(file, places);
  }
  q.htmlFilePath = file;
  q.htmlPlaces = places;
  q.ExecuteQuery();
  if (!FileNames) FileNames = std::make_unique<std::vector<std::string>>();
  FileNames->push_back(file);
}

std::vector<std::string> TPrintDocs::SplitIviewParams() const { return SplitViewParams(iviewparams); }

void TPrintDocs::SetIviewParams() {
  TViewParamPolicy policy;
  policy.NameBeforeEquals = true;
  RegisterViewParams(iviewparams, *iview->parser, *Qrv, policy);
}

void TPrintDocs::CreateSelectionTable(const std::string& name, const std::string& type, const std::string& value) {
  qrv::CreateSelectionTable(*Qrv, name, type, value);
}

std::string TPrintDocs::GetIviewCell(const std::string& ColName, const std::string& RColName,
                                     const std::string& Rvalue) {
  if (!iview) return "";
  TFennicQuery& q = *iview;
  return FindGridCell(
      q.StringGrid(), [&q](const std::string& c) { return q.GetColNo(c); }, ColName, RColName, Rvalue,
      [this](const std::string& v) { return gf()->RemoveSeparator(v); });
}

}  // namespace qrv
