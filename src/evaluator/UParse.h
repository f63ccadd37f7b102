// TEVAL: the interpreter of the platform's expression and script language.
//
// Every value is a string with a one-letter kind beside it ("n" number, "c" text, "d" date,
// "t" long text, "i" image, "s" start of an operator chain, "v" untyped). Text between braces is
// literal; conditions are true only when the result is exactly "1". One evaluator serves one
// thread; a worker copies the main evaluator's variables with Assign.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "evaluator/uEvalProvider.h"
#include "evaluator/uMRPRun.h"
#include "platform/uFileLimits.h"
#include "session/uWorkContext.h"

namespace qrv {

class TGeneralFunctions;
class TXDS;
class TZnProvider;
struct TAutoGenRec;
struct TEvalLibraryState;

// Arguments 1..20 of one call (index 0 is unused).
using TParamArray = std::array<std::string, 21>;

// A registered function, and the record of one call in progress.
struct TFunctions {
  std::string Fname;  // lower case
  char FType = 'v';   // type letter of the result
  TParamArray FParam;
  int FParamCount = 0;
  int FParamIndex = 1;  // next argument to fill
};

// Host events: work that belongs to the evaluator's owner. An unassigned one does nothing.
using TOnSetProgress = std::function<void(const std::string& s)>;
using TOnSQLGet = std::function<void(const std::string& SQLName, const std::string& FieldName,
                                     std::string& ResultStr)>;
using TOnFireSql = std::function<void(const std::string& SQLName, const std::string& SqlText)>;
using TOnFindRecord = std::function<void(const std::string& SQLName, const std::string& SearchField,
                                         const std::string& SearchValue, std::string& found)>;
using TOnDOMRP = std::function<void(const std::string& sdate, const std::string& edate)>;
using TOnDisplayMessage = std::function<void(const std::string& s, bool HideStatusBar)>;
using TOnSQLPost = std::function<std::string(const std::string& SQLText, const std::string& Target,
                                             const std::string& GroupField,
                                             const std::string& PrimaryField,
                                             const std::string& SQLName)>;
using TOnOpenTstruct = std::function<std::string(const std::string& pName, const std::string& pShowing,
                                                 const std::string& pVisible,
                                                 const std::string& pFieldValues)>;
using TOnOpenIview = std::function<std::string(const std::string& pName, const std::string& pShowIn,
                                               const std::string& pVisible,
                                               const std::string& pFieldValues)>;
using TOnSave = std::function<std::string(const std::string& tName)>;
using TOnPdf = std::function<std::string(const std::string& Source, const std::string& formname,
                                         const std::string& pdffilename, const std::string& showpdf,
                                         const std::string& dsign, const std::string& printpdf,
                                         const std::string& savetodb)>;
using TOnShowMessage = std::function<std::string(const std::string& msg, const std::string& conresult)>;
using TOnPrintForm = std::function<std::string(const std::string& Source, const std::string& PrintFormName)>;
using TOnPreviewForm = std::function<std::string(const std::string& Source, const std::string& PreviewFormName,
                                                 const std::string& PFormFileName,
                                                 const std::string& SavetoDB)>;
using TOnCancelTransaction = std::function<std::string(const std::string& tsanme, const std::string& pRecordid,
                                                       const std::string& rem)>;
using TOnDeleteTransaction = std::function<std::string(const std::string& pTStructName,
                                                       const std::string& pRecordID)>;
using TOnLoadTransaction = std::function<std::string(const std::string& pName, const std::string& pCaption,
                                                     const std::string& pShowin, const std::string& pVisible,
                                                     const std::string& pFieldValues)>;
using TOnViewAttachment = std::function<std::string(const std::string& AttachmentFormName)>;
using TOnImportIntoGrid = std::function<std::string(const std::string& ImpTsName, const std::string& FieldValues,
                                                    const std::string& Separator, const std::string& MapinFile)>;
using TOnCSVImporting = std::function<std::string(const std::string& name, const std::string& primaryfield,
                                                  const std::string& groupfield, const std::string& fieldvalues,
                                                  const std::string& mapinfile, const std::string& separator)>;
using TOnPost = std::function<std::string(const std::string& name, const std::string& groupcol,
                                          const std::string& FieldValue)>;
using TOnExportSQL = std::function<void(const std::string& SQLText, const std::string& FormatString,
                                        const std::string& FileName, const std::string& Delimiter,
                                        const std::string& withheader)>;
using TOnPostFromIview = std::function<std::string(const std::string& Target, const std::string& GroupField,
                                                   const std::string& PrimaryField, const std::string& Map)>;
using TOnDownLoadAttachment = std::function<void(const std::string& Transid, const std::string& RecordId,
                                                const std::string& AttachmentNames,
                                                const std::string& FilePath)>;
using TCreateTStruct = std::function<std::string(const std::string& transid)>;
using TDeleteTStructure = std::function<std::string(const std::string& sname)>;
using TOnCopyFileFromTableToFolder = std::function<void(const std::string& TblName, const std::string& FolderName)>;

// One step of a prepared expression (see Prepare).
struct TPrep {
  int num = -1;      // the handle: index of the expression's first step
  int pIndex = -1;   // argument number fed by an argument step; -1 otherwise
  int callStep = -1; // argument step: index of the call step it feeds; call step: its own index
  std::unique_ptr<TFunctions> FCall;  // call step: its call record
  std::vector<std::string> ExprList;  // postfix tokens (none for a call step)
  std::string ExprTypeList;           // their type letters
  std::vector<std::string> OrgList;   // tokens as prepared
  std::string TypeString;             // "c" literal, "v" variable, "o" operator, "u" anything else
  std::vector<int> ref;               // per token: variable index ("v"), call step ("_xcall"), or -1
  int lastTyped = -1;                 // last "c" or "v" token: it gives the kind of the step
  size_t boundVarCount = 0;           // first step: variable count at the last binding
  std::string CallResult;             // call step: its result in the current run
};

// Errors of parsing and evaluating (EEvalError, platform/uErrors.h) Evaluate turns into False
// with ErrorMsg; a limit (EEvalLimit, platform/uFileLimits.h) is one of them.

// Whether a result that a caller outside the language takes as a condition holds: the
// language's own "1" (comparisons, "&", "|"), or "T" in any case (the {T} of an iif, a stored
// flag). Callers that act on a rule's result test it with this, never with one of the two.
bool IsTrueResult(std::string_view value);

// The names of the variables an evaluator has met (Varsused): in the order met, each once, its
// membership a hash look-up. Owners read, clear and replace it as the list of strings it is.
class TUsedNames {
 public:
  using value_type = std::string;
  using const_iterator = std::vector<std::string>::const_iterator;
  using iterator = const_iterator;
  TUsedNames() = default;
  TUsedNames(std::initializer_list<std::string> names) {
    for (const std::string& n : names) Add(n);
  }
  TUsedNames& operator=(std::initializer_list<std::string> names);
  // Appends `name` unless it is there; true when appended.
  bool Add(std::string_view name);
  void clear();
  void swap(TUsedNames& other) noexcept;
  size_t size() const { return names_.size(); }
  bool empty() const { return names_.empty(); }
  const std::string& operator[](size_t i) const { return names_[i]; }
  const_iterator begin() const { return names_.begin(); }
  const_iterator end() const { return names_.end(); }
  operator const std::vector<std::string>&() const { return names_; }  // NOLINT: read as the list
  friend bool operator==(const TUsedNames& a, const std::vector<std::string>& b) { return a.names_ == b; }
  // Changes whenever a name may have left the list (clear, swap, assignment), never otherwise.
  std::uint64_t Version() const { return version_; }

 private:
  struct THash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::vector<std::string> names_;
  std::unordered_set<std::string, THash, std::equal_to<>> index_;
  std::uint64_t version_ = 0;
};

// A named select of the SQL functions, held open between calls.
struct TExprQuery {
  std::string name;  // "Expr_" + query name
  std::unique_ptr<TEvalQuery> q;
  int row = 0;
  bool eof = true;
  bool bof = true;
};

class TEVAL {
 public:
  // What an expression may ask of one evaluation; past each the evaluation fails naming it.
  static constexpr int kMaxEvalPasses = 16;     // re-evaluations of an eval result
  static constexpr int kMaxNesting = 256;       // brackets and calls open at once
  static constexpr int kMaxCalls = 65536;       // function calls in one expression
  static constexpr int kMaxEvaluateDepth = 32;  // evaluations entered from within a call
  // Beside these, one budget (TEvalBudget; "maxevalsteps" and "maxevalbytes" of the local
  // properties) for each outermost Evaluate or EvalPrepared, shared by every evaluation, call
  // and value it enters. A limit met by an evaluation entered from within a call, and the
  // budget's end wherever it comes, fail the outermost evaluation too: no call drops them.

  // `ZnPro` is not owned; it reaches the session context and the database.
  explicit TEVAL(TEvalProvider* ZnPro);
  virtual ~TEVAL();
  TEVAL(const TEVAL&) = delete;
  TEVAL& operator=(const TEVAL&) = delete;

  // --- variables and functions -------------------------------------------------------------
  // Adds a variable or gives an existing one (any case) a new value; it keeps its first type
  // letter. Numbers lose thousands separators and every non-number character. Returns the
  // variable's index, -1 for an empty name.
  int RegisterVar(const std::string& VarName, char VarType, const std::string& Value);
  void SetVarValue(int posn, char VarType, const std::string& value);
  std::string GetVarValue(const std::string& VarName);
  void RegisterFnc(const std::string& FncName, char FncType);
  const TFunctions* FindFunction(std::string_view name) const;
  void Assign(const TEVAL* source);
  std::string IsEmpty(const std::string& value) const;
  std::string IsEmptyValue(const std::string& Value, const std::string& DataType) const;
  std::string IsVarEmpty(const std::string& VarName);
  // Index of a variable by name (any case), -1 when not registered.
  int VarIndexOf(std::string_view name) const;

  // --- evaluation ----------------------------------------------------------------------------
  // Result in Value and ExpressionType; False with ErrorMsg on failure. An error text a host
  // action left in the session is raised instead. An eval result is evaluated again at most
  // kMaxEvalPasses times.
  bool Evaluate(const std::string& Expr);
  // Compiles once for EvalPrepared; -1 with ErrorMsg when the expression does not compile.
  int Prepare(const std::string& Expr);
  // Runs a compiled expression on the current variable values; False for handle -1. Errors of
  // the run propagate, and so does an eval result evaluated again past kMaxEvalPasses.
  bool EvalPrepared(int handle);
  bool IsFunctionUsed(const std::string& s) const;

  // --- the budget ----------------------------------------------------------------------------
  // What a step of each kind costs the step budget, in steps, so that the budget bounds the
  // processor time an evaluation takes: a token resolved or a postfix token run costs one; a
  // function call kCallSteps (its record, its dispatch and its result); an evaluation entered
  // from within a call kEnteredEvaluationSteps (its state set aside and restored, its text
  // tokenised anew), beside its own tokens and calls.
  static constexpr std::uint64_t kCallSteps = 4;
  static constexpr std::uint64_t kEnteredEvaluationSteps = 64;
  // Charges work of the running evaluation; past the budget EEvalLimit names it, and every
  // later charge and the outermost evaluation fail the same way.
  void ChargeStep() {
    if (++steps_ > budget_.MaxSteps) [[unlikely]]
      RefuseSteps();
  }
  void ChargeSteps(std::uint64_t steps) {
    steps_ += steps;
    if (steps_ > budget_.MaxSteps) [[unlikely]]
      RefuseSteps();
  }
  void ChargeBytes(std::uint64_t bytes) {
    bytes_ += bytes;
    if (bytes_ > budget_.MaxBytes) [[unlikely]]
      RefuseBytes();
  }
  // The bytes the budget has left for the running evaluation.
  std::uint64_t BytesRoom() const { return bytes_ < budget_.MaxBytes ? budget_.MaxBytes - bytes_ : 0; }
  // BytesRoom while an evaluation runs on the session (on any evaluator), else no bound.
  std::uint64_t SessionBytesRoom() const { return work_.Evaluations() > 0 ? BytesRoom() : ~std::uint64_t{0}; }
  // Asks the budget for `bytes` more of the value a built-in is about to build, before they are
  // allocated: past the budget EEvalLimit (maxevalbytes) and nothing is built. What a call
  // reserves is the charge of its result: when the call returns its result is charged only for
  // the bytes it holds beyond them. Outside an evaluation there is no budget to ask.
  void ReserveBytes(std::uint64_t bytes) {
    if (scopes_ == 0) return;
    ChargeBytes(bytes);
    reserved_ += bytes;
  }
  // Opens the select of a built-in: inside an evaluation its rows are read one by one while they
  // fit in the bytes the budget has left, and what they hold is charged; a result that holds
  // more is closed and refused with EEvalLimit (maxevalbytes), the rows past the room never
  // held. A dataset already open is left as it is.
  void OpenWithinRoom(TEvalQuery& q);
  void OpenWithinRoom(TXDS& ds);
  // Inside a handler of the running evaluation: a failure that is the process running out of
  // memory (IsOutOfMemory: a std::bad_alloc, a driver's out of memory) is raised as this
  // evaluation's limit "Not enough memory to evaluate ..." (EEvalLimit "memory"), which fails
  // the outermost evaluation too; any other failure returns, for the handler to deal with.
  void RaiseIfOutOfMemory(const std::exception& e);
  // A limit that must reach the outermost evaluation has been met: a call that catches what it
  // raised lets it pass.
  bool LimitPending() const { return pendingLimit_ != nullptr; }
  // What this evaluator's outermost evaluations may spend; an evaluation entered while another
  // runs on the session spends that one's.
  const TEvalBudget& Budget() const { return ownBudget_; }
  void SetBudget(const TEvalBudget& budget) { ownBudget_ = budget; }

  // --- scripts -------------------------------------------------------------------------------
  // Runs ExprSet from line startpos; a failing line stops the script only with
  // raiseonactionerr. Every stop is logged and raised again.
  void EvalExprSet(int startpos);
  void EvalExps(const std::vector<std::string>* slist);

  // --- SQL -----------------------------------------------------------------------------------
  // {name} placeholders: escaped inside a quoted literal, else only a number or (in plain SQL)
  // a comma list of numbers and quoted literals.
  std::string ReplaceBraces(const std::string& text);
  // The same walk with each placeholder's value (given its text between the braces) taken from
  // `valueOf`.
  std::string ReplaceBraces(const std::string& text,
                            const std::function<std::string(const std::string&)>& valueOf);
  // The walk itself, for the engine `dbtype` (lower-cased): `valueOf` is told whether the
  // placeholder stands inside a single-quoted literal, for a filler that writes a value
  // differently there (a quoted literal outside, its bare text inside). Every filler of
  // definition SQL goes through it, with or without an evaluator.
  using TBraceValue = std::function<std::string(const std::string& name, bool inLiteral)>;
  static std::string ReplaceBraces(std::string_view dbtype, const std::string& text, const TBraceValue& valueOf);
  // Placeholders, then every ":name" parameter bound from the variable of that name.
  void ReplaceParams(TEvalQuery& Q);

  // --- number, string and date services ------------------------------------------------------
  double Val(const std::string& StrNum);
  std::string GetNumber(const std::string& s) const;
  static std::string Lpad(const std::string& str, int Width, char padChar);
  static std::string Rpad(const std::string& str, int Width, char padChar);
  std::string VarsUsedInExpr(const std::string& Expr, const std::vector<std::string>& varnames);
  double Rnd(double Frm, int RV);
  double Round(double Num, int D);
  double AddToDate(double Dt, int count);
  double AddToMonth(double Dt, int N);
  double ValidEncodeDate(int y, int m, int d);

  // --- the further built-ins (UParseWords, UParseDates, UParseBulk, UParseProcs, UParseAutoGen,
  // UParseFiles, UParseCrypto) ------------------------------------------------------------------
  // The amount is its text, spelled digit for digit: a text that is no number raises
  // EConvertError, a negative amount EEvalError, a whole part past 26 digits EEvalLimit.
  std::string AmtWord(const std::string& Amount);
  std::string CurrAmtWord(const std::string& Amount, const std::string& CurcyName, const std::string& SubCurcyName,
                          bool MRep, int DecWidth);
  int Days360(double StartDate, double EndDate, const std::string& Method);
  int NetWorkDays(double StartDate, double EndDate, int Holidays, const std::string& Method);
  int QrvCeil(double val);
  int QrvFloor(double val);
  int IntMod(int a, int b);
  bool Isnumeral(const std::string& s) const;
  // The error text of the list query or of the first statement that failed; "" when all ran.
  std::string BulkExecute(const std::string& s);
  void ConstructTable(const std::string& s, const std::string& tablename);
  void PostToTable(const std::string& tables, const std::string& searchFields,
                   const std::string& noAppend);
  void SQLRegVar(const std::string& SQLText, const std::string& Direct);
  std::string doStoredProc(const std::string& name, const std::string& invars,
                           const std::string& outvars);
  std::string SaveSqlResult(const std::string& sqltext, const std::string& filename,
                            const std::string& delimitchar);
  void ExportSQL(const std::string& SQLText, const std::string& FormatString,
                 const std::string& FileName, const std::string& Delimiter,
                 const std::string& withheader);
  void SetDeps(const std::string& table);
  std::string VerifyTree(const std::string& p);
  void DoMRP(const std::string& from, const std::string& to);
  // Fills arec->Value and writes it into the saved row; everything runs on qrv's connection.
  // "auto" with a parent and "dep" take the parent's value, "refresh" its calculate expression
  // (Expression) computed again over the saved row, every other entry the next sequence number.
  void AutoGenPost(TAutoGenRec* arec, TZnProvider* qrv);
  std::string GetSequenceValue(TAutoGenRec* arec, TZnProvider* qrv);
  std::string GetPrefixFieldValue(TAutoGenRec* arec, TZnProvider* qrv);
  std::string GetParentAutoGenValue(TAutoGenRec* arec, TZnProvider* qrv);
  std::string RefreshedAutoGenValue(TAutoGenRec* arec, TZnProvider* qrv, char& type);
  void SetToRedis(const std::string& HostName, const std::string& KeyName,
                  const std::string& KeyValue, const std::string& pwd, int timeout);
  std::string FileEncode64(const std::string& FileName);
  std::string SignSHA1_B64(const std::string& PrivateKey, const std::string& Msg);
  void ConvertExcelToCSVFile(const std::string& eFilePath, const std::string& eFileName,
                             const std::string& tfilepath, const std::string& tfilename);

  // The dispatcher of the built-in functions; a subclass clears Result and the blank marks, calls
  // CallBuiltIn first and then tries its own names. A name that matches nothing leaves Result
  // untouched.
  virtual void CallFunction(const std::string& FName, TParamArray& FParam, int ParamCount,
                            std::string& Result);

  // --- fields --------------------------------------------------------------------------------
  // The variable stores are indexed by name: change them only through RegisterVar, SetVarValue
  // and Assign.
  TEvalProvider* qrv = nullptr;
  TGeneralFunctions* gf = nullptr;  // qrv->gf()

  std::vector<std::string> Varlist;    // names, lower case
  std::vector<std::string> ValueList;  // values
  std::string VarTypeStr;              // one type letter per variable
  std::string ZeroValue;               // "T" value given, "F" numeric set to "0" for an empty value
  std::string LastVarType;

  std::string Value;
  char ExpressionType = 'v';
  std::string ErrorMsg;
  int Error = 0;
  std::string Expression;
  TUsedNames Varsused;
  const std::vector<std::string>* ExprSet = nullptr;
  bool raiseonactionerr = false;

  std::vector<TExprQuery> QueryList;
  std::vector<TFunctions> ValidFncList;

  bool DynamicCompute = false;
  char CallType = 'n';  // "n" normal, "p" preparing, "e" running a prepared expression
  std::vector<TPrep> PrepList;
  int Prepnum = 0;

  std::vector<std::string> loops;
  std::vector<std::string> loopcond;

  std::vector<std::string> MemVarList, MemValList;
  std::string MemTypeStr;
  std::string NoAppend;
  std::vector<std::string> CopyRecordIds;
  std::string ExpSqlFileName;
  bool firstCall = true;
  std::string FilesGeneratedByFunctions;

  std::vector<std::string> slParams;
  std::unordered_map<std::string, std::string> Dict;
  std::string ParamName;

  // Host events.
  TOnSetProgress SetProgress;
  TOnSQLGet OnSQLGet;
  TOnFireSql OnFireSQL;
  TOnFindRecord OnFindRecord;
  TOnDOMRP OnDoMRP;
  TOnDisplayMessage OnDisplayMessage;
  TOnSQLPost OnSQLPost;
  TOnOpenTstruct OnOpenTstruct;
  TOnOpenIview OnOpenIview;
  TOnSave OnSave;
  TOnPdf OnPdf;
  TOnShowMessage OnShowMessage;
  TOnPrintForm OnPrintForm;
  TOnPreviewForm OnPreviewForm;
  TOnCancelTransaction OnCancelTransaction;
  TOnDeleteTransaction OnDeleteTransaction;
  TOnLoadTransaction OnLoadTransaction;
  TOnViewAttachment OnViewAttachment;
  TOnImportIntoGrid OnImportIntoGrid;
  TOnCSVImporting OnCSVImporting;
  TOnPost OnPost;
  TOnExportSQL OnExportSQL;
  TOnPostFromIview OnPostFromIview;
  TOnDownLoadAttachment OnDownLoadAttachment;
  TCreateTStruct OnCreateTStruct;
  TDeleteTStructure OnDeleteTStructure;
  TOnCopyFileFromTableToFolder OnCopyFileFromTableToFolder;
  // The yes/no questions of constructtable; unassigned, and always in service mode, the answer
  // is "No".
  std::function<bool(const std::string& question)> OnConfirm;
  // Makes the requirements run of domrp; unassigned: the stand-in TMRPRun.
  TMRPRunFactory NewMRPRun;
  // The posting and numbering datasets kept between calls (UParseLibrary.h).
  TEvalLibraryState& Library();

 protected:
  // Error-log line "\uParse\<routine> - <message>" after the session's log prefix.
  void LogError(std::string_view routine, std::string_view message);
  bool Tracing() const;
  void Trace(const std::string& line);
  char DecimalSeparator() const { return decSep_; }
  // Empties every argument that holds the blank mark "~e~".
  static void ClearBlankMarks(TParamArray& A);
  // CallFunction's dispatch for a name already in lower case whose arguments carry no blank
  // mark; `shownName` names the function in the refusal of one this build lacks.
  void CallBuiltIn(const std::string& lowerName, const std::string& shownName, TParamArray& A,
                   int ParamCount, std::string& Result);

 private:
  // Gone: an empty operand dropped while the calls are resolved.
  enum class TokKind : uint8_t { Operand, Operator, Open, Close, Comma, CallMark, EndMark, Gone };
  struct TToken {
    std::string text;
    char type = 'v';
    TokKind kind = TokKind::Operand;
    char mark = 0;  // preparing: 'c' the token carries "_c_", 'v' it carries "_v_"
    int ref = -1;   // a variable's value stands for the text: refs_[ref]
  };
  struct TValueRef {
    int var;            // ValueList[var]
    std::uint32_t gen;  // as it was at this write
  };
  struct TVarHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using TNameIndex = std::unordered_map<std::string, int, TVarHash, std::equal_to<>>;

  // A token that names a variable refers to its value (VarValueOf) rather than copying it.
  bool ResolveVariable(TToken& t);
  const std::string& TokenText(const TToken& t) const {
    if (t.ref < 0) return t.text;
    const TValueRef& r = refs_[t.ref];
    if (static_cast<size_t>(r.var) < varGen_.size() && varGen_[r.var] == r.gen) return ValueList[r.var];
    return RetiredValue(r);
  }
  const std::string& RetiredValue(const TValueRef& r) const;
  // Keeps the value a token refers to before its variable takes another while an evaluation runs.
  void RetireValue(int idx);
  void RetireAll();
  [[noreturn, gnu::cold, gnu::noinline]] void RefuseSteps();
  [[noreturn, gnu::cold, gnu::noinline]] void RefuseBytes();
  [[noreturn, gnu::cold, gnu::noinline]] void RefuseMemory();
  [[gnu::cold]] EEvalLimit MemoryLimit() const;
  // Every limit that must reach the outermost evaluation: the first one met is kept (a call
  // that catches it lets it pass, the evaluations around it fail with it), then it is raised.
  [[noreturn, gnu::cold]] void RefuseBudget(const EEvalLimit& limit);
  [[noreturn]] void RaisePending();
  // A call's result charged when the call returns, less what the call reserved for it; a memory
  // failure that a function swallowed on the way fails the evaluation.
  void ChargeCallResult(std::uint64_t resultBytes);
  friend class TBudgetScope;
  friend class TCallCharge;

  // evaluation (UParse.cpp)
  // Evaluate after `passes` evaluations of the same value; `raiseLimits` lets the failure of
  // the eval limit propagate.
  bool EvaluateAfter(const std::string& Expr, int passes, bool raiseLimits);
  void EvaluatePass(const std::string& text);
  void Tokenise();
  void EndToken(TToken& t);
  bool IsFunction(TToken& t);
  bool IsWebParam(const std::string& token);
  void ResolveFunctionCalls();
  void CallCurrentFunction(TFunctions& rec, int marker);
  void AddParam(TFunctions& rec, const std::string& value);
  // An argument that is one operand: its value as it stands, taken without a postfix run.
  void AddLoneParam(TFunctions& rec, TToken& t);
  void EvaluateTokens(const std::vector<TToken>& tokens, int pIndex, int callStep, std::string& result);
  void InfixToPostfix(const std::vector<TToken>& tokens, std::vector<const TToken*>& out);
  void EvaluatePostfix(const std::vector<const TToken*>& postfix, std::string& result);
  void ApplyOperator(std::string& left, const std::string& right, char op, char type);
  void ApplyNumeric(std::string& left, const std::string& right, char op);
  void ApplyDate(std::string& left, const std::string& right, char op);
  void AddStep(const std::vector<const TToken*>& postfix, int pIndex, int callStep);
  void RaiseActionError();
  const std::string& ActionError() const;
  void ClearActionError();
  bool NumberChar(char c) const {
    return (c >= '0' && c <= '9') || c == '-' || c == decSep_;
  }
  // prepared (UParse.cpp)
  void BindNewVariables(int handle);
  void EvaluateStep(int stepIndex, std::string& result);
  // functions (UParseFunctions.cpp)
  void RegisterCatalogue();
  std::string IIF(const std::string& cond, const std::string& a, const std::string& b);
  std::string Stuff(const std::string& Str1, const std::string& Str2, int P);
  std::string SubStr(const std::string& S, int Sposn, int Num);
  std::string DTOC(double d);
  std::string MandY(double d);
  std::string CMonthYear(double d);
  double CTOD(const std::string& s);
  std::string Str(double n);
  double DaysElapsed(const std::string& D1, const std::string& D2);
  double TimeElapsed(const std::string& T1, const std::string& T2);
  double LastDayOfMonth(double Dt);
  void HostEvent(int id, TParamArray& A, std::string& Result);
  // The built-ins of the further units (UParseLibrary.cpp); false for any other name.
  bool CallLibraryFunction(const std::string& name, TParamArray& A, std::string& Result);
  friend struct TEvalLibrary;
  // SQL (UParseSQL.cpp)
  TExprQuery* FindQuery(const std::string& name);
  void FireSQL(const std::string& name, const std::string& sql);
  std::string SQLGet(const std::string& name, const std::string& field);
  std::string FindRecord(const std::string& name, const std::string& field, const std::string& value);
  std::string GetDelimitedStr(const std::string& sql, const std::string& field, const std::string& delimiter);
  std::string SQLCursor(char op, const std::string& name);

  std::shared_ptr<TEvalLibraryState> library_;
  TNameIndex varIndex_;
  TNameIndex fncIndex_;
  char decSep_ = '.';

  // working state of one evaluation
  std::vector<TToken> ExpList;
  std::vector<TFunctions> FncList;
  std::string Bracket;
  int nesting_ = 0;  // brackets open in Bracket
  std::vector<int> nextToken_;  // per token of ExpList: the next one its call left standing
  int StrCount = 0;
  bool literal_ = false;
  std::vector<const TToken*> postfix_;
  std::vector<const TToken*> stack_;
  std::vector<std::string> valStack_;
  std::string lowerBuf_;
  std::string rightBuf_;
  std::string stepResult_;
  const std::string scratchEmpty_;
  int depth_ = 0;

  // the budget of the outermost evaluation, and the values its tokens refer to. The running
  // budget and the pending limit are the session's (session/uWorkContext.h), so that every
  // evaluation entered while one runs spends the outermost one's, on whichever evaluator;
  // ownBudget_ is what this evaluator starts as the outermost.
  TEvalBudget ownBudget_;
  TWorkContext& work_;
  TEvalBudget& budget_ = work_.Limits;
  std::uint64_t& steps_ = work_.Steps;
  std::uint64_t& bytes_ = work_.Bytes;
  int scopes_ = 0;  // Evaluate and EvalPrepared running on this evaluator, one within another
  std::uint64_t reserved_ = 0;  // what the running call reserved for its result
  std::uint64_t& memoryFailures_ = work_.MemoryFailures;
  std::exception_ptr& pendingLimit_ = work_.Pending;
  std::vector<std::uint32_t> varGen_;  // per variable: its writes while tokens referred to it
  std::vector<TValueRef> refs_;        // what the tokens of this outermost evaluation refer to
  std::vector<int> pinRef_;            // per variable: 1 + its entry of refs_ at its write; 0 none
  std::vector<int> pinned_;            // variables with an entry
  std::vector<std::uint64_t> usedMark_;  // per variable: 1 + Varsused.Version() when added to it

  std::unordered_map<std::uint64_t, std::string> retired_;
};

}  // namespace qrv
