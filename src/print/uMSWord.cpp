/*
 * Collects named, row-numbered values for a Word print and, separately, copies a report grid into
 * a new Word document. Store data, grid rows and query results all enter the field list through
 * AddToList, which replaces the value of a name and row it already holds. GetFieldValue then hands
 * values out, and the use counts it keeps decide both the next row inside a table and how far a
 * "#" total reaches. CopyIViewToWord does not use the field list: it writes headings, grid and
 * footers straight from the members the caller set, then releases Word whether or not the copy
 * worked. Without a database manager, number formats come from a default session.
 */
#include "print/uMSWord.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

#include <pugixml.hpp>

#include "database/uDBManager.h"
#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "definitions/uStructDef.h"
#include "evaluator/UParse.h"
#include "mail/uMailView.h"
#include "platform/uColors.h"
#include "platform/uFormatSettings.h"
#include "platform/uStringGrid.h"
#include "platform/uText.h"
#include "platform/uUserFeedback.h"
#include "provider/uZnProvider.h"
#include "session/uXmlDoc.h"
#include "session/uGeneralFunctions.h"
#include "session/uLocalProps.h"
#include "store/uStoreData.h"

namespace qrv {

namespace {

// Field names match whatever their case or outer blanks: " Amount " and "amount" are one field.
// The field list, the totals and the use count lookups depend on this form.
std::string Key(const std::string& name) { return LowerCase(Trim(name)); }

// Built on first use and then shared, for objects that have no dbm to take separators and date
// format from.
const TGeneralFunctions& DefaultSession() {
  static const TGeneralFunctions gf;
  return gf;
}

}  // namespace

void msword::TUseCounts::Add(const std::string& name) {
  ++counts_[name];
  ++total_;
}

// A name that was not counted is ignored, so total_ stays the sum of the counts. An entry that
// reaches zero is erased rather than kept.
void msword::TUseCounts::RemoveOne(const std::string& name) {
  const auto it = counts_.find(name);
  if (it == counts_.end()) return;
  if (--it->second == 0) counts_.erase(it);
  --total_;
}

int msword::TUseCounts::Count(const std::string& name) const {
  const auto it = counts_.find(name);
  return it == counts_.end() ? 0 : it->second;
}

void msword::TUseCounts::clear() {
  counts_.clear();
  total_ = 0;
}

// The SQL document starts with an empty root, so LoadPrintSQLs finds no statements until the
// caller fills it.
TMSWord::TMSWord() : PrintSQLS(std::make_unique<pugi::xml_document>()) {
  ParseXml(*PrintSQLS, "<root></root>", "", {}, pugi::parse_default);
}

// QuitWord may wait for printing and may raise. An exception leaving a destructor would end the
// program, hence the catch, and wordapp is reset afterwards in either case.
TMSWord::~TMSWord() {
  flist.clear();
  ClearFields();
  FreeTableList();
  totcols.clear();
  try {
    QuitWord();
  } catch (...) {
    // Word is released below whatever it answered.
  }
  wordapp.reset();
}

void TMSWord::Trace(const std::string& line) const {
  if (dbm && dbm->gf && dbm->gf->DoDebug && dbm->gf->DoDebug->Msg) dbm->gf->DoDebug->Msg(line);
}

void TMSWord::LogError(const std::string& line) const {
  if (dbm && dbm->gf && dbm->gf->DoDebug) dbm->gf->DoDebug->LogQuietly(line);
}

// Without a parser every variable reads as empty, which the callers treat as "not set".
std::string TMSWord::VarValue(const std::string& name) const { return parser ? parser->GetVarValue(name) : ""; }

// ---- The field list ---------------------------------------------------------------------

void TMSWord::AddToList(const std::string& FieldName, int RowNo, const std::string& DataType,
                        const std::string& Value, int Decimals) {
  // A name and row pair occurs once in the list. For a pair already held only the value changes;
  // its first data type and decimals stay, and the DataType and Decimals passed now are ignored.
  const std::string name = Key(FieldName);
  const int found = IndexOfField(name, RowNo);
  if (found >= 0) {
    FRec = fieldlist[found].get();
    // Sums that already took in the old value must be dropped before the new one is stored, or
    // GetTotal would go on returning them.
    ForgetTotalsFrom(name, found);
  } else {
    auto rec = std::make_unique<TFieldRec>();
    rec->FieldName = name;
    rec->RowNo = RowNo;
    rec->DataType = LowerCase(DataType);
    rec->Decimals = Decimals;
    // try_emplace reports whether the name is new, so fnames holds each name once, in order of
    // first appearance.
    const auto [rows, first] = fieldsByName_.try_emplace(name);
    if (first) fnames.push_back(name);
    // Both indexes store the position the record is about to take, so they must be filled before
    // the push_back on fieldlist.
    rows->second.placeOfRow.emplace(RowNo, static_cast<int>(fieldlist.size()));
    rows->second.places.push_back(static_cast<int>(fieldlist.size()));
    FRec = rec.get();
    // fieldlistA borrows the pointer; fieldlist owns the record. The pointer stays valid after the
    // move because the record itself does not move.
    fieldlistA.push_back(rec.get());
    fieldlist.push_back(std::move(rec));
  }
  FRec->Value = Value;
  // The type tested is the record's own, so a replaced value of a numeric field loses its commas
  // even when the caller passed another type.
  if (FRec->DataType == "n" && !Value.empty()) {
    const TGeneralFunctions& gf = dbm ? *dbm->gf : DefaultSession();
    FRec->Value = gf.RemoveCommas(Value);
  }
}

// The running sums of the name from the record at `place` of the field list on are read again.
void TMSWord::ForgetTotalsFrom(const std::string& name, int place) {
  const auto t = totals_.find(name);
  if (t == totals_.end()) return;
  const std::vector<int>& places = fieldsByName_.at(name).places;
  // places is ascending, since records are only appended, so the binary search gives the value's
  // index among the values of this name.
  const std::size_t j = static_cast<std::size_t>(std::lower_bound(places.begin(), places.end(), place) - places.begin());
  msword::TRunningTotal& r = t->second;
  // sum[j] covers the values before index j, so value j has been read only if sum[j + 1] exists.
  // With three values summed (four entries) and the second replaced, j is 1 and sum[0] and sum[1]
  // are kept.
  if (j + 1 >= r.sum.size()) return;
  r.sum.resize(j + 1);
  r.maxRow.resize(j + 1);
  r.decimals.resize(j + 1);
  r.notNumbers.erase(std::lower_bound(r.notNumbers.begin(), r.notNumbers.end(), static_cast<int>(j)), r.notNumbers.end());
  r.logged = std::min(r.logged, j);
  // The replaced value may be faulty in its own way, so it can be logged again. Later values keep
  // their mark and are not logged twice when they are reread.
  if (j < r.loggedValue.size()) r.loggedValue[j] = false;
}

// The borrowed pointers in fieldlistA go before the records they point to, and FRec is cleared
// because it points into the same list. The use counts in flist are not touched here.
void TMSWord::ClearFields() {
  fieldlistA.clear();
  fieldlist.clear();
  fnames.clear();
  fieldsByName_.clear();
  totals_.clear();
  FRec = FRecA = nullptr;
}

// Gives the position in fieldlist, or -1 when the name or that row of it is unknown.
int TMSWord::IndexOfField(const std::string& name, int row) const {
  const auto rows = fieldsByName_.find(Key(name));
  if (rows == fieldsByName_.end()) return -1;
  const auto place = rows->second.placeOfRow.find(row);
  return place == rows->second.placeOfRow.end() ? -1 : place->second;
}

int TMSWord::UseCount(const std::string& name) const { return flist.Count(Key(name)); }

int TMSWord::RowCountOf(const std::string& name) const {
  const auto rows = fieldsByName_.find(Key(name));
  return rows == fieldsByName_.end() ? 0 : static_cast<int>(rows->second.places.size());
}

// A field that was never used does not hold the print open; one used fewer times than it has
// records does. With three records and two uses the answer is false.
bool TMSWord::AllRowsPrinted() const {
  for (const std::string& name : fnames) {
    const int n = UseCount(name);
    if (n > 0 && n < RowCountOf(name)) return false;
  }
  return true;
}

// A leading "#" asks for the total of the rows used so far, so the field's own values must be
// fetched before its total. After two fetches of "amount", "#amount" totals up to row 2.
std::string TMSWord::GetFieldValue(const std::string& name) {
  if (!name.empty() && name[0] == '#') {
    const std::string field = name.substr(1);
    FieldDataType = "n";
    return GetTotal(field, UseCount(field));
  }
  const int n = UseCount(name);
  // This lookup and the count added below take the name exactly as given, so it must already be
  // trimmed and lower case. A name not in the field list is read as a variable and is not counted.
  if (!fieldsByName_.contains(name)) return VarValue(name);
  int row = n + 1;
  // Only a table moves on through the rows. Outside one, a repeated field shows row 1 each time,
  // though each use still counts.
  if (!InTable && row > 1) row = 1;
  flist.Add(name);
  return GetRowValue(name, row);
}

std::string TMSWord::GetRowValue(const std::string& name, int row) {
  // Type and decimals are set back first, so a row that does not exist leaves "c" and 0 rather
  // than those of the field read before.
  FieldDataType = "c";
  FieldDecimal = 0;
  std::string result;
  const int i = IndexOfField(name, row);
  if (i < 0) return result;
  const TFieldRec& rec = *fieldlist[i];
  FieldDataType = rec.DataType;
  FieldDecimal = rec.Decimals;
  result = rec.Value;
  if (FieldDataType == "n" && !result.empty()) {
    const TGeneralFunctions& gf = dbm ? *dbm->gf : DefaultSession();
    result = FormatNumber(StrToFloat(result, gf.ShortDateFormat), FieldDecimal);
    // NoCommas is searched with a comma on both sides, so only whole names match: "amt" is not
    // found in ",netamt,".
    if (NoCommas.find("," + Key(name) + ",") == std::string::npos) result = gf.InsertCommas(result);
  }
  return result;
}

// Digits are cut, not rounded: 12.345 with 2 decimals gives 12.34, and 12.5 is padded to 12.50.
// Zero decimals leaves the number as it is, fraction included, while a negative count drops the
// fraction.
std::string TMSWord::FormatNumber(double x, int decimals) const {
  CheckDecimals(decimals, "The print of a number");
  const TGeneralFunctions& gf = dbm ? *dbm->gf : DefaultSession();
  const std::string s = FloatToStr(x, gf.ShortDateFormat);
  if (decimals == 0 || s.empty()) return s;
  const std::size_t p = s.find(gf.LocDecimalSeparator);
  if (p != std::string::npos) {
    if (decimals < 0) return s.substr(0, p);
    return s.substr(0, p + 1) + TGeneralFunctions::Pad(s.substr(p + 1, decimals), decimals, '0');
  }
  if (decimals > 0) return s + gf.LocDecimalSeparator + std::string(decimals, '0');
  return s;
}

// The sum of the name's values in list order up to the first row past `upto`; the decimals are
// the most among those rows and that first row past. A value that is not a number is left out
// and logged once.
std::string TMSWord::GetTotal(const std::string& name, int upto) {
  const std::string n = Key(name);
  const TGeneralFunctions& gf = dbm ? *dbm->gf : DefaultSession();
  Errstr.clear();
  const auto rows = fieldsByName_.find(n);
  if (rows == fieldsByName_.end()) return "";
  const std::vector<int>& places = rows->second.places;
  msword::TRunningTotal& t = totals_[n];
  // The sums are extended only by values not read yet, so asking for a total after each row does
  // not add up the whole column again. Entry i of sum, maxRow and decimals covers the first i
  // values.
  while (t.sum.size() <= places.size()) {
    const TFieldRec& rec = *fieldlist[places[t.sum.size() - 1]];
    // The highest row so far is kept instead of the row itself, which keeps maxRow sorted for the
    // binary search below even when rows were added out of order.
    t.maxRow.push_back(t.sum.size() == 1 ? rec.RowNo : std::max(t.maxRow.back(), rec.RowNo));
    t.decimals.push_back(std::max(t.decimals.back(), rec.Decimals));
    double sum = t.sum.back(), v = 0;
    if (!rec.Value.empty()) {
      if (TryStrToFloat(rec.Value, gf.ShortDateFormat, v))
        sum += v;
      else
        t.notNumbers.push_back(static_cast<int>(t.sum.size()) - 1);
    }
    t.sum.push_back(sum);
  }
  const std::size_t m = places.size();
  // k is the number of leading values before the first row past upto. With rows 1, 2, 3 holding
  // 10, 20, 30 and upto 2, k is 2 and the sum is 30. With rows in the order 1, 3, 2 it stops
  // before row 3, so k is 1.
  const std::size_t k = static_cast<std::size_t>(
      std::partition_point(t.maxRow.begin() + 1, t.maxRow.end(), [upto](int row) { return row <= upto; }) -
      (t.maxRow.begin() + 1));
  const auto before = std::lower_bound(t.notNumbers.begin(), t.notNumbers.end(), static_cast<int>(k));
  t.loggedValue.resize(m);
  // Starts at the first value not yet checked for logging; loggedValue skips those logged before a
  // replacement moved that mark back.
  for (auto it = std::lower_bound(t.notNumbers.begin(), before, static_cast<int>(t.logged)); it != before; ++it)
    if (!t.loggedValue[*it]) {
      LogError(gf.Qrv_logstr + "\\uMSWord\\GetTotal - '" + fieldlist[places[*it]]->Value +
               "' is not a valid floating point value");
      t.loggedValue[*it] = true;
    }
  t.logged = std::max(t.logged, k);
  // Errstr names the last bad value within the total on every call, even when it was logged
  // earlier.
  if (before != t.notNumbers.begin())
    Errstr = "'" + fieldlist[places[*std::prev(before)]]->Value + "' is not a valid floating point value";
  const double sum = t.sum[k];
  // The min keeps the index in range when all values are summed and no row past them exists.
  const int dec = t.decimals[std::min(k + 1, m)];
  // A zero sum prints as blank, the same as a name with no records.
  if (sum == 0) return "";
  std::string result = FormatNumber(sum, dec);
  if (NoCommas.find("," + n + ",") == std::string::npos) result = gf.InsertCommas(result);
  return result;
}

void TMSWord::FillFromStoreData() {
  if (!SD) return;
  Trace("Filling from storedata");
  const TGeneralFunctions& gf = dbm ? *dbm->gf : DefaultSession();
  for (const auto& cell : SD->FieldList) {
    const std::string type = LowerCase(cell->DataType);
    std::string value = cell->Value;
    int decimals = 0;
    if (type == "n") {
      // DefaultDecimals overrides the field's own setting. Otherwise GetFieldDecimals answers,
      // from the second row of a field on with the decimals its first record was given.
      decimals = !DefaultDecimals.empty() ? StrToInt(DefaultDecimals) : GetFieldDecimals(cell->FieldName);
      value = gf.RemoveCommas(value);
    }
    AddToList(cell->FieldName, cell->RowNo, type, value, decimals);
  }
  Trace("Filling from storedata over");
}

// The first record of the name decides; the structure definition is asked only when the field list
// does not hold the name, and 0 is the last resort.
int TMSWord::GetFieldDecimals(const std::string& name) const {
  if (const auto rows = fieldsByName_.find(Key(name)); rows != fieldsByName_.end())
    return fieldlist[rows->second.places.front()]->Decimals;
  if (SD && SD->structdef)
    if (pFld f = SD->structdef->GetField(name)) return f->Dec;
  return 0;
}

void TMSWord::FillFromGrid() {
  if (!SG) return;
  const TGeneralFunctions& gf = dbm ? *dbm->gf : DefaultSession();
  // DataTypes holds one letter per column, counted from 1. A column outside it has an empty type
  // and its values are taken as text.
  auto typeOf = [&](int column) {
    return column >= 1 && column <= static_cast<int>(DataTypes.size()) ? LowerCase(DataTypes.substr(column - 1, 1)) : std::string();
  };
  // Gives the column counted from 1, or 0 when the name is not among ColNames.
  auto columnOf = [&](const std::string& name) {
    auto it = std::find(ColNames.begin(), ColNames.end(), name);
    return it == ColNames.end() ? 0 : static_cast<int>(it - ColNames.begin()) + 1;
  };
  const int last = SG->ColCount() - 1;
  int n = 1;
  for (int j = 1; j < SG->RowCount(); ++j) {
    // The last grid column carries the row codes. Only rows marked "[v]" are taken, and n advances
    // only for those, so field rows stay consecutive where other grid rows lie between.
    if (LowerCase(SG->Cells(last, j)).find("[v]") == std::string::npos) continue;
    // With VarCol set, each grid row is one name and value pair rather than a record with a field
    // per column.
    if (!VarCol.empty()) {
      const int nameCol = columnOf(VarCol);
      AddToList(SG->Cells(nameCol, j), n, typeOf(nameCol), SG->Cells(columnOf(ValueCol), j), 0);
      ++n;
      continue;
    }
    for (int i = 1; i <= static_cast<int>(ColNames.size()); ++i) {
      if (SG->ColWidth(i) < 0) continue;
      const std::string type = typeOf(i);
      std::string value = SG->Cells(i, j);
      if (type == "n") value = gf.RemoveCommas(value);
      AddToList(ColNames[i - 1], n, type, value, 0);
    }
    ++n;
  }
}

void TMSWord::LoadPrintSQL(const std::string& SQLName, const std::string& SQLText) {
  if (!dbm) throw std::runtime_error("The Word engine has no database manager");
  std::unique_ptr<TXDS> ds = dbm->GetXDS();
  ds->Setbuffered(true);
  ds->SetSqlText(SQLText);
  Trace(">>Opening Sql");
  Trace(SQLText);
  Trace(">>Replacing Param Values");
  // Parameters and brace variables must be in place before the query is opened.
  AssignSQLParams(*ds);
  ds->open();
  const int defaults = DefaultDecimals.empty() ? 0 : StrToInt(DefaultDecimals);
  // Rows count from 1 for each query, so results of several queries line up by row. A column name
  // that occurs in two of them keeps the later value for the rows both have.
  int RowNo = 1;
  for (ds->first(); !ds->eof(); ds->next()) {
    for (const TXField& f : ds->Fields()) {
      const std::string name = f.FieldName();
      const std::string kind = TGeneralFunctions::GetDataType(f.DataType());
      std::string type = "c";
      int decimals = 0;
      if (kind == "Numeric") {
        type = "n";
        // A variable called the column name plus "decimals" sets that column's decimals, for
        // example "ratedecimals" for "rate"; DefaultDecimals applies when it is empty.
        const std::string v = VarValue(name + "decimals");
        decimals = v.empty() ? defaults : StrToInt(v);
      } else if (kind == "Date") {
        type = "d";
      }
      AddToList(name, RowNo, type, f.AsString(), decimals);
    }
    ++RowNo;
  }
  ds->close();
}

void TMSWord::LoadPrintSQLs() {
  if (!PrintSQLS) return;
  pugi::xml_node root = PrintSQLS->document_element();
  if (!root || !root.first_child()) return;
  int i = 0;
  // The statements are the child elements of the root's first child; comments and text between
  // them are passed over.
  for (pugi::xml_node sql = root.first_child().first_child(); sql; sql = sql.next_sibling()) {
    if (sql.type() != pugi::node_element) continue;
    LoadPrintSQL(std::to_string(i++), sql.text().get());
  }
}

void TMSWord::AssignSQLParams(TXDS& ds) {
  // Braces are expanded first because this replaces the statement text, and the parameter names
  // are then read from the final text.
  if (ds.SqlText().find('{') != std::string::npos) ds.SetSqlText(ExpandBraceVars(ds.SqlText()));
  const std::vector<std::string> names = ds.GetParamNames();
  for (std::size_t k = 0; k < names.size(); ++k) {
    std::string value = VarValue(names[k]);
    Trace(names[k] + "=" + value);
    // LastVarType belongs to the variable looked up last, so it is read right after the VarValue
    // call for the same name.
    const std::string type = parser ? parser->LastVarType : "";
    if (type == "n" && value.empty()) value = "0";
    ds.AssignParam(static_cast<int>(k), value, type);
  }
}

std::string TMSWord::ExpandBraceVars(const std::string& sql) {
  const std::string dbtype = dbm ? dbm->DbType() : "";
  // The evaluator's walk decides where a marker stands, so quotes in comments and quoted
  // names never count; inside a literal it doubles the value's quotes itself.
  return TEVAL::ReplaceBraces(dbtype, sql, [&](const std::string& name, bool inLiteral) {
    const std::string value = VarValue(name);
    const std::string type = parser ? parser->LastVarType : "";
    if (inLiteral) return value;
    // Outside a literal a numeric value enters the SQL unquoted, so it must pass as a number:
    // empty becomes 0, while "12a" raises. Any other type is quoted as a literal.
    if (type == "n") {
      const std::string number = Trim(value).empty() ? "0" : Trim(value);
      if (!IsNumericLiteral(number))
        throw std::runtime_error("The variable " + name + " does not hold a number: " + value);
      return number;
    }
    return QuoteLiteral(dbtype, value);
  });
}

void TMSWord::ShowProgress(const std::string& s) {
  if (pnlProgress) pnlProgress->SetPanel(s);
}

void TMSWord::HideProgress() {
  if (pnlProgress) pnlProgress->SetPanel("");
}

void TMSWord::FreeTableList() {
  for (auto& t : TableList) t->Cols.clear();
  TableList.clear();
  PrintTable = nullptr;
}

void TMSWord::QuitWord() {
  if (!wordapp) return;
  // Without AutoQuit, Word is not told to quit; only the references to it are released.
  if (AutoQuit) {
    int sleeps = 0;
    while (wordapp->BackGroundPrintingStatus() > 0) {
      ShowProgress("Printing...");
      std::this_thread::sleep_for(std::chrono::milliseconds(PrintWaitMs));
      // The wait ends after ten polls of PrintWaitMs each. The user is then asked to confirm, but
      // in a service, or without a dbm, there is no message and Word is told to quit straight
      // away.
      if (++sleeps == 10) {
        const bool service = !dbm || dbm->gf->IsService;
        if (!service && pnlProgress) pnlProgress->ShowMessage("Press OK after the document has been printed.");
        break;
      }
    }
    wordapp->Quit(0);
  }
  ReleaseWord();
}

// ---- The report-view copy ---------------------------------------------------------------

namespace {

// Any word other than "left" or "right", an empty one included, gives 1.
int AlignmentOf(const std::string& word) { return word == "left" ? 0 : word == "right" ? 2 : 1; }

}  // namespace

// A failure does not reach the caller: it is logged, Word is released, and Errstr is emptied
// again.
void TMSWord::CopyIViewToWord() {
  Errstr.clear();
  ShowProgress("Preparing...");
  try {
    CopyGridIntoWord();
  } catch (const std::exception& e) {
    Errstr = e.what();
  }
  if (!Errstr.empty()) {
    HideProgress();
    ReleaseWord();
    const std::string prefix = dbm ? dbm->gf->Qrv_logstr : "";
    LogError(prefix + "\\uMSWord\\ClearObjs - " + Errstr);
    Errstr.clear();
  }
}

std::unique_ptr<IWordApp> TMSWord::OpenWordApp() {
  // A factory set in WordApp is passed on as it is. Otherwise, given a dbm, the factory passed
  // builds a document writer limited to the template size in the local properties.
  if (WordApp || !dbm) return CreateOleObject("word.application", WordApp);
  const std::uint64_t limit = LocalFileLimits(dbm->gf->LocalProps).MaxWordTemplateBytes;
  return CreateOleObject("word.application", [limit] {
    TDocxWordOptions options;
    options.MaxDocumentBytes = limit;
    return NewDocxWordApp(std::move(options));
  });
}

void TMSWord::CopyGridIntoWord() {
  wordapp = OpenWordApp();
  wordapp->DocumentsAdd();
  DocRange = wordapp->ActiveDocument()->Range();
  if (!Querycaption.empty()) {
    DocRange->InsertAfter(Querycaption);
    DocRange->SetBold(true);
    DocRange->SetAlignment(1);
    // Collapsing after the formatting keeps the bold and alignment calls that follow from reaching
    // back to this text.
    DocRange->Collapse(0);
    DocRange->InsertBreak(3);
    DocRange->Collapse(0);
  }
  auto line = [&](const std::string& text, const std::string& align) {
    if (text.empty()) return;
    DocRange->InsertAfter(text);
    DocRange->SetBold(true);
    DocRange->SetAlignment(AlignmentOf(align));
    DocRange->Collapse(0);
    DocRange->InsertBreak(6);
    DocRange->Collapse(0);
  };
  for (const std::string* head : {&Head1, &Head2, &Head3}) line(*head, HdrAlign);
  if (!SG) throw std::runtime_error("There is no grid to copy");
  const int columns = static_cast<int>(ColNames.size());
  // The table gets only columns with a width above zero, so these are counted before it is
  // created.
  int visible = 0;
  for (int i = 1; i <= columns; ++i)
    if (SG->ColWidth(i) > 0) ++visible;
  wordapp->ActiveDocument()->TablesAdd(*DocRange, SG->RowCount(), visible);
  mytable = wordapp->ActiveDocument()->TablesItem(1);
  for (int r = 0; r < SG->RowCount(); ++r) {
    const std::string code = SG->Cells(SG->ColCount() - 1, r);
    std::string colour;
    if (code.find("[ST]") != std::string::npos) colour = TGeneralFunctions::SubTotalColour(code);
    // Tested after "[ST]", so a row carrying both codes gets the grand total colour.
    if (code.find("[GT]") != std::string::npos) colour = "clGreen";
    // c counts table columns while i counts grid columns. With widths 50, 0 and 80, grid column 3
    // lands in table column 2. Grid row 0 becomes table row 1.
    int c = 1;
    for (int i = 1; i <= columns; ++i) {
      if (SG->ColWidth(i) <= 0) continue;
      mycell = mytable->Cell(r + 1, c);
      mycell->SetWidth(SG->ColWidth(i));
      mycell->Range()->InsertAfter(SG->Cells(i, r));
      if (r < SG->FixedRows) mycell->Range()->SetBold(true);
      if (!colour.empty()) mycell->Range()->SetFontColor(ColorToRGB(StringToColor(colour)));
      const std::string align = i - 1 < static_cast<int>(AlignList.size()) ? AlignList[i - 1] : "";
      const char first = align.empty() ? ' ' : align[0];
      mycell->Range()->SetAlignment(first == 'L' ? 0 : first == 'R' ? 2 : 1);
      // Comes after the column's own alignment so that it overrides it for the first row.
      if (r == 0) mycell->Range()->SetAlignment(1);
      ++c;
    }
  }
  // The range is taken anew from the whole document so that the footers follow the table.
  DocRange = wordapp->ActiveDocument()->Range();
  DocRange->Collapse(0);
  line(Foot1, FtrAlign);
  line(Foot2, FtrAlign);
  if (showdetails) {
    wordapp->ActiveDocument()->FooterRange(1, 1)->Select();
    wordapp->SelectionTypeText(Details);
  }
  HideProgress();
  // For mail, ".doc" is added to SaveFile, or to the start path plus TransDesc when SaveFile is
  // empty, and PrvFile keeps the name. Otherwise SaveFile is used as given, and with no file name
  // the document is shown to the user.
  if (ForMail) {
    PrvFile = !SaveFile.empty() ? SaveFile + ".doc" : (dbm ? dbm->gf->StartPath : std::string()) + TransDesc + ".doc";
    wordapp->ActiveDocument()->SaveAs(PrvFile);
    wordapp->ActiveDocument()->Close();
  } else if (!SaveFile.empty()) {
    wordapp->ActiveDocument()->SaveAs(SaveFile);
    wordapp->ActiveDocument()->Close();
  } else {
    wordapp->SetVisible(true);
  }
  HideProgress();
  ReleaseWord();
}

// Cells, tables and ranges obtained from the application are released before the application
// itself.
void TMSWord::ReleaseWord() {
  mycell.reset();
  mytable.reset();
  MyRow.reset();
  DocRange.reset();
  SelectRange.reset();
  FootRange.reset();
  wordapp.reset();
}

void RegisterGridToWordWriter() {
  RegisterGridToWord([](const TGridWordJob& job) {
    // Each job gets its own TMSWord, so nothing carries over between copies. Word is already
    // released when the copy returns, so the destructor's QuitWord has nothing to wait for.
    TMSWord word;
    word.SG = job.SG;
    word.Head1 = job.Head1;
    word.Head2 = job.Head2;
    word.Head3 = job.Head3;
    word.TransDesc = job.TransDesc;
    word.AlignList = job.AlignList;
    word.ColNames = job.ColNames;
    word.ForMail = job.ForMail;
    word.SaveFile = job.SaveFile;
    word.dbm = job.ZnProvider ? job.ZnProvider->dbm : nullptr;
    word.CopyIViewToWord();
  });
}

}  // namespace qrv
