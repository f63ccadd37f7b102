#include "print/uDosObject.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "definitions/uStructDef.h"
#include "platform/uCodePage.h"
#include "platform/uDataFiles.h"
#include "platform/uFormatSettings.h"
#include "platform/uPaths.h"
#include "platform/uProcessLauncher.h"
#include "platform/uText.h"
#include "session/uGeneralFunctions.h"
#include "session/uLocalProps.h"
#include "store/uStoreData.h"
#include "store/uValidate.h"

namespace qrv {

namespace {

const std::string kCrLf = "\r\n";
const std::string kFormFeed(1, '\f');

bool Has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// Removes the characters up to code 32 from both ends.
std::string TrimCtl(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return s.substr(b, e - b);
}

// top laid over the beginning of line.
std::string Overlay(const std::string& top, const std::string& line) {
  return line.size() <= top.size() ? top : top + line.substr(top.size());
}

std::vector<std::string> SplitCrLf(const std::string& s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t p = s.find(kCrLf); p != std::string::npos; p = s.find(kCrLf, start)) {
    out.push_back(s.substr(start, p - start));
    start = p + 2;
  }
  out.push_back(s.substr(start));
  return out;
}

std::string Join(const std::vector<std::string>& lines, const std::string& sep) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? sep : "") + lines[i];
  return out;
}

// The lines of a print set-up file of the start folder read whole (CR LF, CR or LF end a line),
// as the program's own file it is: a link planted at its name is not followed.
std::vector<std::string> FileLines(const std::string& path) {
  std::vector<std::string> out;
  TDosObject::AddNewLines(ReadOwnFile(path), out);
  return out;
}

bool OnlyChars(const std::string& s, const std::string& extra) {
  return std::all_of(s.begin(), s.end(), [&](char ch) {
    const unsigned char c = static_cast<unsigned char>(ch);
    return (c < 128 && std::isalnum(c)) || extra.find(ch) != std::string::npos;
  });
}

int SourceNumber(const std::string& source, std::size_t skip) { return StrToInt(source.substr(std::min(skip, source.size()))); }

}  // namespace

// ---- Word wrap ------------------------------------------------------------------------------------

std::string WrapText(const std::string& text, std::size_t width) {
  std::string out, line;
  std::size_t breakAt = std::string::npos;  // in line: the break comes after this character
  char quote = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {  // a break already in the text
      out += line + c;
      line.clear();
      breakAt = std::string::npos;
      quote = 0;
      continue;
    }
    line += c;
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    }
    if (line.size() > width && breakAt != std::string::npos && breakAt + 1 < line.size()) {
      out += line.substr(0, breakAt + 1) + kCrLf;
      line.erase(0, breakAt + 1);
      breakAt = std::string::npos;
      for (std::size_t k = 0; k + 1 < line.size(); ++k)
        if (line[k] == ' ' || line[k] == '-' || line[k] == '\t') breakAt = k;
    }
    if (!quote && (c == ' ' || c == '-' || c == '\t')) breakAt = line.size() - 1;
  }
  return out + line;
}

// ---- Life cycle ------------------------------------------------------------------------------------

TDosObject::TDosObject() = default;

TDosObject::~TDosObject() { FreeAllXDS(); }

TGeneralFunctions* TDosObject::gf() const { return dbm ? dbm->gf.get() : nullptr; }

std::string TDosObject::StartPath() const { return gf() ? gf()->StartPath : std::string(); }

std::string TDosObject::CodePage() const {
  const TGeneralFunctions* g = gf();
  return g ? LocalAnsiCodePage(g->LocalProps) : std::string(kDefaultAnsiCodePage);
}

void TDosObject::Message(const std::string& routine, const std::string& text) const {
  if (TGeneralFunctions* g = gf(); g && g->DoDebug) g->DoDebug->Log(g->Qrv_logstr + "\\uDosObject\\" + routine + " - " + text);
}

void TDosObject::Trace(const std::string& line) const {
  if (TGeneralFunctions* g = gf(); g && g->DoDebug && g->DoDebug->Msg) g->DoDebug->Msg(line);
}

// ---- Small services ---------------------------------------------------------------------------------

int TDosObject::AddNewLines(const std::string& str, TLines& strList) {
  int n = 0;
  std::size_t start = 0;
  while (start < str.size()) {
    const std::size_t p = str.find_first_of("\r\n", start);
    if (p == std::string::npos) {
      strList.push_back(str.substr(start));
      return n + 1;
    }
    strList.push_back(str.substr(start, p - start));
    ++n;
    start = p + ((str[p] == '\r' && p + 1 < str.size() && str[p + 1] == '\n') ? 2 : 1);
  }
  return n;
}

std::string TDosObject::ProcessCommand(const std::string& cmd) {
  std::string out, word;
  const std::string t = Trim(cmd) + " ";
  for (char c : t) {
    if (c != ' ') {
      word += c;
      continue;
    }
    if (word.empty()) continue;
    out += word[0] == '#' ? std::string(1, static_cast<char>(StrToInt(word.substr(1)))) : word;
    word.clear();
  }
  return out;
}

std::string TDosObject::RemoveSplCharInPreview(std::string LineStr) {
  static const std::string seqs[] = {"\x0e", "\x1bG\x1b" "E", "\x0f", "\x0e\x1bG\x1b" "E", "\x1bG\x1b" "E\x0f",
                                     "\x1bH\x14\x12"};
  for (const std::string& s : seqs)
    for (std::size_t p = LineStr.find(s); p != std::string::npos; p = LineStr.find(s, p)) LineStr.erase(p, s.size());
  return LineStr;
}

// ---- Reading the template -------------------------------------------------------------------------

void TDosObject::ReadTemplate() {
  SQLtoCDSList();
  runtblslist.clear();
  if (LinesPerPage.empty()) LinesPerPage = "66";
  lpp = StrToInt(LinesPerPage);
  const std::string cp = CodePage();
  for (const std::string& raw : FormatLines) {
    std::string line = Utf8ToAnsi(raw, cp);
    if (!PrintMode) line = RemoveSplCharInPreview(line);
    if (HandleTag(LowerCase(TrimCtl(line)), line)) continue;
    if (bpretemplate)
      pretemplatelist.push_back(line);
    else if (incmd || inrh || inph || inpf || inrf || inth || intable || intf)
      AddtoStrList(line);
    else if (!TrimCtl(line).empty())
      posttemplatelist.push_back(line);
  }
  if (PrintMode) cpslist.insert(cpslist.begin(), std::string("\x1b" "C") + static_cast<char>(lpp));
}

bool TDosObject::HandleTag(const std::string& tag, const std::string& line) {
  struct TFlagTag {
    const char* tag;
    bool TDosObject::*flag;
    bool on;
  };
  static const TFlagTag tags[] = {
      {"</commands>", &TDosObject::incmd, false}, {"<ph>", &TDosObject::inph, true},
      {"</ph>", &TDosObject::inph, false},        {"<rh>", &TDosObject::inrh, true},
      {"</rh>", &TDosObject::inrh, false},        {"<pf>", &TDosObject::inpf, true},
      {"</pf>", &TDosObject::inpf, false},        {"<rf>", &TDosObject::inrf, true},
      {"</rf>", &TDosObject::inrf, false},        {"<th>", &TDosObject::inth, true},
      {"</th>", &TDosObject::inth, false},        {"<tf>", &TDosObject::intf, true},
      {"</tf>", &TDosObject::intf, false},        {"<tdmerge>", &TDosObject::intdmerge, true},
      {"</tdmerge>", &TDosObject::intdmerge, false}};
  if (tag == "<commands>") {
    if (!PrintMode) return true;  // preview: the block falls into the pre-template text
    incmd = true;
    bpretemplate = false;
    return true;
  }
  for (const TFlagTag& t : tags) {
    if (tag != t.tag) continue;
    this->*t.flag = t.on;
    bpretemplate = false;
    if (tag == "<ph>" && !bstreppage) bstpagerep = true;
    if (tag == "<rh>" && !bstpagerep) bstreppage = true;
    if (tag == "<pf>" && !bendreppage) bendpagerep = true;
    if (tag == "<rf>" && !bendpagerep) bendreppage = true;
    return true;
  }
  if (Has(LowerCase(line), "<table")) {
    pTableList.push_back(std::make_unique<TTable>());
    ptbl = pTableList.back().get();
    intable = true;
    bpretemplate = false;
    AddtoStrList(line);
    return true;
  }
  if (tag == "</table>") {
    intable = false;
    bpretemplate = false;
    return true;
  }
  return false;
}

void TDosObject::AddSectionLine(const std::string& line, TLines& list) {
  const std::string s = Has(line, "{") ? ReplaceLine(line, "") : line;
  if (Has(s, kCrLf))
    AddNewLines(s, list);
  else
    list.push_back(s);
}

void TDosObject::AddtoStrList(const std::string& linestr) {
  const std::string t = LowerCase(TrimCtl(linestr));
  if (incmd) {
    if (t == "<ps>" || t == "</ps>") incps = t == "<ps>";
    else if (t == "<rs>" || t == "</rs>") incrs = t == "<rs>";
    else if (t == "<re>" || t == "</re>") incre = t == "<re>";
    else if (incps) cpslist.push_back(linestr);
    else if (incrs) crslist.push_back(linestr);
    else if (incre) crelist.push_back(linestr);
    return;
  }
  if (inph) return AddSectionLine(linestr, phlist);
  if (inrh) return AddSectionLine(linestr, rhlist);
  if (inpf) return AddSectionLine(linestr, pflist);
  if (inrf) return AddSectionLine(linestr, rflist);
  if ((inth || intf || intdmerge) && !ptbl) {
    Trace("A table header, footer or merge line before any table is dropped: " + linestr);
    return;
  }
  if (inth || intf) {
    std::string line = linestr;
    const std::size_t p = line.find("{#");
    if (p != std::string::npos) {
      const std::size_t close = line.find('}', p);
      const std::string field = Trim(line.substr(p + 2, close == std::string::npos ? std::string::npos : close - p - 2));
      auto it = std::find_if(ptbl->ppList.begin(), ptbl->ppList.end(),
                             [&](const auto& e) { return LowerCase(e->fieldname) == LowerCase(field); });
      if (it == ptbl->ppList.end()) {
        auto e = std::make_unique<TPreProc>();
        e->name = "<#" + ptbl->name + "." + ptbl->source + "." + field + ">";
        e->fieldname = field;
        e->width = static_cast<int>(line.size() - (p + 2)) + 1;
        ptbl->ppList.push_back(std::move(e));
        it = std::prev(ptbl->ppList.end());
      }
      pp = it->get();
      line = line.substr(0, p) + pp->name;
    }
    return AddSectionLine(line, inth ? ptbl->th : ptbl->tf);
  }
  if (intdmerge) return AddSectionLine(linestr, ptbl->tdmerge);
  if (intable) {
    if (Has(LowerCase(linestr), "<table")) return ReadTableAttributes(linestr);
    if (t == "<td>" || t == "</td>") return;
    const std::string s = ptbl->name + ptbl->source + linestr;
    if (Has(s, kCrLf))
      AddNewLines(s, ptbl->td);
    else
      ptbl->td.push_back(s);
  }
}

void TDosObject::ReadTableAttributes(const std::string& line) {
  const std::string low = LowerCase(line);
  auto attribute = [&](const std::string& key, const std::string& other) {
    const std::string rest = low.substr(low.find(key) + key.size());
    const std::size_t eq = rest.find('=');
    const std::size_t from = eq == std::string::npos ? rest.size() : eq + 1;
    std::size_t to = Has(rest, other) ? rest.find(other) : rest.find('>');
    if (to == std::string::npos || to < from) to = std::max(from, to == std::string::npos ? rest.size() : from);
    return Trim(rest.substr(from, to - from));
  };
  if (Has(low, "name"))
    ptbl->name = attribute("name", "source");
  else
    Message("AddtoStrList", "Table must have name");
  if (Has(low, "source"))
    ptbl->source = attribute("source", "name");
  else
    Message("AddtoStrList", "Table must have source");
}

// ---- Field values ----------------------------------------------------------------------------------

std::string TDosObject::FitValue(const std::string& value, std::size_t width) const {
  const std::string type = LowerCase(FType);
  const bool left = type == "c" || type == "d";
  if (value.size() < width)
    return left ? value + std::string(width - value.size(), ' ') : std::string(width - value.size(), ' ') + value;
  if (value.size() == width) return value;
  const std::string wrapped = WrapText(value, width);
  std::vector<std::string> lines = SplitCrLf(wrapped);
  const bool endsWithBreak = wrapped.size() >= 2 && wrapped.compare(wrapped.size() - 2, 2, kCrLf) == 0;
  if (endsWithBreak) lines.pop_back();
  for (std::string& l : lines)
    if (l.size() < width) l.append(width - l.size(), ' ');
  return Join(lines, kCrLf) + (endsWithBreak ? kCrLf : "");
}

std::string TDosObject::RecordValue(const std::string& name, int row) {
  pFld f = StoreData && StoreData->structdef ? StoreData->structdef->GetField(name) : nullptr;
  if (!f) {
    Message("ReplaceValue", "Fieldname '" + name + "' is not found.");
    return "";
  }
  FType = f->DataType;
  return Utf8ToAnsi(StoreData->GetFieldValue(name, row), CodePage());
}

std::string TDosObject::ReplaceValue(const std::string& FName) {
  return FitValue(RecordValue(Trim(FName), 1), FName.size());
}

TXDS* TDosObject::SqlSource(const std::string& Source) const {
  const int n = SourceNumber(Source, 3);
  return n >= 1 && n <= static_cast<int>(pCDSList.size()) ? pCDSList[n - 1].get() : nullptr;
}

std::string TDosObject::ReplaceValue(const std::string& FName, const std::string& Source) {
  const std::size_t width = FName.size();
  const std::string name = Trim(FName);
  const std::string low = LowerCase(Source);
  std::string value;
  if (Has(low, "dc")) {
    value = RecordValue(name, rowNumber + 1);
  } else if (Has(low, "sql")) {
    TXDS* x = SqlSource(Source);
    if (!x) {
      Message("ReplaceValue", "The row source " + Source + " is not open");
      Message("ReplaceValue", "'" + Source + "' not found.");
      return std::string(width, ' ');
    }
    std::string column = name;
    for (const TXField& f : x->Fields()) {
      if (LowerCase(f.FieldName()) != LowerCase(name)) continue;
      const std::string word = TGeneralFunctions::GetDataType(f.DataType());
      FType = word == "Numeric" ? "n" : word == "Date" ? "d" : "c";
      column = f.FieldName();
      break;
    }
    // A table asks its rows in order: walk on from the row the last value left, so a table
    // of n rows costs n steps, not n * n / 2.
    if (x->RecNo() - 1 > rowNumber) x->first();
    while (x->RecNo() - 1 < rowNumber && !x->eof()) x->next();
    if (rowNumber < x->RecordCount()) value = Utf8ToAnsi(x->fieldbyname(column).AsString(), CodePage());
  }
  return FitValue(value, width);
}

std::string TDosObject::ReplaceLine(const std::string& LineStr, const std::string& Source) {
  std::vector<std::string> block{""};
  std::string rest = LineStr;
  std::string current = Source;
  for (;;) {
    const std::size_t open = rest.find('{'), close = rest.find('}');
    if (open == std::string::npos || close == std::string::npos || close < open) {
      block[0] += rest;
      break;
    }
    block[0] += rest.substr(0, open);
    std::string fname = rest.substr(open + 1, close - open - 1) + "  ";
    bool named = false;
    if (const std::size_t dot = fname.find('.'); dot != std::string::npos) {
      current = fname.substr(0, dot);
      const std::size_t len = fname.size();
      fname = fname.substr(dot + 1);
      fname.resize(len, ' ');
      named = true;
    }
    const std::string value = named || !Source.empty() ? ReplaceValue(fname, current) : ReplaceValue(fname);
    if (!Has(value, kCrLf)) {
      block[0] += value;
    } else {
      const std::vector<std::string> parts = SplitCrLf(value);
      const std::size_t column = block[0].size();
      block[0] += parts[0];
      for (std::size_t j = 1; j < parts.size(); ++j) {
        const std::string indented = std::string(column, ' ') + parts[j];
        if (j < block.size())
          block[j] = Overlay(block[j], indented);
        else
          block.push_back(indented);
      }
    }
    rest = rest.substr(close + 1);
  }
  return Join(block, kCrLf);
}

void TDosObject::SQLtoCDSList() {
  for (XmlNode child = DSourceNode.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element || !Has(LowerCase(child.name()), "sql")) continue;
    const std::string text = NodeText(child);
    if (Trim(text).empty()) continue;
    if (!dbm || !validate) throw std::logic_error("The text print form needs its database manager and validator");
    std::unique_ptr<TXDS> x = dbm->GetXDS();
    x->Setbuffered(true);
    x->SetSqlText(text);
    validate->DynamicSQL = text;
    validate->QueryOpen(x.get(), 1);
    pCDSList.push_back(std::move(x));
  }
}

void TDosObject::FreeAllXDS() {
  for (auto& x : pCDSList)
    if (x) x->close();
  pCDSList.clear();
}

void TDosObject::CalculateRecordCount() {
  runtblslist.clear();
  for (const auto& t : pTableList) {
    const std::string low = LowerCase(t->source);
    int count = 0;
    if (Has(low, "dc")) {
      count = StoreData ? StoreData->GetRowCount(SourceNumber(t->source, 2)) : 0;
    } else if (Has(low, "sql")) {
      TXDS* x = SqlSource(t->source);
      if (!x) throw std::runtime_error("'" + t->source + "' not found.");
      count = x->RecordCount();
    }
    runtblslist.push_back(t->name + "=" + std::to_string(count));
  }
}

// ---- Table rows and totals --------------------------------------------------------------------------

void TDosObject::FillTableValues() {
  for (std::size_t i = 0; i < pTableList.size(); ++i) {
    TTable& t = *pTableList[i];
    const std::string& entry = runtblslist.at(i);
    const int R = StrToInt(entry.substr(entry.find('=') + 1));
    const int T = static_cast<int>(t.td.size()), M = static_cast<int>(t.tdmerge.size());
    const std::size_t prefix = t.name.size() + t.source.size();
    for (int k = 0; k < R; ++k) {
      rowNumber = k;
      if (T == 0) throw std::runtime_error("The table '" + t.name + "' has rows but no row line");
      std::string line = t.td[0].substr(prefix);
      for (std::size_t j = 0; j < t.ppList.size(); ++j) {
        const std::string& field = t.ppList[j]->fieldname;
        if (!Has(line, field)) continue;
        for (std::size_t o = line.find('{'); o != std::string::npos; o = line.find('{', o + 1)) {
          const std::size_t c = line.find('}', o);
          if (c == std::string::npos) break;
          if (Trim(line.substr(o + 1, c - o - 1)) == field) {
            line.insert(o, "<" + std::to_string(i) + "," + std::to_string(j) + ">");
            break;
          }
        }
      }
      int merge = -1;
      if (k < M) merge = k;
      else if (!AutoGrow && M > 0 && M >= T) merge = k % M;
      else if (!AutoGrow && M > 0 && k % T < M) merge = k % T;
      if (merge >= 0) line = Overlay(t.tdmerge[merge], line);
      const std::string s = ReplaceLine(line, t.source);
      if (Has(s, kCrLf))
        AddNewLines(s, t.value);
      else
        t.value.push_back(s);
    }
    // Rows that end on the last line of a fixed page leave no merge lines over: adding them
    // would start a page of merge lines only.
    int from = M;
    if (M > R) from = R;
    else if (!AutoGrow && M > 0 && M >= T && R % M > 0) from = R % M;
    else if (!AutoGrow && M > 0 && M < T && R % T > 0 && R % T < M) from = R % T;
    for (int m = from; m < M; ++m) t.value.push_back(t.tdmerge[m]);
  }
}

void TDosObject::ReplacePageTotals() {
  const FormatSettings fs;
  for (std::string& line : PrintString) {
    for (std::size_t i = 0; i < pTableList.size(); ++i) {
      for (std::size_t j = 0; j < pTableList[i]->ppList.size(); ++j) {
        TPreProc& e = *pTableList[i]->ppList[j];
        const std::string marker = "<" + std::to_string(i) + "," + std::to_string(j) + ">";
        if (const std::size_t p = line.find(marker); p != std::string::npos) {
          line.erase(p, marker.size());
          std::size_t b = p;
          while (b < line.size() && line[b] == ' ') ++b;
          const std::size_t end = line.find_first_of(" \r\n", b);
          e.value += StrToFloat(line.substr(b, end == std::string::npos ? std::string::npos : end - b), fs);
        } else if (const std::size_t q = line.find(e.name); q != std::string::npos) {
          std::string total = FloatToStr(e.value, fs);
          if (static_cast<int>(total.size()) < e.width) total.insert(0, e.width - total.size(), ' ');
          line.replace(q, e.name.size(), total);
        }
      }
    }
  }
}

// ---- Pages --------------------------------------------------------------------------------------------

void TDosObject::WritePageHeader() {
  for (std::size_t i = 0; i < cpslist.size(); ++i) PrintString.push_back(i == 0 ? cpslist[i] : ProcessCommand(cpslist[i]));
  PrintString.insert(PrintString.end(), phlist.begin(), phlist.end());
}

void TDosObject::WritePageFooter() { PrintString.insert(PrintString.end(), pflist.begin(), pflist.end()); }

void TDosObject::WriteReportHeader() {
  for (const std::string& c : crslist) PrintString.push_back(ProcessCommand(c));
  PrintString.insert(PrintString.end(), rhlist.begin(), rhlist.end());
}

void TDosObject::WriteReportFooter() {
  for (const std::string& c : crelist) PrintString.push_back(ProcessCommand(c));
  PrintString.insert(PrintString.end(), rflist.begin(), rflist.end());
}

void TDosObject::InsertReportHeader(int j) {
  TLines lines;
  for (const std::string& c : crslist) lines.push_back(ProcessCommand(c));
  lines.insert(lines.end(), rhlist.begin(), rhlist.end());
  PrintString.insert(PrintString.begin() + j, lines.begin(), lines.end());
}

void TDosObject::InsertReportFooter(int j) {
  TLines lines;
  for (const std::string& c : crelist) lines.push_back(ProcessCommand(c));
  lines.insert(lines.end(), rflist.begin(), rflist.end());
  PrintString.insert(PrintString.begin() + j, lines.begin(), lines.end());
}

void TDosObject::PreparePages() {
  PrintString.clear();
  WritePageHeader();
  insrepindex = bstreppage ? 0 : static_cast<int>(PrintString.size());
  if (AutoGrow)
    AutoGrowTable();
  else
    WriteTable();
}

void TDosObject::WriteTable() {
  for (const auto& t : pTableList) {
    PrintString.insert(PrintString.end(), t->th.begin(), t->th.end());
    const std::size_t T = t->td.size(), M = t->tdmerge.size();
    if (T > 0) {
      const std::string& stored = t->td[0];
      const std::size_t prefix = t->name.size() + t->source.size();
      for (std::size_t j = 0; j < std::max(T, M); ++j) {
        if (j < std::min(T, M))
          PrintString.push_back(stored.substr(0, prefix) + Overlay(t->tdmerge[j], stored.substr(prefix)));
        else if (j < T)
          PrintString.push_back(stored);
        else
          PrintString.push_back(t->tdmerge[j]);
      }
    }
    PrintString.insert(PrintString.end(), t->tf.begin(), t->tf.end());
  }
}

void TDosObject::CopyPages() {
  WritePageFooter();
  const TLines layout = PrintString;
  int N = 1;
  for (const auto& t : pTableList) {
    const int L = static_cast<int>(std::max(t->td.size(), t->tdmerge.size()));
    const int V = static_cast<int>(t->value.size());
    if (L > 0) N = std::max(N, V / L + (V % L > 0 ? 1 : 0));
  }
  const std::string count = std::to_string(N);
  for (int p = 1; p < N; ++p) {
    PrintString.insert(PrintString.end(), {"", "Page No " + std::to_string(p) + "/" + count, kFormFeed});
    PrintString.insert(PrintString.end(), layout.begin(), layout.end());
  }
  InsertReportHeader(insrepindex);
  const int lines = static_cast<int>(PrintString.size());
  InsertReportFooter(bendreppage ? lines - static_cast<int>(pflist.size()) : lines);
  totalpages = N;
  PrintString.insert(PrintString.end(), {"", "Page No " + count + "/" + count});
  if (PrintMode) PrintString.insert(PrintString.end(), posttemplatelist.begin(), posttemplatelist.end());
  PrintString.insert(PrintString.end(), {kFormFeed, ""});
}

void TDosObject::ReplaceTableLines() {
  for (const auto& t : pTableList) {
    const std::string key = t->name + t->source;
    const std::size_t T = t->td.size(), M = t->tdmerge.size();
    std::size_t i = 0;
    for (std::string& line : PrintString) {
      if (!Has(line, key)) continue;
      if (i < t->value.size())
        line = t->value[i];
      else if (M < T)
        line = i % T < M ? t->tdmerge[i % T] : (AutoSize ? "to be deleted" : "");
      else
        line = t->tdmerge[i % M];
      ++i;
    }
  }
}

void TDosObject::LinestobeDeleted() {
  PrintString.erase(std::remove(PrintString.begin(), PrintString.end(), "to be deleted"), PrintString.end());
}

void TDosObject::ClosePage(int& page) {
  PrintString.push_back("");
  totalpageslno += "," + std::to_string(PrintString.size());
  PrintString.push_back("Page No " + std::to_string(page) + "/&totalpages");
  PrintString.push_back(kFormFeed);
  ++page;
}

void TDosObject::AutoGrowTable() {
  InsertReportHeader(insrepindex);
  int page = 1;
  const int commands = static_cast<int>(cpslist.size() + crslist.size());
  int U = static_cast<int>(PrintString.size()) - commands;
  const int P = static_cast<int>(pflist.size()), RF = static_cast<int>(rflist.size());
  const int H0 = static_cast<int>(phlist.size());
  bool closed = false;
  for (std::size_t ti = 0; ti < pTableList.size() && !closed; ++ti) {
    TTable& t = *pTableList[ti];
    const int H = static_cast<int>(t.th.size()), F = static_cast<int>(t.tf.size());
    if (lpp - 6 > U + H + F + P + 1) {
      PrintString.insert(PrintString.end(), t.th.begin(), t.th.end());
    } else {
      WritePageFooter();
      ClosePage(page);
      WritePageHeader();
      U = H0;
      PrintString.insert(PrintString.end(), t.th.begin(), t.th.end());
      U += H;
    }
    if (page == 1) U = static_cast<int>(PrintString.size()) - commands;
    for (std::size_t r = 0; r < t.value.size(); ++r) {
      if (U + F + P + RF != lpp - 6) {
        PrintString.push_back(t.value[r]);
        ++U;
        continue;
      }
      PrintString.push_back(t.value[r]);
      PrintString.insert(PrintString.end(), t.tf.begin(), t.tf.end());
      WritePageFooter();
      const bool lastOfTable = r + 1 == t.value.size();
      if (lastOfTable && ti + 1 == pTableList.size()) {
        const int lines = static_cast<int>(PrintString.size());
        InsertReportFooter(bendreppage ? lines - P : lines);
        closed = true;
        break;
      }
      ClosePage(page);
      U = H0;
      WritePageHeader();
      if (!lastOfTable) {
        PrintString.insert(PrintString.end(), t.th.begin(), t.th.end());
        U += H;
      }
    }
    if (closed) break;
    PrintString.insert(PrintString.end(), t.tf.begin(), t.tf.end());
    U += F;
  }
  if (!closed) {
    if (bendreppage) {
      WriteReportFooter();
      WritePageFooter();
    } else {
      WritePageFooter();
      WriteReportFooter();
    }
  }
  totalpages = page;
  PrintString.insert(PrintString.end(), {"", "Page No " + std::to_string(page) + "/" + std::to_string(page)});
  if (PrintMode) PrintString.insert(PrintString.end(), posttemplatelist.begin(), posttemplatelist.end());
  PrintString.insert(PrintString.end(), {kFormFeed, ""});
  ReplaceTotalPageNumber();
}

void TDosObject::ReplaceTotalPageNumber() {
  std::size_t start = 0;
  while (start < totalpageslno.size()) {
    std::size_t comma = totalpageslno.find(',', start);
    if (comma == std::string::npos) comma = totalpageslno.size();
    const std::string part = totalpageslno.substr(start, comma - start);
    start = comma + 1;
    if (part.empty()) continue;
    const std::size_t n = static_cast<std::size_t>(StrToInt(part));
    if (n >= PrintString.size()) continue;
    std::string& line = PrintString[n];
    if (const std::size_t p = line.find("&totalpages"); p != std::string::npos)
      line.replace(p, 11, std::to_string(totalpages));
  }
  totalpageslno.clear();
}

// ---- The whole and its output ----------------------------------------------------------------------

std::string TDosObject::SaveText(const std::string& path) const {
  std::string bytes;
  for (const std::string& l : PrintString) bytes += l + kCrLf;
  // The form's name names the file: never written through a link, into a FIFO or device, or
  // over one of the program's own files.
  const TFd out = OpenDataFileToWrite(path, TWriteMode::kTruncate, 0644);
  WriteAllToFd(out.get(), bytes, path);
  return path;
}

std::string TDosObject::PrepareDoc() {
  ReadTemplate();
  CalculateRecordCount();
  FillTableValues();
  PreparePages();
  if (!AutoGrow) {
    CopyPages();
    ReplaceTableLines();
    LinestobeDeleted();
  }
  ReplacePageTotals();
  if (PrintMode) PrintString.insert(PrintString.begin(), pretemplatelist.begin(), pretemplatelist.end());
  const TGeneralFunctions* g = gf();
  if (g && g->IsService) {
    const std::string name = formname + ".txt";
    if (!IsBareFileName(name) || Has(name, "\\"))
      throw std::runtime_error("The form name \"" + formname + "\" does not make a bare file name");
    return SaveText(StartPath() + name);
  }
  return SaveText(CreateUniqueFile(StartPath(), "DPfile", ".txt"));
}

// ---- Printing ------------------------------------------------------------------------------------------

std::string TDosObject::ModifyHandleFile(const std::string& textFile) {
  const std::string start = StartPath();
  std::vector<std::string> handle = FileLines(start + "Handle.bat");
  if (handle.size() < 2) throw std::runtime_error("The batch file \"Handle.bat\" has fewer than two lines");
  std::string l = LowerCase(handle[1]);
  const std::size_t a = l.find("dpfile"), t = l.find(".txt");
  if (a != std::string::npos && t != std::string::npos && t >= a) {
    const std::string old = l.substr(a, t - a) + ".txt";
    for (std::size_t p = l.find(old); p != std::string::npos; p = l.find(old, p + textFile.size()))
      l.replace(p, old.size(), textFile);
  } else {
    l = "type " + textFile + " >prn";
  }
  handle[1] = l;
  if (FileExists(start + "PrinterDetails.txt")) {
    const std::vector<std::string> details = FileLines(start + "PrinterDetails.txt");
    if (details.size() >= 2) {
      const std::string c = Trim(details[0]), s = Trim(details[1]);
      if (c.empty() || !OnlyChars(c, ".-_:")) {
        Message("ModifyHandleFile", "Please provide the computer name or the IP address where the printer is located in "
                                    "the file 'PrinterDetails.txt'");
        return "";
      }
      if (s.empty() || !OnlyChars(s, ".-_$")) {
        Message("ModifyHandleFile", "Please provide the share name of the printer in the file ''PrinterDetails.txt'");
        return "";
      }
      handle = FileLines(start + "HandleNetworkPrint.bat");
      if (handle.size() < 2) throw std::runtime_error("The batch file \"HandleNetworkPrint.bat\" has fewer than two lines");
      handle[1] = "print /d:\\\\" + c + "\\" + s + " \"" + start + textFile + "\"";
    }
  }
  // A batch file of its own per print, made new (never through what stands at a name); the
  // launcher reads it as the file it runs.
  const TUniqueFile batch = MakeUniqueFile(start, "Handle", ".bat");
  WriteAllToFd(batch.fd.get(), Join(handle, kCrLf) + kCrLf, batch.path);
  return batch.path;
}

void TDosObject::Print() {
  if (!Launcher) throw std::logic_error("The text print needs a process launcher");
  const std::string start = StartPath();
  const std::string text = SaveText(CreateUniqueFile(start, "DPfile", ".txt"));
  const std::string batch = ModifyHandleFile(ExtractFileName(text));
  if (batch.empty()) return;
  struct TRemove {
    std::string path;
    ~TRemove() {
      try {
        RemoveOwnFile(path);
      } catch (const std::exception&) {
      }
    }
  } remove{batch};
  Launcher->RunBatchFile(ExtractFileName(batch), {start}, start, false);
}

}  // namespace qrv
