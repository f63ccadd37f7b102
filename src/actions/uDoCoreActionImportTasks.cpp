// The import tasks of an action: a delimited file, a workbook, the rows of an SQL query or of
// a report view handed to the registered import engine, and a delimited file handed to the
// owner to fill a grid of the open form.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "actions/uDoCoreAction.h"
#include "actions/uImportFactory.h"
#include "definitions/uStructDef.h"
#include "evaluator/UFennicEVAL.h"
#include "platform/uDataFiles.h"
#include "platform/uFileLimits.h"
#include "platform/uFormatSettings.h"
#include "platform/uOwnFiles.h"
#include "platform/uPaths.h"
#include "platform/uText.h"
#include "platform/uWorkbook.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "store/uStoreData.h"
#include "store/uValidate.h"
#include "session/uLocalProps.h"

namespace qrv {

namespace {

namespace fs = std::filesystem;

std::string ChildValue(XmlNode n, const char* name) { return NodeText(ChildNode(n, name)); }

// "<column>=col_<i>" for the columns of the first non-empty line, positions from 1. A column
// whose text is empty (the first cell empty, or no separator left) is named by the whole rest.
// The line and the names made of it count against `maxBytes` (maxcsvrecordbytes) before they
// are taken: an empty column copies the rest of the line.
std::vector<std::string> HeaderMap(const TDataFile& file, const std::string& sep, std::uint64_t maxBytes) {
  const std::string& name = file.Path();
  // The true size is unknown when a limit is hit, as reading stops there, so the message gets the
  // limit plus one with the words "bytes or more".
  const auto fail = [&](const char* what) {
    throw std::runtime_error(
        FileLimitText(maxBytes + 1, maxBytes, "maxcsvrecordbytes", std::string(what) + name, "bytes or more"));
  };
  std::vector<std::string> map;
  std::string line;
  // the first line holding anything; LF, CR LF and a lone CR end a line. Read from the checked
  // descriptor from the file's start, leaving its offset to the reader that follows.
  char block[65536];
  bool ended = false;
  for (off_t at = 0; !ended;) {
    const ssize_t n = ::pread(file.Fd(), block, sizeof block, at);
    // An interrupted read is repeated at the same offset, since the offset moves only after a
    // successful read.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error("Cannot read file " + name + ": " + std::strerror(errno));
    // At the end of the file a last line without a line end still counts as the header.
    if (n == 0) break;
    at += n;
    for (ssize_t i = 0; i < n; ++i) {
      const char c = block[i];
      if (c == '\n' || c == '\r') {
        // Line ends before any text are skipped, which passes over leading blank lines and also
        // the LF of a CR LF pair.
        if (!line.empty()) {
          ended = true;
          break;
        }
        continue;
      }
      // Tested before the character is added, so the line never holds more than maxBytes, even in
      // a file without line ends.
      if (line.size() >= maxBytes) fail("The header line of ");
      line += c;
    }
  }
  // A file that is empty or holds only line ends gives an empty map and no error here.
  if (line.empty()) return map;
  std::uint64_t held = 0;
  for (std::size_t start = 0, i = 1;; ++i) {
    const std::size_t at = line.find(sep, start);
    // With "," the line "a,,b" gives "a=col_1", ",b=col_2" and "b=col_3": the empty second column
    // takes the rest of the line as its name, yet the next column still starts right after its
    // separator. A trailing separator, as in "a,", adds "=col_2".
    const std::size_t end = at == std::string::npos || at == start ? std::string::npos : at;
    std::string entry = line.substr(start, end == std::string::npos ? std::string::npos : end - start) + "=col_" +
                        std::to_string(i);
    held += entry.size();
    // The sum over all names is limited, not each name alone: in a line of many separators each
    // empty column copies the rest, so the names could grow with the square of the line length.
    if (held > maxBytes) fail("The column names of the header line of ");
    map.push_back(std::move(entry));
    if (at == std::string::npos) break;
    // The separator may be longer than one character but must not be empty, or start would stay in
    // place. Both callers put "," in for an empty one.
    start = at + sep.size();
  }
  return map;
}

// The task's file `name` of the start folder, opened once and checked on its descriptor (a
// regular file, no link, none of the program's own files, inside the start folder); readers
// take its ReadPath, so they read the file that was checked.
TDataFile OpenTaskFile(const TGeneralFunctions& g, const std::string& name) {
  return TDataFile::Open(g.StartPath + name, TDataPlaces::Folders({g.StartPath}));
}

// The result file of an earlier run, the program's own file of a fixed name: removed (a link
// there as the link itself); one that cannot be removed is written over by the run.
void RemoveResultsFile(const std::string& startPath) {
  try {
    // OpenResultsFile goes by the existence of this file alone, so a leftover would be shown as
    // the result of the present run.
    RemoveOwnFile(startPath + "Results.txt");
  } catch (const EPathError&) {
  }
}

// The pair text of the events: items "<a>=<b>" split at "|" and at blanks outside quotes.
std::vector<std::pair<std::string, std::string>> Pairs(const std::string& text) {
  // The text "First Name"=1|City=2, with the quotes as shown, gives the pairs First Name, 1 and
  // City, 2. Blanks around "=" outside quotes would split a pair into separate items, so pairs
  // have to be written without them.
  std::vector<std::pair<std::string, std::string>> out;
  std::string item;
  bool quoted = false;
  auto flush = [&] {
    const std::string t = Trim(item);
    item.clear();
    // Neighbouring separators leave empty items, which are dropped.
    if (t.empty()) return;
    // The first "=" divides the item, even one inside quotes. An item without "=" becomes a name
    // with an empty value.
    const std::size_t eq = t.find('=');
    auto unq = [](std::string s) {
      s = Trim(s);
      if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
      return s;
    };
    out.emplace_back(unq(t.substr(0, eq)), eq == std::string::npos ? std::string() : unq(t.substr(eq + 1)));
  };
  for (char c : text) {
    // The quote is also kept in the item, because unq strips the outer pair later. A quote that is
    // never closed makes the rest of the text one item.
    if (c == '"') quoted = !quoted;
    if (!quoted && (c == '|' || c == ' ')) {
      flush();
      continue;
    }
    item += c;
  }
  // The last item has no separator behind it and would be lost without this call.
  flush();
  return out;
}

}  // namespace

// ---- The file of a task ------------------------------------------------------------------------

std::string TDoCoreAction::ImportFileName() {
  const std::string file = VarValue("__file");
  Trace("file name : " + file);
  if (file.empty()) throw std::runtime_error("File not found");
  std::string path = file;
  // Backslashes become slashes first, since filename() does not split at them on this platform:
  // "in\a.csv" would otherwise count as one name. Only the last component is kept, and the file is
  // looked for in the start folder whatever folder was given.
  for (char& c : path)
    if (c == '\\') c = '/';
  const std::string name = fs::path(path).filename().string();
  Trace("file path : " + gf().StartPath);
  Trace("file name : " + name);
  // A path that ends in a slash leaves an empty name. That is tested first, because the probe
  // would otherwise look at the start folder itself.
  if (name.empty() || !ProbePath(gf().StartPath + name, true).IsRegular()) throw std::runtime_error("File not found");
  return name;
}

// Does nothing when the run left no report, so it can be called after success and failure alike.
void TDoCoreAction::OpenResultsFile() {
  if (FileExists(gf().StartPath + "Results.txt")) Command("openfile", "Results.txt");
}

// ---- Delimited files ---------------------------------------------------------------------------

std::string TDoCoreAction::ImportDelimited(const std::string& form, const std::string& primaryField,
                                           const std::string& groupField, bool header, const std::string& sep,
                                           const std::vector<std::string>& map) {
  // Both CSV entry points end here, differing only in how they build the map. The file is opened
  // once, and the header reader and the import engine both work from that one object.
  const std::string name = ImportFileName();
  const TDataFile file = OpenTaskFile(gf(), name);
  TClassicRead r;
  r.Reader = TClassicRead::TReader::Csv;
  r.Separator = sep.empty() ? "," : sep;
  // With the map in the file, the caller's map is ignored and the header line supplies the
  // columns.
  r.MapList = header ? HeaderMap(file, r.Separator, LocalFileLimits(gf().LocalProps).MaxCsvRecordBytes) : map;
  r.Hline = header ? "hline" : "";
  // Without a form name the import goes to the action's own sName.
  r.Target = form.empty() ? sName : form;
  Trace("tname : " + r.Target);
  r.GroupField = groupField;
  r.PrimaryField = primaryField;
  r.ReportFile = gf().StartPath + "Results.txt";
  r.IsScheduled = isScheduled;
  r.ActionName = schActName;
  std::unique_ptr<IImportEngine> engine = CreateImportEngine(qrv);
  try {
    r.Source = file.ReadPath();
    // The request only points to the local file object, which has to stay alive until ClassicRead
    // returns.
    r.SourceFile = &file;
    engine->ClassicRead(r, MainValidate);
  } catch (const std::exception& e) {
    LogEntry(std::string("\\uDoCoreAction\\CSVImport - ") + e.what());
    // After a failure the engine is destroyed first, then an existing report is opened, and the
    // same exception goes on to the caller. The user can thus see the report of a failed import as
    // well.
    engine.reset();
    OpenResultsFile();
    Error_msg.clear();
    throw;
  }
  OpenResultsFile();
  return "File imported successfully";
}

std::string TDoCoreAction::CSVImport(XmlNode n) {
  Error_msg.clear();
  std::vector<std::string> map;
  // A child with v "Name" and n "3" becomes "Name=col_3".
  for (XmlNode c = FirstElement(ChildNode(n, "fieldvalues")); c; c = NextElement(c))
    map.push_back(Attr(c, "v") + "=col_" + Attr(c, "n"));
  // The flag is accepted in any case here. The child name "seperator" is the spelling looked up in
  // the definition, so changing it would lose the configured separator and fall back to ",".
  return ImportDelimited(ChildValue(n, "name"), ChildValue(n, "primaryfield"), ChildValue(n, "groupfield"),
                         LowerCase(ChildValue(n, "mapinfile")) == "true", ChildValue(n, "seperator"), map);
}

std::string TDoCoreAction::OnCSVImporting(const std::string& name, const std::string& primaryfield,
                                          const std::string& groupfield, const std::string& fieldvalues,
                                          const std::string& mapinfile, const std::string& separator) {
  Error_msg.clear();
  std::vector<std::string> map;
  // The pairs come with the position first: "3=Name" becomes "Name=col_3". OnImportIntoGrid
  // expects the opposite order.
  for (const auto& [a, b] : Pairs(fieldvalues)) map.push_back(b + "=col_" + a);
  const std::string r = ImportDelimited(name, primaryfield, groupfield, mapinfile == "true", separator, map);
  Trace("csv import completed.");
  return r;
}

// ---- Workbooks ---------------------------------------------------------------------------------

std::string TDoCoreAction::ExcelImport(XmlNode n) {
  Error_msg.clear();
  try {
    const std::string name = ImportFileName();
    const TDataFile file = OpenTaskFile(gf(), name);
    const bool header = LowerCase(ChildValue(n, "mapinfile")) == "true";
    XmlNode values = ChildNode(n, "fieldvalues");
    // A mapping kept in the action needs at least one entry; this is settled before the workbook
    // is read.
    if (LowerCase(ChildValue(n, "mapinfile")) == "false" && !FirstElement(values))
      throw std::runtime_error("Field mapping not defined.cannot import data...");
    std::vector<std::vector<std::string>> sheet;
    // The reader's own message goes only to the log, and the caller gets the general text. The
    // outer handler then logs that text too, so one failure leaves two entries.
    try {
      TWorkbookCsvOptions options;
      options.Limits = LocalFileLimits(gf().LocalProps);
      options.ShownName = file.Path();
      sheet = ReadWorksheetText(file.ReadPath(), options);
    } catch (const std::exception& e) {
      LogEntry(std::string("\\uDoCoreAction\\ExcelImport - ") + e.what());
      throw std::runtime_error("Unable to read data from Excel");
    }
    const std::vector<std::string> headings = sheet.empty() ? std::vector<std::string>() : sheet.front();
    TClassicRead r;
    r.Reader = TClassicRead::TReader::Excel;
    r.MapInFile = header;
    if (header) {
      for (std::size_t i = 0; i < headings.size(); ++i) r.MapList.push_back(headings[i] + "=col_" + std::to_string(i));
      r.Hline = "hline";
    } else {
      std::size_t position = 0;
      // The position advances for skipped children as well, because a child belongs to the sheet
      // column at its own place. With headings "Id" and "Town", an empty first child and a second
      // with v "City" give "City=Town". A child beyond the last heading maps to an empty name.
      for (XmlNode c = FirstElement(values); c; c = NextElement(c), ++position) {
        if (Attr(c, "v").empty()) continue;
        r.MapList.push_back(Attr(c, "v") + "=" + (position < headings.size() ? headings[position] : std::string()));
      }
    }
    r.GroupField = ChildValue(n, "groupfield");
    r.PrimaryField = ChildValue(n, "primaryfield");
    r.Target = ChildValue(n, "name");
    r.ReportFile = gf().StartPath + "Results.txt";
    r.IsScheduled = isScheduled;
    r.ActionName = schActName;
    std::unique_ptr<IImportEngine> engine = CreateImportEngine(qrv);
    r.Source = file.ReadPath();
    engine->ClassicRead(r, MainValidate);
    Trace("Destoryed imp");
    return "File imported successfully";
  } catch (const std::exception& e) {
    LogEntry(std::string("\\uDoCoreAction\\ExcelImport - ") + e.what());
    OpenResultsFile();
    Trace(std::string("raising exception as ") + e.what());
    throw;
  }
}

// ---- SQL results and report-view rows ----------------------------------------------------------

TValidate* TDoCoreAction::ImportValidate(const std::string& form, double& primaryId, bool& created) {
  // Fills in what the action lacks: a definition of the form when SDef is null, and a validator
  // when MainValidate is null. The returned pointer stays owned by the action, and created tells
  // the caller whether the validator was made by this very call.
  created = false;
  if (!SDef) {
    ownSDef_ = std::make_unique<TStructDef>(qrv, form, "", "");
    SDef = ownSDef_.get();
  }
  if (!MainValidate) {
    ownTaskValidate_ = std::make_unique<TValidate>(qrv);
    ownTaskValidate_->sdef = SDef;
    MainValidate = ownTaskValidate_.get();
    primaryId = 0;
    created = true;
    return MainValidate;
  }
  // A validator that already has a definition keeps it. The primary id then comes from the last
  // record saved in its store, or is 0 when it has no store.
  if (!MainValidate->sdef) MainValidate->sdef = SDef;
  primaryId = MainValidate->StoreData() ? MainValidate->StoreData()->LastSavedRecordId : 0;
  return MainValidate;
}

std::string TDoCoreAction::SQLResultImport(XmlNode n) {
  Error_msg.clear();
  RemoveResultsFile(gf().StartPath);
  TClassicRead r;
  r.Reader = TClassicRead::TReader::SqlResult;
  r.RemoteUse = r.IsScheduled = isScheduled;
  r.ActSqlpost = true;
  // The statement may be spread over several nodes, such as text and CDATA; they are joined in
  // order with nothing put between them.
  for (XmlNode c = ChildNode(n, "sqltext").first_child(); c; c = c.next_sibling()) r.Source += NodeText(c);
  r.Target = ChildValue(n, "name");
  r.AsUserDefinedTask = true;
  r.DoSqlMapFields = false;
  r.ReportFile = gf().StartPath + "Results.txt";
  bool created = false;
  TValidate* v = ImportValidate(r.Target, r.PrimaryId, created);
  // The source column n is passed as it stands, without the "col_" that the delimited imports put
  // before a position.
  for (XmlNode c = FirstElement(ChildNode(n, "fieldvalues")); c; c = NextElement(c))
    r.MapList.push_back(Attr(c, "v") + "=" + Attr(c, "n"));
  r.ActionName = schActName;
  r.GroupField = ChildValue(n, "groupfield");
  r.PrimaryField = ChildValue(n, "primaryfield");
  try {
    CreateImportEngine(qrv)->ClassicRead(r, v);
  } catch (const std::exception& e) {
    LogEntry(std::string("\\uDoCoreAction\\SQLResultImport - ") + e.what());
    Error_msg.clear();
    throw;
  }
  return "SQL Result imported successfully";
}

// A failure of the import run comes back as a text starting with "@error*" and not as an
// exception, so callers must look at the result. An empty text means success, or that there was no
// SQL to run.
std::string TDoCoreAction::SQLPost(const std::string& SQLText, const std::string& Target,
                                   const std::string& GroupField, const std::string& PrimaryField,
                                   const std::string& SQLName) {
  Error_msg.clear();
  if (Trim(SQLText).empty()) return "";
  TClassicRead r;
  r.Reader = TClassicRead::TReader::SqlResult;
  r.AsUserDefinedTask = true;
  r.ReportFile = gf().StartPath + "Results.txt";
  bool created = false;
  TValidate* v = ImportValidate(Target, r.PrimaryId, created);
  r.SQLName = SQLName;
  r.IsCSVDataUpload = isCSVDataUpload;
  r.TempTableName = tempdatatablename;
  r.ActSqlpost = true;
  // Set for every call, whatever isScheduled of the action says.
  r.IsScheduled = true;
  r.BreakOnError = breakonerror;
  r.Source = SQLText;
  r.Target = Target;
  r.GroupField = GroupField;
  r.PrimaryField = PrimaryField;
  std::string error;
  try {
    CreateImportEngine(qrv)->ClassicRead(r, v);
  } catch (const std::exception& e) {
    // The error is only noted here, so that the clean-up below runs after failure and success
    // alike.
    error = e.what();
  }
  // Only a validator made by this call is dropped; one that was there before belongs to the
  // surrounding action. The shared pointer is cleared first, so it never points to a destroyed
  // object.
  if (created) {
    MainValidate = nullptr;
    ownTaskValidate_.reset();
  }
  if (error.empty()) {
    OpenResultsFile();
    return "";
  }
  LogEntry("\\uDoCoreAction\\SQLPost - " + error);
  Error_msg.clear();
  return "@error*" + error + " in " + Target;
}

std::string TDoCoreAction::PostFromIview(const std::string& Target, const std::string& GroupField,
                                         const std::string& PrimaryField, const std::string& Map) {
  Error_msg.clear();
  RemoveResultsFile(gf().StartPath);
  TClassicRead r;
  r.Reader = TClassicRead::TReader::IviewRows;
  r.Target = Target;
  r.GroupField = GroupField;
  r.PrimaryField = PrimaryField;
  r.MapString = Map;
  // The engine pulls the report view's rows through these two callbacks, which read rnode of this
  // action. They hold a bare this, so they must not be kept beyond the action's life.
  r.GetColNames = [this] { return GetIviewColNames(); };
  r.GetIViewRow = [this](int row, std::vector<std::string>& names, std::vector<std::string>& values) {
    GetIviewRowValues(row, names, values);
  };
  try {
    CreateImportEngine(qrv)->ClassicRead(r, MainValidate);
  } catch (const std::exception& e) {
    LogEntry(std::string("\\uDoCoreAction\\PostFromIview - ") + e.what());
    Error_msg.clear();
    return "@error*" + std::string(e.what()) + " in " + Target;
  }
  OpenResultsFile();
  return "";
}

std::string TDoCoreAction::GetIviewColNames() {
  // The names come from the first row alone, so a column that appears only in later rows is not
  // listed. Each name is followed by a comma, the last one too, as in "id,name,".
  XmlNode row = FirstElement(rnode);
  if (!row) return "";
  std::string out;
  for (XmlNode c = FirstElement(row); c; c = NextElement(c)) {
    const std::string name = c.name();
    // These two are left out of the list, while GetIviewRowValues does return them, together with
    // their values, when a row has them.
    if (name != "rowno" && name != "znrowtype") out += name + ",";
  }
  return out;
}

void TDoCoreAction::GetIviewRowValues(int row, std::vector<std::string>& collist, std::vector<std::string>& vallist) {
  // Rows count from 1. Names and values are added to what the vectors already hold, and a row
  // number outside the data leaves both untouched. Each call walks from the first row, so reading
  // all rows takes time that grows with the square of their number.
  int i = 1;
  for (XmlNode r = FirstElement(rnode); r; r = NextElement(r), ++i) {
    if (i != row) continue;
    for (XmlNode c = FirstElement(r); c; c = NextElement(c)) {
      collist.push_back(c.name());
      vallist.push_back(NodeText(c));
    }
    return;
  }
}

// ---- A grid of the open form -------------------------------------------------------------------

std::string TDoCoreAction::CopyToGrid(const std::string& form, bool header, const std::string& sep,
                                      std::vector<std::string> map) {
  // Success and failure both come back as text, and a caller has to tell them apart by it.
  try {
    const std::string name = ImportFileName();
    const TDataFile file = OpenTaskFile(gf(), name);
    const std::string separator = sep.empty() ? "," : sep;
    const std::string hline = header ? "hline" : "";
    // As in ImportDelimited, the header line replaces the map that was passed in.
    if (header) map = HeaderMap(file, separator, LocalFileLimits(gf().LocalProps).MaxCsvRecordBytes);
    // The grid is filled by a callback the owner sets. Its absence is raised here and caught
    // below, so it is logged and answered like a read error.
    if (!CopyCSVToDCInAction) throw std::runtime_error("CopyCSVToDCInAction is not assigned");
    CopyCSVToDCInAction(file.ReadPath(), form, hline, separator, map);
  } catch (const std::exception& e) {
    // The failure is the answer: a grid that received nothing is never reported as filled.
    LogEntry(std::string("\\uDoCoreAction\\CopyCSVToDC - ") + e.what());
    Error_msg.clear();
    return e.what();
  }
  return "File imported to dc successfully";
}

std::string TDoCoreAction::CopyCSVToDC(XmlNode n) {
  std::vector<std::string> map;
  for (XmlNode c = FirstElement(ChildNode(n, "fieldvalues")); c; c = NextElement(c))
    map.push_back(Attr(c, "v") + "=col_" + Attr(c, "n"));
  return CopyToGrid(ChildValue(n, "name"), LowerCase(ChildValue(n, "mapinfile")) == "true",
                    ChildValue(n, "seperator"), map);
}

std::string TDoCoreAction::OnImportIntoGrid(const std::string& ImpTsName, const std::string& FieldValues,
                                            const std::string& Separator, const std::string& MapinFile) {
  std::vector<std::string> map;
  // The pairs come with the field first: "Name=3" becomes "Name=col_3". The "true" of MapinFile
  // must be in lower case here, unlike in CopyCSVToDC.
  for (const auto& [a, b] : Pairs(FieldValues)) map.push_back(a + "=col_" + b);
  return CopyToGrid(ImpTsName, MapinFile == "true", Separator, map);
}

}  // namespace qrv
