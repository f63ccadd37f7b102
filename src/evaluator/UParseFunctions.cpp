// The built-in functions of the base evaluator: catalogue, dispatcher, host events and the
// number, string and date methods behind them.
#include <fmt/format.h>
#include <openssl/evp.h>

#include <cmath>
#include <stdexcept>
#include <typeinfo>
#include <unordered_map>

#include "evaluator/UParse.h"
#include "evaluator/UParseText.h"
#include "platform/uCodePage.h"
#include "platform/uFormatSettings.h"
#include "session/uDoDebug.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

using parse::Trim;
using parse::TrimView;

namespace {

// Identifies each built-in for the switch in CallBuiltIn. The enumerator order carries no meaning,
// because every kCatalogue row names its own id. An enumerator without a case there, such as
// AmtWord or Mod, falls through to CallLibraryFunction. A new built-in therefore needs an
// enumerator, a catalogue row and either a case or a library implementation.
enum class Fn {
  Power, Abs, IsEmpty, IsEmptyValue, Upper, Lower, DTOC, CMonthYear, CTOD, MakeDate, Rnd, Stuff,
  Round, IIF, AmtWord, CurrAmtWord, Val, Str, SubStr, AddToDate, Date, Time, DayOfDate, MonthOfDate,
  YearOfDate, MandY, DaysElapsed, TimeElapsed, GetLength, AddToTime, FormatDateTime, AddToMonth,
  LastDayOfMonth, ValidEncodeDate, Eval, Trim, RegVar, IsVarEmpty, SqlGet, SqlNext, SqlPrior,
  SqlFirst, SqlLast, SqlRecCount, SqlEof, SqlBof, FindRecord, FireSql, GetDelimitedStr, ExtractNum,
  TrimSpace, FindAndReplace, DoMRP, Mod, VerifyTree, BuildTreeLink, ConvertMD5, BulkExecute,
  ConstructTable, PostToTable, SetToRedis, GetFromRedis, DeleteFromRedis, SaveSqlResult, SetDeps,
  DoStoredProc, SqlPost, NowString, ExportSql, PostFromIview, DownloadAttachment, QrvCeil, QrvFloor,
  Days360, NetWorkDays, SQLRegVar, EncryptStr, DecryptStr, CreateTStruct, DeleteStructure,
  OpenTstruct, OpenIview, Save, Pdf, ShowMessage, PrintForm, PreviewForm, CancelTransaction,
  DeleteTransaction, LoadTransaction, ViewAttachment, ImportIntoGrid, CSVImporting, Post, CloneDir,
  CloneFile, CreateFile, RemoveFile, XCopyDir, XCopyFile, DeleteDir, GetCsvHeader,
  ConvertExcelToCSVFile, CopyFileFromTableToFolder, ExtractQueryParams, FileEncode64, SignSHA1_B64,
};

// One row of the registration table. The type letter only travels to RegisterFnc; CallBuiltIn
// dispatches on the id and does not look at the letter when it builds a result.
struct CatalogueEntry {
  const char* name;
  char type;
  Fn id;
};

// Registration order; the result letter is the registered one.
constexpr CatalogueEntry kCatalogue[] = {
    {"Power", 'n', Fn::Power}, {"abs", 'n', Fn::Abs}, {"IsEmpty", 'c', Fn::IsEmpty},
    {"IsEmptyValue", 'c', Fn::IsEmptyValue}, {"Upper", 'c', Fn::Upper}, {"Lower", 'c', Fn::Lower},
    {"DTOC", 'c', Fn::DTOC}, {"CMonthYear", 'c', Fn::CMonthYear}, {"CTOD", 'd', Fn::CTOD},
    {"MakeDate", 'd', Fn::MakeDate}, {"Rnd", 'n', Fn::Rnd}, {"Stuff", 'n', Fn::Stuff},
    {"Round", 'n', Fn::Round}, {"IIF", 'v', Fn::IIF}, {"AmtWord", 'c', Fn::AmtWord},
    {"CurrAmtWord", 'c', Fn::CurrAmtWord}, {"Val", 'n', Fn::Val}, {"Str", 'c', Fn::Str},
    {"SubStr", 'c', Fn::SubStr}, {"AddToDate", 'd', Fn::AddToDate}, {"Date", 'd', Fn::Date},
    {"Time", 's', Fn::Time}, {"dayofdate", 'n', Fn::DayOfDate}, {"monthofdate", 'n', Fn::MonthOfDate},
    {"yearofdate", 'n', Fn::YearOfDate}, {"MandY", 'c', Fn::MandY}, {"DaysElapsed", 'n', Fn::DaysElapsed},
    {"TimeElapsed", 'n', Fn::TimeElapsed}, {"GetLength", 'n', Fn::GetLength},
    {"AddToTime", 'c', Fn::AddToTime}, {"FormatDateTime", 'c', Fn::FormatDateTime},
    {"AddToMonth", 'd', Fn::AddToMonth}, {"LastDayOfMonth", 'd', Fn::LastDayOfMonth},
    {"ValidEncodeDate", 'd', Fn::ValidEncodeDate}, {"Eval", 's', Fn::Eval}, {"Trim", 's', Fn::Trim},
    {"RegVar", 's', Fn::RegVar}, {"IsVarEmpty", 's', Fn::IsVarEmpty}, {"sqlget", 's', Fn::SqlGet},
    {"sqlnext", 's', Fn::SqlNext}, {"sqlprior", 's', Fn::SqlPrior}, {"sqlfirst", 's', Fn::SqlFirst},
    {"sqllast", 's', Fn::SqlLast}, {"sqlRecCount", 's', Fn::SqlRecCount}, {"sqlEof", 's', Fn::SqlEof},
    {"sqlbof", 's', Fn::SqlBof}, {"findrecord", 's', Fn::FindRecord}, {"firesql", 's', Fn::FireSql},
    {"getdelimitedstr", 's', Fn::GetDelimitedStr}, {"extractnum", 's', Fn::ExtractNum},
    {"trimspace", 's', Fn::TrimSpace}, {"findandreplace", 's', Fn::FindAndReplace},
    {"domrp", 's', Fn::DoMRP}, {"mod", 'n', Fn::Mod}, {"verifytree", 's', Fn::VerifyTree},
    {"buildtreelink", 's', Fn::BuildTreeLink}, {"convertmd5", 's', Fn::ConvertMD5},
    {"bulkexecute", 's', Fn::BulkExecute}, {"constructtable", 's', Fn::ConstructTable},
    {"posttotable", 's', Fn::PostToTable}, {"settoredis", 's', Fn::SetToRedis},
    {"getfromredis", 's', Fn::GetFromRedis}, {"deletefromredis", 's', Fn::DeleteFromRedis},
    {"savesqlresult", 's', Fn::SaveSqlResult}, {"setdeps", 's', Fn::SetDeps},
    {"doStoredProc", 's', Fn::DoStoredProc}, {"sqlpost", 's', Fn::SqlPost},
    {"nowstring", 's', Fn::NowString}, {"exportsql", 's', Fn::ExportSql},
    {"postfromiview", 's', Fn::PostFromIview}, {"downloadattachment", 's', Fn::DownloadAttachment},
    {"QrvCeil", 'n', Fn::QrvCeil}, {"QrvFloor", 'n', Fn::QrvFloor}, {"Days360", 'n', Fn::Days360},
    {"NetWorkDays", 'n', Fn::NetWorkDays}, {"SQLRegVar", 'n', Fn::SQLRegVar},
    {"encryptstr", 's', Fn::EncryptStr}, {"decryptstr", 's', Fn::DecryptStr},
    {"CreateTStruct", 's', Fn::CreateTStruct}, {"DeleteStructure", 's', Fn::DeleteStructure},
    {"OpenTstruct", 's', Fn::OpenTstruct}, {"OpenIview", 's', Fn::OpenIview}, {"Save", 's', Fn::Save},
    {"Pdf", 's', Fn::Pdf}, {"ShowMessage", 's', Fn::ShowMessage}, {"PrintForm", 's', Fn::PrintForm},
    {"PreviewForm", 's', Fn::PreviewForm}, {"CancelTransaction", 's', Fn::CancelTransaction},
    {"DeleteTransaction", 's', Fn::DeleteTransaction}, {"LoadTransaction", 's', Fn::LoadTransaction},
    {"ViewAttachment", 's', Fn::ViewAttachment}, {"ImportIntoGrid", 's', Fn::ImportIntoGrid},
    {"CSVImporting", 's', Fn::CSVImporting}, {"Post", 's', Fn::Post}, {"clonedir", 's', Fn::CloneDir},
    {"clonefile", 's', Fn::CloneFile}, {"createfile", 's', Fn::CreateFile},
    {"removefile", 's', Fn::RemoveFile}, {"xcopydir", 's', Fn::XCopyDir},
    {"xcopyfile", 's', Fn::XCopyFile}, {"deletedir", 's', Fn::DeleteDir},
    {"GetCsvHeader", 's', Fn::GetCsvHeader}, {"ConvertExcelToCSVFile", 's', Fn::ConvertExcelToCSVFile},
    {"CopyFileFromTableToFolder", 's', Fn::CopyFileFromTableToFolder},
    {"ExtractQueryParams", 's', Fn::ExtractQueryParams}, {"FileEncode64", 's', Fn::FileEncode64},
    {"SignSHA1_B64", 's', Fn::SignSHA1_B64},
};

// The is_transparent tag, together with std::equal_to<>, lets the index be searched by string_view
// without building a temporary std::string for each call.
struct SvHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using CatalogueIndex = std::unordered_map<std::string, Fn, SvHash, std::equal_to<>>;

// Built once, read-only afterwards: shared by every evaluator of every thread.
const CatalogueIndex& Catalogue() {
  // Initialisation of a function-local static is thread-safe in C++, so the first callers may race
  // here without a lock of their own. Nothing may modify the map afterwards, since readers take no
  // lock either.
  static const CatalogueIndex index = [] {
    CatalogueIndex m;
    // Keys are stored in lower case, which is why CallBuiltIn has to be given a lowered name.
    // Should two rows differ only in case, emplace would keep the earlier one.
    for (const CatalogueEntry& e : kCatalogue) m.emplace(parse::Lower(e.name), e.id);
    return m;
  }();
  return index;
}

// UTF-8: byte offset of the character `chars` (from 0); the size when beyond the end.
size_t CharOffset(const std::string& s, long chars) {
  // Each round steps over one lead byte and then over its continuation bytes, those of the form
  // 10xxxxxx. For "aéb" and chars = 2 the offset runs 0, 1, 3, because é takes two bytes. A zero
  // or negative count gives 0.
  size_t i = 0;
  while (i < s.size() && chars > 0) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    --chars;
  }
  return i;
}
long CharCount(const std::string& s) { return static_cast<long>(Utf8Length(s)); }

// Hashes the raw bytes of the text, so the same characters in another encoding give another
// digest. The two-digit format keeps leading zeros, which makes the result 32 lower-case hex
// digits for the 16-byte digest.
std::string Md5Hex(const std::string& s) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(s.data(), s.size(), md, &len, EVP_md5(), nullptr);
  std::string hex;
  hex.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) hex += fmt::format("{:02x}", md[i]);
  return hex;
}

// Decimal products: a value that should be whole (amount * 100 of a two-decimal
// amount) may land a hair below the integer in binary floating point.
double SnapWhole(double v) {
  // 1.15 * 100 comes out as 114.99999999999999, and truncating that would lose a whole unit; here
  // it becomes 115. The tolerance is relative for large values but never below 1e-9, so values
  // near zero are still snapped. Anything further from an integer passes unchanged.
  const double r = std::nearbyint(v);
  if (std::fabs(v - r) <= 1e-9 * std::max(1.0, std::fabs(v))) return r;
  return v;
}

}  // namespace

// Announces every row twice: to this evaluator with its result letter, and to gf as a keyword. The
// names go out in their catalogue spelling, not lowered, and gf must already be set.
void TEVAL::RegisterCatalogue() {
  std::vector<std::string> names;
  names.reserve(std::size(kCatalogue));
  for (const CatalogueEntry& e : kCatalogue) {
    RegisterFnc(e.name, e.type);
    names.emplace_back(e.name);
  }
  gf->RegisterKeywords(names);
}

// ---------------------------------------------------------------------------------------------
// Dispatcher

void TEVAL::ClearBlankMarks(TParamArray& A) {
  // Works in place on the caller's array. Only an argument that consists of exactly this mark
  // becomes empty; a longer text that contains it is left as it is.
  for (std::string& a : A)
    if (a == std::string_view("~e~")) a.clear();
}

// Entry that prepares a call for CallBuiltIn: blank marks are cleared first so that the cases see
// truly empty arguments, then the name is lowered for the lookup. The original spelling goes along
// for use in the error message.
void TEVAL::CallFunction(const std::string& FName, TParamArray& A, int ParamCount,
                         std::string& Result) {
  ClearBlankMarks(A);
  std::string name;
  parse::LowerInto(FName, name);
  CallBuiltIn(name, FName, A, ParamCount, Result);
}

// Expects name in lower case and the arguments from A[1] onwards. No case checks the size of A, so
// the caller must provide an array that reaches the highest index used, which is 7 for Pdf.
void TEVAL::CallBuiltIn(const std::string& name, const std::string& shownName, TParamArray& A,
                        int ParamCount, std::string& Result) {
  const CatalogueIndex& cat = Catalogue();
  auto it = cat.find(std::string_view(name));
  // A name outside the catalogue is no error here: the call returns and Result keeps whatever the
  // caller had in it.
  if (it == cat.end()) return;
  const FormatSettings& fs = gf->ShortDateFormat;
  // These helpers tie every conversion to the same format settings, so text produced by one
  // built-in can be read by the next. An exception from them leaves the dispatcher, except in the
  // cases that have their own try block.
  auto toInt = [](const std::string& s) { return StrToInt(s); };
  auto toFloat = [&](const std::string& s) { return StrToFloat(s, fs); };
  auto toDate = [&](const std::string& s) { return StrToDate(s, fs); };
  auto toDateTime = [&](const std::string& s) { return StrToDateTime(s, fs); };
  auto flt = [&](double d) { return FloatToStr(d, fs); };

  switch (it->second) {
    case Fn::Power: {
      // Both operands and the result are held to four decimals. Power(2, 0.5) computes
      // 1.41421356..., scales it to 14142.1356, rounds to 14142 and returns 1.4142.
      auto currency = [&](const std::string& s) { return std::nearbyint(toFloat(s) * 10000) / 10000; };
      const double x = currency(A[1]), y = currency(A[2]);
      const double p = std::pow(x, y);
      // The finiteness test catches both NaN, as from a negative base with a fractional exponent,
      // and infinity. These and results over the limit are logged and answered with "0", so the
      // expression goes on instead of being aborted.
      if (!std::isfinite(p) || std::fabs(p) > 922337203685477.0) {
        LogError("EvaluatePower", std::isnan(p) ? "Invalid floating point operation" : "Floating point overflow");
        Result = "0";
      } else {
        Result = flt(std::nearbyint(p * 10000) / 10000);
      }
      return;
    }
    case Fn::Abs: Result = flt(std::fabs(toFloat(Trim(A[1])))); return;
    case Fn::IsEmpty: Result = IsEmpty(A[1]); return;
    case Fn::IsEmptyValue: Result = IsEmptyValue(A[1], A[2]); return;
    case Fn::Upper: Result = parse::Upper(A[1]); return;
    case Fn::Lower: Result = parse::Lower(A[1]); return;
    case Fn::DTOC: Result = DTOC(toDateTime(A[1])); return;
    case Fn::CMonthYear: Result = CMonthYear(toDateTime(A[1])); return;
    case Fn::CTOD: Result = DateToStr(CTOD(A[1]), fs); return;
    case Fn::MakeDate: {
      // The arguments come as day, month, year, the reverse of the ValidEncodeDate built-in. An
      // impossible date such as 31, 2, 2024 is not moved to a valid day; it is logged and yields
      // an empty text.
      const int d = toInt(A[1]), m = toInt(A[2]), y = toInt(A[3]);
      TDateTime dt = 0;
      if (TryEncodeDate(y, m, d, dt)) {
        Result = DateToStr(dt, fs);
      } else {
        LogError("CallFunction", "Invalid argument to date encode");
        Result.clear();
      }
      return;
    }
    case Fn::Rnd: Result = flt(Rnd(toFloat(A[1]), toInt(A[2]))); return;
    case Fn::Stuff: Result = Stuff(A[1], A[2], toInt(A[3])); return;
    case Fn::Round: Result = flt(Round(toFloat(A[1]), toInt(A[2]))); return;
    case Fn::IIF: Result = IIF(A[1], A[2], A[3]); return;
    case Fn::Val: {
      std::string s = A[1].empty() ? std::string("0") : gf->RemoveCommas(A[1]);
      bool negate = false;
      // A leading parenthesis marks a negative amount, as in bookkeeping: "(45.5)" loses its first
      // and last character, converts to 45.5 and returns as -45.5. The size test keeps the
      // subtraction from wrapping around when the text is just "(".
      if (!s.empty() && s.front() == '(') {
        s = s.size() >= 2 ? s.substr(1, s.size() - 2) : std::string();
        negate = true;
      }
      double d = 0;
      try {
        d = StrToFloat(s, fs);
      } catch (const std::exception& e) {
        // Text that is no number counts as zero after a log entry, so Val does not stop the
        // expression over bad data.
        LogError("CallFunction", e.what());
        Result = "0";
        return;
      }
      Result = flt(negate ? -d : d);
      return;
    }
    case Fn::Str: Result = Str(toFloat(A[1])); return;
    case Fn::SubStr: Result = SubStr(A[1], toInt(A[2]), toInt(A[3])); return;
    case Fn::AddToDate: {
      try {
        const double d = toDate(A[1]);
        const int n = toInt(A[2]);
        Result = DateToStr(AddToDate(d, n), fs);
      } catch (const std::exception& e) {
        // Covers a bad date as well as a bad day count. The result is then the fixed date 1
        // January 1990, so a caller cannot tell a failure from that genuine date except through
        // the log.
        LogError("CallFunction", e.what());
        Result = DateToStr(EncodeDate(1990, 1, 1), fs);
      }
      return;
    }
    case Fn::Date: Result = DateToStr(DateOf(gf->Now()), fs); return;
    case Fn::Time: Result = TimeToStr(TimeOf(gf->Now()), fs); return;
    case Fn::DayOfDate: Result = std::to_string(DecodeDateTime(toDateTime(A[1])).Day); return;
    case Fn::MonthOfDate: Result = std::to_string(DecodeDateTime(toDateTime(A[1])).Month); return;
    case Fn::YearOfDate: Result = std::to_string(DecodeDateTime(toDateTime(A[1])).Year); return;
    case Fn::MandY: Result = MandY(toDateTime(A[1])); return;
    case Fn::DaysElapsed: Result = flt(DaysElapsed(A[1], A[2])); return;
    case Fn::TimeElapsed: Result = flt(TimeElapsed(A[1], A[2])); return;
    case Fn::GetLength: Result = std::to_string(CharCount(A[1])); return;
    case Fn::AddToTime: toFloat(A[2]); Result.clear(); return;
    case Fn::FormatDateTime: Result = qrv::FormatDateTime(A[1], toDateTime(A[2]), fs); return;
    case Fn::AddToMonth: {
      const double d = toDateTime(A[1]);
      Result = DateTimeToStr(AddToMonth(d, toInt(A[2])), fs);
      return;
    }
    case Fn::LastDayOfMonth: Result = DateTimeToStr(LastDayOfMonth(toDateTime(A[1])), fs); return;
    case Fn::ValidEncodeDate: {
      const int y = toInt(A[1]), m = toInt(A[2]), d = toInt(A[3]);
      Result = DateTimeToStr(ValidEncodeDate(y, m, d), fs);
      return;
    }
    case Fn::Eval:
      // Nothing is evaluated at this point: the argument goes back as it came, and the raised flag
      // is the only other effect. This case does not lower the flag again.
      DynamicCompute = true;
      Result = A[1];
      return;
    case Fn::Trim: Result = Trim(A[1]); return;
    case Fn::RegVar:
      // Without this check, indexing the empty string would yield a NUL character, which would
      // then be registered as the type.
      if (A[2].empty()) throw EEvalError("regvar needs a type letter");
      RegisterVar(A[1], A[2][0], A[3]);
      Result.clear();
      return;
    case Fn::IsVarEmpty: Result = IsVarEmpty(A[1]); return;
    case Fn::SqlGet:
      // A host handler replaces the evaluator's own SQLGet entirely. It writes into a fresh
      // string, so it starts from empty text, and Result changes only once the handler has
      // returned normally. FindRecord below follows the same pattern.
      if (OnSQLGet) {
        std::string r;
        OnSQLGet(A[1], A[2], r);
        Result = r;
      } else {
        Result = SQLGet(A[1], A[2]);
      }
      return;
    // The cursor built-ins share one method, and the letter selects the operation on the cursor
    // named by the first argument.
    case Fn::SqlNext: Result = SQLCursor('n', A[1]); return;
    case Fn::SqlPrior: Result = SQLCursor('p', A[1]); return;
    case Fn::SqlFirst: Result = SQLCursor('f', A[1]); return;
    case Fn::SqlLast: Result = SQLCursor('l', A[1]); return;
    case Fn::SqlRecCount: Result = SQLCursor('c', A[1]); return;
    case Fn::SqlEof: Result = SQLCursor('e', A[1]); return;
    case Fn::SqlBof: Result = SQLCursor('b', A[1]); return;
    case Fn::FindRecord:
      if (OnFindRecord) {
        std::string found;
        OnFindRecord(A[1], A[2], A[3], found);
        Result = found;
      } else {
        Result = FindRecord(A[1], A[2], A[3]);
      }
      return;
    case Fn::FireSql:
      if (OnFireSQL)
        OnFireSQL(A[1], A[2]);
      else
        FireSQL(A[1], A[2]);
      Result.clear();
      return;
    case Fn::GetDelimitedStr: Result = GetDelimitedStr(A[1], A[2], A[3]); return;
    case Fn::ExtractNum: {
      const char dec = gf->LocDecimalSeparator;
      // Takes the first unbroken run of digits, decimal separators and minus signs. With '.' as
      // the separator, "Total -12.50 net" gives "-12.50", while "1,250" gives "1" because the
      // comma ends the run. The run is not checked for being a valid number, and without any such
      // character the result is empty.
      auto isNum = [dec](char c) { return (c >= '0' && c <= '9') || c == dec || c == '-'; };
      const std::string& s = A[1];
      size_t i = 0;
      while (i < s.size() && !isNum(s[i])) ++i;
      size_t j = i;
      while (j < s.size() && isNum(s[j])) ++j;
      Result = s.substr(i, j - i);
      return;
    }
    case Fn::TrimSpace: {
      // Unlike Trim, this removes the blanks inside the text too, so "a b c" becomes "abc". Tabs
      // and line breaks stay.
      Result.clear();
      for (char c : A[1])
        if (c != ' ') Result.push_back(c);
      return;
    }
    case Fn::FindAndReplace: {
      // An empty search text would match nowhere meaningful, so the source is returned unchanged
      // before any size is computed.
      if (A[2].empty()) {
        Result = A[1];
        return;
      }
      // Past kMaxBuiltText the replacing refuses by itself, before it builds.
      const std::uint64_t size = TGeneralFunctions::FindAndReplaceSize(A[1], A[2], A[3]);
      if (size <= TGeneralFunctions::kMaxBuiltText) ReserveBytes(size);
      Result = TGeneralFunctions::FindAndReplace(A[1], A[2], A[3]);
      return;
    }
    case Fn::BuildTreeLink: Result.clear(); return;
    case Fn::ConvertMD5: Result = Md5Hex(A[1]); return;
    case Fn::NowString: Result = gf->NowString(); return;
    case Fn::ExportSql:
      // Without a handler this case breaks out of the switch, so CallLibraryFunction gets a
      // chance. The host events below differ: they are finished after HostEvent, handler or not.
      if (OnExportSQL) {
        OnExportSQL(A[1], A[2], A[3], A[4], A[5]);
        Result.clear();
        return;
      }
      break;
    case Fn::SqlPost: case Fn::PostFromIview: case Fn::DownloadAttachment: case Fn::CreateTStruct:
    case Fn::DeleteStructure: case Fn::OpenTstruct: case Fn::OpenIview: case Fn::Save: case Fn::Pdf:
    case Fn::ShowMessage: case Fn::PrintForm: case Fn::PreviewForm: case Fn::CancelTransaction:
    case Fn::DeleteTransaction: case Fn::LoadTransaction: case Fn::ViewAttachment:
    case Fn::ImportIntoGrid: case Fn::CSVImporting: case Fn::Post: case Fn::CopyFileFromTableToFolder: {
      // The work frame spans the handler's run. Done is reached only on a normal return; when a
      // handler throws, the frame is destroyed without it, so the call must stay between these two
      // lines.
      TWorkFrame frame(gf->Work, TWorkKind::HostEvent, name);
      HostEvent(static_cast<int>(it->second), A, Result);
      frame.Done();
      return;
    }
    default:
      break;
  }
  // Reached by the catalogue entries without a case of their own and by ExportSql without a
  // handler. A return value of true means the call has been dealt with and Result is final.
  if (CallLibraryFunction(name, A, Result)) return;
  // Registered functions whose work lives in units that this build does not have yet. A plain
  // evaluator reports them; a subclass gets the result untouched, so that a function of its
  // own under that name still runs.
  if (typeid(*this) == typeid(TEVAL))
    throw EEvalError(fmt::format("The function {} is not available", shownName));
}

// Takes the id as an int because Fn is local to this source and cannot be named in the class
// declaration. When the host has set no handler, the call is silently skipped and Result keeps its
// earlier content, apart from the two events that clear it. A new event needs a case here and in
// the list in CallBuiltIn.
void TEVAL::HostEvent(int id, TParamArray& A, std::string& Result) {
  switch (static_cast<Fn>(id)) {
    case Fn::SqlPost: if (OnSQLPost) Result = OnSQLPost(A[1], A[2], A[3], A[4], A[5]); return;
    case Fn::PostFromIview: if (OnPostFromIview) Result = OnPostFromIview(A[1], A[2], A[3], A[4]); return;
    case Fn::DownloadAttachment:
      // This handler's outcome is not passed on, so Result is cleared either way and no stale text
      // is taken for an answer. CopyFileFromTableToFolder does the same.
      if (OnDownLoadAttachment) OnDownLoadAttachment(A[1], A[2], A[3], A[4]);
      Result.clear();
      return;
    case Fn::CreateTStruct: if (OnCreateTStruct) Result = OnCreateTStruct(A[1]); return;
    case Fn::DeleteStructure: if (OnDeleteTStructure) Result = OnDeleteTStructure(A[1]); return;
    case Fn::OpenTstruct: if (OnOpenTstruct) Result = OnOpenTstruct(A[1], A[2], A[3], A[4]); return;
    case Fn::OpenIview: if (OnOpenIview) Result = OnOpenIview(A[1], A[2], A[3], A[4]); return;
    case Fn::Save: if (OnSave) Result = OnSave(A[1]); return;
    case Fn::Pdf: if (OnPdf) Result = OnPdf(A[1], A[2], A[3], A[4], A[5], A[6], A[7]); return;
    case Fn::ShowMessage: if (OnShowMessage) Result = OnShowMessage(A[1], A[2]); return;
    case Fn::PrintForm: if (OnPrintForm) Result = OnPrintForm(A[1], A[2]); return;
    case Fn::PreviewForm: if (OnPreviewForm) Result = OnPreviewForm(A[1], A[2], A[3], A[4]); return;
    case Fn::CancelTransaction:
      if (OnCancelTransaction) Result = OnCancelTransaction(A[1], A[2], A[3]);
      return;
    case Fn::DeleteTransaction: if (OnDeleteTransaction) Result = OnDeleteTransaction(A[1], A[2]); return;
    case Fn::LoadTransaction:
      if (OnLoadTransaction) Result = OnLoadTransaction(A[1], A[2], A[3], A[4], A[5]);
      return;
    case Fn::ViewAttachment: if (OnViewAttachment) Result = OnViewAttachment(A[1]); return;
    case Fn::ImportIntoGrid: if (OnImportIntoGrid) Result = OnImportIntoGrid(A[1], A[2], A[3], A[4]); return;
    case Fn::CSVImporting:
      if (OnCSVImporting) Result = OnCSVImporting(A[1], A[2], A[3], A[4], A[5], A[6]);
      return;
    case Fn::Post: if (OnPost) Result = OnPost(A[1], A[2], A[3]); return;
    case Fn::CopyFileFromTableToFolder:
      if (OnCopyFileFromTableToFolder) OnCopyFileFromTableToFolder(A[1], A[2]);
      Result.clear();
      return;
    default: return;
  }
}

// ---------------------------------------------------------------------------------------------
// Number, string and date methods

double TEVAL::Rnd(double Frm, int RV) {
  // The divisions below are done in floating point, where a zero divisor would not trap but spread
  // infinity or NaN through the result.
  if (RV == 0) throw EEvalError("Floating point division by zero");
  // RV is a step in hundredths. Rnd(12.30, 50) gives a = 1230, remainder r = 30 and half step h =
  // 25; since 25 <= 30 the value goes up to 1250, that is 12.50. For 12.20 the remainder is 20, so
  // it goes down to 12.00.
  const double a = std::trunc(SnapWhole(Frm * 100));
  const double r = a - RV * std::trunc(a / RV);
  const double h = std::trunc(RV / 2.0);
  return h <= r ? (a + RV - r) / 100 : (a - r) / 100;
}

double TEVAL::Round(double Num, int D) {
  const FormatSettings& fs = gf->ShortDateFormat;
  if (Num == 0) return StrToFloat(std::string("0") + gf->LocDecimalSeparator + "0", fs);
  // The number of decimals is read from the printed form rather than computed, so the formatting
  // must use the same separator that is searched for. With no separator in the text, the length of
  // the whole text serves as the scale.
  std::string t = Trim(FloatToStrPlain(Num, fs));
  const size_t dot = t.find(gf->LocDecimalSeparator);
  if (dot != std::string::npos) t = t.substr(dot + 1);
  const int E = static_cast<int>(t.size());
  // A number with fewer decimals than requested has nothing to round and is returned untouched.
  if (E < D) return Num;
  const double b = static_cast<float>(std::pow(10.0f, static_cast<float>(E)));
  const double c = static_cast<float>(std::pow(10.0f, static_cast<float>(E - D)));
  // The value is scaled to a whole number and rounded there to a multiple of c. For Round(2.345,
  // 2), E = 3, b = 1000 and c = 10; v = 2345 leaves f = 5, which reaches half of c, so v becomes
  // 2350 and the result is 2.35. Without the snap, a product just under 2345 would round down.
  double v = SnapWhole(Num * b);
  const double f = v - c * std::trunc(v / c);
  if (f >= c / 2)
    v = v + (c - f);
  else
    v = v - f;
  return v / b;
}

std::string TEVAL::Stuff(const std::string& Str1, const std::string& Str2, int P) {
  if (Tracing()) {
    Trace("   Executing Stuff()");
    Trace("   Parameters :");
    Trace("   Param 1 - " + Str1);
    Trace("   Param 2 - " + Str2);
  }
  // P counts characters from 1, and the insert goes before that character: Stuff("abcd", "X", 3)
  // finds offset 2 and gives "abXcd". A position below 1 is treated as 1. A position past the last
  // character, or an empty insert, yields empty text rather than Str1.
  if (P <= CharCount(Str1) && !Str2.empty()) {
    const size_t at = P <= 1 ? 0 : CharOffset(Str1, P - 1);
    return Str1.substr(0, at) + Str2 + Str1.substr(at);
  }
  if (Tracing()) Trace("   Position is out of focus or Param 2 is empty.");
  return {};
}

std::string TEVAL::IIF(const std::string& cond, const std::string& a, const std::string& b) {
  // Only the exact text "0" selects the second value. An empty condition or "0.0" counts as true.
  // Both values arrive as finished text, so neither is skipped.
  return cond == "0" ? b : a;
}

std::string TEVAL::Str(double n) { return FloatToStr(n, gf->ShortDateFormat); }

std::string TEVAL::SubStr(const std::string& S, int Sposn, int Num) {
  // The literal text null is treated as a missing value, so no part of the word itself is ever cut
  // out.
  if (parse::SameText(S, "null")) return {};
  if (Sposn < 1) Sposn = 1;
  if (Num <= 0 || Sposn > CharCount(S)) return {};
  const size_t from = CharOffset(S, Sposn - 1);
  // Positions count characters, and CharOffset turns them into byte offsets, so no multi-byte
  // character is split. SubStr("abcdef", 3, 2) takes offsets 2 to 4 and gives "cd". A length
  // beyond the end is cut off there, because CharOffset stops at the size.
  const size_t to = CharOffset(S, static_cast<long>(Sposn) - 1 + Num);
  return S.substr(from, to - from);
}

double TEVAL::AddToDate(double Dt, int count) { return Dt + count; }

std::string TEVAL::DTOC(double d) {
  // Guards the formatting only. When called through the dispatcher, the argument has been
  // converted from text before this point, so a failure to read it as a date is not caught here.
  try {
    return DateToStr(DateOf(d), gf->ShortDateFormat);
  } catch (const std::exception& e) {
    LogError("DTOC", e.what());
    return {};
  }
}

std::string TEVAL::MandY(double d) {
  try {
    return qrv::FormatDateTime("mmm yyyy", d, gf->ShortDateFormat);
  } catch (const std::exception& e) {
    LogError("MandY", e.what());
    return {};
  }
}

std::string TEVAL::CMonthYear(double d) {
  try {
    return qrv::FormatDateTime("mmmm yyyy", d, gf->ShortDateFormat);
  } catch (const std::exception& e) {
    LogError("CMonthYear", e.what());
    // On failure this returns a visible text, whereas DTOC and MandY return an empty one; callers
    // that test for emptiness will not notice this failure.
    return "Invalid Date";
  }
}

double TEVAL::CTOD(const std::string& s) {
  TDateTime d = 0;
  const std::string t = Trim(s);
  if (TryStrToDate(t, gf->ShortDateFormat, d)) return d;
  // Unreadable input is logged and replaced by the current moment, so the caller always gets a
  // usable date and sees the failure only in the log.
  LogError("CTOD", fmt::format("'{}' is not a valid date", t));
  return gf->Now();
}

double TEVAL::DaysElapsed(const std::string& D1, const std::string& D2) {
  TDateTime a = 0, b = 0;
  if (!TryStrToDateTime(D1, gf->ShortDateFormat, a)) {
    LogError("DaysElapsed", fmt::format("'{}' is not a valid date", D1));
    return 0;
  }
  if (!TryStrToDateTime(D2, gf->ShortDateFormat, b)) {
    LogError("DaysElapsed", fmt::format("'{}' is not a valid date", D2));
    return 0;
  }
  // Counts full 24-hour spans, not calendar days: from noon on the 1st to 06:00 on the 3rd is 1.75
  // and gives 1. Truncation is towards zero, so the reversed arguments give -1.
  return std::trunc(b - a);
}

double TEVAL::TimeElapsed(const std::string& T1, const std::string& T2) {
  const FormatSettings& fs = gf->ShortDateFormat;
  TDateTime a = 0, b = 0;
  if (!TryStrToDateTime(T1, fs, a) || !TryStrToDateTime(T2, fs, b)) {
    LogError("TimeElapsed", fmt::format("'{}' is not a valid date and time",
                                        TryStrToDateTime(T1, fs, a) ? T2 : T1));
    return 0;
  }
  // An end before the start gives the negative of the elapsed time the other way round.
  const bool negative = b < a;
  // The difference is made non-negative before it is decoded, so hours and minutes are those of a
  // plain duration; the sign is put back at the end.
  const double d = negative ? a - b : b - a;
  const DateTimeParts p = DecodeDateTime(d);
  // Half a millisecond is added so that a difference a hair below a whole day, caused by binary
  // fractions, still counts as that day.
  const long days = static_cast<long>(std::trunc(d + 1.0 / 86400000 / 2));
  const long H = days * 24 + p.Hour;
  const int M = p.Minute;
  // The result reads as hours.minutes, not as decimal hours: 1 day, 2 hours and 5 minutes give H =
  // 26 and M = 5, hence 26.05. The padding zero matters, since without it 5 minutes would look
  // like 50. Seconds are dropped.
  const std::string text = fmt::format("{}.{}{}", H, M > 9 ? "" : "0", M);
  double r = 0;
  if (!TryStrToFloat(text, fs, r)) {
    LogError("TimeElapsed", fmt::format("'{}' is not a valid floating point value", text));
    return 0;
  }
  return negative ? -r : r;
}

double TEVAL::AddToMonth(double Dt, int N) {
  const DateTimeParts p = DecodeDateTime(Dt);
  // Counted in months from year 0, so that a count from data costs no more than a small one.
  const long long months = static_cast<long long>(p.Year) * 12 + (p.Month - 1) + N;
  // Integer division truncates towards zero, so negative totals are shifted by 11 to round down;
  // this keeps m within 1 to 12. January 2024 minus one month is 24287, which gives y = 2023 and m
  // = 12.
  const long long y = months >= 0 ? months / 12 : (months - 11) / 12;
  const int m = static_cast<int>(months - y * 12) + 1;
  // The day is carried over and shortened when the target month lacks it: 31 January 2024 plus one
  // month asks for 31 February and ends on the 29th. The time of day of Dt is not carried along.
  return ValidEncodeDate(static_cast<int>(y), m, p.Day);
}

double TEVAL::ValidEncodeDate(int y, int m, int d) {
  TDateTime dt = 0;
  // Tries the given day and the two before it, logging each failure; the fourth attempt is left to
  // EncodeDate. Three steps back are enough for the worst case, day 31 in a 28-day February. A bad
  // month or year is not repaired by this.
  for (int back = 0; back < 3; ++back) {
    if (TryEncodeDate(y, m, d - back, dt)) return dt;
    LogError("ValidEncodeDate", "Invalid argument to date encode");
  }
  return EncodeDate(y, m, d - 3);
}

double TEVAL::LastDayOfMonth(double Dt) {
  const DateTimeParts p = DecodeDateTime(Dt);
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int last = kDays[p.Month - 1];
  // Century years are leap years only when divisible by 400: 2000 has 29 February, 1900 does not.
  // The result is a plain date, without the time of day of Dt.
  const bool leap = (p.Year % 4 == 0 && p.Year % 100 != 0) || p.Year % 400 == 0;
  if (p.Month == 2 && leap) last = 29;
  return EncodeDate(p.Year, p.Month, last);
}

std::string TEVAL::Lpad(const std::string& str, int Width, char padChar) {
  // The width is checked before any memory is requested for the padding. Length is measured in
  // bytes, a text already wide enough is returned uncut, and a NUL pad character means a blank.
  // Rpad keeps the same rules on the other side.
  TGeneralFunctions::CheckPadWidth(Width, "lpad");
  const long len = static_cast<long>(str.size());
  if (len >= Width) return str;
  return std::string(static_cast<size_t>(Width - len), padChar == '\0' ? ' ' : padChar) + str;
}

std::string TEVAL::Rpad(const std::string& str, int Width, char padChar) {
  TGeneralFunctions::CheckPadWidth(Width, "rpad");
  const long len = static_cast<long>(str.size());
  if (len >= Width) return str;
  return str + std::string(static_cast<size_t>(Width - len), padChar == '\0' ? ' ' : padChar);
}

// Splits the expression at operators and delimiters and lists each token that equals a known name,
// case included. For "qty*rate+{qty}" with both names known the result is "qty,rate,". Every hit
// ends with a comma, and repeated use is listed repeatedly. The members Expression and
// DynamicCompute are overwritten on the way.
std::string TEVAL::VarsUsedInExpr(const std::string& Expr, const std::vector<std::string>& varnames) {
  auto isOp = [](char c) {
    return c == '#' || c == '$' || c == '&' || c == '*' || c == '+' || c == '-' || c == '/' ||
           c == '<' || c == '=' || c == '>' || c == '|';
  };
  auto isDelim = [](char c) { return c == ' ' || c == '(' || c == ')' || c == ','; };
  DynamicCompute = false;
  std::string result;
  std::string text = Expr;
  for (int pass = 0; pass < 2; ++pass) {
    Expression = Trim(text);
    int depth = 0;
    bool literal = false;  // braces make text, never a variable
    std::string token;
    const std::string& e = Expression;
    // Runs one position past the end and pretends a blank there, so that the last token is
    // compared as well.
    for (size_t pos = 0; pos <= e.size(); ++pos) {
      const char ch = pos < e.size() ? e[pos] : ' ';
      if (ch == '{') {
        // Only the outermost pair of braces is dropped; inner ones remain part of the text, and
        // depth records which pair is being read. A stray closing brace does not take depth below
        // zero.
        if (depth > 0) token.push_back(ch);
        ++depth;
        continue;
      }
      if (ch == '}') {
        if (depth > 0) --depth;
        if (depth > 0) token.push_back(ch);
        else literal = true;
        continue;
      }
      // Operators and delimiters split tokens only outside braces, so "{a+b}" stays one literal
      // piece and neither a nor b is reported from it.
      if (depth == 0 && (isOp(ch) || isDelim(ch))) {
        if (!literal)
          for (const std::string& v : varnames)
            if (v == token) {
              result += token + ",";
              break;
            }
        token.clear();
        literal = false;
        continue;
      }
      token.push_back(ch);
    }
    if (!DynamicCompute) break;
    DynamicCompute = false;
    text = Value;
  }
  return result;
}

}  // namespace qrv
