// The validator's core: life cycle, the evaluator it computes with, the values and types of
// names, number formatting, captions and messages, the pick-list filter text and tax breakups.
#include "store/uValidate.h"

#include <fmt/format.h>

#include <algorithm>

#include "database/uDBManager.h"
#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "definitions/uStructDefAccess.h"
#include "definitions/uStructUtil.h"
#include "evaluator/UFennicEVAL.h"
#include "evaluator/uEvalDBProvider.h"
#include "platform/uDecimalText.h"
#include "platform/uErrors.h"
#include "platform/uFormatSettings.h"
#include "platform/uText.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "store/uStoreData.h"
#include "store/uStoreDataAccess.h"
#include "store/uValidateText.h"

namespace qrv {

using structutil::Trim;

// Gives the validator its values, number texts, width checks and messages, computing names and
// formulas through Parser. That is the evaluator built here until SetParser swaps in a lent one;
// SetStoreData and BindOwnParser connect the own evaluator to the held cells and the form
// definition. FieldValue and fld are shared state: FillFieldValue loads the value, FormatNumber by
// name selects the field, and CheckFieldWidth and CustomMessage work on what was left there. The
// provider and its database manager are held by pointer, so they must outlive this object.
TValidate::TValidate(TZnProvider* ZnPro) : qrv(ZnPro) {
  evalProvider_ = std::make_unique<TDBEvalProvider>(ZnPro->dbm);
  ownParser_ = std::make_unique<TFennicEVAL>(evalProvider_.get(), ZnPro->dbm);
  Parser = ownParser_.get();
  Parser->WorkOnStoreData = true;
  Parser->OnSetSequnce = [this](const std::string& t, const std::string& f, const std::string& p) {
    ChangeSequence(t, f, p);
  };
}

TValidate::~TValidate() = default;

TGeneralFunctions& TValidate::gf() const { return *qrv->dbm->gf; }
TDBManager& TValidate::dbm() const { return *qrv->dbm; }

bool TValidate::Tracing() const { return gf().DoDebug && gf().DoDebug->Active(); }

void TValidate::Trace(std::string_view s) const {
  if (Tracing()) gf().DoDebug->Msg(std::string(s));
}

void TValidate::LogError(const std::string& routine, const std::string& message) const {
  gf().DoDebug->LogQuietly(gf().Qrv_logstr, "uValidate", routine, message);
}

std::unique_ptr<TXDS> TValidate::NewBufferedQuery(const std::string& label) const {
  std::unique_ptr<TXDS> q = dbm().GetXDS();
  q->SetCDSName(label);
  q->Setbuffered(true);
  return q;
}

void TValidate::SetStoreData(TStoreData* Value) {
  fStoreData = Value;
  // With a lent evaluator only the pointer above changes; the evaluator keeps the store its owner
  // gave it.
  if (!FreeParser) return;
  // storeAccess_ owns the adapter and the evaluator gets a bare pointer. The old adapter is gone
  // once this line has run, so nothing may evaluate before the next line.
  storeAccess_ = Value ? std::make_unique<TStoreDataAccess>(Value) : nullptr;
  Parser->SetStoreData(storeAccess_.get());
}

void TValidate::SetParser(TFennicEVAL* lent) {
  Parser = lent;
  FreeParser = false;
  unknownCalls_.clear();
  // Parser already points at the lent evaluator, so the own one can go. The lender keeps ownership
  // and must keep it alive, while the hook below captures this and must not fire after the
  // validator is gone.
  ownParser_.reset();
  Parser->OnSetSequnce = [this](const std::string& t, const std::string& f, const std::string& p) {
    ChangeSequence(t, f, p);
  };
  // An assigned hook replaces the evaluator's own function, so only assigned handlers go in.
  if (OnFireSql) Parser->OnFireSQL = OnFireSql;
  if (SQLGETValue) Parser->OnSQLGet = SQLGETValue;
  if (OnFindRecord) Parser->OnFindRecord = OnFindRecord;
}

void TValidate::BindOwnParser() {
  // A definition the evaluator already has is kept, so a repeated call does not replace it.
  if (!sdef || Parser->StructDef()) return;
  sdefAccess_ = std::make_unique<TStructDefAccess>(sdef);
  Parser->SetStructDef(sdefAccess_.get());
}

// ---- Values of the store and of names ------------------------------------------------------

void TValidate::FillFieldValue(const std::string& FieldName, int rowno) {
  // Reset first, so a missing cell leaves an empty value, id 0 and FieldIndex -1. ParentRowno and
  // SubFrameNo keep their earlier contents in that case.
  FieldValue.clear();
  IdValue = 0;
  ZeroValue = true;
  FieldIndex = fStoreData ? fStoreData->GetFieldIndex(FieldName, rowno) : -1;
  if (FieldIndex < 0) return;
  const TFieldRec& cell = *fStoreData->FieldList[FieldIndex];
  FieldValue = cell.Value;
  IdValue = cell.IdValue;
  ZeroValue = cell.ZeroValue;
  ParentRowno = cell.ParentRowNo;
  SubFrameNo = cell.FrameNo;
  ParentFrameNo = 0;
}

std::string TValidate::GetValue(const std::string& FieldName, int rowno) {
  const std::string lower = LowerCase(FieldName);
  if (TGeneralFunctions::IsSysVar(lower)) return Parser->GetVarValue(FieldName);
  if (lower != "comp_name") {
    std::string v = Parser->GetVarValue(FieldName);
    // Row -1 asks for text values in quotes. LastVarType describes the latest lookup, so it has to
    // be read right after GetVarValue.
    if (rowno == -1 && LowerCase(Parser->LastVarType) == "c") return QuotedStr(v);
    return v;
  }
  return fStoreData ? fStoreData->CompanyName() : (sdef ? sdef->companyname : std::string());
}

std::string TValidate::GetValueType(const std::string& Name) {
  if (forpicklist) {
    // Called for its side effect: the lookup sets LastVarType. A pick list gets that type even
    // when it is empty, while the path below falls back to "c".
    Parser->GetVarValue(Name);
    return Parser->LastVarType;
  }
  if (sdef) {
    if (pFld f = sdef->GetField(Name)) return f->DataType.empty() ? std::string("c") : f->DataType;
  }
  Parser->GetVarValue(Name);
  return Parser->LastVarType.empty() ? std::string("c") : Parser->LastVarType;
}

std::string TValidate::GetRelevantExpression(int PExpressionId) {
  // Id 0 means no expression and gives empty text; any other id without a row is an error.
  if (PExpressionId == 0) return "";
  if (!RepExpr) RepExpr = dbm().GetXDS();
  RepExpr->Setbuffered(true);
  RepExpr->SetCDSName("Validate_GetRelevantExpression_" + std::to_string(PExpressionId));
  RepExpr->SetSqlText("select * from repexpr where exprid = :i");
  RepExpr->AssignParam(0, std::to_string(PExpressionId), "n");
  RepExpr->open();
  if (RepExpr->isempty()) {
    // RepExpr is kept for the next call, so it is closed on the failing path as well.
    RepExpr->close();
    throw EDatabaseError("Unable find expression");
  }
  std::string result = RepExpr->fieldbyname("Expression").AsString();
  RepExpr->close();
  return result;
}

void TValidate::ChangeSequence(const std::string& sTransid, const std::string& FieldName,
                               const std::string& Prefix) {
  if (FieldName.empty() || !fStoreData) return;
  fStoreData->SetPrefix(sTransid, FieldName, Prefix);
}

// ---- Numbers ---------------------------------------------------------------------------------

std::string TValidate::FormatNumber(const std::string& s) { return FormatNumber(fld, s); }

std::string TValidate::FormatNumber(const std::string& fieldname, const std::string& s) {
  pFld f = sdef ? sdef->GetField(fieldname) : nullptr;
  if (!f) return s;
  // The field found stays selected in fld for later checks; an unknown name returns the text as it
  // came and leaves fld alone.
  fld = f;
  return FormatNumber(f, s);
}

double TValidate::ReadNumberText(const std::string& s) {
  const FormatSettings& fs = gf().ShortDateFormat;
  // Text with a capital E, such as "1.5E3", is read directly as 1500, without the comma removal
  // and number extraction used for other text.
  if (s.find('E') != std::string::npos) return StrToFloat(s, fs);
  return StrToFloat(Parser->GetNumber(gf().RemoveCommas(s)), fs);
}

// The number a field's text holds, digit for digit, read as ReadNumberText reads it.
TDecimal TValidate::ReadDecimalText(const std::string& s) {
  const FormatSettings& fs = gf().ShortDateFormat;
  const std::string text = s.find('E') != std::string::npos ? s : Parser->GetNumber(gf().RemoveCommas(s));
  TDecimal d;
  if (!TryReadDecimal(text, fs, d)) throw EConvertError("'" + text + "' is not a valid floating point value");
  return d;
}

std::string TValidate::FormatNumber(pFld tfld, const std::string& sIn) {
  std::string s = sIn;
  if (s.empty()) {
    // In quick loading an empty number becomes "0", which a field with two decimals then shows as
    // "0.00"; otherwise empty stays empty.
    if (sdef && (sdef->quickload || sdef->QuickDataFlag))
      s = "0";
    else
      return "";
  }
  // A field without decimals gets its text back unrounded, so "12.5" still shows its fraction to
  // CheckFieldWidth, which refuses it.
  if (!tfld || (tfld->Dec == 0 && tfld->CurDec == 0)) return s;
  const char sep = gf().LocDecimalSeparator;
  const size_t p = s.find(sep);
  if (p == std::string::npos) {
    // Whole numbers are padded as text without being parsed: "12" with two decimals gives "12.00".
    if (tfld->Dec > 0) return s + sep + std::string(tfld->Dec, '0');
    return s;
  }
  if (static_cast<int>(Trim(s.substr(p + 1)).size()) == tfld->Dec && tfld->Dec == tfld->CurDec) return s;
  // Every digit before the separator is kept, however many: the width check refuses a number
  // its field cannot hold, it is never cut to fit.
  return WriteFixed(ReadDecimalText(s), std::max(tfld->Dec, 0), TDecimalRounding::HalfEven, sep);
}

std::string TValidate::FormatDecimal(const std::string& s, int /*Width*/, int Dec) {
  if (s.empty() || Dec == 0) return s;
  // Ties go away from zero here, so 2.345 gives 2.35 where FormatNumber gives 2.34; the two are
  // not interchangeable.
  return WriteFixed(ReadDecimalText(s), std::max(Dec, 0), TDecimalRounding::HalfAwayFromZero, gf().LocDecimalSeparator);
}

void TValidate::NoteQuotedStr(pFld Fld) {
  // The session flag moves to the field and is then cleared, even when there is no field, so that
  // the next field is not marked by mistake.
  if (!gf().UsedQuotedStr) return;
  if (Fld) Fld->UsedQuotedStr = true;
  gf().UsedQuotedStr = false;
}

// ---- Checks shared by both paths ---------------------------------------------------------------

bool TValidate::CheckFieldWidth() {
  if (!fld) return true;
  if (IEquals(fld->ComponentType, "cl")) return true;
  // Width is compared with the length in characters after trimming, not in bytes, so an accented
  // letter counts as one.
  if (IEquals(fld->DataType, "c")) return Utf8Length(TrimView(FieldValue)) <= static_cast<size_t>(fld->Width);
  if (!IEquals(fld->DataType, "n")) return true;
  // The check sees the formatted number: 12.345 in a field with two decimals is rounded before its
  // digits are counted.
  const std::string formatted = FormatNumber(fld, Trim(gf().RemoveCommas(FieldValue)));
  if (formatted.empty()) return true;
  // The digits the number has, counted exactly (its shortest text is never the exponent form).
  TDecimal d;
  if (!TryReadDecimal(formatted, gf().ShortDateFormat, d)) return false;
  const int decimals = static_cast<int>(d.Frac.size());
  if (fld->Dec == 0) return IntegerDigits(d) <= fld->Width && decimals == 0;
  // Width limits the digits before the separator alone: width 5 with two decimals accepts 12345.67
  // and refuses 123456.
  return IntegerDigits(d) <= fld->Width && decimals <= fld->Dec;
}

bool TValidate::IsPopupGridField(pFld Fld) const {
  // Frame numbers start at 1 and the vector at 0; the range test keeps a stray number from
  // indexing outside it.
  return Fld && Fld->AsGrid && sdef && Fld->FrameNo >= 1 && Fld->FrameNo <= static_cast<int>(sdef->frames.size()) &&
         sdef->frames[Fld->FrameNo - 1]->Popup;
}

std::string TValidate::FieldCaption(pFld Fld, int RowNo) {
  if (!Fld) return "";
  std::string cap = Fld->Caption;
  std::replace(cap.begin(), cap.end(), '~', ' ');
  if (cap.empty()) cap = Fld->Hint;
  if (!Fld->AsGrid) return cap;
  // A popup grid row is named by its parent row from the evaluator and by ActualRowNo; the RowNo
  // argument is not used for it.
  if (IsPopupGridField(Fld))
    return cap + " Parent Row " + Parser->GetVarValue("activeprow") + ", Popgrid Row " +
           std::to_string(ActualRowNo) + " ";
  return cap + " Row " + std::to_string(RowNo) + " ";
}

std::string TValidate::CustomMessage(const std::string& Msg, int RowNo) {
  // The leading "--" is an instruction, not text: "--Duplicate item" shows as "Duplicate item"
  // after the caption and asks for the row to be deleted. The flag is not reset here.
  if (Msg.rfind("--", 0) == 0) {
    DeleteRowOnError = true;
    return FieldCaption(fld, RowNo) + " " + Msg.substr(2);
  }
  return FieldCaption(fld, RowNo) + " " + Msg;
}

std::string TValidate::ApplyDynamicFilter(const std::string& SQLText, const std::string& ValueIn,
                                          const TStrings* Columns, int ItemNo) {
  if (!structutil::IContains(SQLText, "dynamicfilter")) return SQLText;
  std::string Value = ValueIn;
  if (Value.find('"') != std::string::npos && Value.find(':') != std::string::npos)
    Value = EscapeFilterColons(Value);
  // The value reaches the query through this variable under the parameter's name, so it is not
  // pasted into the SQL.
  Parser->RegisterVar("qrv_dynamicfilter", 'c', Value);
  std::string out;
  size_t from = 0;
  for (int k = 0;; ++k) {
    const size_t start = structutil::IFind(SQLText, "{dynamicfilter", from);
    if (start == std::string::npos) break;
    const size_t close = SQLText.find('}', start);
    if (close == std::string::npos) throw std::out_of_range("List index out of bounds");
    // The first placeholder takes the first entry of Columns, the second takes the second, and so
    // on; too few entries is an error.
    if (!Columns || k >= static_cast<int>(Columns->size())) throw std::out_of_range("List index out of bounds");
    const std::string column = TGeneralFunctions::GetNthString((*Columns)[k], ItemNo);
    // The column name becomes part of the SQL text and cannot be bound, so it must pass as an
    // identifier.
    CheckSqlIdentifier(column, "column");
    const std::string before = SQLText.substr(from, start - from);
    // The text since the previous placeholder picks the joiner, so each select of a union is
    // judged by its own where: with one the filter adds "and", without one it starts the clause.
    const std::string joiner = structutil::IContains(before, "where") ? " and " : " where ";
    out += before + joiner + gf().SQLLower + "(" + column + ")" + "=" + gf().SQLLower + "( :qrv_dynamicfilter )";
    from = close + 1;
  }
  return out + SQLText.substr(from);
}

std::string TValidate::EscapeFilterColons(const std::string& Value) {
  const auto quotes = std::count(Value.begin(), Value.end(), '"');
  // An even number of quotes means each one is closed and nothing changes. With an odd number,
  // colons after the last quote are doubled: "a:b with just the opening quote becomes "a::b.
  if (quotes % 2 == 0) return Value;
  const size_t last = Value.rfind('"');
  std::string out = Value.substr(0, last + 1);
  for (size_t i = last + 1; i < Value.size(); ++i) {
    out.push_back(Value[i]);
    if (Value[i] == ':') out.push_back(':');
  }
  return out;
}

// ---- Tax breakup -------------------------------------------------------------------------------

std::string TValidate::ComputeTaxBreakup(pFld Fld, TXDS* Q, int RowNo, bool IntoBuffer) {
  if (!Q || !Q->Active() || Q->RecordCount() == 0) return FieldValue;
  Q->first();
  // The target field's name sits in the first column of the first row, so it is read before the
  // loop moves on.
  const std::string head = Q->FieldCount() > 0 ? Trim(Q->Fields()[0].AsString()) : std::string();
  const std::string target = TGeneralFunctions::GetNthString(head, 2, ' ');
  std::vector<std::string> codes, results;
  double total = 0;
  for (; !Q->eof(); Q->next()) {
    const std::string code = Q->fieldbyname("taxcode").AsString();
    const std::string basic = Q->fieldbyname("basicamount").AsString();
    const std::string rate = Q->fieldbyname("rate").AsString();
    const std::string formula = Q->fieldbyname("formula").AsString();
    Parser->RegisterVar("basicamount", 'n', basic);
    Parser->RegisterVar("rate", 'n', rate);
    Parser->Evaluate(formula);
    const std::string result = Parser->Value;
    results.push_back(result);
    // Each result becomes a variable under its tax code, so a later formula can build on it and
    // row order matters. If A gives 100 and B takes 5 percent of A, the breakup is "A,100,B,5" and
    // the total 105.
    Parser->RegisterVar(code, 'n', result);
    codes.push_back(code);
  }
  for (const std::string& r : results) total += gf().strtofloatz(r);
  std::string breakup;
  for (size_t i = 0; i < codes.size(); ++i) breakup += codes[i] + "," + results[i] + ",";
  if (!breakup.empty()) breakup.pop_back();
  if (!target.empty()) {
    if (IntoBuffer) {
      if (pFld t = sdef->GetField(target)) RapidSetFieldValue(t, RowNo, breakup, "", 0, 0, 0);
    } else if (fStoreData) {
      fStoreData->SubmitValue(target, RowNo, breakup, "", 0, 0, 0);
    }
  }
  (void)Fld;
  // The caller gets the total; the breakup text goes only to the target field, if one is named.
  return FloatToStr(total, gf().ShortDateFormat);
}

}  // namespace qrv
