// Scheduled jobs run by a job host: the job definitions with their schedules, the built-in
// jobs and the script-job queue.

#include <stdexcept>
#include <string>
#include <vector>

#include "actions/uDoCoreAction.h"
#include "actions/uJobRows.h"
#include "actions/uQueueClaim.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "platform/uDataFiles.h"
#include "platform/uFormatSettings.h"
#include "platform/uOwnFiles.h"
#include "platform/uText.h"
#include "provider/uZnProvider.h"
#include "session/uDoDebug.h"
#include "session/uGeneralFunctions.h"
#include "session/uLocalProps.h"

namespace qrv {

namespace {

std::string LinesText(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

// A blank column counts as 0.
int NumberOf(TXField& f) {
  const std::string text = Trim(f.AsString());
  if (text.empty()) return 0;
  int n = 0;
  if (TryStrToInt(text, n)) return n;
  return static_cast<int>(f.AsInteger());
}

// The job id as a file name: only letters, digits, "_" and "-" are kept, so an id never
// leads the trace out of its folder.
std::string FileNamePart(const std::string& id) {
  std::string out;
  for (char c : id) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (keep) out += c;
  }
  return out;
}

// The queue row's parameters, split at "~" when the text holds one, otherwise at commas.
std::vector<std::string> ParamItems(const std::string& text) {
  const char sep = text.find('~') != std::string::npos ? '~' : ',';
  std::vector<std::string> items;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(sep, start);
    const std::string item = Trim(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (!item.empty()) items.push_back(item);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return items;
}

TXDS& WorkQuery(std::unique_ptr<TXDS>& slot, TZnProvider& qrv) {
  if (!slot) slot = qrv.dbm->GetXDS();  // a job may have freed it
  return *slot;
}

// The schedule columns of one job definition.
struct TSchedule {
  std::string kind;     // lower-cased jobschedule
  std::string weekday;  // lower-cased, trimmed
  std::string ampm;     // lower-cased
  int day = 0;          // jday
  int hours = 0;        // noofhrs for "custom", else jhrs
  int minutes = 0;      // noofmins for "custom", else jminutes
};

// Whole days and hours carried out of the hour and minute counts.
void CarryTime(TDateTime& T, int& H, int& M) {
  H += M / 60;
  M %= 60;
  T += H / 24;
  H %= 24;
}

// The next run at `now` as its parts; the second is always now's.
DateTimeParts NextRun(TEVAL& ev, const TSchedule& s, const std::vector<std::string>& weekDays, TDateTime now) {
  const DateTimeParts today = DecodeDateTime(now);
  TDateTime T = now;
  int H = s.hours, M = s.minutes;
  bool interval = false;
  if (s.kind == "every day") {
    T = now + 1;
  } else if (s.kind == "every week") {
    if (s.weekday.empty()) {
      T = now + 7;
    } else {
      int K = 0;
      for (size_t i = 0; i < weekDays.size() && K == 0; ++i)
        if (IEquals(weekDays[i], s.weekday)) K = static_cast<int>(i) + 1;
      const int E = K - DayOfWeek(now);
      T = now + (E > 0 ? E : E == 0 ? 7 : 7 + E);
    }
  } else if (s.kind == "every month") {
    if (s.day == 0) {
      T = ev.AddToMonth(now, 1);
    } else if (const TDateTime thisMonth = ev.ValidEncodeDate(today.Year, today.Month, s.day);
               // A day this month lacks steps back, possibly onto today: that is no later run.
               s.day > today.Day && DecodeDateTime(thisMonth).Day > today.Day) {
      T = thisMonth;
    } else {
      const bool december = today.Month == 12;
      T = ev.ValidEncodeDate(today.Year + (december ? 1 : 0), december ? 1 : today.Month + 1, s.day);
    }
  } else if (s.kind == "every quarter") {
    if (s.day == 0) {
      T = ev.AddToMonth(now, 3);
    } else {
      const int month = today.Month + 3;
      T = ev.ValidEncodeDate(today.Year + (month > 12 ? 1 : 0), month > 12 ? month - 12 : month, s.day);
    }
  } else if (H > 0) {
    interval = true;
    H += today.Hour;
    if (M > 0) M += today.Minute;
    CarryTime(T, H, M);
  } else if (M > 0) {
    interval = true;
    H = today.Hour;
    M += today.Minute;
    CarryTime(T, H, M);
  }
  DateTimeParts p = DecodeDateTime(T);
  // An interval sets the time it worked out, also the hour 0 after a day's roll-over.
  if (interval || H > 0) {
    p.Hour = H;
    p.Minute = M;
  }
  if (s.ampm == "pm" && p.Hour >= 1 && p.Hour <= 11) p.Hour += 12;
  return p;
}

std::string Stamp(const DateTimeParts& p) {
  auto two = [](int v) { return TGeneralFunctions::LeftPad(std::to_string(v), 2, '0'); };
  return std::to_string(p.Year) + two(p.Month) + two(p.Day) + two(p.Hour) + two(p.Minute) + two(p.Second);
}

}  // namespace

void TDoCoreAction::ExecuteScript(const std::string& ScriptName) {
  std::vector<std::string> lines;
  try {
    Error_msg.clear();
    Job_ScriptName = ScriptName;
    // One script job: its ZnImport calls are numbered from the first.
    ZnImportCalls = 0;
    BindEvents(*CoreParser);
    CoreParser->raiseonactionerr = breakonerror;
    CoreParser->ForZnScript = true;
    if (ScriptDataFromTable) {
      RunScriptJobs();
    } else {
      if (ScriptParamList != nullptr && !ScriptParamList->empty()) RegisterScriptParams();
      FillDefaultJobs();
      LoadJobDef(ScriptName, lines);
      Trace("Expression : " + LinesText(lines));
      if (!lines.empty()) {
        bool builtIn = false;
        for (const std::string& d : DefJobsList) builtIn = builtIn || IEquals(d, ScriptName);
        if (builtIn) {
          RunDefaultJob(ScriptName);
        } else {
          CoreParser->SchJobid = SchJobid;
          RunLines(lines);
        }
      }
    }
  } catch (const std::exception& e) {
    Error_msg = e.what();
  }
  if (CoreParser != nullptr) CoreParser->ForZnScript = false;
  if (!Error_msg.empty()) throw std::runtime_error(Error_msg);
}

void TDoCoreAction::LoadJobDef(const std::string& jobname, std::vector<std::string>& lines) {
  lines.clear();
  TXDS& q = WorkQuery(cxds, *qrv);
  q.close();
  const std::string& lower = gf().SQLLower;
  // The name is bound: a job host's text never changes the statement.
  q.SetSqlText(
      "select jobid,jname, exp_editor_jobscript, jobschedule, weekday, jday, jhrs, jminutes, ampm, noofhrs, "
      "noofmins, jobstartfrom from qrvdef_jobs  where " +
      lower + "(jname)=:jname and " + lower + "(isactive)='t'");
  q.parambyname("jname").SetAsString(LowerCase(jobname));
  q.open();
  if (q.isempty()) return;
  lines = SplitLines(q.fieldbyname("exp_editor_jobscript").AsString());
  if (!q.fieldbyname("jobschedule").AsString().empty()) {
    FillWeekDays();
    ComputeNextJobRun();
  }
}

void TDoCoreAction::ComputeNextJobRun() {
  TXDS& q = *cxds;
  TSchedule s;
  s.kind = LowerCase(q.fieldbyname("jobschedule").AsString());
  s.weekday = LowerCase(Trim(q.fieldbyname("weekday").AsString()));
  s.ampm = LowerCase(q.fieldbyname("ampm").AsString());
  s.day = NumberOf(q.fieldbyname("jday"));
  const bool custom = s.kind == "custom";
  s.hours = NumberOf(q.fieldbyname(custom ? "noofhrs" : "jhrs"));
  s.minutes = NumberOf(q.fieldbyname(custom ? "noofmins" : "jminutes"));
  const DateTimeParts next = NextRun(*CoreParser, s, WeekDaysList, gf().Now());
  const std::string key = "new" + TGeneralFunctions::GetNthString(jobid, 1, '_') + "_" + Stamp(next);
  Trace("Next run key : " + key);
  CoreParser->SetToRedis(JobRedisHost, key, JobVal, "", 0);
}

void TDoCoreAction::RunDefaultJob(const std::string& jobname) {
  using Job = void (*)(TDoCoreAction&);
  struct TDefaultJob {
    const char* name;
    Job run;
  };
  static const TDefaultJob jobs[] = {
      {"bulkprint", [](TDoCoreAction& a) { a.BulkPrinting(); }},
      {"bulkemail", [](TDoCoreAction& a) { a.BulkEmail(); }},
      {"bulkactonoverdue", [](TDoCoreAction& a) { a.ActOnOverDue(""); }},
      {"bulkapproval", [](TDoCoreAction& a) { a.BulkApprove(); }},
      {"bulkhtmlreport", [](TDoCoreAction& a) { a.LoadHtmlReport(); }},
      {"bulkrepostgenmap", [](TDoCoreAction& a) { a.RepostGenmap(); }},
  };
  const std::string name = LowerCase(jobname);
  for (const TDefaultJob& j : jobs) {
    if (name == j.name) {
      j.run(*this);
      return;
    }
  }
}

void TDoCoreAction::FillWeekDays() {
  WeekDaysList = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
}

void TDoCoreAction::FillDefaultJobs() {
  DefJobsList = {"bulkprint", "bulkemail", "bulkactonoverdue", "bulkapproval", "bulkhtmlreport", "bulkrepostgenmap"};
}

void TDoCoreAction::RunScriptJobs() {
  std::vector<std::string> lines;
  std::string previous;
  std::unique_ptr<TXDS> rows = qrv->dbm->GetXDS();  // holds the whole result while rows are updated
  TQueueSpec spec{"script", "znscriptjobs", {"jobid"}, "status = '' or status is null"};
  // A script of a run that ended may have done part of its work: it is not run again.
  spec.unfinished = "status = 'inprogress' or status = '' or status is null";
  TQueueClaim claim(*qrv->dbm, spec, [this](const std::string& line) {
    LogEntry(gf().Qrv_logstr + "\\uDoCoreAction\\RunScriptJobs - " + line);
  });
  // The trace folder of the pass, made and registered at its first row (a pass without rows
  // makes none).
  const std::string folder = gf().StartPath + std::string(kScriptTraceFolderName);
  bool folderMade = false;
  while (const std::optional<TClaimedRow> next = claim.Next()) {
    const TClaimedRow& claimed = *next;
    if (!claim.Begin(*rows, "select * from znscriptjobs where (status = '' or status is null)", claimed,
                     [&](const std::string& leftBy) {
                       UpdateScriptJobStatus(claimed.values[0].value_or(""), "Error: " + leftBy, false);
                     }))
      continue;
    const std::string id = rows->fieldbyname("jobid").AsString();
    const std::string scriptName = rows->fieldbyname("ScriptName").AsString();
    // A script that could not be loaded is loaded again for the next row that names it.
    bool loaded = false;
    claim.Run(claimed, [&] {
      jobid = id;
      SchJobid = id;
      ZnImportCalls = 0;
      if (!folderMade) {
        try {
          MakeOwnFolders(folder);
        } catch (const EPathError&) {
          // a trace that cannot be written is dropped
        }
        RegisterOwnFolder(folder);
        folderMade = true;
      }
      gf().DoDebug->filename = folder + "/" + FileNamePart(id) + ".txt";
      UpdateScriptJobStatus(id, "inprogress", true);
      // Without a list of the host's the row's parameters have nowhere to go.
      if (ScriptParamList != nullptr) {
        *ScriptParamList = ParamItems(rows->fieldbyname("ParamsNameValue").AsString());
        if (!ScriptParamList->empty()) RegisterScriptParams();
      }
      if (scriptName != previous) {
        LoadScriptDef(scriptName, lines);
        Trace("Expression : " + LinesText(lines));
      }
      loaded = true;
      RunLines(lines);
      UpdateScriptJobStatus(id, "Completed", false);
    }, [&](const std::string& message) {
      const std::string failure = "Error: " + message;
      try {
        UpdateScriptJobStatus(id, failure, false);
      } catch (const std::exception& e2) {
        LogEntry(gf().Qrv_logstr + "\\uDoCoreAction\\RunScriptJobs - " + e2.what());
        // The row never stays "inprogress": its status alone, saying why.
        std::unique_ptr<TXDS> w = qrv->dbm->GetXDS();
        const std::string status = CutToColumn(*w, "ZnScriptJobs", "status",
                                               failure + " - the status could not be written: " + e2.what());
        w->SetSqlText("update ZnScriptJobs set status = :st where jobid = :jid");
        w->AssignParam(0, status, "c");
        w->AssignParam(1, id, "c");
        w->execsql();
      }
    });
    previous = loaded ? scriptName : std::string();
  }
  rows->close();
}

void TDoCoreAction::LoadScriptDef(const std::string& scriptname, std::vector<std::string>& lines) {
  lines.clear();
  TXDS& q = WorkQuery(cxds, *qrv);
  q.close();
  q.SetSqlText("select script,breakonerror from znscriptdef where " + gf().SQLLower + "(scriptname)=:sname");
  q.parambyname("sname").SetAsString(LowerCase(scriptname));
  q.open();
  if (q.isempty()) return;
  breakonerror = LowerCase(q.fieldbyname("breakonerror").AsString()) == "t";
  lines = SplitLines(q.fieldbyname("script").AsString());
}

void TDoCoreAction::UpdateScriptJobStatus(const std::string& id, const std::string& status, bool IsStart) {
  const std::string when = DateTimeToStr(qrv->dbm->GetServerDateTime(), gf().ShortDateFormat);
  std::string cut = status;
  {
    std::unique_ptr<TXDS> probe = qrv->dbm->GetXDS();
    cut = CutToColumn(*probe, "ZnScriptJobs", "status", status);
  }
  TXDS& q = WorkQuery(sjxds, *qrv);
  q.Edit("ZnScriptJobs", " jobid = :jobid", {{id, "c"}});
  q.Submit("status", cut, "c");
  q.Submit(IsStart ? "StartTime" : "EndTime", when, "d");
  q.Post();
}

}  // namespace qrv
