#pragma once
// TCreateIview: a report view generated from an SQL text and a parameter text. The view SQL
// comes from the definition's author and runs as written; its result columns are learnt by
// describing the prepared statement, never by fetching rows.
//
// The parameter text is the comma text of a string list (items separated by commas or unquoted
// blanks), each item a name, "=" and a type letter: "n" numeric, "d" date, anything else
// character. A parameter or column name that is no XML name fails its step naming it.
//
// Two operations, each for one object made for one call:
// - CreateIviewXML builds the definition document, stores it (with access rows and, when
//   asked, a navigation page for a new view) and copies it to the IVIEW* tables;
// - CreateIview writes the view, incrementally, into the designer ("kvd_") tables inside one
//   transaction on the session's connection, and writes neither a document nor IVIEW* rows.
// Both return "" on success, else the message of the first failure.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/uFieldKind.h"
#include "session/uXmlDoc.h"

namespace qrv {

class TXDS;
class TZnProvider;
struct TColumnValue;

class TCreateIview {
 public:
  // Keeps the provider (borrowed) and makes the three work datasets.
  explicit TCreateIview(TZnProvider* provider);
  ~TCreateIview();
  TCreateIview(const TCreateIview&) = delete;
  TCreateIview& operator=(const TCreateIview&) = delete;

  std::string CreateIviewXML(const std::string& ivName, const std::string& ivCap, const std::string& sqltext,
                             const std::string& paramtext, const std::string& defPage);
  std::string CreateIview(const std::string& ivName, const std::string& ivCap, const std::string& sqltext,
                          const std::string& paramtext);

  // The document built by the last call (the definition, or the designer call's work document).
  const XmlDoc& Definition() const { return vxml; }
  bool NewIview() const { return wNewIview; }

 private:
  // ---- Shared steps -----------------------------------------------------------------------
  void LoadIViewPropsXML();
  void AddDefProps(std::string_view section, XmlNode node);
  void AddIviewNode();
  void AddCompNode();
  void defualtbtnadd(XmlNode comps);
  void AddSqlNode(const std::string& sqltext);
  void ExecuteIviewSQL();
  // ---- The definition document ------------------------------------------------------------
  void AddParamNodes(const std::string& paramtext);
  void AddColumnNodes();
  void SaveIview(const std::string& defPage);
  // ---- The designer tables ----------------------------------------------------------------
  bool IviewExists(const std::string& name);
  void StoreIviewDetails();
  void StoreDefaultButtons();
  void StoreCompsDetails(XmlNode comps);
  void StoreSqlDetails(const std::string& sqltext);
  bool SqlExists(const std::string& where);
  void StoreParams(const std::string& paramtext);
  void LoadParams();
  // RecCount := the highest ordno of the view's rows in table (0 without one); then ds stays
  // open on those rows' columns.
  void LoadRows(TXDS& ds, const std::string& table, const std::string& columns);
  void StoreParamDetails(XmlNode param);
  void RemoveDeletedParams();
  void StoreQueryCols();
  void LoadColumns();
  void StoreColDetails(XmlNode col, int ordno);
  void RemoveDeletedCols();
  // One designer row: the columns, then the stamps with a new id in `idColumn`; add-or-edit.
  void WriteKvdRow(const std::string& table, const std::string& idColumn, const std::vector<TColumnValue>& row,
                   const std::string& where);

  // A new element `name` under the root with the defaults of `section` and the kind `cat`.
  XmlNode AddObject(const std::string& name, const std::string& cat, std::string_view section);
  // The type letter the parameter text gives `name` ("c" without an item), lower-cased.
  std::string ParamType(const std::string& name) const;
  void Trace(const std::string& line) const;
  void LogError(const std::string& routine, const std::string& message) const;
  std::string Q(const std::string& value) const;

  TZnProvider* Znpro;
  XmlDoc pxml;
  XmlDoc vxml;
  XmlNode penode;
  XmlNode venode;
  std::string iViewName;
  std::string iViewCap;
  std::vector<std::string> ParamList;
  std::unique_ptr<TXDS> vxds;
  std::unique_ptr<TXDS> cxds;
  std::unique_ptr<TXDS> qxds;
  bool wNewIview = false;
  int RecCount = 0;
};

// ---- Shared with the rebuild of a definition from the relational tables ---------------------

// Replaces the children of `a2` by one element l0, l1 ... per line of `text`.
void SetSqlLines(XmlNode a2, std::string_view text);
// The last parameter element (cat "params") under root whose name equals `name` ignoring
// case; null when there is none. Objects of other kinds never match: a column named like a
// parameter keeps its own properties.
XmlNode FindParamNode(XmlNode root, std::string_view name);
// Each parameter's dependency list (its a15 ends as one child "s" naming the parameters whose
// SQL uses it) and the count of distinct parameters that its own SQL (a11) uses (pcount).
// `traced`: the generator's start and end lines of the pass and of each lookup.
void StoreDependencies(TZnProvider& pro, XmlNode root, bool traced = false);
// One access row (stype "i") per role of the session's roles for view `name`, up to the first
// empty item; the role "default" (a whole item) is skipped. A failing row is logged and traced
// and the next role follows. `traced`: the generator's start and end lines.
void SavetoUserAccess(TZnProvider& pro, const std::string& name, bool traced = false);
// True when a definition of kind iviews named `name` is stored.
bool CheckIviewExists(TZnProvider& pro, const std::string& name);
// The navigation page of view `name`.
void CreatePageXML(TZnProvider& pro, const std::string& name, const std::string& caption);
// "t" or "true" in any letter case.
bool AsksForPage(std::string_view defPage);
// A parameter item's name (the text before its first "=") and its type letter, lower-cased.
std::string ParamItemName(const std::string& item);
std::string ParamItemType(const std::string& item);
// "Numeric" for "n", "Date/Time" for "d", "Character" for any other letter.
std::string ParamTypeWord(std::string_view letter);
// The type word of a result column: whole and fractional numbers (not word or auto-increment)
// "Numeric", dates and times "Date/Time", every other kind "Character".
std::string ColumnTypeWord(FieldKind kind);
// The property `code` of obj (appended when missing) gets `value` as its whole text.
void SetPropText(XmlNode obj, std::string_view code, std::string_view value);
// The text of a failure; one without a message is named by the step it ended.
std::string FailureText(const std::exception& e, std::string_view step);

}  // namespace qrv
