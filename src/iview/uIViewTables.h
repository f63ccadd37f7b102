#pragma once
// TIViewTables: the relational copy of report-view definitions in the IVIEW* tables. One
// object serves one call of its creator: a definition (InsertIntoIViewTables), every stored
// definition (UpdateIViewTables) or the deletion of one view's rows. Row failures are logged,
// traced and written to the object's error-log file, and the work goes on with the next
// object; a definition without "comps" raises to the caller.
//
// The columns of every table are described once (TColumnSpec) and read by every writer of
// that layout; what differs between writers is a policy, not another copy of the table.

#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "session/uXmlDoc.h"

namespace qrv {

class IUserFeedback;
class TDbCall;
class TXDS;
class TZnProvider;
using XmlDocPtr = std::unique_ptr<XmlDoc>;

// Where a column's value comes from.
enum class TColSource {
  Iname,      // the view's name
  Icaption,   // the view's caption
  Setting,    // the text of the property element `code`
  CodeAttr,   // attribute `attr` of the property element `code` ("" without it)
  ElemAttr,   // attribute `attr` of the object element
  ElemName,   // the object element's own name
  Ordno,      // the object's running number
  Constant,   // the text `attr`
  SqlText,    // `code` read as SQL lines, each followed by CR LF, or as its text
  SubText,    // the text of child `attr` of the property element `code`
  Joined,     // `code` in the joined list form, items "first~second@#"
};

// How the read text becomes the submitted value (EmptyDefault: `missing` for an empty text).
enum class TColConv { None, Flag, DataType, ParRange, EmptyDefault, Lower };

// What happens when the property element is missing.
enum class TPresence {
  Required,       // the row fails
  OrEmpty,        // the value is ""
  Skip,           // the column is not submitted
  QueryColOnly,   // submitted only for elements whose cat is "querycol"
};

struct TColumnSpec {
  const char* column;
  TColSource source;
  const char* code = "";
  const char* attr = "";
  const char* type = "c";
  TColConv conv = TColConv::None;
  TPresence presence = TPresence::Required;
  const char* missing = "";  // the value used for an absent OrEmpty property
};

// The column maps, one per table, in submission order.
std::span<const TColumnSpec> IViewMainColumns();
std::span<const TColumnSpec> IViewColsColumns();
std::span<const TColumnSpec> IViewSubTotalsColumns();
std::span<const TColumnSpec> IViewButtonsColumns();
std::span<const TColumnSpec> IViewCompsColumns();
std::span<const TColumnSpec> IViewParamsColumns();
std::span<const TColumnSpec> IViewSqlColumns();
std::span<const TColumnSpec> IViewHypLinkColumns();
std::span<const TColumnSpec> IViewHypParValColumns();

// The same tables in the designer's layout (the "kvd_" tables): the parameter value is
// PVALUE, an empty ViewType is "Classic" and Page_Size is written only when a51 exists.
std::vector<TColumnSpec> DesignerColumns(std::span<const TColumnSpec> map);

// The field lists of the eight designer forms ("ad_ia" ... "ad_ih"), in submission order. The
// hyperlink form's fields derived from the target (TYPE, structname) and from the load flag
// (openload), and its per-mapping grid fields, are added by its writer.
std::vector<TColumnSpec> DesignerFormFields(std::string_view form);

// One object of a definition being turned into a row.
struct TRowSource {
  XmlNode elem;
  std::string iname;
  std::string icaption;
  int ordno = 0;
};

// A column's name, value and type letter, as submitted.
struct TColumnValue {
  std::string column;
  std::string value;
  std::string type;
};
// The values of one row by the map; raises EIviewError for a missing required property.
std::vector<TColumnValue> RowValues(std::span<const TColumnSpec> map, const TRowSource& src);

class TIViewTables {
 public:
  // `create`: keeps the provider (borrowed), takes the three datasets and opens the error-log
  // file iviewtbl.txt in the current directory, else iviewtbl1.txt ... iviewtbl99.txt; a file
  // that another object holds (advisory lock) counts as not openable. ErrorMsg keeps the text
  // of the last failed attempt; when none can be opened, raises EInOutError naming the folder.
  explicit TIViewTables(TZnProvider* qrv);
  // `Destroy`: frees the datasets and closes the error-log file.
  ~TIViewTables();
  TIViewTables(const TIViewTables&) = delete;
  TIViewTables& operator=(const TIViewTables&) = delete;

  // Writes the definition whose root is `enode`: its rows are deleted, then every table is
  // written. Raises when the definition has no "comps" element (later writers do not run).
  // With ForKvd set the definition becomes records of the designer forms instead, written
  // in one database transaction; a failure is rolled back and left in ErrorMsg.
  void InsertIntoIViewTables();
  // Rewrites the rows of every stored view; a view's failure is logged and the next follows.
  void UpdateIViewTables();
  // Deletes the rows of `iname` from every table but IVIEWCOMPS.
  void DeleteRecordsInIviewTables();

  const std::string& ErrorFileName() const { return errorFileName_; }

  XmlNode enode;
  IUserFeedback* pnlBtm = nullptr;
  std::string iname;
  std::string ErrorMsg;
  bool ForKvd = false;

 private:
  void OpenErrorFile();
  void WriteAll();
  // Log, trace and error-log file entry of a failure in `routine`.
  void Report(const std::string& routine, const std::string& message);
  // ClearEdit, Submit each value, AddOrEdit, close.
  void WriteRow(TXDS& ds, const std::string& table, const std::vector<TColumnValue>& row,
                const std::string& where);
  std::string Q(const std::string& value) const;

  void InsertIntoIViewMainTable();
  void InsertIntoIViewColsTable();
  void InsertIntoIviewSubTotalsTable();
  void InsertIntoIviewButtonsTable();
  void InsertIntoIviewCompsTable(XmlNode comps);
  void InsertIntoIviewParamsTable();
  void InsertIntoIviewSqlTable();
  void InsertIntoIviewHyperlinksTable();
  void InsertIntoIviewHypParValTable(const std::string& viewName, const std::string& hypName,
                                     XmlNode hyperlink);

  // ---- The designer copy: records of the designer forms through a transaction session ----
  // The view's previous designer rows are deleted inside the transaction, each statement under
  // a savepoint where the engine has them, so that a failed write leaves them in place.
  void InsertIntoKvdIViewTables();
  void DeleteFromKvdTbl();
  // A session on `form`, owned by this object (dbcall_); the writer that made it frees it.
  void CreateDbCall(const std::string& form);
  // The caption of a hyperlink target: type letter + name ("" when it is not stored).
  std::string GetTargetCaption(const std::string& target);
  void SaveIviewTrans();
  void SaveSqlTrans();
  void SaveParamTrans();
  void SaveColsTrans();
  void SaveButtonTrans();
  void SaveCompsTrans(XmlNode comps);
  void SaveSubTotalsTrans();
  void SaveHypeLinkTrans();
  // Submits `row` to the session (empty old value, zero ids).
  void SubmitRow(const std::vector<TColumnValue>& row);
  // ValidateAndSave and Clear; raises the form's rejection text.
  void SaveRecord();
  // The common procedure of a form writer: start trace, a session on `form`, `walk` (which
  // submits and saves the records), the session freed, then on a failure the log line with
  // the writer's prefix, the error-log file line and the failure raised again, else the end
  // trace. The buttons writer has traced its start before the panel record (traceStart false).
  void Writer(const std::string& routine, const std::string& form, const std::function<void()>& walk,
              bool traceStart = true);
  void Trace(const std::string& line) const;

  TZnProvider* znpro;
  std::unique_ptr<TXDS> cxds;
  std::unique_ptr<TXDS> ixds;
  std::unique_ptr<TXDS> Sxds;
  std::string icaption;
  std::string errorstr;
  XmlDocPtr znml;
  FILE* ErrorFile = nullptr;
  std::string errorFileName_;
  std::unique_ptr<TDbCall> dbcall_;  // the designer session of the writer running now
};

}  // namespace qrv
