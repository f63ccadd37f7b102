#pragma once
// The session and configuration context of one connection (`gf`): one per database manager,
// so one per thread, never shared between threads. The fields are grouped by concern into
// small base structs, so callers still write gf.username, gf.IsService, gf.SQLLower.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/uFieldKind.h"
#include "platform/uFormatSettings.h"
#include "platform/uStringGrid.h"
#include "session/uDoDebug.h"
#include "session/uSessionTypes.h"
#include "session/uWorkContext.h"
#include "session/uXmlDoc.h"

namespace qrv {

// ---- Field groups ---------------------------------------------------------------------------

struct TSessionUser {
  std::string username;
  std::string usergroup;    // comma list of the user's groups
  std::string userroles;    // comma list; a list holding "default" grants everything
  std::string inuserroles;  // the roles single-quoted, joined by "," (for RNAME IN (...))
  std::string usergroupno;
  std::string usercategory;
  std::string userdepartment;
  std::string companyname;
  std::string Applanguage;
  bool multilingual = false;
  bool qrvdataexchange = false;
  std::string datemode;  // "8907mode" or "8909mode"
  std::string pageaccess;  // page-access categories; empty means no limit
  std::string ClientIP;
};

struct TSessionIdentity {
  std::string AppName;
  std::string AppTitle;
  std::string connectionname;
  std::string schemaname;
  std::string SessionId;    // service session
  std::string d_sessionid;  // desktop or script session
  int SesCount = 0;         // this connection's number, claimed at connect
  int SiteNo = 0;
  int LenMaxSiteNo = 1;     // digits of a site number
  int MaxRecid = 15;        // characters of a record id written as text
};

struct TSessionPaths {
  std::string StartPath;  // working folder with a trailing "/"
  std::string exepath;    // the program's folder
  std::string ZantorPath;
  std::string fennicpath;
  std::string FrPrintPath;
  std::string LDSArchivePath;
  std::string sMapUserName;  // account for a network path
  std::string sMapPassword;
};

struct TSessionModes {
  bool IsService = false;    // unattended: message boxes and questions raise
  bool IsRapidPost = false;  // the scheduled import runs
  bool IsUtil = false;
  bool EvalCopy = false;
  std::string dbmflag;       // "qrvutil" is the utility mode
  bool ReConnectDB = false;
  bool RaiseErrOnDBReconnect = false;
  bool ServiceReconnected = false;
  bool RemoteLogin = false;
  std::string remotedbType;
  bool MobileWSFlag = false;
  bool QrvLocalDB = false;
  bool IsLDSDirectSave = false;
  std::vector<std::string> LDSUniqueStructFieldList;  // form name=field name
  std::vector<std::string> LDSKeys;                   // prefix=comparison
  std::string LDSAutoGen;
  std::vector<std::string> LDSAutoGenList;            // key=counter
  bool FastDataFlag = false;
  bool FillAllFields = false;
  bool PostAutoGen = false;
  bool FromAdr = false;
  bool GenMapTrans = false;
  bool ForRepostGenMaps = false;
  bool CopyTrans = false;
  bool NewTrans = false;
  bool UsedQuotedStr = false;
  bool Db_Conn_Lost = false;
  std::string structSetTo;  // "folder": definitions are not written to the database
  bool pwd_AES = false;
  bool Qrv_LockOnRead = false;
  std::string RecordLockedBy;
};

// ---- Database and dialect fields ------------------------------------------------------------
// Set by the database layer when it connects; its further connection fields belong here too.
struct TSessionDialect {
  std::string dbase;               // the connection's database type, lower-cased
  std::string SQLLower;            // lower-case function, written as SQLLower(column)
  std::string SqlNull;             // "nvl", "isnull", "ifnull" or "coalesce"
  std::string forupdate;           // row-lock clause (a table hint on ms sql)
  std::string DbDateString;        // date-literal template holding ":value"
  std::string MsSql_Unicode_Char;  // "N" on a national-character ms sql database
  std::string nullcds;             // query yielding one empty text column lval
  int defaultdbtimeout = 0;
};

struct TSessionFormats {
  FormatSettings ShortDateFormat;  // the session's format settings
  char LocDecimalSeparator = '.';
  char LocThousandSeparator = ',';
  bool Millions = false;  // groups of three instead of lakh/crore
  int _CurrDecimal = 0;
  std::string _MainCurr;
  std::string _SubCurr;
  double BaseCurrencyId = 0;
  std::string dbrep;
  std::string crrep;
  TDateTime finyrst = 0;
  TDateTime finyred = 0;
  TDateTime afinyrst = 0;
  TDateTime afinyred = 0;
};

struct TSessionProps {
  XmlDoc ZnProps;         // the local properties document
  XmlNode LocalProps;     // its root
  XmlDoc AppXML;          // the application properties
  XmlNode GlobalProps;    // first child of AppXML's root
  std::optional<std::vector<std::string>> AppVars;   // name=value lines; may be unassigned
  std::string AppVarTypes;                           // one type letter per AppVars line
  std::optional<std::vector<std::string>> UserVars;  // names
  std::vector<std::string> UsedGlobalVars;           // name=value of global variables used
  TAutoGenList AutoGenData;
  int AutoMemNo = 0;
};

struct TSessionMail {
  std::string MailHost;
  std::string MailPort;  // empty means 25
  std::string MailUserId;
  std::string MailPassword;  // never traced, logged or shown
  std::string MailFrom;
  XmlNode mailprops;
  bool CallGetOutputFormat = false;
};

struct TSessionRunState {
  std::string ErrorInActionExecution;
  std::string execActName;
  int TransCheckCount = 0;
  bool pwdalphanum = false;
  int pwdminchars = 0;
  int pwdprevnos = 0;
  std::string appverno;
  std::string exeverno;
  std::string fileverno;
};

struct TSessionPaging {
  int pagination_pageno = 0;  // from 1; 0 = no paging
  int pagination_pagesize = 0;
  int pagination_totalrows = 0;
  bool IViewSQLPagination = false;
  bool DisplayTotRows = false;
  bool GetTotalRowsForWeb = false;
  bool PerfIview = false;
  std::string selectTable;  // each name followed by ","
  std::string AppFontCharSet;
  std::string GridHead;
  bool IcompChanged = false;
  int dtopint = 0;
  int GlobalSerialNo = 0;  // serial of GetNumber
};

// Whether a text holds one of the texts by which the server or its client library reports a
// lost connection, in any case. For failures known only by their text: a raised failure is told
// by its type (IsLostConnection, database/uDriver.h).
bool IsConnectionLossText(const std::string& text);

// ---- The session context ------------------------------------------------------------------

class TGeneralFunctions : public TSessionUser,
                          public TSessionIdentity,
                          public TSessionPaths,
                          public TSessionModes,
                          public TSessionDialect,
                          public TSessionFormats,
                          public TSessionProps,
                          public TSessionMail,
                          public TSessionRunState,
                          public TSessionPaging {
 public:
  // Local date-time now; replaceable for tests.
  using TClock = std::function<TDateTime()>;

  explicit TGeneralFunctions(FormatSettings formats = {});
  TGeneralFunctions(const TGeneralFunctions&) = delete;
  TGeneralFunctions& operator=(const TGeneralFunctions&) = delete;
  ~TGeneralFunctions();

  // Never null; the session owns it.
  std::unique_ptr<TDoDebug> DoDebug;
  std::string Qrv_logstr;  // prefix of every engine error-log line
  // Nested work and the running evaluation's budget: shared by every engine of the session.
  TWorkContext Work;

  // Replaces the format settings and the separators taken from them.
  void SetFormatSettings(const FormatSettings& formats);
  void SetClock(TClock clock);
  TDateTime Now() const;
  // The head of an error-log entry written now: "<date time>\<application>\<user>".
  std::string LogHead() const;

  // ---- Lists and text ---------------------------------------------------------------------
  // The StrPos-th item (from 1), no quoting, no trimming; '' beyond the last item.
  static std::string GetNthString(const std::string& SrcString, int StrPos);
  static std::string GetNthString(const std::string& SrcString, int StrPos, char Separator);
  // Separator matched whole, left to right; one character behaves as the char form.
  static std::string GetNthString(const std::string& SrcString, int StrPos,
                                  const std::string& Separator);
  // EEvalLimit when the whole result would pass kMaxBuiltText, before it is built.
  static std::string FindAndReplace(const std::string& S, const std::string& FindWhat,
                                    const std::string& ReplaceWith);
  // The bytes FindAndReplace makes of S, counted without building anything.
  static std::uint64_t FindAndReplaceSize(const std::string& S, const std::string& FindWhat,
                                          const std::string& ReplaceWith);
  // The widest text a width given by data pads or formats to, and the most decimals a count
  // given to a function of the expression language writes (the platform's kMaxFixedDecimals
  // bounds every number written): past them the text is refused before it is built.
  static constexpr int kMaxPadWidth = 1000000;
  static constexpr int kMaxFunctionDecimals = 100;
  // The longest text that joining or replacing builds out of values.
  static constexpr size_t kMaxBuiltText = 64u << 20;
  // EEvalLimit "<function> pads to at most 1000000 characters" past kMaxPadWidth.
  static void CheckPadWidth(long long width, std::string_view function) {
    if (width > kMaxPadWidth) [[unlikely]]
      RefusePadWidth(function);
  }
  // EEvalLimit "<function> takes at most 100 decimals" past kMaxFunctionDecimals.
  static void CheckFunctionDecimals(long long decimals, std::string_view function) {
    if (decimals > kMaxFunctionDecimals) [[unlikely]]
      RefuseFunctionDecimals(function);
  }
  [[noreturn]] static void RefusePadWidth(std::string_view function);
  [[noreturn]] static void RefuseFunctionDecimals(std::string_view function);
  // Pad up to MaxLength characters; never cut. CheckPadWidth ("pad", "leftpad") first.
  static std::string Pad(const std::string& S, int MaxLength, char c);
  static std::string LeftPad(const std::string& S, int MaxLength, char c);
  std::string RemoveCommas(const std::string& S) const;
  std::string RemoveSeparator(const std::string& S) const;
  // Groups the integer part with LocThousandSeparator (threes, or lakh/crore without Millions).
  std::string InsertCommas(const std::string& Value) const;
  std::string InsertSeparator(const std::string& S) const;
  // CheckFunctionDecimals ("A number") first.
  std::string FormatValue(const std::string& value, int Declen) const;
  std::string MakeFormatString(int Width, int Decimals) const;
  static std::string Bool2Str(bool f);
  static std::string RemoveExtraSpaces(const std::string& PString);
  static std::string GetQuotedStr(const std::string& DelimitedStr, const std::string& Delimiter);
  // Wildcards "*", "?" and "[set]" ("a-z" ranges, "!" first negates), ignoring case.
  static bool CheckMatch(const std::string& matchstring, const std::string& value);
  std::string IsEmptyValue(const std::string& Value, const std::string& DataType) const;
  static bool IsAlphaNumeric(const std::string& s);
  // Digits only (the evaluator has its own test for numbers).
  static bool Isnumeral(const std::string& s);
  static int CountNumberOfComma(const std::string& FieldValue);
  static std::string DoubleQuotedStr(const std::string& S);
  // 1-based byte position of the last Seperator; 0 when none.
  static int PosOfLastSeperator(const std::string& Str, char Seperator);
  static std::string SubTotalColour(const std::string& FStr);
  // DColor holds red in its low byte, then green, then blue.
  static std::string ColorToHtml(uint32_t DColor);
  static std::string GetDataType(TFieldType fldDataType);
  static std::string GetWFString(int stint);
  static int GetWFInt(const std::string& stat);

  // ---- Numbers ------------------------------------------------------------------------------
  // 0 for a blank text; thousands separators removed; an invalid text raises EConvertError.
  int strtointz(const std::string& s) const;
  double strtofloatz(const std::string& s) const;
  static double RoundEx(double AInput, int APlaces);  // half to even
  static double PRound(double num, int d);  // half up; negative values toward zero
  // First four dot parts, each padded to two digits: "10.3" -> 10030000.
  static double GetNumericVerNo(const std::string& verno);

  // ---- Dates ----------------------------------------------------------------------------
  // Unquoted text in the engine's layout; dbtype compared exactly.
  std::string ConvertToDBDateTime(const std::string& dbtype, TDateTime Dt) const;
  // The engine's SQL expression for the date-time.
  std::string ConvertDateTime(const std::string& dbtype, TDateTime Dt) const;
  // A date text as the engine returns it, in the short date format; unchanged when unreadable.
  std::string ToShortDateFormat(const std::string& dbtype, const std::string& MyDate) const;
  std::string DummyDate() const;  // "01/01/1900" with the date separator
  std::string GetDayOf(TDateTime DT) const;

  // ---- Keys and counters ---------------------------------------------------------------
  // yyyymmddhhnnss + counter (4) + SesCount (4) + SiteNo (LenMaxSiteNo).
  std::string NowString();
  // yyyymmddhhnnss + counter (4) + SesCount (4) + sPriority (3) + SiteNo (LenMaxSiteNo).
  std::string NowStringWithPriority(const std::string& sPriority);
  // SesCount (3) + GlobalSerialNo (5), after incrementing GlobalSerialNo.
  std::string GetNumber();
  // Unique within the session: SesCount followed by an 8-digit running counter. It repeats
  // in another process, so it is never a record id (those come from TDBManager::Gen_id).
  double Gen_id(const std::string& TableName = "", int Incr = 1);

  // ---- Names ----------------------------------------------------------------------------
  static bool IsSysVar(const std::string& S);
  // Exact name of an AppVars line; True for every name while no list is loaded.
  bool IsAppVar(const std::string& S) const;
  static bool IsDefaultFldName(const std::string& S);
  // An SQL reserved word or a registered evaluator function name, ignoring case.
  bool IsKeyword(const std::string& fname) const;
  void RegisterKeywords(const std::vector<std::string>& names);
  // Logs the text (failures ignored); True when it reports a lost database connection
  // (IsConnectionLossText).
  bool IsDBErrMessage(const std::string& sErrMsg);

  // ---- XML and properties -----------------------------------------------------------------
  static XmlNode FindNode(XmlNode n, const std::string& name);
  // Reads the local properties file into ZnProps and LocalProps (an empty file counts as
  // "<root/>"); in service mode a "trace" child reading "true" switches tracing on. A missing
  // or malformed file raises and leaves the loaded properties as they were.
  void LoadLocalProps(const std::string& path);
  // Text of the local property of that name; '' when missing.
  std::string GetRegistry(const std::string& RegistryString) const;

  // ---- Global variables used by a client session ------------------------------------------
  // Records name=value in UsedGlobalVars for each global variable named; nothing in service
  // or mobile mode, or without parameters.
  void GetUsedGlobalVarsInSqlParams(const std::vector<std::string>* SqlParamNames);
  void GetUsedGlobalVarsInExpr(const std::string& fld_expr);

  // ---- Grids ----------------------------------------------------------------------------
  // A copy whose wrapped continuation rows are joined into the row they continue.
  static std::unique_ptr<TStringGrid> GridConvert(const TStringGrid& sg);

  // ---- Files ----------------------------------------------------------------------------
  // Deletes a file, a folder with its contents, or the entries matching a wildcard name;
  // failures are ignored. Refuses an empty path, a root, and whatever would remove the start
  // folder (itself, all of its entries, or a folder holding it).
  void DeleteFilesFromFolder(const std::string& PathWithPattern);
  // Deletes the file only when it is read-only (no write permission); True when deleted.
  bool DeleteReadOnlyFile(const std::string& ReadOnlyFile);
  // True when missing or holding nothing but "thumbs.db" (which is deleted).
  static bool IsDirectoryEmpty(const std::string& directory);
  // True when the file exists and cannot be written to and locked; a link, a FIFO, a device or
  // an own file there counts as in use, and is never followed, waited on or opened for writing.
  static bool IsFileInUse(const std::string& FileName);
  // No drives are mapped here: True without a map account, else when the path is readable.
  bool IsAccessiblePath(const std::string& sPath);
  // True when a held mapping was cancelled; nothing is ever held here.
  bool DisconnectMap(const std::string& sPath, bool IsInitCall);

  // ---- Auto-generated values ------------------------------------------------------------
  // All records when DelModRec, otherwise all except those whose RType is "mod".
  void ClearAutoGenData(bool DelModRec);

 private:
  std::string TimeKey(const std::string& tail);
  std::string ResolvePath(const std::string& path) const;

  TClock clock_;
  std::string lastTimeText_;
  int timeCounter_ = 0;
  int64_t genIdCounter_ = 0;
  std::unordered_set<std::string> keywords_;  // registered, lower-cased
};

}  // namespace qrv
