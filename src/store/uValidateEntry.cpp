// The entry routines: one per mode of entry, bound once per field, each bringing the current
// field's FieldValue (and IdValue) to its value at a row: of the definition buffer on the import
// path, of the store when EnterField runs them. On the import path a routine never decides
// whether the field passes (the value checks that follow do); EnterField reads their result.
#include <cctype>
#include <cmath>

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "definitions/uStructUtil.h"
#include "evaluator/UFennicEVAL.h"
#include "platform/uErrors.h"
#include "platform/uFormatSettings.h"
#include "platform/uListItems.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "store/uStoreData.h"
#include "store/uValidate.h"
#include "store/uValidateText.h"

namespace qrv {

using structutil::IEquals;
using structutil::Trim;

namespace {

// The first name written as a call (the name directly followed by "(") that the evaluator
// knows no function of; empty when there is none. Text in braces is a literal and is passed
// over. The evaluator takes an unknown call as an empty operand, so a check would pass on it.
std::string UnknownCall(const TEVAL& parser, const std::string& text) {
  int depth = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '{') {
      ++depth;
      continue;
    }
    if (c == '}') {
      if (depth > 0) --depth;
      continue;
    }
    const auto word = [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '.'; };
    if (depth > 0 || !word(c) || (i > 0 && word(text[i - 1]))) continue;
    size_t end = i;
    while (end < text.size() && word(text[end])) ++end;
    if (end < text.size() && text[end] == '(' && !std::isdigit(static_cast<unsigned char>(c)) &&
        parser.FindFunction(text.substr(i, end - i)) == nullptr)
      return text.substr(i, end - i);
    i = end - 1;
  }
  return {};
}

bool InList(const TStrings& list, const std::string& name) {
  for (const std::string& s : list)
    if (IEquals(s, name)) return true;
  return false;
}

}  // namespace

TEnterFieldProc EnterFieldProcFor(const TFld& f, TValidate& v) {
  using std::placeholders::_1;
  using std::placeholders::_2;
  const std::string mode = f.ModeofEntry;
  const std::string lower = LowerCase(mode);
  if (lower == "calculate") return std::bind(&TValidate::EnterCalculateField, &v, _1, _2);
  if (lower == "autogenerate") return std::bind(&TValidate::EnterAutoGenField, &v, _1, _2);
  if (mode == "select") {
    if (f.FromList) return std::bind(&TValidate::EnterSelectFromListField, &v, _1, _2);
    if (f.txtSelection) return std::bind(&TValidate::EnterSelectPickListField, &v, _1, _2);
    return std::bind(&TValidate::EnterSelectField, &v, _1, _2);
  }
  if (mode == "fill") return std::bind(&TValidate::EnterFillField, &v, _1, _2);
  if (mode == "accept") return std::bind(&TValidate::EnterAcceptField, &v, _1, _2);
  return {};
}

void BindEnterFieldProc(TStructDef& sdef, TValidate& v) {
  for (auto& f : sdef.flds) f->EnterFieldProc = EnterFieldProcFor(*f, v);
}

// ---- Query helpers -----------------------------------------------------------------------------

std::string TValidate::CellText(TXDS& q, int column) const {
  if (!q.Active() || q.eof() || column < 0 || column >= q.FieldCount()) return "";
  return q.Fields()[column].AsString();
}

bool TValidate::LocateText(TXDS& q, int column, const std::string& value) {
  if (!q.Active() || column < 0 || column >= q.FieldCount() || !q.CDS()) return false;
  return q.CDS()->Locate(q.Fields()[column].FieldName(), value, true);
}

bool TValidate::LocateNumber(TXDS& q, int column, double value) {
  if (!q.Active() || column < 0 || column >= q.FieldCount()) return false;
  const int start = q.RecNo();
  for (q.first(); !q.eof(); q.next())
    if (q.Fields()[column].AsFloat() == value) return true;
  q.first();
  for (int i = 1; i < start && !q.eof(); ++i) q.next();
  return false;
}

std::vector<std::string> TValidate::Items(const std::string& value) const {
  if (!fld || !fld->CommaSelection) return {value};
  const std::string sep = fld->Separator.empty() ? std::string(",") : fld->Separator;
  return ItemsToFirstEmpty(value, sep);
}

bool TValidate::EvalPreparedInto(int handle, const std::string& text, std::string& result) {
  if (Tracing()) Trace("Evaluating - " + text);
  try {
    if (!Parser->EvalPrepared(handle)) return false;
  } catch (const std::exception& e) {
    Trace("Evaluation failed - " + std::string(e.what()));
    return false;
  }
  result = Parser->Value;
  return true;
}

bool TValidate::EvalCheckInto(int& handle, const std::string& text, std::string& result, std::string& failure) {
  if (Tracing()) Trace("Evaluating - " + text);
  result.clear();
  // A function that fails inside a check raises instead of giving its empty result; the
  // session's action error it sets on the way belongs to the check and is taken back.
  struct RaiseOnFailure {
    TEVAL& parser;
    std::string& pending;
    const bool was = parser.raiseonactionerr;
    const std::string before = pending;
    ~RaiseOnFailure() {
      parser.raiseonactionerr = was;
      pending = before;
    }
  } raising{*Parser, gf().ErrorInActionExecution};
  Parser->raiseonactionerr = true;
  try {
    if (!text.empty()) {
      auto known = unknownCalls_.find(text);
      if (known == unknownCalls_.end()) known = unknownCalls_.emplace(text, UnknownCall(*Parser, text)).first;
      if (!known->second.empty()) {
        failure = "there is no function " + known->second;
        return false;
      }
    }
    if (handle < 0) {
      if (text.empty()) return true;
      const int compiled = Parser->Prepare(text);
      if (compiled < 0) {
        failure = Parser->ErrorMsg.empty() ? std::string("Invalid Expression") : Parser->ErrorMsg;
        return false;
      }
      handle = compiled;
    }
    if (!Parser->EvalPrepared(handle)) {
      // A handle without a text of the field names no expression: there is nothing to check.
      if (text.empty()) return true;
      failure = Parser->ErrorMsg.empty() ? std::string("Invalid Expression") : Parser->ErrorMsg;
      return false;
    }
  } catch (const std::exception& e) {
    failure = e.what();
    return false;
  }
  result = Parser->Value;
  return true;
}

void TValidate::DefaultExpression() {
  std::string result;
  if (EvalPreparedInto(fld->Exprn, fld->cexp, result)) {
    FieldValue = result;
    NoteQuotedStr(fld);
  }
}

TXDS* TValidate::StoreQueryOf(pFld fd) {
  if (!fd) return nullptr;
  auto& q = storeQueries_[fd];
  if (!q) {
    q = NewBufferedQuery(sdef->CheckForNoLDS(fd) ? std::string("nolds") : "Validate_QSelect_" + fd->FieldName);
    q->SetSqlText(SqlTextOf(*fd));
  }
  return q.get();
}

// The field's query for the entry under way: on the import path the cached copy for the row's
// parameter values, on the store path the field's one query (closed first when it refreshes).
TXDS* TValidate::FieldQuery(pFld f, int RowNo) {
  if (!f || !f->QSelect) return nullptr;
  if (entryPath_->Rules.FromBuffer) {
    TXDS* q = GetCachedQuery(f, RowNo);
    f->RapidQSelectCDSIndex = QSelectCDSIndex;
    return q;
  }
  TXDS* q = StoreQueryOf(f);
  if (f->Refresh && q->Active()) q->close();
  return q;
}

void TValidate::OpenFieldQuery(TXDS* Q, int RowNo, const std::string& Marker) {
  if (entryPath_->Rules.FromBuffer)
    RapidQueryOpen(Q, RowNo, Marker);
  else
    OpenQuery(storePath_, Q, RowNo, TOpenForm::Long, Marker);
}

// ---- Routines ------------------------------------------------------------------------------------

bool TValidate::EnterCalculateField(int RowNo, bool FieldEmpty) {
  (void)RowNo;
  (void)FieldEmpty;
  if (Loading && !fld->Tablename.empty()) return true;
  if (fld->Exprn >= 0) DefaultExpression();
  AutoVal = true;
  return true;
}

bool TValidate::EnterAutoGenField(int RowNo, bool FieldEmpty) {
  (void)RowNo;
  (void)FieldEmpty;
  if (entryPath_->Rules.ClassicWalk) {
    if (!Loading)
      GetAutoGenValue(RowNo);
    else if (gf().PostAutoGen)
      QueueModAutoGen(RowNo);
    return true;
  }
  if (Loading || !Trim(fld->FieldValue).empty() || !fStoreData) return true;
  // The session's connection name; the open connection's own name when the session has none.
  std::string conn = gf().connectionname;
  if (conn.empty() && dbm().Connection) conn = dbm().Connection->ConnectionName;
  pFld self = fld;
  try {
    FieldValue = InTransactionScope(dbm(), conn, [&] { return fStoreData->GetLastNo(self->FieldName, false); });
  } catch (const std::exception& e) {
    const std::string msg = "Error in autogenfield " + self->FieldName + ": " + e.what();
    Trace(msg);
    // A number that could not be drawn fails the field instead of leaving it quietly empty.
    entryFailure_ = msg;
    ErrorStr = msg;
    return false;
  }
  return true;
}

bool TValidate::EnterAcceptField(int RowNo, bool FieldEmpty) {
  const bool fromQuery = fld->QSelect && ((!Loading && (!fld->Suggestive || FieldEmpty)) ||
                                          (Loading && fld->Tablename.empty()));
  if (fromQuery) {
    if (Loading && fld->Tablename.empty() && InList(FillOnLoadFlds, fld->FieldName)) return true;
    Query = FieldQuery(fld, RowNo);
    DynamicSQL = fld->DynamicParams ? SqlTextOf(*fld) : std::string();
    OpenFieldQuery(Query, RowNo, FieldValue);
    Query = XQuery;
    if (!entryPath_->Rules.FromBuffer) ApplyFieldFilter(fld, Query, RowNo);
    const char type = TypeLetter(fld->DataType);
    if (type == 'c' || type == 'n' || type == 't') {
      FieldValue = CellText(*Query, 0);
    } else if (type == 'd') {
      const bool has = Query->Active() && !Query->eof() && Query->FieldCount() > 0;
      FieldValue = DateTimeToStr(has ? Query->Fields()[0].AsDateTime() : 0, gf().ShortDateFormat);
    }
    if (FieldValue.rfind("++", 0) == 0)
      FieldValue = ComputeTaxBreakup(fld, Query, RowNo, entryPath_->Rules.FromBuffer);
    entryPath_->WriteFieldValue(*this, fld, RowNo, FieldValue, IdValue);
    AutoVal = true;
  }
  if (FieldEmpty && fld->Exprn > -1) {
    DefaultExpression();
    AutoVal = true;
  }
  return true;
}

bool TValidate::EnterSelectFromListField(int RowNo, bool FieldEmpty) {
  if (Loading || (entryPath_->Rules.ClassicWalk && fld->cl_multiselect)) return true;
  if (FieldValue.empty() && fld->Exprn >= 0 && FieldEmpty) DefaultExpression();
  if (!fld->QSelect) return true;
  const TStrings& rows = fld->QSelect->Rows;
  if (rows.size() == 1 && fld->Autoselect) FieldValue = rows[0];
  if (FieldValue.empty()) return true;
  for (const std::string& item : Items(FieldValue)) {
    bool found = false;
    for (const std::string& r : rows)
      if (LowerCase(r) == LowerCase(item)) found = true;
    if (!found) {
      ErrorStr = "Invalid selection \"" + item + "\" in " + FieldCaption(fld, RowNo);
      return false;
    }
  }
  return true;
}

bool TValidate::EnterSelectPickListField(int RowNo, bool FieldEmpty) {
  if (Loading || (entryPath_->Rules.ClassicWalk && fld->cl_multiselect)) return true;
  if (FieldValue.empty() && fld->Exprn >= 0 && FieldEmpty) {
    DefaultExpression();
    if (!FieldValue.empty() && !PickListTest(*entryPath_, fld, FieldValue, RowNo, FieldEmpty)) {
      FieldValue.clear();
      IdValue = 0;
      return false;
    }
  }
  if (!InFrame && !FieldValue.empty() && IdValue == 0) {
    const std::string given = FieldValue;
    if (!PickListTest(*entryPath_, fld, FieldValue, RowNo, FieldEmpty)) {
      if (!FieldValue.empty() && FieldValue != "Invalid item")
        ErrorStr = "Invalid selection \"" + FieldValue + "\" in " + FieldCaption(fld, RowNo);
      FieldValue.clear();
      IdValue = 0;
      return false;
    }
    (void)given;
  }
  return true;
}

bool TValidate::EnterSelectField(int RowNo, bool FieldEmpty) {
  const TValidatePathRules& rules = entryPath_->Rules;
  if (Loading || (rules.ClassicWalk && fld->cl_multiselect)) return true;
  const std::string cap = FieldCaption(fld, RowNo);
  if (!fld->QSelect) {
    if (!rules.ExactSelection) return true;
    ErrorStr = "SQL not defined for field " + cap;
    return false;
  }
  Query = FieldQuery(fld, RowNo);
  DynamicSQL = fld->DynamicParams ? SqlTextOf(*fld) : std::string();
  OpenFieldQuery(Query, RowNo, FieldValue);
  Query = XQuery;
  TXDS& q = *Query;
  if (FieldValue.empty() && fld->Exprn >= 0 && FieldEmpty) DefaultExpression();
  if (!rules.FromBuffer) ApplyFieldFilter(fld, Query, RowNo);
  if (q.Active() && q.RecordCount() == 1 && fld->Autoselect) {
    q.first();
    FieldValue = CellText(q, fld->searchcol);
    if (fld->SourceKey && q.FieldCount() > 0) IdValue = q.Fields()[0].AsFloat();
  }
  auto invalid = [&](const std::string& v) {
    ErrorStr = "Invalid selection \"" + v + "\" in " + cap;
    return false;
  };
  if (fld->SourceKey && IdValue == 0 && !FieldValue.empty()) {
    for (const std::string& item : Items(FieldValue)) {
      LocateText(q, 1, item);
      if (LowerCase(CellText(q, 1)) != LowerCase(item)) return invalid(item);
    }
    if (q.FieldCount() > 0 && !q.eof()) IdValue = q.Fields()[0].AsFloat();
  }
  if (IdValue != 0 && (FieldValue.empty() || (rules.ClassicWalk && fld->SourceKey && gf().FromAdr))) {
    LocateNumber(q, 0, IdValue);
    if (q.eof() || q.FieldCount() == 0 || q.Fields()[0].AsFloat() != IdValue) return invalid(FieldValue);
    FieldValue = CellText(q, 1);
  }
  if (!fld->SourceKey && !FieldValue.empty()) {
    if (fld->CommaSelection) {
      for (const std::string& part : Items(FieldValue)) {
        LocateText(q, fld->searchcol, part);
        if (LowerCase(CellText(q, fld->searchcol)) != LowerCase(part)) return invalid(part);
      }
    } else {
      LocateText(q, fld->searchcol, FieldValue);
      const std::string shown = CellText(q, fld->searchcol);
      if (rules.ExactSelection ? shown != FieldValue : LowerCase(shown) != LowerCase(FieldValue))
        return invalid(FieldValue);
    }
  }
  return true;
}

bool TValidate::EnterFillField(int RowNo, bool FieldEmpty) {
  if (gf().IsService && OnWebSave && fld->Suggestive) {
    Trace("Skipping fill field in EnterField : " + fld->FieldName + " - " + FieldValue);
    return true;
  }
  if (!((!Loading && (!fld->Suggestive || FieldEmpty)) || (Loading && fld->Tablename.empty()))) return true;
  if (Loading && fld->Tablename.empty() && InList(FillOnLoadFlds, fld->FieldName)) return true;
  Trace("Finding linkfield in fieldenter function");
  pFld lf = sdef->GetField(fld->LinkField);
  if (!lf) {
    ErrorStr = "Unable to find LinkField for " + FieldCaption(fld, RowNo);
    return false;
  }
  Trace("Linkfield found and assigning Query from link field in fieldenter function");
  const int col = lf->searchcol;
  const bool fromBuffer = entryPath_->Rules.FromBuffer;
  if (!lf->txtSelection) {
    Trace("Query assigned in fieldenter function");
    TXDS* q = fromBuffer ? RapidQueryOf(lf) : (lf->QSelect ? StoreQueryOf(lf) : nullptr);
    if (!q && lf->QSelect) q = FieldQuery(lf, RowNo);
    if (!q) return true;
    DynamicSQL = lf->DynamicParams ? SqlTextOf(*lf) : std::string();
    const std::string v = Parser->GetVarValue(lf->FieldName);
    OpenFieldQuery(q, RowNo, v);
    q = XQuery;
    Query = q;
    const std::string value = entryPath_->ParamValue(*this, lf->FieldName, RowNo);
    if (!fromBuffer) ApplyFieldFilter(lf, q, RowNo);
    if (value.empty()) return true;
    if (LowerCase(value) != LowerCase(CellText(*q, col))) LocateText(*q, col, value);
    if (LowerCase(CellText(*q, col)) == LowerCase(value)) {
      FieldValue = q->fieldbyname(fld->SourceField).AsString();
      AutoVal = true;
    } else {
      const std::string msg = "Invalid Selection \"" + FieldValue + "\" in " + FieldCaption(lf, RowNo);
      if (!Loading) {
        ErrorStr = msg;
        return false;
      }
      Trace(msg);
    }
    return true;
  }
  if (InFrame) return false;
  const std::string value = GetValue(lf->FieldName, RowNo);
  auto opened = [&]() -> TXDS* {
    if (fromBuffer) return RapidQueryOf(lf);
    auto it = storeQueries_.find(lf);
    return it == storeQueries_.end() ? nullptr : it->second.get();
  };
  TXDS* q = opened();
  if (q && q->Active() && LowerCase(CellText(*q, col)) == LowerCase(value)) {
    FieldValue = q->fieldbyname(fld->SourceField).AsString();
  } else if (PickListTest(*entryPath_, lf, value, RowNo, FieldEmpty)) {
    FieldValue = opened()->fieldbyname(fld->SourceField).AsString();
    IdValue = 0;
  }
  AutoVal = true;
  return true;
}

}  // namespace qrv
