/*
 * Evaluates an expression text to a value that is text again. Tokenise splits the text into
 * ExpList and puts values in place of variables, ResolveFunctionCalls runs the calls from the last
 * one back, and EvaluateTokens orders what is left as postfix and computes it. In mode 'p' the
 * same path stores steps in PrepList instead of computing, and EvalPrepared later runs them under
 * the handle that Prepare returned. A called function may start another evaluation, so steps and
 * bytes are charged to one budget and the outer pass is set aside meanwhile.
 */
#include "evaluator/UParse.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "database/uDriver.h"
#include "database/uXDS.h"
#include "evaluator/UParseNumber.h"
#include "evaluator/UParseText.h"
#include "platform/uFormatSettings.h"
#include "platform/uMessageText.h"
#include "platform/uOutOfMemory.h"
#include "session/uDoDebug.h"
#include "session/uGeneralFunctions.h"
#include "session/uLocalProps.h"

namespace qrv {

using parse::IsNullText;
using parse::LowerChar;
using parse::Trim;
using parse::TrimView;

// Accepts the "1" that the operators produce and the "T" that flags and the empty tests produce; a
// longer word such as "true" does not count.
bool IsTrueResult(std::string_view value) { return value == "1" || value == "T" || value == "t"; }

namespace {

// These texts are only placeholders in the tokens: the code below tells the marks apart by their
// TokKind.
constexpr char kCallMark = '\x01';
constexpr char kEndMark = '\x02';

// An operator is a single character. "#" means not equal, and "$" asks whether the left text
// occurs in the right one.
bool IsOperatorChar(char c) {
  switch (c) {
    case '#': case '$': case '&': case '*': case '+': case '-':
    case '/': case '<': case '=': case '>': case '|':
      return true;
    default:
      return false;
  }
}
bool IsDelimiterChar(char c) { return c == ' ' || c == '(' || c == ')' || c == ','; }

// A value that is put into an expression as "~e~" because it is blank.
bool IsBlankValue(const std::string& v) {
  // Control characters such as tabs count as blank too, and an empty value passes because the loop
  // finds nothing to object to.
  for (char c : v)
    if (static_cast<unsigned char>(c) > ' ') return false;
  return true;
}

// Keeps a blank variable standing as an operand, since a token without text would be dropped.
// ApplyOperator and the end of an evaluation turn the mark back into empty text.
const std::string kEmptyMark = "~e~";

// A token takes a copy of a value this short, cheaper than a reference to it.
constexpr size_t kCopiedValueBytes = 256;

// A token that holds nothing: an operand without text that is no literal.
bool VoidOperand(const auto& t) {
  // A token with ref >= 0 has no text of its own but refers to a long variable value, so it is not
  // void.
  return t.kind == decltype(t.kind)::Operand && t.text.empty() && t.type != 'c' && t.ref < 0;
}

// Restores the evaluator's mode when a prepared compile or run ends, however it ends.
class ModeGuard {
 public:
  ModeGuard(char& mode, char during) : mode_(mode) { mode_ = during; }
  ~ModeGuard() { mode_ = 'n'; }
 private:
  char& mode_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// The variables met

TUsedNames& TUsedNames::operator=(std::initializer_list<std::string> names) {
  clear();
  for (const std::string& n : names) Add(n);
  return *this;
}

bool TUsedNames::Add(std::string_view name) {
  // names_ keeps the order in which the names were first met and index_ answers the lookup, so
  // both must change together.
  if (index_.find(name) != index_.end()) return false;
  names_.emplace_back(name);
  index_.emplace(name);
  return true;
}

void TUsedNames::clear() {
  names_.clear();
  index_.clear();
  // Makes the marks in usedMark_ stale, so that ResolveVariable adds each variable to the emptied
  // list again. Add needs no new version, because the names already marked are still in the list.
  ++version_;
}

void TUsedNames::swap(TUsedNames& other) noexcept {
  names_.swap(other.names_);
  index_.swap(other.index_);
  ++version_;
  ++other.version_;
}

// ---------------------------------------------------------------------------------------------
// Construction

namespace {
TWorkContext& WorkOf(TEvalProvider* ZnPro) {
  // Runs in the constructor's initialiser list, so a null provider is refused before a reference
  // is taken through it.
  if (ZnPro == nullptr) throw std::invalid_argument("TEVAL needs an engine provider");
  return ZnPro->gf().Work;
}
}  // namespace

TEVAL::TEVAL(TEvalProvider* ZnPro) : qrv(ZnPro), work_(WorkOf(ZnPro)) {
  gf = &qrv->gf();
  Varlist.reserve(500);
  ValueList.reserve(500);
  ValidFncList.reserve(500);
  PrepList.reserve(500);
  ExpList.reserve(300);
  valStack_.reserve(100);
  postfix_.reserve(100);
  stack_.reserve(100);
  // Anything but a point is taken as a decimal comma.
  decSep_ = gf->LocDecimalSeparator == '.' ? '.' : ',';
  ownBudget_ = LocalEvalBudget(gf->LocalProps);
  WatchMemoryFailures();

  const FormatSettings& fs = gf->ShortDateFormat;
  // Dates are held as text in the session's short format, the same one ApplyDate reads them back
  // with.
  auto dt = [&](double d) { return DateTimeToStr(d, fs); };
  RegisterVar("ApprovalNo", 'n', "0");
  RegisterVar("Recordid", 'n', "0");
  RegisterVar("ApprovalStatus", 'c', "");
  RegisterVar("CompanyName", 'c', gf->companyname);
  RegisterVar("UserName", 'c', gf->username);
  RegisterVar("UserGroup", 'c', gf->usergroup);
  RegisterVar("UserGroupNo", 'c', gf->usergroupno);
  RegisterVar("GroupNo", 'c', gf->usergroupno);
  RegisterVar("UserRoles", 'c', gf->userroles);
  RegisterVar("UserCategory", 'c', gf->usercategory);
  RegisterVar("UserDepartment", 'c', gf->userdepartment);
  RegisterVar("DbRep", 'c', gf->dbrep);
  RegisterVar("CrRep", 'c', gf->crrep);
  RegisterVar("FennicPath", 'c', gf->fennicpath);
  RegisterVar("ZantorPath", 'c', gf->ZantorPath);
  RegisterVar("ConnectionName", 'c', gf->connectionname);
  RegisterVar("_MainCurr", 'c', gf->_MainCurr);
  RegisterVar("_SubCurr", 'c', gf->_SubCurr);
  RegisterVar("_currdecimal", 'n', std::to_string(gf->_CurrDecimal));
  RegisterVar("finyrst", 'd', dt(gf->finyrst));
  RegisterVar("finyred", 'd', dt(gf->finyred));
  RegisterVar("afinyrst", 'd', dt(gf->afinyrst));
  RegisterVar("afinyred", 'd', dt(gf->afinyred));
  RegisterVar("basecurrencyid", 'n', FloatToStr(gf->BaseCurrencyId, fs));
  RegisterVar("_millions", 'c', gf->Millions ? "T" : "F");
  RegisterVar("_ConnectNo", 'c', gf->RemoteLogin ? gf->SessionId : std::to_string(gf->SesCount));
  RegisterVar("SiteNo", 'n', std::to_string(gf->SiteNo));
  RegisterVar("qrv_timezone", 'n', "0");
  RegisterVar("qrv_language", 'c', gf->Applanguage);
  RegisterVar("qrv_datemode", 'n', "0");
  RegisterVar("qrv_service", 'c', gf->IsService ? "T" : "F");
  RegisterVar("qrv_md5pwd", 'c', gf->pwd_AES ? "F" : "T");

  RegisterCatalogue();
  CallType = 'n';

  // Application variables, typed by the letter at the same position of AppVarTypes.
  static const std::vector<std::string> kNone;
  const std::vector<std::string>& appVars = gf->AppVars ? *gf->AppVars : kNone;
  for (size_t i = 0; i < appVars.size(); ++i) {
    const std::string& line = appVars[i];
    // Only the first "=" separates: "rate=a=b" gives the name "rate" and the value "a=b", and a
    // line without "=" gives an empty value.
    size_t eq = line.find('=');
    std::string name = eq == std::string::npos ? line : line.substr(0, eq);
    std::string value = eq == std::string::npos ? std::string() : line.substr(eq + 1);
    // A position beyond the end of AppVarTypes falls back to text.
    char type = i < gf->AppVarTypes.size() ? gf->AppVarTypes[i] : 'c';
    RegisterVar(name, type, value);
  }

  // These settings are read after the application variables, which may have replaced the defaults
  // registered above.
  gf->qrvdataexchange = parse::SameText(GetVarValue("qrv_dataexchange"), "yes");
  if (parse::SameText(GetVarValue("qrv_multilanguage"), "yes")) gf->multilingual = true;
  gf->datemode = GetVarValue("qrv_datemode") == "1" ? "8907mode" : "8909mode";
  // GetVarValue has just left the type of qrv_datemode here; a new evaluator starts without one.
  LastVarType.clear();
}

TEVAL::~TEVAL() {
  for (TExprQuery& q : QueryList) {
    try {
      if (q.q) q.q->Close();
    } catch (...) {
      // a query that cannot be closed is freed all the same
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Variables

int TEVAL::VarIndexOf(std::string_view name) const {
  // The shared buffer saves an allocation for each lookup. It is overwritten by the next lookup,
  // even in a const method, so no view of it may be kept and two threads must not use one
  // evaluator at once.
  std::string& buf = const_cast<std::string&>(lowerBuf_);
  parse::LowerInto(name, buf);
  auto it = varIndex_.find(std::string_view(buf));
  return it == varIndex_.end() ? -1 : it->second;
}

std::string TEVAL::GetNumber(const std::string& s) const {
  std::string r;
  r.reserve(s.size());
  for (char c : s)
    if (NumberChar(c)) r.push_back(c);
  return r;
}

namespace {
// A numeric value loses the thousands separators and every character that is no number char.
template <class IsNum>
void NormaliseNumber(std::string& v, char thousands, IsNum isNum) {
  // Compacts in place: w never runs ahead of r, so no character is overwritten before it is read.
  // With "," as thousands separator "1,234" becomes "1234".
  size_t w = 0;
  for (size_t r = 0; r < v.size(); ++r) {
    char c = v[r];
    // Tested before isNum, so the separator goes even if isNum would accept it as part of a
    // number.
    if (c == thousands) continue;
    if (!isNum(c)) continue;
    v[w++] = c;
  }
  v.resize(w);
}
}  // namespace

int TEVAL::RegisterVar(const std::string& VarName, char VarType, const std::string& Value) {
  // Capital letters lie below 97, and adding 32 gives the small one: 'N' is 78 and becomes 'n',
  // 110.
  char type = static_cast<unsigned char>(VarType) <= 96 ? static_cast<char>(VarType + 32) : VarType;
  if (VarName.empty()) return -1;
  // A known variable takes the value in its own slot: no name or value copied.
  parse::LowerInto(VarName, lowerBuf_);
  auto it = varIndex_.find(std::string_view(lowerBuf_));
  if (it != varIndex_.end()) {
    // The stored type letter stays that of the first registration; the type passed in only decides
    // how the new value is cleaned.
    const int idx = it->second;
    // Must come before the slot is written, because tokens of a running evaluation may still refer
    // to the old value.
    RetireValue(idx);
    std::string& slot = ValueList[idx];
    if (type == 'n' && Value.empty()) {
      slot = "0";
      // 'F' records that the "0" stands for a missing value, which lets IsVarEmpty tell it from a
      // zero that was given.
      ZeroValue[idx] = 'F';
      return idx;
    }
    slot = Value;
    if (type == 'n') NormaliseNumber(slot, gf->LocThousandSeparator, [this](char c) { return NumberChar(c); });
    ZeroValue[idx] = 'T';
    return idx;
  }
  std::string value = Value;
  char given = 'T';
  if (type == 'n' && value.empty()) {
    value = "0";
    given = 'F';
  }
  if (type == 'n')
    NormaliseNumber(value, gf->LocThousandSeparator, [this](char c) { return NumberChar(c); });
  // A copy is needed here, as the buffer changes with the next lookup.
  std::string name = lowerBuf_;
  const int idx = static_cast<int>(Varlist.size());
  // Varlist, ValueList, varGen_, VarTypeStr and ZeroValue are parallel lists under one index. An
  // entry missing from one of them would shift the values of all later variables.
  Varlist.push_back(name);
  ValueList.push_back(std::move(value));
  varGen_.push_back(0);
  VarTypeStr.push_back(type);
  ZeroValue.push_back(given);
  varIndex_.emplace(std::move(name), idx);
  return idx;
}

void TEVAL::SetVarValue(int posn, char VarType, const std::string& value) {
  // An index outside the list is ignored, so the -1 of a failed VarIndexOf may be passed on.
  if (posn < 0 || posn >= static_cast<int>(ValueList.size())) return;
  char type = static_cast<unsigned char>(VarType) <= 96 ? static_cast<char>(VarType + 32) : VarType;
  // As in RegisterVar, tokens that refer to the old value must get it set aside before the slot
  // changes.
  RetireValue(posn);
  std::string& slot = ValueList[posn];
  if (type == 'n') {
    if (value.empty()) {
      slot = "0";
      ZeroValue[posn] = 'F';
      return;
    }
    slot = value;
    NormaliseNumber(slot, gf->LocThousandSeparator, [this](char c) { return NumberChar(c); });
    return;
  }
  slot = value;
}

std::string TEVAL::GetVarValue(const std::string& VarName) {
  int idx = VarIndexOf(VarName);
  if (idx < 0) {
    // An undefined variable and an empty one both return empty text; only the cleared LastVarType
    // tells them apart.
    LastVarType.clear();
    return {};
  }
  LastVarType.assign(1, VarTypeStr[idx]);
  return ValueList[idx];
}

void TEVAL::RegisterFnc(const std::string& FncName, char FncType) {
  TFunctions f;
  f.Fname = parse::Lower(FncName);
  f.FType = FncType;
  // A second registration of a name still enters ValidFncList, but FindFunction does not reach it.
  fncIndex_.emplace(f.Fname, static_cast<int>(ValidFncList.size()));  // the first one stays
  ValidFncList.push_back(std::move(f));
}

const TFunctions* TEVAL::FindFunction(std::string_view name) const {
  std::string& buf = const_cast<std::string&>(lowerBuf_);
  parse::LowerInto(name, buf);
  auto it = fncIndex_.find(std::string_view(buf));
  // The pointer leads into ValidFncList and may dangle once another function is registered, so
  // IsFunction copies what it needs at once.
  return it == fncIndex_.end() ? nullptr : &ValidFncList[it->second];
}

void TEVAL::Assign(const TEVAL* source) {
  if (source == nullptr || source == this) return;
  // Has to run while the old values and generations are still in place, since it stores the values
  // under those keys.
  RetireAll();
  Varlist = source->Varlist;
  ValueList = source->ValueList;
  VarTypeStr = source->VarTypeStr;
  ZeroValue = source->ZeroValue;
  varIndex_ = source->varIndex_;
  usedMark_.clear();  // the indexes name other variables now
  // Generations only grow: a token of a running evaluation never takes a new value for its own.
  const std::uint32_t next = varGen_.empty() ? 0 : *std::max_element(varGen_.begin(), varGen_.end()) + 1;
  // With old generations 0, 3 and 1 all variables restart at 4, so no key in retired_ can match
  // one of the new values.
  varGen_.assign(ValueList.size(), next);
}

std::string TEVAL::IsEmpty(const std::string& value) const {
  std::string_view t = TrimView(value);
  // The word "null" in any letter case counts as empty, as it does for the operators.
  return (t.empty() || parse::SameText(t, "null")) ? "T" : "F";
}

std::string TEVAL::IsEmptyValue(const std::string& Value, const std::string& DataType) const {
  std::string_view v = TrimView(Value);
  std::string type = parse::Lower(DataType);
  if (v.empty() || parse::SameText(v, "null")) return "T";
  if (type == "d") {
    char sep = gf->ShortDateFormat.DateSeparator;
    // An unfilled date such as "  /  /    " trims to "/  /", which is the mask built here for the
    // separator "/".
    std::string mask{sep, ' ', ' ', sep};
    if (v == mask) return "T";
  }
  return "F";
}

std::string TEVAL::IsVarEmpty(const std::string& VarName) {
  int idx = VarIndexOf(VarName);
  // An undefined variable counts as empty.
  if (idx < 0) return "T";
  std::string value = ValueList[idx];
  // A number registered without a value holds "0" but is reported empty; a zero that was passed in
  // keeps ZeroValue 'T' and is not.
  if (VarTypeStr[idx] == 'n' && ZeroValue[idx] == 'F') {
    double d = 0;
    if (TryStrToFloat(value, gf->ShortDateFormat, d) && d == 0) value.clear();
  }
  return IsEmptyValue(value, std::string(1, VarTypeStr[idx]));
}

// ---------------------------------------------------------------------------------------------
// Session services

bool TEVAL::Tracing() const { return gf->DoDebug && gf->DoDebug->Active(); }

// Callers test Tracing before they build the line, so that an untraced evaluation spends nothing
// on formatting.
void TEVAL::Trace(const std::string& line) {
  if (Tracing() && gf->DoDebug->Msg) gf->DoDebug->Msg(line);
}

void TEVAL::LogError(std::string_view routine, std::string_view message) {
  if (qrv == nullptr || gf->DoDebug == nullptr) return;
  gf->DoDebug->LogQuietly(gf->Qrv_logstr, "uParse", routine, message);
}

const std::string& TEVAL::ActionError() const { return gf->ErrorInActionExecution; }
void TEVAL::ClearActionError() { gf->ErrorInActionExecution.clear(); }
// Actions report a failure as text in the session rather than by throwing; here that text becomes
// an exception.
void TEVAL::RaiseActionError() {
  if (!gf->ErrorInActionExecution.empty()) throw EEvalError(gf->ErrorInActionExecution);
}

// ---------------------------------------------------------------------------------------------
// Evaluate

namespace {
// The refusals of the tokeniser and of the join, kept out of their loops.
[[noreturn, gnu::cold, gnu::noinline]] void RefuseNesting(int limit) {
  throw EEvalLimit("nesting of an expression", limit,
                   fmt::format("An expression nests at most {} brackets and calls", limit));
}
[[noreturn, gnu::cold, gnu::noinline]] void RefuseCalls(int limit) {
  throw EEvalLimit("calls of an expression", limit, fmt::format("An expression holds at most {} function calls", limit));
}
[[noreturn, gnu::cold, gnu::noinline]] void RefuseJoin(size_t limit) {
  throw EEvalLimit("built text", limit, fmt::format("The operator + joins texts of at most {} bytes", limit));
}

std::uint64_t RetiredKey(int idx, std::uint32_t gen) {
  // The index fills the upper 32 bits and the generation the lower ones, so index 2 with
  // generation 3 gives 0x0000000200000003 and two pairs never share a key.
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(idx)) << 32) | gen;
}
}  // namespace

// One Evaluate or EvalPrepared: the outermost one on the session starts the budget (and drops a
// limit the last one met); the outermost one on this evaluator drops what its tokens kept.
class TBudgetScope {
 public:
  explicit TBudgetScope(TEVAL& e) : e_(e) {
    // Takes the thread's failure count as the budget starts. A different count later on shows that
    // an allocation failed in between, even if some function caught the exception.
    if (e_.work_.BeginEvaluation(e_.ownBudget_)) e_.memoryFailures_ = MemoryFailuresOfThisThread();
    if (e_.scopes_++ == 0) e_.reserved_ = 0;
  }
  ~TBudgetScope() {
    e_.work_.EndEvaluation();
    // An evaluation further out on this evaluator may still hold tokens that point into refs_ and
    // retired_, so only the last scope to end clears them.
    if (--e_.scopes_ > 0) return;
    if (e_.pinned_.empty()) return;
    // Resets just the entries that were pinned, not one for each variable.
    for (int idx : e_.pinned_)
      if (static_cast<size_t>(idx) < e_.pinRef_.size()) e_.pinRef_[idx] = 0;
    e_.pinned_.clear();
    e_.refs_.clear();
    if (!e_.retired_.empty()) e_.retired_.clear();
  }
  TBudgetScope(const TBudgetScope&) = delete;
  TBudgetScope& operator=(const TBudgetScope&) = delete;
  // Evaluate or EvalPrepared entered from within a call of another, on any evaluator.
  bool Nested() const { return e_.work_.Evaluations() > 1; }

 private:
  TEVAL& e_;
};

void TEVAL::RefuseSteps() {
  RefuseBudget(EEvalLimit("maxevalsteps", budget_.MaxSteps,
                          fmt::format("An evaluation takes at most {} steps (maxevalsteps): function calls and "
                                      "tokens, with every evaluation it enters",
                                      budget_.MaxSteps)));
}

void TEVAL::RefuseBytes() {
  RefuseBudget(EEvalLimit("maxevalbytes", budget_.MaxBytes,
                          fmt::format("An evaluation builds or copies at most {} bytes of values (maxevalbytes), "
                                      "with every evaluation it enters",
                                      budget_.MaxBytes)));
}

EEvalLimit TEVAL::MemoryLimit() const {
  std::string text = "Not enough memory to evaluate an expression";
  try {
    text = "Not enough memory to evaluate " + TextInMessage(Expression);
  } catch (const std::bad_alloc&) {
    // the shorter text, which asks for no more memory
  }
  return EEvalLimit("memory", 0, text);
}

void TEVAL::RefuseMemory() { RefuseBudget(MemoryLimit()); }

void TEVAL::OpenWithinRoom(TEvalQuery& q) {
  // Outside an evaluation there is no budget to keep to, so the whole result is read.
  if (scopes_ == 0) {
    q.Open(TEvalQuery::kAllBytes);
    return;
  }
  // A false return means that the rows did not fit into the room left; the query is closed before
  // the evaluation is refused.
  if (!q.Open(BytesRoom())) {
    q.Close();
    RefuseBytes();
  }
  ChargeBytes(q.HeldBytes());
}

void TEVAL::OpenWithinRoom(TXDS& ds) {
  // A data set that is already active is not charged, as its rows were not read for this
  // evaluation.
  if (scopes_ == 0 || ds.Active()) {
    ds.open();
    return;
  }
  ds.MaxBytes = BytesRoom();
  try {
    ds.open();
  } catch (...) {
    // The limit belongs to this one opening. It is lifted on failure as well as on success, or
    // later openings by others would be cut short.
    ds.MaxBytes = TXDS::kAllRows;
    throw;
  }
  ds.MaxBytes = TXDS::kAllRows;
  // Rows were left behind at the limit. A partial result would give wrong values without a sign of
  // it, so it is refused altogether.
  if (ds.MoreRows()) {
    ds.close();
    RefuseBytes();
  }
  ChargeBytes(ds.HeldBytes());
}

void TEVAL::RefuseBudget(const EEvalLimit& limit) {
  // Kept besides being thrown, so that the evaluation still fails when a function catches the
  // exception. The first limit stays, and later ones do not replace it.
  if (!pendingLimit_) pendingLimit_ = std::make_exception_ptr(limit);
  throw limit;
}

void TEVAL::RaiseIfOutOfMemory(const std::exception& e) {
  // Returns for any other kind of exception and leaves that one to the caller.
  if (IsOutOfMemory(e)) RefuseMemory();
}

void TEVAL::ChargeCallResult(std::uint64_t resultBytes) {
  // Catches the case of a function that swallowed a failed allocation and returned a result that
  // may be incomplete.
  if (MemoryFailuresOfThisThread() != memoryFailures_) [[unlikely]]
    RefuseMemory();
  // What the call reserved was charged already, so only the excess counts: a result of 1000 bytes
  // after 600 reserved costs another 400.
  if (resultBytes > reserved_) ChargeBytes(resultBytes - reserved_);
}

// The reservations of one call: its own, from none; the caller's come back when it ends.
class TCallCharge {
 public:
  // Starting from zero keeps a call made within another one from setting its result against the
  // outer call's reservation.
  explicit TCallCharge(TEVAL& e) : e_(e), outer_(e.reserved_) { e_.reserved_ = 0; }
  ~TCallCharge() { e_.reserved_ = outer_; }
  TCallCharge(const TCallCharge&) = delete;
  TCallCharge& operator=(const TCallCharge&) = delete;

 private:
  TEVAL& e_;
  std::uint64_t outer_;
};

// Call this only with pendingLimit_ set, since rethrowing a null exception pointer is undefined.
void TEVAL::RaisePending() { std::rethrow_exception(pendingLimit_); }

const std::string& TEVAL::RetiredValue(const TValueRef& r) const {
  const auto it = retired_.find(RetiredKey(r.var, r.gen));
  return it == retired_.end() ? scratchEmpty_ : it->second;
}

void TEVAL::RetireValue(int idx) {
  // Without a token that refers to it the old value can simply be overwritten, and no copy is
  // made.
  if (static_cast<size_t>(idx) >= pinRef_.size() || pinRef_[idx] == 0) return;
  // The tokens that refer to the value keep it; later tokens refer to the new one.
  ChargeBytes(ValueList[idx].size());
  // Stored under the old generation before that grows. If variable 7 is pinned at generation 0,
  // its value moves to (7, 0), and the next token that names it gets a reference to (7, 1).
  retired_.emplace(RetiredKey(idx, varGen_[idx]), ValueList[idx]);
  ++varGen_[idx];
  pinRef_[idx] = 0;
}

void TEVAL::RetireAll() {
  for (int idx : pinned_)
    if (static_cast<size_t>(idx) < ValueList.size()) RetireValue(idx);
}

// An ordinary error returns false with the text in ErrorMsg. A limit does the same for an
// outermost evaluation, but is thrown when this one was entered from within another.
bool TEVAL::Evaluate(const std::string& Expr) { return EvaluateAfter(Expr, 0, false); }

bool TEVAL::EvaluateAfter(const std::string& Expr, int passes, bool raiseLimits) {
  // Declared first and so destroyed last: the outer pass is put back before the scope drops the
  // values its tokens refer to.
  TBudgetScope scope(*this);
  // A limit met within a call fails the evaluations around it as well.
  raiseLimits = raiseLimits || scope.Nested();
  // A handler or a function may evaluate on this evaluator while a call of it runs: keep the
  // outer pass, and refuse evaluations that enter each other without end.
  if (depth_ >= kMaxEvaluateDepth) {
    ErrorMsg = fmt::format("Evaluations enter each other at most {} deep", kMaxEvaluateDepth);
    if (raiseLimits) RefuseBudget(EEvalLimit("nested evaluations", kMaxEvaluateDepth, ErrorMsg));
    return false;
  }
  // Entering an evaluation costs steps of its own, so that calls which keep evaluating small texts
  // use up the budget as well.
  if (scope.Nested()) ChargeSteps(kEnteredEvaluationSteps);
  struct Saved {
    std::vector<TToken> exp;
    std::vector<TFunctions> fnc;
    std::vector<int> next;
    std::string bracket, expression;
    int nesting = 0;
  };
  std::unique_ptr<Saved> saved;
  // Only a re-entered evaluator has a pass to save. The swaps cannot throw, so nothing gets lost
  // between here and the guard that puts the parts back.
  if (depth_ > 0) {
    saved = std::make_unique<Saved>();
    saved->exp.swap(ExpList);
    saved->fnc.swap(FncList);
    saved->next.swap(nextToken_);
    saved->bracket.swap(Bracket);
    saved->expression.swap(Expression);  // moved aside, never copied: it may be long
    saved->nesting = nesting_;
  }
  ++depth_;
  struct DepthGuard {
    TEVAL& e;
    std::unique_ptr<Saved>& s;
    ~DepthGuard() {
      --e.depth_;
      if (s) {
        e.ExpList.swap(s->exp);
        e.FncList.swap(s->fnc);
        e.nextToken_.swap(s->next);
        e.Bracket.swap(s->bracket);
        e.Expression.swap(s->expression);
        e.nesting_ = s->nesting;
      }
    }
  } guard{*this, saved};

  if (Tracing()) Trace("   Evaluating " + Expr);
  // An action error left over from earlier work would otherwise fail this evaluation.
  ClearActionError();
  DynamicCompute = false;
  Value.clear();
  bool ok = true;
  const auto fail = [&](const char* message) {
    ErrorMsg = message;
    if (Tracing()) Trace("   Error while evaluating - " + ErrorMsg);
    FncList.clear();
    ok = false;
  };
  const auto limitMet = [&](const EEvalLimit& limit) {
    fail(limit.what());
    DynamicCompute = false;
    if (raiseLimits) RefuseBudget(limit);
  };
  try {
    EvaluatePass(Expr);
    // A function asks for another pass by setting DynamicCompute; its result is then read as an
    // expression. If eval yields "2*3", the second pass gives 6.
    while (DynamicCompute && CallType == 'n') {
      // A value that names itself through eval, at once or over others, would run for good.
      if (++passes > kMaxEvalPasses)
        throw EEvalLimit("eval", kMaxEvalPasses,
                         fmt::format("eval evaluates its result again at most {} times", kMaxEvalPasses));
      DynamicCompute = false;
      ChargeBytes(Value.size());
      std::string again = Value;
      EvaluatePass(again);
    }
    FncList.clear();
    if (Tracing()) Trace("   Result = " + Value);
  } catch (const EEvalLimit& e) {
    limitMet(e);
  } catch (const std::exception& e) {
    if (IsOutOfMemory(e))
      limitMet(MemoryLimit());
    else
      fail(e.what());
  }
  // A memory failure that a function swallowed fails the evaluation as the limit it is.
  if (!pendingLimit_ && MemoryFailuresOfThisThread() != memoryFailures_) [[unlikely]]
    pendingLimit_ = std::make_exception_ptr(MemoryLimit());
  // A limit that a call caught on its way out fails the evaluation all the same.
  if (pendingLimit_) {
    // Rethrown and caught at once, because this is the way to get at the message held in an
    // exception pointer.
    try {
      RaisePending();
    } catch (const EEvalLimit& e) {
      fail(e.what());
      DynamicCompute = false;
      if (raiseLimits) throw;
    }
  }
  // An action error therefore leaves as an exception, even where other errors just return false.
  RaiseActionError();
  return ok;
}

void TEVAL::EvaluatePass(const std::string& text) {
  Bracket.clear();
  nesting_ = 0;
  FncList.clear();
  Expression = Trim(text);
  ExpList.clear();
  // The tokeniser appends to the last token without a test, so the list must never be empty while
  // it runs.
  ExpList.push_back(TToken{});
  Error = 0;
  StrCount = 0;
  ExpressionType = 'v';
  literal_ = false;
  Tokenise();
  ResolveFunctionCalls();
  // ResolveFunctionCalls stops early on an action error and leaves the list half resolved, which
  // must not be evaluated.
  if (!ActionError().empty()) throw EEvalError(ActionError());
  std::string result;
  // When preparing, this adds the last step of the expression, the one that yields its value.
  EvaluateTokens(ExpList, -1, -1, result);
  Value = result == kEmptyMark ? std::string() : std::move(result);
}

void TEVAL::Tokenise() {
  const std::string& e = Expression;
  const size_t n = e.size();
  // Runs one position past the end, where a made-up blank closes the last word.
  for (size_t pos = 0; pos <= n; ++pos) {
    const char ch = pos < n ? e[pos] : ' ';
    if (ch == '{') {
      // Only the outermost braces are dropped; inner ones belong to the text, so "{a {b} c}" gives
      // "a {b} c".
      if (StrCount > 0) ExpList.back().text.push_back(ch);
      ++StrCount;
      continue;
    }
    if (ch == '}') {
      if (StrCount == 0) throw EEvalError("Invalid expression");
      --StrCount;
      if (StrCount > 0) {
        ExpList.back().text.push_back(ch);
        continue;
      }
      literal_ = true;
      ExpressionType = 'c';
      // The prefix marks a constant for AddStep. The test on mark adds it once only where literals
      // touch: "{a}{b}" becomes "_c_ab".
      if (CallType == 'p' && ExpList.back().mark != 'c') {
        ExpList.back().text.insert(0, "_c_");
        ExpList.back().mark = 'c';
      }
      continue;
    }
    const bool op = IsOperatorChar(ch);
    // Within braces operators, brackets, commas and blanks are plain text.
    if (StrCount > 0 || !(op || IsDelimiterChar(ch))) {
      ExpList.back().text.push_back(ch);
      continue;
    }
    EndToken(ExpList.back());
    // An empty token would only be removed again when the calls are resolved. The empty
    // literal {} (type 'c') is an operand like any other and stays: dropped, "(f > {}) | (f = {})"
    // would read "(f >) | (f =)" and compare f with the first comparison's result.
    if (VoidOperand(ExpList.back())) ExpList.pop_back();
    if (ch == '(') {
      // IsFunction left an 'F' when the name ended, so this bracket belongs to the call and gets
      // no token. "f(a,b)" becomes call mark, a, comma, b, end mark. Blanks between name and
      // bracket do no harm.
      const bool opensCall = !Bracket.empty() && Bracket.back() == 'F';
      if (++nesting_ > kMaxNesting) [[unlikely]]
        RefuseNesting(kMaxNesting);
      Bracket.push_back('(');
      if (!opensCall) ExpList.push_back(TToken{"(", 'v', TokKind::Open});
    } else if (ch == ')') {
      if (!Bracket.empty() && Bracket.back() == '(') --nesting_;
      if (!Bracket.empty()) Bracket.pop_back();
      // With the call's own bracket taken off, an 'F' on top shows that this was the end of an
      // argument list and not of a group.
      if (!Bracket.empty() && Bracket.back() == 'F') {
        Bracket.pop_back();
        ExpList.push_back(TToken{std::string(1, kEndMark), 'v', TokKind::EndMark});
      } else {
        ExpList.push_back(TToken{")", 'v', TokKind::Close});
      }
    } else if (ch == ',') {
      ExpList.push_back(TToken{",", 'v', TokKind::Comma});
    } else if (op) {
      ExpList.push_back(TToken{std::string(1, ch), 'v', TokKind::Operator});
    }
    // Each separator is followed by a fresh token; if it stays empty, it is dropped when the next
    // one ends or when the calls are resolved.
    ExpList.push_back(TToken{});
  }
}

void TEVAL::EndToken(TToken& t) {
  // Comes before any lookup, so that {price} stays text even if a variable of that name exists.
  if (literal_) {
    literal_ = false;
    t.type = 'c';
    return;
  }
  t.type = 'n';
  if (t.text.empty()) return;
  ChargeStep();
  // Variables are tried before functions, so a variable hides a function of the same name.
  if (ResolveVariable(t)) {
    if (CallType == 'p') t.mark = 'v';
    return;
  }
  if (IsFunction(t)) return;
  // Elsewhere an unknown word goes on as its own text with type 'n'. In a compile it is let
  // through too, because BindNewVariables may find the variable later.
  if (gf->MobileWSFlag && CallType != 'p') {
    bool numeric = true;
    for (char c : t.text)
      if (!NumberChar(c)) numeric = false;
    if (!numeric && !IsWebParam(t.text)) throw EEvalError(t.text + " is not defined");
  }
}

bool TEVAL::ResolveVariable(TToken& t) {
  const int idx = VarIndexOf(t.text);
  if (idx < 0) return false;
  // Called for its side effect of noting the parameter in Dict; the answer does not matter here.
  IsWebParam(Varlist[idx]);
  // A variable met before in the list as it stands is not looked for again.
  const std::uint64_t mark = Varsused.Version() + 1;
  if (usedMark_.size() <= static_cast<size_t>(idx)) usedMark_.resize(Varlist.size(), 0);
  if (usedMark_[idx] != mark) {
    Varsused.Add(Varlist[idx]);
    usedMark_[idx] = mark;
  }
  t.type = VarTypeStr[idx];
  ExpressionType = t.type;
  if (CallType == 'p') {
    // A prepared expression keeps the index instead of the value, so that each run reads the
    // variable anew. For index 12 the text is "_v_12".
    t.text = "_v_" + std::to_string(idx);
    return true;
  }
  const std::string& value = ValueList[idx];
  if (Tracing()) Trace(fmt::format("   {} = {}", t.text, value));
  if (IsBlankValue(value)) {
    t.text = kEmptyMark;
    return true;
  }
  if (value.size() <= kCopiedValueBytes) {
    ChargeBytes(value.size());
    t.text = value;
    return true;
  }
  // The token refers to the value: a long value named many times is held once.
  t.text.clear();
  if (pinRef_.size() < ValueList.size()) pinRef_.resize(ValueList.size(), 0);
  // pinRef_ holds the position in refs_ plus one, and 0 means not pinned. A second mention of the
  // variable thus shares the first one's reference.
  if (pinRef_[idx] == 0) {
    refs_.push_back(TValueRef{idx, varGen_[idx]});
    pinRef_[idx] = static_cast<int>(refs_.size());
    pinned_.push_back(idx);
  }
  t.ref = pinRef_[idx] - 1;
  return true;
}

bool TEVAL::IsFunction(TToken& t) {
  const TFunctions* f = FindFunction(TrimView(t.text));
  if (f == nullptr) return false;
  if (FncList.size() >= static_cast<size_t>(kMaxCalls)) [[unlikely]]
    RefuseCalls(kMaxCalls);
  TFunctions rec;
  rec.Fname = f->Fname;
  rec.FType = f->FType;
  // Records are stacked in reading order, just as the call marks stand in ExpList;
  // ResolveFunctionCalls takes both from the back and so pairs them.
  FncList.push_back(std::move(rec));
  Bracket.push_back('F');
  t.text.assign(1, kCallMark);
  t.type = 'v';
  t.kind = TokKind::CallMark;
  return true;
}

bool TEVAL::IsWebParam(const std::string& token) {
  // Without the mobile flag every word passes and nothing is noted.
  if (!gf->MobileWSFlag) return true;
  for (const std::string& p : slParams) {
    if (parse::SameText(p, token)) {
      Dict.emplace(token, ParamName);
      return true;
    }
  }
  return false;
}

void TEVAL::ResolveFunctionCalls() {
  // The calls are resolved from the last one back, each over the tokens its arguments left
  // standing: a resolved call's tokens are skipped through nextToken_ rather than erased, so
  // that each token is passed over once, and the tokens left are gathered at the end.
  if (FncList.empty()) {
    // No call: only the empty operands go.
    std::erase_if(ExpList, [](const TToken& t) { return VoidOperand(t); });
    return;
  }
  const int n = static_cast<int>(ExpList.size());
  nextToken_.resize(static_cast<size_t>(n));
  for (int k = 0; k < n; ++k) nextToken_[k] = k + 1;
  std::vector<TToken> arg;
  std::string result;
  // In "f(a,g(b))" g is resolved first and its mark becomes an operand that f then reads as its
  // second argument. Calls side by side therefore also run from right to left, which matters for
  // functions with side effects.
  for (int i = n - 1; i >= 0; --i) {
    if (ExpList[i].kind != TokKind::CallMark) {
      if (VoidOperand(ExpList[i])) ExpList[i].kind = TokKind::Gone;
      continue;
    }
    if (FncList.empty()) throw EEvalError("Invalid Expression");
    TFunctions rec = std::move(FncList.back());
    FncList.pop_back();

    // Steps added from here on belong to this call's arguments; inner calls have stored theirs
    // before.
    const int firstArgStep = static_cast<int>(PrepList.size());
    arg.clear();
    int j = i + 1;
    bool closed = false;
    for (; j < n; j = nextToken_[j]) {
      TToken& a = ExpList[j];
      if (a.kind == TokKind::EndMark || a.kind == TokKind::Comma) {
        // A single operand needs no postfix pass. An empty argument does take the other branch, so
        // "f()" passes one empty parameter.
        if (CallType != 'p' && arg.size() == 1 && arg[0].kind == TokKind::Operand) {
          AddLoneParam(rec, arg[0]);
        } else {
          EvaluateTokens(arg, rec.FParamIndex, -1, result);
          AddParam(rec, result);
        }
        arg.clear();
        if (a.kind == TokKind::EndMark) {
          closed = true;
          break;
        }
        continue;
      }
      if (a.kind == TokKind::Gone || VoidOperand(a)) continue;
      arg.push_back(std::move(a));  // the call's own tokens are never read again
    }
    // Reached for a function name without brackets as well as for a list that is never closed.
    if (!closed) throw EEvalError(fmt::format("Missing argument list of the function {}", rec.Fname));
    // Jumps over the arguments and the end mark, so that an outer call steps from this result
    // straight to what follows.
    nextToken_[i] = j + 1;
    if (CallType == 'p') {
      const int callStep = static_cast<int>(PrepList.size());
      // The argument steps were stored before the index of their call was known and carry -2 until
      // now.
      for (int s = firstArgStep; s < callStep; ++s)
        if (PrepList[s].callStep == -2) PrepList[s].callStep = callStep;
    }
    ExpList[i].type = rec.FType;
    CallCurrentFunction(rec, i);
    if (!ActionError().empty()) return;
  }
  size_t w = 0;
  for (int k = 0; k < n; k = nextToken_[k]) {
    if (ExpList[k].kind == TokKind::Gone) continue;
    if (static_cast<int>(w) != k) ExpList[w] = std::move(ExpList[k]);
    ++w;
  }
  ExpList.resize(w);
}

void TEVAL::AddParam(TFunctions& rec, const std::string& value) {
  // Slots 0 to 20 can be filled, which makes 21 arguments; the next one is refused before anything
  // is written.
  if (rec.FParamIndex > 20)
    throw EEvalError(fmt::format("Too many arguments for the function {}", rec.Fname));
  ChargeBytes(value.size());
  rec.FParam[rec.FParamIndex] = value;
  ++rec.FParamIndex;
}

void TEVAL::AddLoneParam(TFunctions& rec, TToken& t) {
  if (rec.FParamIndex > 20) throw EEvalError(fmt::format("Too many arguments for the function {}", rec.Fname));
  std::string& slot = rec.FParam[rec.FParamIndex];
  if (t.ref >= 0) {
    const std::string& value = TokenText(t);
    ChargeBytes(value.size());
    slot = value;
  } else {
    slot = std::move(t.text);  // the call's own token, never read again: the value moves, no copy
  }
  ++rec.FParamIndex;
}

void TEVAL::CallCurrentFunction(TFunctions& rec, int marker) {
  if (CallType == 'p') {
    TPrep step;
    step.num = Prepnum;
    // A call step names itself as its callStep; EvalPrepared recognises it by that.
    step.callStep = static_cast<int>(PrepList.size());
    step.FCall = std::make_unique<TFunctions>(rec);
    PrepList.push_back(std::move(step));
    TToken& m = ExpList[marker];
    // Stands for the result in the tokens that follow: "_xcall7" becomes a reference to step 7 in
    // AddStep.
    m.text = "_xcall" + std::to_string(PrepList.size() - 1);
    m.kind = TokKind::Operand;
    return;
  }
  if (Tracing()) Trace("   Calling function " + rec.Fname);
  ChargeSteps(kCallSteps);
  std::string result;
  {
    TCallCharge charge(*this);
    CallFunction(rec.Fname, rec.FParam, rec.FParamCount, result);
    ChargeCallResult(result.size());
  }
  if (Tracing()) Trace(fmt::format("   Result of {} = {}", rec.Fname, result));
  // These two functions return an error text as their result. In a service it fails the
  // evaluation, otherwise it passes on as the value.
  if ((rec.Fname == "bulkexecute" || rec.Fname == "savesqlresult") && !result.empty() && gf->IsService)
    throw EEvalError(result);
  ExpressionType = rec.FType;
  TToken& m = ExpList[marker];
  m.text = std::move(result);
  m.kind = TokKind::Operand;
}

void TEVAL::EvaluateTokens(const std::vector<TToken>& tokens, int pIndex, int callStep,
                           std::string& result) {
  // postfix_ and the value stack are shared by all evaluations of this object. That works because
  // no function is called between filling and reading them, so no inner evaluation can get in
  // between.
  InfixToPostfix(tokens, postfix_);
  if (CallType == 'p') {
    // An argument's step gets -2, to be replaced once its call is stored; the final step keeps the
    // -1 passed in.
    AddStep(postfix_, pIndex, pIndex >= 0 ? -2 : callStep);
    result.clear();
    return;
  }
  EvaluatePostfix(postfix_, result);
}

namespace {
int InComingPriority(const auto& t) {
  using K = decltype(t.kind);
  // An operator leaves the stack when the incoming priority is lower than its own there. In "a - b
  // - c" the second minus comes with 5 against 6, which gives (a - b) - c.
  switch (t.kind) {
    case K::Close: return 0;
    case K::Open: return 13;
    case K::Operator:
      switch (t.text[0]) {
        case '|': return 1;
        case '&': return 3;
        case '+': case '-': return 5;
        case '*': case '/': return 7;
        // Comparisons bind tighter than arithmetic, so "a + b > c" reads as a + (b > c), and a sum
        // to be compared needs brackets. With 10 against 9 on the stack they group from the right.
        default: return 10;  // > = < # $
      }
    default: return 11;
  }
}
int InStackPriority(const auto& t) {
  using K = decltype(t.kind);
  switch (t.kind) {
    // Only a closing bracket comes in with 0, so equal priorities mean a matched pair, and both
    // brackets vanish.
    case K::Open: return 0;
    case K::Operator:
      switch (t.text[0]) {
        case '|': return 2;
        case '&': return 4;
        case '+': case '-': return 6;
        case '*': case '/': return 8;
        default: return 9;
      }
    default: return 12;
  }
}
}  // namespace

void TEVAL::InfixToPostfix(const std::vector<TToken>& tokens, std::vector<const TToken*>& out) {
  static const TToken kOpen{"(", 'v', TokKind::Open};
  static const TToken kClose{")", 'v', TokKind::Close};
  out.clear();
  stack_.clear();
  // This bracket is matched by kClose after the last token, which empties the stack without a loop
  // of its own.
  stack_.push_back(&kOpen);
  const size_t n = tokens.size();
  for (size_t k = 0; k <= n; ++k) {
    const TToken& t = k < n ? tokens[k] : kClose;
    // A surplus ")" has already closed the outer bracket. Note that out points into tokens, which
    // must live as long as it is read.
    if (stack_.empty()) throw EEvalError("Invalid Expression");
    const int in = InComingPriority(t);
    while (!stack_.empty() && in < InStackPriority(*stack_.back())) {
      out.push_back(stack_.back());
      stack_.pop_back();
    }
    if (!stack_.empty() && in == InStackPriority(*stack_.back()))
      stack_.pop_back();
    else
      stack_.push_back(&t);
  }
}

void TEVAL::EvaluatePostfix(const std::vector<const TToken*>& postfix, std::string& result) {
  // Follows the type of the latest operand that is not 'v' and decides whether an operator works
  // on numbers, dates or text.
  char wtype = 's';
  size_t sp = 0;
  // The operands' copies are counted here and charged at the end, or as soon as they pass the room
  // the budget had at the start.
  const std::uint64_t room = BytesRoom();
  std::uint64_t copied = 0;
  for (const TToken* t : postfix) {
    if (t->kind == TokKind::Operator) {
      if (sp == 0) throw EEvalError(fmt::format("Missing operand of the operator {}", t->text));
      if (sp >= 2) {
        // Swapping moves the text without a copy, and the entry keeps its buffer for later
        // operands.
        rightBuf_.swap(valStack_[sp - 1]);
        --sp;
      } else {
        // With a single value on the stack that value is the left operand, and the right one is
        // empty.
        rightBuf_.clear();
      }
      ApplyOperator(valStack_[sp - 1], rightBuf_, t->text[0], wtype);
      continue;
    }
    if (valStack_.size() <= sp) valStack_.emplace_back();
    const std::string& text = TokenText(*t);
    copied += text.size();
    if (copied > room) [[unlikely]]
      ChargeBytes(copied);
    valStack_[sp++].assign(text);
    if (t->type != 'v') wtype = t->type;
  }
  ChargeBytes(copied);
  // Two operands without an operator, as in "a b", leave two values behind and give an empty
  // result.
  if (sp == 1)
    result.swap(valStack_[0]);
  else
    result.clear();
}

// ---------------------------------------------------------------------------------------------
// Operators

double TEVAL::Val(const std::string& StrNum) {
  double d = 0;
  // A plain number text reads the same through every step below.
  if (parse::TryFastStrToFloat(StrNum, gf->ShortDateFormat.DecimalSeparator, d)) return d;
  const char thousands = gf->LocThousandSeparator;
  std::string_view s = StrNum;
  std::string cleaned;
  if (s.find(thousands) != std::string_view::npos) {
    cleaned.reserve(s.size());
    for (char c : s)
      if (c != thousands) cleaned.push_back(c);
    s = cleaned;
  }
  if (s.empty()) return 0;
  // Takes off the first and the last character, so "(12)" is read as 12.
  if (s.front() == '(') s = s.size() >= 2 ? s.substr(1, s.size() - 2) : std::string_view();
  // What follows a blank is ignored: "12 kg" is read as 12.
  size_t blank = s.find(' ');
  if (blank != std::string_view::npos) s = s.substr(0, blank);
  s = TrimView(s);
  if (parse::TryStrToFloatFast(s, gf->ShortDateFormat, d)) return d;
  // An unreadable number is logged and counts as 0; it does not fail the evaluation.
  LogError("Val", fmt::format("'{}' is not a valid floating point value", s));
  return 0;
}

void TEVAL::ApplyNumeric(std::string& left, const std::string& right, char op) {
  static const std::string kZero = "0";
  // l may be left itself, so each case must read both operands before it writes the result.
  const std::string& l = (left.empty() || IsNullText(left)) ? kZero : left;
  const std::string& r = (right.empty() || IsNullText(right)) ? kZero : right;
  const FormatSettings& fs = gf->ShortDateFormat;
  switch (op) {
    case '+': case '-': {
      const double a = Val(l), b = Val(r);
      parse::FloatToStrInto(op == '+' ? a + b : a - b, fs, left);
      return;
    }
    case '*': {
      const double a = Val(l), b = Val(r);
      parse::FloatToStrPlainInto(a * b, fs, left);
      return;
    }
    case '/': {
      double divisor = 0;
      // A plain number text reads the same through Val: it is read once.
      const bool plain = parse::TryFastStrToFloat(r, fs.DecimalSeparator, divisor);
      if (!plain) divisor = StrToFloat(r, fs);
      // A division by zero gives "0" instead of an error.
      if (divisor == 0) {
        left = "0";
        return;
      }
      const double a = Val(l), b = plain ? divisor : Val(r);
      parse::FloatToStrPlainInto(a / b, fs, left);
      return;
    }
    case '>': case '<': case '=': case '#': {
      const double a = Val(l), b = Val(r);
      bool res = op == '>' ? a > b : op == '<' ? a < b : op == '=' ? a == b : a != b;
      left = res ? "1" : "0";
      return;
    }
    case '&':
      // Only "1", the result of a comparison, counts as true here; "T" does not.
      left = (l == "1" && r == "1") ? "1" : "0";
      return;
    case '|':
      left = (l == "1" || r == "1") ? "1" : "0";
      return;
    default:
      left.clear();  // no result of its own for this operator
      return;
  }
}

void TEVAL::ApplyDate(std::string& left, const std::string& right, char op) {
  const FormatSettings& fs = gf->ShortDateFormat;
  const std::string mask{fs.DateSeparator, ' ', ' ', fs.DateSeparator};
  auto norm = [&](const std::string& s) -> std::string {
    if (TrimView(s).empty() || IsNullText(s) || s == mask) return gf->DummyDate();
    return s;
  };
  const std::string l = norm(left), r = norm(right);
  switch (op) {
    case '>': case '<': {
      const double a = StrToDate(l, fs), b = StrToDate(r, fs);
      left = (op == '>' ? a > b : a < b) ? "1" : "0";
      return;
    }
    case '+': case '-': {
      const double a = StrToDate(l, fs), b = StrToDate(r, fs);
      // The result is number text, not a date in the short format.
      left = FloatToStr(op == '+' ? a + b : a - b, fs);
      return;
    }
    // Equality compares the texts, so two dates are equal only when written alike.
    case '=': left = l == r ? "1" : "0"; return;
    case '#': left = l != r ? "1" : "0"; return;
    case '&': left = (l == "1" && r == "1") ? "1" : "0"; return;
    case '|': left = (l == "1" || r == "1") ? "1" : "0"; return;
    default: left.clear(); return;
  }
}

void TEVAL::ApplyOperator(std::string& left, const std::string& rightIn, char op, char type) {
  ExpressionType = type;
  // The blank mark ends here, before any operator could take it for real text.
  if (left == kEmptyMark) left.clear();
  const std::string& right = rightIn == kEmptyMark ? scratchEmpty_ : rightIn;
  if (type == 'n') return ApplyNumeric(left, right, op);
  if (type == 'd') return ApplyDate(left, right, op);
  if (type == 'c' || type == 's' || type == 't') {
    if (IsNullText(left)) left.clear();
    const bool rnull = IsNullText(right);
    const std::string& r = rnull ? scratchEmpty_ : right;
    switch (op) {
      case '+':
        // Checked before joining, so that a refused text is never built.
        if (left.size() + r.size() > TGeneralFunctions::kMaxBuiltText) [[unlikely]]
          RefuseJoin(TGeneralFunctions::kMaxBuiltText);
        ChargeBytes(r.size());
        left += r;
        return;
      case '=': left = left == r ? "1" : "0"; return;
      case '#': left = left != r ? "1" : "0"; return;
      // The left text is sought in the right one: {b} $ {abc} gives "1". An empty left text is
      // found in any text.
      case '$': left = r.find(left) != std::string::npos ? "1" : "0"; return;
      case '|': left = (left == "1" || r == "1") ? "1" : "0"; return;
      default: break;
    }
    if (type != 't') {
      switch (op) {
        // Text is ordered character by character, so "10" > "9" is false here but true for
        // numbers.
        case '>': left = left > r ? "1" : "0"; return;
        case '<': left = left < r ? "1" : "0"; return;
        case '&': left = (left == "1" && r == "1") ? "1" : "0"; return;
        default: break;
      }
    }
  }
  left.clear();  // no result of its own for this kind
}

// ---------------------------------------------------------------------------------------------
// Prepared expressions

void TEVAL::AddStep(const std::vector<const TToken*>& postfix, int pIndex, int callStep) {
  // Copies the tokens into the step, since postfix only points at tokens that do not outlast the
  // compile. Kinds are 'o' operator, 'c' constant, 'v' variable and 'u' for the rest, which
  // includes call results.
  TPrep step;
  step.num = Prepnum;
  step.pIndex = pIndex;
  step.callStep = callStep;
  const size_t n = postfix.size();
  step.ExprList.reserve(n);
  step.ExprTypeList.reserve(n);
  step.TypeString.reserve(n);
  step.ref.assign(n, -1);
  for (size_t k = 0; k < n; ++k) {
    const TToken& t = *postfix[k];
    std::string text = t.text;
    char kind = 'u';
    if (t.kind == TokKind::Operator) {
      kind = 'o';
    } else if (t.mark == 'c' && text.rfind("_c_", 0) == 0) {
      kind = 'c';
      text.erase(0, 3);
    } else if (t.mark == 'v' && text.rfind("_v_", 0) == 0) {
      kind = 'v';
      text.erase(0, 3);
      step.ref[k] = std::stoi(text);
    } else if (text.rfind("_xcall", 0) == 0 && text.size() > 6) {
      int n2 = 0;
      auto [p, ec] = std::from_chars(text.data() + 6, text.data() + text.size(), n2);
      // Only a call step of this expression: the word could also have been written as such.
      if (ec == std::errc() && p == text.data() + text.size() && n2 >= Prepnum &&
          n2 < static_cast<int>(PrepList.size()) && PrepList[n2].FCall)
        step.ref[k] = n2;
    }
    // Remembered so that a run can set ExpressionType as the tokeniser would have done.
    if (kind == 'c' || kind == 'v') step.lastTyped = static_cast<int>(k);
    step.ExprList.push_back(text);
    step.ExprTypeList.push_back(t.type);
    step.TypeString.push_back(kind);
  }
  // BindNewVariables looks the unknown words up in this list.
  step.OrgList = step.ExprList;
  PrepList.push_back(std::move(step));
}

int TEVAL::Prepare(const std::string& Expr) {
  const size_t before = PrepList.size();
  // The index of the first step serves as the handle. The steps of one expression lie together and
  // all carry it in num.
  Prepnum = static_cast<int>(before);
  bool ok = false;
  {
    ModeGuard mode(CallType, 'p');
    try {
      ok = Evaluate(Expr);
    } catch (...) {
      // Takes the steps of the failed compile away, so that the handles given out before stay as
      // they were.
      PrepList.resize(before);
      throw;
    }
  }
  if (!ok || PrepList.size() == before) {
    // A failed compile gets no handle, so that its steps never run or join another expression.
    PrepList.resize(before);
    if (ok) ErrorMsg = "Invalid Expression";
    return -1;
  }
  PrepList[before].boundVarCount = Varlist.size();
  return static_cast<int>(before);
}

void TEVAL::BindNewVariables(int handle) {
  // Cheap way out for the usual run: with no variable added since the last look, there is nothing
  // to bind.
  if (PrepList[handle].boundVarCount == Varlist.size()) return;
  for (size_t s = handle; s < PrepList.size() && PrepList[s].num == handle; ++s) {
    TPrep& st = PrepList[s];
    for (size_t k = 0; k < st.TypeString.size(); ++k) {
      // Words with a reference are call results and must not be taken for variables.
      if (st.TypeString[k] != 'u' || st.ref[k] >= 0) continue;
      const int idx = VarIndexOf(st.OrgList[k]);
      if (idx < 0) continue;
      st.TypeString[k] = 'v';
      st.ref[k] = idx;
      st.ExprList[k] = st.OrgList[k] = std::to_string(idx);
      st.ExprTypeList[k] = VarTypeStr[idx];
      st.lastTyped = std::max(st.lastTyped, static_cast<int>(k));
    }
  }
  PrepList[handle].boundVarCount = Varlist.size();
}

void TEVAL::EvaluateStep(int stepIndex, std::string& result) {
  // The reference stays good because no function is called here that could add to PrepList.
  const TPrep& st = PrepList[stepIndex];
  if (st.lastTyped >= 0) {
    const int k = st.lastTyped;
    ExpressionType = st.TypeString[k] == 'c' ? 'c' : VarTypeStr[st.ref[k]];
  }
  const bool tracing = Tracing();
  char wtype = 's';
  size_t sp = 0;
  const size_t n = st.TypeString.size();
  ChargeSteps(n);
  const std::uint64_t room = BytesRoom();  // as in EvaluatePostfix
  std::uint64_t copied = 0;
  for (size_t k = 0; k < n; ++k) {
    const char kind = st.TypeString[k];
    if (kind == 'o') {
      if (sp == 0) throw EEvalError(fmt::format("Missing operand of the operator {}", st.ExprList[k]));
      if (sp >= 2) {
        rightBuf_.swap(valStack_[sp - 1]);
        --sp;
      } else {
        rightBuf_.clear();
      }
      ApplyOperator(valStack_[sp - 1], rightBuf_, st.ExprList[k][0], wtype);
      continue;
    }
    if (valStack_.size() <= sp) valStack_.emplace_back();
    std::string& slot = valStack_[sp++];
    char type;
    if (kind == 'v') {
      const int idx = st.ref[k];
      const std::string& v = ValueList[idx];
      if (tracing) Trace(fmt::format("   {} = {}", Varlist[idx], v));
      if (IsBlankValue(v))
        slot.assign(kEmptyMark);
      else
        slot.assign(v);
      type = VarTypeStr[idx];
    } else if (kind == 'c') {
      slot.assign(st.ExprList[k]);
      type = 'c';
    } else if (st.ref[k] >= 0 && st.ref[k] < static_cast<int>(PrepList.size()) &&
               PrepList[st.ref[k]].FCall) {
      // Copied rather than moved, because the operators below write into the slot.
      slot.assign(PrepList[st.ref[k]].CallResult);
      type = st.ExprTypeList[k];
    } else {
      slot.assign(st.ExprList[k]);
      type = st.ExprTypeList[k];
    }
    copied += slot.size();
    if (copied > room) [[unlikely]]
      ChargeBytes(copied);
    if (type != 'v') wtype = type;
  }
  ChargeBytes(copied);
  if (sp == 1)
    result.swap(valStack_[0]);
  else
    result.clear();
}

bool TEVAL::EvalPrepared(int handle) {
  Value.clear();
  if (handle < 0 || handle >= static_cast<int>(PrepList.size())) return false;
  TBudgetScope scope(*this);
  std::string last;
  try {
    ModeGuard mode(CallType, 'e');
    DynamicCompute = false;
    // Variables may have been registered since the compile or the last run, and the steps read
    // them by index.
    BindNewVariables(handle);
    const bool tracing = Tracing();
    // Arguments are stored ahead of their call. "f(a) + 1" under handle 0 gives step 0 for a, step
    // 1 for the call and step 2 for the sum, whose value is the result.
    for (size_t s = handle; s < PrepList.size() && PrepList[s].num == handle; ++s) {
      if (PrepList[s].FCall && PrepList[s].callStep == static_cast<int>(s)) {
        // The record lives on the heap, so this reference holds even if the function prepares an
        // expression and PrepList moves.
        TFunctions& rec = *PrepList[s].FCall;
        ChargeSteps(kCallSteps);
        std::string res;
        {
          TCallCharge charge(*this);
          CallFunction(rec.Fname, rec.FParam, rec.FParamCount, res);
          ChargeCallResult(res.size());
        }
        // Taken by index after the call, because PrepList may have grown meanwhile and moved its
        // steps.
        TPrep& st = PrepList[s];
        if (tracing) Trace(fmt::format("   Result of {} = {}", st.FCall->Fname, res));
        ExpressionType = st.FCall->FType;
        // Later steps read the result where it is; only eval's, evaluated again, is taken out.
        st.CallResult.swap(res);
        if (DynamicCompute) {
          ChargeBytes(st.CallResult.size());
          last = st.CallResult;
          // The remaining steps are skipped; the text from eval is evaluated below in their place.
          break;
        }
        continue;
      }
      EvaluateStep(static_cast<int>(s), stepResult_);
      const TPrep& st = PrepList[s];
      if (st.pIndex >= 0 && st.callStep >= 0) {
        TFunctions& target = *PrepList[st.callStep].FCall;
        if (st.pIndex <= 20) target.FParam[st.pIndex].swap(stepResult_);  // moved: no copy to charge
      }
      // Each step replaces last, so in the end it holds the value of the final one.
      last.swap(stepResult_);
    }
  } catch (const std::exception& e) {
    if (IsOutOfMemory(e)) {
      if (pendingLimit_) RaisePending();
      RefuseMemory();
    }
    throw;
  }
  // A limit that a call caught on its way out fails the run all the same.
  if (pendingLimit_) RaisePending();
  if (DynamicCompute) {
    DynamicCompute = false;
    // The mode guard has ended, so this runs as a normal evaluation. It starts at 1 because the
    // prepared run counts as the first pass, and a limit is thrown to the caller.
    EvaluateAfter(last, 1, true);
  } else {
    Value = last == kEmptyMark ? std::string() : std::move(last);
  }
  return true;
}

bool TEVAL::IsFunctionUsed(const std::string& s) const {
  const std::string name = parse::Lower(s);
  // Searches the steps of all prepared expressions, not those of one handle; calls in plain
  // evaluations leave no step and are not found.
  for (const TPrep& st : PrepList)
    if (st.FCall && st.callStep >= 0 && st.FCall->Fname == name) return true;
  return false;
}

}  // namespace qrv
