// Stored procedures, query files and exports; dependency lists, the tree check and the
// requirements run.
#include <fmt/format.h>

#include <unordered_map>

#include "database/uConnect.h"
#include "database/uDBManager.h"
#include "database/uSqlLiteral.h"
#include "evaluator/UParse.h"
#include "evaluator/UParseLibrary.h"
#include "evaluator/UParseText.h"
#include "platform/uCodePage.h"
#include "platform/uDataFiles.h"
#include "platform/uFormatSettings.h"
#include "platform/uListItems.h"
#include "platform/uOwnFiles.h"
#include "platform/uPaths.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

using L = TEvalLibrary;

// ---------------------------------------------------------------------------------------------
// dostoredproc

std::string TEVAL::doStoredProc(const std::string& name, const std::string& invarsIn,
                                const std::string& outvars) {
  Trace("   Starting doStoreProc");
  const std::string result = "false";
  Trace("   Proc Name : " + name);
  try {
    // The arguments are read by a position moving along them, each once.
    const std::string& invars = invarsIn;
    std::string list;
    for (size_t at = 0; at < invars.size();) {
      std::string item;
      if (invars[at] == '\'') {
        if (++at >= invars.size()) break;
        const size_t close = invars.find('\'', at);
        if (close == std::string::npos || close == at) {
          item = invars.substr(at);
          at = invars.size();
        } else {
          item = invars.substr(at, close - at);
          at = close + 1;
        }
      } else {
        if (invars[at] == ',' && ++at >= invars.size()) break;
        const size_t comma = invars.find(',', at);
        if (comma == std::string::npos || comma == at) {
          item = invars.substr(at);
          at = invars.size();
        } else {
          item = invars.substr(at, comma - at);
          at = comma + 1;
        }
        item = GetVarValue(item);
      }
      list += item + "~";
    }
    list = parse::Trim(list);
    auto sp = L::NewDataset(*this, "dostoredproc", "sp");
    const std::string answer = sp->StoredProcExec(name, list, outvars);
    ChargeBytes(answer.size());
    for (const std::string& item : ItemsToFirstEmpty(answer, "~")) {
      const size_t eq = item.find('=');
      RegisterVar(item.substr(0, eq), 'c', eq == std::string::npos ? std::string() : item.substr(eq + 1));
    }
  } catch (const std::exception& e) {
    LogError("doStoredProc", e.what());
    Trace(std::string("   Error Message : ") + e.what());
  }
  return result;
}

// ---------------------------------------------------------------------------------------------
// savesqlresult

std::string TEVAL::SaveSqlResult(const std::string& sqltext, const std::string& filename,
                                 const std::string& delimitchar) {
  std::string delimiter = delimitchar;
  if (parse::TrimView(delimiter).empty()) delimiter = ",";
  else if (delimiter[0] == '\'') delimiter = delimiter.size() > 1 ? delimiter.substr(1, 1) : std::string();
  Trace("   >>Executing SaveSqlResult");
  std::string text;
  try {
    auto ds = L::NewDataset(*this, "savesqlresult", "nolds_Parse_SaveSqlResult");
    ds->SetSqlText(sqltext);
    L::BindFromVariables(*this, *ds);
    Trace("   Executing query " + sqltext);
    OpenWithinRoom(*ds);
    if (ds->isempty()) throw EEvalError("No data to export...");
    for (ds->first(); !ds->eof(); ds->next()) {
      std::string line;
      for (const TXField& f : ds->Fields()) line += f.AsString() + delimiter;
      line.resize(line.size() - delimiter.size());
      ChargeBytes(line.size() + 2);  // the file's text is held whole before it is written
      text += line + "\r\n";
    }
  } catch (const std::exception& e) {
    LogError("SaveSqlResult", e.what());
    Trace(std::string("   ") + e.what());
    return e.what();
  }
  std::string target = filename;
  if (gf->IsService) {
    target = IncludeTrailingPathDelimiter(CurrentFolder()) + "Zantor/" + gf->SessionId + "/" +
             ExtractFileName(filename);
    // The session's host finds the written file through the session id.
    gf->SessionId = "~" + target;
  }
  CheckFileForData(target);
  const TFd out = OpenDataFileToWrite(target, TWriteMode::kTruncate);
  WriteAllToFd(out.get(), Utf8ToAnsi(text, L::CodePage(*this)), target);
  return {};
}

// ---------------------------------------------------------------------------------------------
// exportsql

void TEVAL::ExportSQL(const std::string& SQLText, const std::string& FormatString,
                      const std::string& FileNameIn, const std::string& DelimiterIn,
                      const std::string& withheader) {
  auto ds = L::NewDataset(*this, "exportsql", "nolds_Parse_ExportSQL");
  ds->SetSqlText(parse::Trim(SQLText));
  L::ReplaceParams(*this, *ds);
  OpenWithinRoom(*ds);
  if (ds->isempty()) return;

  std::string fileName = parse::Trim(FileNameIn);
  if (!fileName.empty() && fileName[0] == ':') {
    fileName = GetVarValue(fileName.substr(1));
    firstCall = true;
  }
  const std::string folder = ExtractFilePath(fileName);
  if (!folder.empty()) fileName = ExtractFileName(fileName);
  ExpSqlFileName = fileName;
  const std::string delimiter = DelimiterIn.find(',') != std::string::npos ? "," : DelimiterIn;
  const std::string dataFiles = IncludeTrailingPathDelimiter(gf->StartPath) + "DataFiles";
  std::string madeFolder = folder;
  std::string target;
  if (!folder.empty()) {
    target = folder + fileName;
  } else if (gf->IsService) {
    target = IncludeTrailingPathDelimiter(gf->StartPath) + fileName;
  } else {
    madeFolder = dataFiles;
    target = dataFiles + "/" + fileName;
  }
  // An own file is refused before its folder is made.
  CheckFileForData(target);
  if (!madeFolder.empty() && !DirectoryExists(madeFolder)) MakeDataFolder(madeFolder, TDataPlaces::AnyPlace());
  // The target is opened without following a link and without waiting on a FIFO; a link,
  // FIFO, device or socket there is refused naming it.
  TFd out;
  if (firstCall) {
    if (ProbePath(target).IsRegular()) RemoveDataFile(target, TDataPlaces::AnyPlace());
    out = OpenDataFileToWrite(target, TWriteMode::kTruncate);
    firstCall = false;
  } else {
    // Appending needs the file of an earlier export.
    if (!FileExists(target)) throw EEvalError(fmt::format("Cannot open file \"{}\". No such file", target));
    out = OpenDataFileToWrite(target, TWriteMode::kAppend);
  }

  // name -> format code
  std::unordered_map<std::string, std::string> formats;
  const std::string list = parse::Lower(FormatString);
  for (size_t start = 0; start <= list.size();) {
    const size_t comma = list.find(',', start);
    const std::string item = parse::Trim(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (!item.empty()) {
      const size_t tilde = item.find('~');
      if (tilde == std::string::npos)
        formats[item] = item;
      else
        formats[parse::Trim(item.substr(0, tilde))] = parse::Trim(item.substr(item.rfind('~') + 1));
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  const std::string cp = L::CodePage(*this);
  auto writeLine = [&](const std::string& line) { WriteAllToFd(out.get(), Utf8ToAnsi(line, cp) + "\r\n", target); };
  const FormatSettings& fset = gf->ShortDateFormat;
  auto joined = [&](const std::vector<std::string>& values) {
    std::string line;
    for (const std::string& v : values) line += v + delimiter;
    if (!values.empty()) line.resize(line.size() - delimiter.size());
    return line;
  };
  const std::string header = parse::Lower(withheader);
  if (header == "t" || header == "true") {
    std::vector<std::string> names;
    for (const TXField& f : ds->Fields())
      if (formats.count(parse::Lower(f.FieldName()))) names.push_back(f.FieldName());
    writeLine(joined(names));
  }
  for (ds->first(); !ds->eof(); ds->next()) {
    std::vector<std::string> values;
    for (const TXField& f : ds->Fields()) {
      auto it = formats.find(parse::Lower(f.FieldName()));
      if (it == formats.end()) continue;
      const std::string& code = it->second;
      std::string v = parse::Trim(f.AsString());
      const char kind = code.empty() ? '\0' : code[0];
      const std::string rest = code.empty() ? std::string() : code.substr(1);
      if (kind == 'n') {
        const size_t dot = rest.find('.');
        const int width = StrToInt(dot == std::string::npos ? rest : rest.substr(0, dot));
        if (v.empty()) {
          v = TGeneralFunctions::LeftPad(" ", width, ' ');
        } else {
          if (dot != std::string::npos) v = gf->FormatValue(v, StrToInt(rest.substr(dot + 1)));
          if (static_cast<int>(v.size()) < width) v = TGeneralFunctions::LeftPad(v, width, ' ');
        }
      } else if (kind == 'c') {
        const int width = StrToInt(rest);
        if (v.empty()) v = " ";
        if (static_cast<int>(v.size()) < width) v = TGeneralFunctions::Pad(v, width, ' ');
      } else if (kind == 'd') {
        if (v.empty())
          v = std::string(rest.size(), ' ');
        else
          v = FormatDateTime(rest, StrToDate(DateToStr(StrToDate(v, fset), fset), fset), fset);
      }
      values.push_back(v);
    }
    writeLine(joined(values));
  }
}

// ---------------------------------------------------------------------------------------------
// setdeps

void TEVAL::SetDeps(const std::string& table) {
  CheckSqlIdentifier(table, "table");
  TConnection& c = L::RequireConnection(*this, "setdeps");
  auto ds = L::NewDataset(*this, "setdeps", "nolds_Parse_SetDeps");
  ds->SetSqlText("select varname,expr,deps,dirty from " + table + " where " + gf->SQLLower + "(dirty) = 't'");
  OpenWithinRoom(*ds);
  if (ds->isempty()) return;

  struct Entry {
    std::string name;  // as stored
    std::string deps;  // ",a,b,"
    std::string expr;
  };
  std::vector<Entry> entries;
  std::unordered_map<std::string, size_t> byName;  // lower-case name -> entry
  auto entry = [&](const std::string& lowerName) -> Entry* {
    auto it = byName.find(lowerName);
    return it == byName.end() ? nullptr : &entries[it->second];
  };
  std::vector<std::string> withExpr;
  for (ds->first(); !ds->eof(); ds->next()) {
    const std::string name = ds->fieldbyname("varname").AsString();
    const std::string expr = parse::Trim(ds->fieldbyname("expr").AsString());
    RegisterVar(name, 'n', "0");
    const std::string key = parse::Lower(name);
    if (!byName.count(key)) {
      byName[key] = entries.size();
      entries.push_back({name, ",", ""});
    }
    Entry& en = *entry(key);
    if (!expr.empty() && en.expr.empty()) en.expr = expr;
    if (!expr.empty()) withExpr.push_back(name);
  }
  for (const std::string& name : withExpr) {
    const std::string lowerName = parse::Lower(name);
    std::vector<std::string> work{lowerName};
    for (size_t i = 0; i < work.size(); ++i) {
      Entry* w = entry(work[i]);
      if (w == nullptr || w->expr.empty()) continue;
      Varsused.clear();
      Evaluate(w->expr);
      const std::vector<std::string> used = Varsused;
      for (const std::string& u : used) {
        const std::string lu = parse::Lower(u);
        if (Entry* target = entry(lu)) {
          if (parse::Lower(target->deps).find("," + lowerName + ",") == std::string::npos)
            target->deps += name + ",";
        }
        bool inWork = false;
        for (const std::string& x : work)
          if (x == lu) inWork = true;
        if (!inWork) work.push_back(lu);
      }
    }
  }
  try {
    auto upd = L::NewDataset(*this, "setdeps", "Parse_SetDeps_Update");
    upd->SetSqlText("update " + table + " set deps = :deps, dirty = 'f' where varname = :varname and " +
                    gf->SQLLower + "(dirty)= 't'");
    for (const Entry& en : entries) {
      std::string deps = en.deps;
      if (!deps.empty() && deps.front() == ',') deps.erase(0, 1);
      if (!deps.empty() && deps.back() == ',') deps.pop_back();
      upd->AssignParam(0, deps, "c");
      upd->AssignParam(1, en.name, "c");
      L::ExecStatement(*this, *upd);
    }
  } catch (const std::exception& e) {
    LogError("SetDeps", e.what());
    Trace(std::string("   ") + e.what());
  }
  (void)c;
}

// ---------------------------------------------------------------------------------------------
// verifytree

std::string TEVAL::VerifyTree(const std::string& p) {
  Trace("   >> Executing verifytree");
  CheckSqlIdentifier(p, "tree prefix");
  const std::string tree = p + "tree";
  auto t1 = L::NewDataset(*this, "verifytree", "t1");
  auto count = [&](const std::string& sql, const std::string& column) -> int64_t {
    t1->SetSqlText(sql);
    t1->open();
    const int64_t v = t1->fieldbyname(column).AsInteger();
    t1->close();
    return v;
  };
  if (count("select count(*) MCount from master", "MCount") !=
      count("select count(*) TMCount from master m," + tree + " t where m.masterid=t.recordid", "TMCount"))
    return "mismatch in account count";
  if (count("select count(*) GCount from acgpmaster", "GCount") !=
      count("select count(*) TGCount from acgpmaster a," + tree + " t where a.acgpmasterid=t.recordid",
            "TGCount"))
    return "mismatch in group count";
  if (count("select count(*) cnt from " + tree + " where transid is null", "cnt") >= 1)
    return "transid is improper in tree";
  if (count("select sum(treelevel-1) cnt from " + tree, "cnt") !=
      count("select count(*) cnt from " + tree + "link", "cnt"))
    return "Treelink is not proper";
  return {};
}

// ---------------------------------------------------------------------------------------------
// domrp

void TEVAL::DoMRP(const std::string& from, const std::string& to) {
  auto aa = L::NewDataset(*this, "domrp", "nolds_Parse_DoMRP");
  aa->Name = "aa";
  aa->SetSqlText("select min(demanddate) fdate,max(demanddate) tdate from demand");
  aa->open();
  std::string fdate, tdate;
  if (!aa->isempty()) {
    fdate = aa->fieldbyname("fdate").AsString();
    tdate = aa->fieldbyname("tdate").AsString();
  }
  aa->close();
  const FormatSettings& fs = gf->ShortDateFormat;
  const TDateTime start = StrToDateTime(parse::Trim(from).empty() ? fdate : from, fs);
  const TDateTime end = StrToDateTime(parse::Trim(to).empty() ? tdate : to, fs);
  std::unique_ptr<TMRPRun> run = NewMRPRun ? NewMRPRun() : std::make_unique<TMRPRun>();
  run->dbm = qrv->DBManager();
  run->qrv = qrv;
  run->StartDate = start;
  run->EndDate = end;
  run->SetProgress = SetProgress;
  try {
    run->RunMRP();
  } catch (const std::exception& e) {
    LogError("DoMRP", e.what());
  }
}

}  // namespace qrv
