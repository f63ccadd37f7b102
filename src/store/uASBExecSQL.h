#pragma once
// TASBExecSQL: the design-time check of an SQL statement or an expression that a development
// form's "sql_editor_" or "exp_editor_" field holds. Names the text uses are given dummy values
// in the checker's own evaluator; a statement is wrapped so that it returns no rows and run once
// (inside a transaction that is always rolled back, so a checked text never changes data); an
// expression is evaluated. Every failure is raised with its message.
//
// Field information comes from the project database's views VW_FIELD_INFORMATIONS and v_fillgrid
// (view mode, isonline) or from the form definition document (definition mode, enode).
// One checker serves one check on its caller's thread.

#include <memory>
#include <string>

#include "definitions/uStructTypes.h"
#include "platform/uFieldKind.h"
#include "session/uXmlDoc.h"

namespace qrv {

class TDBEvalProvider;
class TFennicEVAL;
class TXDS;
class TZnProvider;

class TASBExecSQL {
 public:
  explicit TASBExecSQL(TZnProvider* ZnP);  // borrowed
  ~TASBExecSQL();
  TASBExecSQL(const TASBExecSQL&) = delete;
  TASBExecSQL& operator=(const TASBExecSQL&) = delete;

  // The trial run of a statement CheckSQL prepared; False (nothing run) for an empty text.
  bool ValidateSQL(const std::string& sql);
  // The SQL of a "select from sql" field: the statement, then the types of its columns.
  bool ValidateSQLforSelect(const std::string& sqltext);
  // The SQL of a "select from form" field.
  bool ValidateSQLforSelectForm(const std::string& sqltext);
  // Placeholders filled, everything from the first ";" cut, wrapped as a derived table that
  // returns no rows.
  std::string CheckSQL(const std::string& sql, const std::string& fldname, const std::string& cfrom);
  // By cmfrom: a fill grid's value expression ("fgval"), its footer string ("fgfootstr"), else a
  // plain expression.
  bool ValidateExpression(const std::string& exp);
  // Dummy values for every field of form strnsid, read from the view in the order returned.
  void RegisterVariable(const std::string& strnsid);
  // A dummy value for one field node (its "a3" type) or one named parameter.
  void RegisterVariableFromSXML(XmlNode X, const std::string& param, const std::string& paramtype);

  TFennicEVAL& Parser() const { return *ExpParser; }

  std::string sParamType;
  std::string sParamFrmNo;
  std::string fieldname;
  std::string datatype;
  std::string expression;
  std::string transid;
  std::string cfrom;
  std::string sourcetable;
  std::string sourcefield;
  std::string cmfrom;
  std::string fgname;
  std::string fldname;
  std::string savenorm;
  std::string refresh;
  std::string autoselect;
  std::string combobox;
  int fldordno = -1;
  bool isparamsavail = false;
  bool isonline = false;
  XmlNode enode;
  bool ForResaveComp = false;
  // Type names of the first two result columns of the last "select" trial run, joined by ",".
  const std::string& FieldTypes() const { return FldType; }

 private:
  bool IsKnownParam(const std::string& name, int ordno);
  std::string ReplaceBraceParams(const std::string& sql, int ordno);
  std::string ReplaceListParams(const std::string& sql, int ordno);
  std::string FieldOrderFromView(const std::string& name);
  int FieldOrderFromDefinition(const std::string& name);
  std::string FieldTypeName(TFieldType kind) const;
  void LoadFillGrid(const std::string& transid, const std::string& fgname);
  void OpenFillGridSQL(TXDS& dataset);
  void CheckFillGridValue(const std::string& sql, const std::string& exp);
  void CheckFillGridValueFromFrame();
  void CheckFooterTotals(const std::string& sql, const std::string& footer);
  void CheckFooterTotalsFromFrame();
  // The footer's ":tot_" names in order; raises for a ":" not followed by "tot_".
  static TStrings FooterTotalNames(const std::string& footer);
  void RegisterDummy(const std::string& name, char type);
  void EvaluateOrRaise(const std::string& exp);
  // Runs `open` inside a transaction that is rolled back whatever happens (a savepoint of its
  // own inside an open one).
  void TrialRun(TXDS& ds);
  std::unique_ptr<TXDS> NewBufferedDataset() const;

  std::string ParamList;
  std::string Errstr;
  std::string FldType;
  std::string sqltextexp;
  std::string srcdc;
  std::unique_ptr<TXDS> MXDS;
  TStrings FgMapFlds;
  int gordno = -1;
  TZnProvider* ZnPro = nullptr;
  std::unique_ptr<TDBEvalProvider> evalProvider_;
  std::unique_ptr<TFennicEVAL> ExpParser;
};

}  // namespace qrv
