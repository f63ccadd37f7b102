// The page state of a paged view: what one page's run hands to the next one's.
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "iview/uFennicQuery.h"
#include "platform/uCodePage.h"
#include "platform/uCommaText.h"
#include "platform/uDataFiles.h"
#include "platform/uErrors.h"
#include "platform/uFormatSettings.h"
#include "platform/uPaths.h"
#include "platform/uPercentEncode.h"
#include "platform/uText.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

struct StateLine {
  std::string raw, name, value;
};

StateLine SplitLine(const std::string& line) {
  const size_t eq = line.find('=');
  if (eq == std::string::npos) return {line, line, ""};
  return {line, line.substr(0, eq), line.substr(eq + 1)};
}

// The value of the first line of that name (ignoring case); "" without one.
std::string ValueOf(const std::vector<StateLine>& lines, const std::string& name) {
  const std::string wanted = LowerCase(name);
  for (const StateLine& l : lines)
    if (LowerCase(l.name) == wanted) return l.value;
  return "";
}

bool IsLevelLine(const std::string& name) {
  if (name.size() < 2 || (name[0] != 's' && name[0] != 'S')) return false;
  return name.find_first_not_of("0123456789", 1) == std::string::npos;
}

// A session id as part of a file name: letters, digits, "-" and "_" stay, every other byte
// becomes "%" and its two hex digits, so that no two ids give one name.
std::string SessionFilePart(const std::string& id) { return PercentEncode(id, "-_"); }

}  // namespace

std::string TFennicQuery::PageStateFile() const {
  const TGeneralFunctions& g = gf();
  // Sessions of the service share the start folder: each session's next page request (which
  // carries the same session id) finds its own file.
  const std::string file = g.IsService && !g.SessionId.empty()
                               ? fQueryName + "-" + SessionFilePart(g.SessionId) + ".lst"
                               : fQueryName + ".lst";
  const std::string path = g.IsService ? FileUnder(g.StartPath, {}, file)
                                       : FileUnder(g.StartPath, {"Params", g.AppName}, file);
  // The view's and the application's names come from definitions: a name that would leave
  // its folder has no page-state file.
  if (path.empty()) throw EInOutError(0, "I/O error: no page-state file for the view name " + fQueryName);
  return path;
}

void TFennicQuery::StoreSubtotals() {
  TGeneralFunctions& g = gf();
  Trace("Storing subtotals");
  const std::string path = PageStateFile();
  if (g.IsService) {
    ForceDirectories(g.StartPath);
    Trace("Storing subtotals at : " + path);
  } else {
    ForceDirectories(JoinPath(g.StartPath, "Params"));
    ForceDirectories(JoinPath(JoinPath(g.StartPath, "Params"), g.AppName));
  }
  std::string text;
  auto line = [&text](const std::string& name, const std::string& value) { text += name + "=" + value + "\r\n"; };
  for (size_t i = 0; i < TotalsList.size(); ++i) line("s" + std::to_string(i), ToCommaText(TotalsList[i]));
  line("o", ToCommaText(OldValues));
  line("r", ToCommaText(RunningTotals));
  line("g", ToCommaText(Grandtotals));
  line("RunningGrpValue", RunningGrpValue);
  line("DbRow", std::to_string(DbRow));
  // The program's own saved state, replaced whole in one step (written beside its name).
  ReplaceOwnFile(path, Utf8ToAnsi(text));
}

void TFennicQuery::RestoreSubtotals() {
  const std::string path = PageStateFile();
  std::string saved;
  if (!ReadOwnFileIfAny(path, saved, kOwnFileReadLimit, false)) return;
  std::vector<StateLine> lines;
  for (const std::string& l : SplitLines(AnsiToUtf8(saved))) lines.push_back(SplitLine(l));
  // The level count is the engine's own: a level the file lacks stays empty.
  for (size_t i = 0; i < TotalsList.size(); ++i) TotalsList[i] = FromCommaText(ValueOf(lines, "s" + std::to_string(i)));
  size_t first = 0;
  while (first < lines.size() && IsLevelLine(lines[first].name)) ++first;
  lines.erase(lines.begin(), lines.begin() + static_cast<long>(first));
  // A previous value holding a line break was written over several lines: the lines up to "r"
  // continue the "o" text and are joined to it without the break before it is read.
  std::string old = ValueOf(lines, "o");
  for (size_t i = 1; i < lines.size() && LowerCase(lines[i].name) != "r"; ++i) {
    old += lines[i].raw;
  }
  OldValues = FromCommaText(old);
  RunningTotals = FromCommaText(ValueOf(lines, "r"));
  Grandtotals = FromCommaText(ValueOf(lines, "g"));
  RunningGrpValue = ValueOf(lines, "RunningGrpValue");
  // A file from another shape of the view (or edited by hand) holds fewer items than there are
  // columns; the row loop reads one item per column, so the lists are made that long.
  for (auto& level : TotalsList)
    if (level.size() < Cols.size()) level.resize(Cols.size());
  for (auto* list : {&OldValues, &Grandtotals})
    if (list->size() < Cols.size()) list->resize(Cols.size());
  const std::string row = ValueOf(lines, "DbRow");
  if (!row.empty()) DbRow = StrToInt(row);
}

}  // namespace qrv
