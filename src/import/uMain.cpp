// The run: FormCreate, FormShow, FormClose and the start-up steps between them.
#include "import/uMain.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "evaluator/UFennicEVAL.h"
#include "evaluator/UParse.h"
#include "evaluator/uEvalDBProvider.h"
#include "import/uImportText.h"
#include "platform/uFormatSettings.h"
#include "platform/uPaths.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "session/uLocalProps.h"

namespace qrv {

using imp::Lower;
using imp::Trim;

namespace {

constexpr const char* kFormShowTag = "\\uMain\\FormShow -";

// Position of the line "name=..." in a name=value list, names compared ignoring case.
int IndexOfVar(const std::vector<std::string>& list, const std::string& name) {
  const std::string wanted = Lower(name);
  for (size_t i = 0; i < list.size(); ++i) {
    const size_t eq = list[i].find('=');
    if (Lower(list[i].substr(0, eq)) == wanted) return static_cast<int>(i);
  }
  return -1;
}

XmlNode FirstChildElement(XmlNode n) {
  for (XmlNode c = n.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element) return c;
  return {};
}

}  // namespace

TfmMain::TfmMain(std::vector<std::string> params)
    : Params(std::move(params)), Halt([] { std::_Exit(0); }) {}

TfmMain::~TfmMain() { FormClose(); }

TGeneralFunctions& TfmMain::gf() const { return *dbm->gf; }

void TfmMain::Trace(const std::string& line) { gf().DoDebug->Msg(line); }

void TfmMain::LogError(const std::string& tag, const std::string& message) {
  TGeneralFunctions& g = gf();
  const FormatSettings& fs = g.ShortDateFormat;
  const std::string stamp = FormatDateTime(fs.ShortDateFormat + " " + fs.LongTimeFormat, g.Now(), fs);
  try {
    g.DoDebug->Log(stamp + "\\" + g.AppName + "\\" + g.username + tag + message);
  } catch (const std::exception& e) {
    // The job goes on to write its outcome; the pass stops after it (DoScheduledAction).
    if (logFailure_.empty()) logFailure_ = e.what();
    Trace("The error log cannot be written (" + std::string(e.what()) + "): " + tag + message);
  }
}

void TfmMain::FormCreate() {
  dbm = std::make_unique<TDBManager>();
  dbm->gf->DoDebug = std::make_unique<TDoDebug>();
}

void TfmMain::FormShow() {
  TGeneralFunctions& g = gf();
  pName = Params.size() > 0 ? Params[0] : "";
  g.username = Params.size() > 1 ? Params[1] : "";
  trace = Params.size() > 2 ? Params[2] : "";
  bMyJobs = Params.size() > 3 && Lower(Params[3]) == "myjobs";
  errorstr.clear();
  // The log lines name the application by its project.
  g.AppName = pName;

  g.IsService = true;
  g.IsRapidPost = true;
  g.IsUtil = true;

  // The log file is not known yet: a bad properties file is reported once it is.
  std::string propsError;
  try {
    LoadLocalProps();
  } catch (const std::exception& e) {
    propsError = e.what();
  }

  const std::string traceSwitch = Lower(Trim(trace));
  if (traceSwitch == "true")
    g.DoDebug->SetActive(true);
  else if (!traceSwitch.empty())
    g.DoDebug->SetActive(false);

  Trace("Appname Name : " + pName + "   ****     Date/Time: " +
        DateTimeToStr(g.Now(), g.ShortDateFormat));
  Trace("User Name :" + g.username);

  StartPath = CurrentFolder();
  g.StartPath = StartPath;
  g.exepath = ProgramFolder();
  g.DoDebug->Qrv_logfname = StartPath + "RapidImportLog/RapidImportErrorlog.txt";
  g.DoDebug->isservice = true;
  g.DoDebug->IsRapidPost = true;

  for (const char* folder : {"Structures", "RapidImportTraces", "RapidImportLog"}) {
    std::error_code ec;
    if (!DirectoryExists(StartPath + folder)) std::filesystem::create_directories(StartPath + folder, ec);
  }

  try {
    if (!propsError.empty()) throw std::runtime_error(propsError);
    if (pName.empty()) throw std::runtime_error("Project name is empty");
    ConnectToProject(pName);
    if (!provider) provider = TZnProvider::create(dbm.get());
    if (!evalProvider) evalProvider = std::make_unique<TDBEvalProvider>(dbm.get());
    parser = std::make_unique<TFennicEVAL>(evalProvider.get(), dbm.get());
    LoadAppVars();
    DoScheduledAction();
  } catch (const std::exception& e) {
    errstr = e.what();
    if (imp::IsIoErrorText(errstr)) {
      try {
        LogError(kFormShowTag, errstr);
      } catch (const std::exception&) {
        // the failure that halts the run is this one
      }
      Halt();
      return;
    }
    Trace("Zantor sceduled action failed due to - " + errstr);
    try {
      LogError(kFormShowTag, errstr);
    } catch (const std::exception&) {
      // nothing is left to report to
    }
  }
  FormClose();
}

void TfmMain::FormClose() {
  if (closed_ || !dbm) return;
  closed_ = true;
  if (!dbm.Lent()) {
    TGeneralFunctions& g = gf();
    g.AppVars.reset();
    g.UserVars.reset();
    g.ClearAutoGenData(true);
    Trace("# 1#Closing connection");
  }
  provider.reset();
  parser.reset();
  eparser.reset();
  evalProvider.reset();
  dbm.reset();
}

void TfmMain::Lend(TZnProvider* callers) {
  provider.Lend(callers);
  dbm.Lend(callers->dbm);
  TGeneralFunctions& g = gf();
  connection = dbm->Connection;
  if (!connection) throw std::runtime_error("The import has no connection to run on");
  // The session names its connection when it starts a transaction on it.
  if (g.connectionname.empty()) g.connectionname = connection->ConnectionName;
  pName = g.connectionname;
  StartPath = g.StartPath;
}

void TfmMain::LoadLocalProps() {
  TGeneralFunctions& g = gf();
  const std::string path = CurrentFolder() + std::string(kLocalPropsFileName);
  // A run without the file has no local settings, like one with an empty file.
  if (FileExists(path)) {
    g.LoadLocalProps(path);
  } else {
    ParseLocalProps("", g.ZnProps);
    g.LocalProps = g.ZnProps.Root();
  }
  FormatSettings fs = g.ShortDateFormat;
  ReadLocalFormatSettings(g.LocalProps, fs);
  g.SetFormatSettings(fs);
}

void TfmMain::ConnectToProject(const std::string& name) {
  TGeneralFunctions& g = gf();
  Trace("Connecting to project " + name);
  if (g.connectionname != name) dbm->ConnectToDatabase(name);
  g.connectionname = name;
  g.dbmflag = "qrvutil";
  g.EvalCopy = true;
  if (!dbm->ErrorStr.empty()) {
    Trace("Error in Connecting to project " + name);
    return;
  }
  int index = -1;
  connection = dbm->Connect->GetConnectionRecord(name, index);
  if (!provider) provider = TZnProvider::create(dbm.get());
  Trace("Connection Successful");
}

void TfmMain::LoadAppVars() {
  TGeneralFunctions& g = gf();
  eparser = std::make_unique<TEVAL>(evalProvider.get());
  g.AppVars.emplace();
  g.UserVars.emplace();
  g.AutoGenData.clear();

  XmlDocPtr doc = provider->GetStructure("znprops", "app", "", "");
  g.AppXML = std::move(*doc);
  g.GlobalProps = FirstChildElement(g.AppXML.Root());
  if (!g.GlobalProps)
    throw std::runtime_error("The application properties \"app\" hold no properties");

  if (XmlNode appvars = ChildNode(g.GlobalProps, "appvars")) {
    if (XmlNode millions = ChildNode(appvars, "millions");
        millions && (Attr(millions, "value") == "T" || NodeText(millions) == "T"))
      g.Millions = true;
    g.AppVars->clear();
    g.AppVarTypes.clear();
    for (XmlNode e = FirstChildElement(appvars); e; e = e.next_sibling()) {
      if (e.type() != pugi::node_element) continue;
      const std::string name = e.name();
      std::string value = Attr(e, "value");
      if (Trim(value).empty()) {
        std::vector<std::string> lines;
        for (XmlNode l = FirstChildElement(e); l; l = l.next_sibling())
          if (l.type() == pugi::node_element) lines.push_back(NodeText(l));
        eparser->EvalExps(&lines);
        value = eparser->GetVarValue(name);
      }
      g.AppVars->push_back(name + "=" + value);
      g.AppVarTypes += 'c';
    }
  }

  AddZnGloVariables();

  Trace("User Vars...");
  if (XmlNode uservars = ChildNode(g.GlobalProps, "uservars")) {
    g.UserVars->clear();
    Trace("User Vars...");
    for (XmlNode e = FirstChildElement(uservars); e; e = e.next_sibling()) {
      if (e.type() != pugi::node_element) continue;
      g.UserVars->push_back(e.name());
      Trace(std::string("User Vars :") + e.name());
    }
  }
  eparser.reset();
}

void TfmMain::AddZnGloVariables() {
  TGeneralFunctions& g = gf();
  try {
    auto def = dbm->GetXDS();
    def->SetSqlText("select name from tstructs where " + g.SQLLower +
                    "(name) = 'znglo' and blobno = 1");
    def->open();
    if (def->isempty()) return;
    def->close();

    auto types = dbm->GetXDS();
    types->SetSqlText("select fname, datatype from qrvflds where " + g.SQLLower +
                      "(tstruct) = 'znglo'");
    types->open();
    auto vars = dbm->GetXDS();
    vars->SetSqlText("select * from znglovar where znglo_user = :uname");
    vars->parambyname("uname").SetAsString(g.username);
    vars->open();

    for (const TXField& f : vars->Fields()) {
      std::string name = f.FieldName();
      if (TGeneralFunctions::IsDefaultFldName(name)) continue;
      const std::string value = vars->isempty() ? "" : f.AsString();
      std::string type;
      bool typed = false;
      for (types->first(); !types->eof(); types->next()) {
        if (Lower(types->fieldbyname("fname").AsString()) == Lower(name)) {
          type = types->fieldbyname("datatype").AsString();
          typed = true;
          break;
        }
      }
      if (!typed) {
        type = Lower(TGeneralFunctions::GetDataType(f.DataType()).substr(0, 1));
        if (type != "d" && type != "n" && type != "c") type = "c";
      }
      const char letter = type.empty() ? 'c' : type[0];
      if (Lower(name) == "znglovarid") name = "znglo_recordid";
      const int at = IndexOfVar(*g.AppVars, name);
      if (at < 0) {
        g.AppVars->push_back(name + "=" + value);
        g.AppVarTypes += letter;
      } else {
        (*g.AppVars)[at] = name + "=" + value;
        if (static_cast<size_t>(at) < g.AppVarTypes.size()) g.AppVarTypes[at] = letter;
      }
      eparser->RegisterVar(name, letter, value);
    }
  } catch (const std::exception& e) {
    LogError(g.Qrv_logstr + "\\uMain\\AddZnGloVariables - ", e.what());
  }
}

// ---- Shared with the worker threads -------------------------------------------------------

void TfmMain::AddCounts(const TImportCounters& c) {
  TLockGuard lock(cs_);
  counts_.InsCnt += c.InsCnt;
  counts_.UpdCnt += c.UpdCnt;
  counts_.InsCntWithErr += c.InsCntWithErr;
  counts_.UpdCntWithErr += c.UpdCntWithErr;
  counts_.TotCnt += c.TotCnt;
  counts_.FailedCount += c.FailedCount;
}

TImportCounters TfmMain::Counts() const {
  TLockGuard lock(cs_);
  return counts_;
}

void TfmMain::ResetCounts() {
  TLockGuard lock(cs_);
  counts_ = {};
}

void TfmMain::SetThreadError(const std::string& message) {
  TLockGuard lock(cs_);
  threadError_ = message;
}

std::string TfmMain::ThreadError() {
  TLockGuard lock(cs_);
  return threadError_;
}

}  // namespace qrv
