// The design-time checker of SQL statements and expressions.
#include "store/uASBExecSQL.h"

#include <cctype>
#include <stdexcept>

#include "database/uDBManager.h"
#include "database/uSqlLiteral.h"
#include "database/uSqlScript.h"
#include "database/uXDS.h"
#include "definitions/uStructUtil.h"
#include "evaluator/UFennicEVAL.h"
#include "evaluator/uEvalDBProvider.h"
#include "platform/uFormatSettings.h"
#include "platform/uListItems.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

using structutil::IEquals;
using structutil::Trim;

namespace {

constexpr const char* kCharDummy = "1";
constexpr const char* kNumberDummy = "197509";
constexpr const char* kDateDummy = "01/01/2002";

// Being noreturn lets a function such as Unquoted end in a call to it without a return statement
// after it.
[[noreturn]] void Raise(const std::string& message) { throw std::runtime_error(message); }

// A value put into the statement without quotes must stay one value: a number, or a list of
// numbers or of quoted literals.
std::string Unquoted(const std::string& name, const std::string& value, const std::string& db) {
  // The dialect of the connected engine decides how a quoted list is read. A value of 12 is
  // returned unchanged, while a bare word such as abc raises.
  if (IsNumericLiteral(value) || IsNumericList(value) || IsQuotedList(value, TSqlDialect::ForEngine(db)))
    return value;
  Raise("The value of " + name + " is not a number or a quoted list and cannot stand unquoted in SQL");
}

// An empty string gives '\0', which matches no type letter, so the switches that use it fall to
// their default and register nothing.
char FirstLetter(const std::string& s) { return s.empty() ? '\0' : s[0]; }

}  // namespace

// ZnP is dereferenced at once and must outlive the checker. The evaluator holds a raw pointer to
// evalProvider_, so the provider is created first; it is also declared before ExpParser in the
// class, so it is destroyed after it.
TASBExecSQL::TASBExecSQL(TZnProvider* ZnP) : ZnPro(ZnP) {
  evalProvider_ = std::make_unique<TDBEvalProvider>(ZnPro->dbm);
  ExpParser = std::make_unique<TFennicEVAL>(evalProvider_.get(), ZnPro->dbm);
  MXDS = ZnPro->dbm->GetXDS();
  MXDS->Setbuffered(true);
}

// A lookup that raised between open and close can leave MXDS open, so it is closed here before the
// members are destroyed.
TASBExecSQL::~TASBExecSQL() { CloseQuietly(MXDS.get()); }

std::unique_ptr<TXDS> TASBExecSQL::NewBufferedDataset() const {
  auto ds = ZnPro->dbm->GetXDS();
  ds->Setbuffered(true);
  return ds;
}

std::string TASBExecSQL::FieldTypeName(TFieldType kind) const { return TGeneralFunctions::GetDataType(kind); }

// The type letter may be in either case, and a letter other than C, N, D or T registers nothing.
// Type T gets the value "1", which Unquoted lets through as a number when a placeholder uses it.
void TASBExecSQL::RegisterDummy(const std::string& name, char type) {
  switch (std::toupper(static_cast<unsigned char>(type))) {
    case 'C': ExpParser->RegisterVar(name, 'c', kCharDummy); break;
    case 'N': ExpParser->RegisterVar(name, 'n', kNumberDummy); break;
    case 'D': ExpParser->RegisterVar(name, 'd', kDateDummy); break;
    case 'T': ExpParser->RegisterVar(name, 't', kCharDummy); break;
    default: break;
  }
}

// ---- Field lookups ---------------------------------------------------------------------------

std::string TASBExecSQL::FieldOrderFromView(const std::string& name) {
  const std::string lower = ZnPro->dbm->gf->SQLLower;
  // MXDS is shared by the lookups, so each of them closes it before setting its own statement. A
  // dataset that is still being read must therefore not be MXDS if field names are resolved
  // meanwhile.
  MXDS->close();
  MXDS->SetSqlText("select fldordno,datatype,expression from VW_FIELD_INFORMATIONS where " + lower +
                   "(transid)=:trnsid and " + lower + "(name)=:prmname");
  MXDS->parambyname("trnsid").SetAsString(LowerCase(transid));
  MXDS->parambyname("prmname").SetAsString(LowerCase(name));
  MXDS->open();
  if (MXDS->isempty()) {
    MXDS->close();
    // The text "-1" parses to the same number the callers use for a field that was not found.
    return "-1";
  }
  const std::string type = MXDS->fieldbyname("datatype").AsString();
  // The letter keeps the case the view holds, unlike the definition lookup, which lower-cases it.
  // Code that reads sParamType has to compare without regard to case.
  sParamType = type.empty() ? std::string() : type.substr(0, 1);
  const std::string exp = MXDS->fieldbyname("expression").AsString();
  const std::string order = MXDS->fieldbyname("fldordno").AsString();
  MXDS->close();
  // A field with an expression is registered under its computed value, so a later
  // GetVarValue(name) yields that. If the evaluation fails the error is ignored here, and a value
  // registered earlier stays in place.
  if (!exp.empty() && ExpParser->Evaluate(exp))
    ExpParser->RegisterVar(name, sParamType.empty() ? 'c' : sParamType[0], ExpParser->Value);
  return order;
}

int TASBExecSQL::FieldOrderFromDefinition(const std::string& name) {
  // Cleared first so that a name missing from the document does not leave the type of the
  // previously checked name behind.
  sParamType.clear();
  int index = 0;
  for (XmlNode c = enode.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    // The position counts every child element from 0, not only those with cat "field"; comments
    // and text nodes are skipped. If a non-field element comes first and the wanted field second,
    // the result is 1.
    const int at = index++;
    if (Attr(c, "cat") != "field" || LowerCase(c.name()) != LowerCase(name)) continue;
    const std::string type = ChildText(c, "a3");
    sParamType = type.empty() ? std::string() : LowerCase(type.substr(0, 1));
    const std::string exp = ChildText(c, "a13");
    if (!exp.empty() && ExpParser->Evaluate(exp))
      ExpParser->RegisterVar(name, sParamType.empty() ? 'c' : sParamType[0], ExpParser->Value);
    return at;
  }
  return -1;
}

// Decides whether the text being checked may use a name, and leaves the type of an accepted name
// in sParamType. The callers read that member right after this call, so no other lookup may come
// between.
bool TASBExecSQL::IsKnownParam(const std::string& name, int ordno) {
  if (LowerCase(name).find("dynamicfilter") != std::string::npos) {
    sParamType = "c";
    return true;
  }
  // In these two modes the form's fields are not looked up; a name counts as known if it is a
  // system or application variable or is already registered in the evaluator.
  const bool loose = cmfrom == "foriviewdef" || ForResaveComp;
  if (!loose) {
    int no = -1;
    if (isonline) {
      // An order that is not a whole number is treated like a missing field, and the name is then
      // tried as a variable.
      if (!TryStrToInt(Trim(FieldOrderFromView(name)), no)) no = -1;
    } else {
      no = FieldOrderFromDefinition(name);
    }
    if (no != -1) {
      // A field may refer only to fields placed before it. With ordno 5, a name at 3 is accepted,
      // while one at 5 or 7 is refused without being tried as a variable. An ordno of -1 switches
      // this test off.
      if (ordno > -1 && no >= ordno) return false;
      ParamList += name + ",";
      return true;
    }
  }
  const TGeneralFunctions& g = *ZnPro->dbm->gf;
  const bool variable = TGeneralFunctions::IsSysVar(name) || g.IsAppVar(name) ||
                        (loose && ExpParser->VarIndexOf(name) >= 0);
  if (!variable) return false;
  // Called for its effect on LastVarType, which is read on the next line; the value itself is not
  // needed here.
  ExpParser->GetVarValue(name);
  sParamType = ExpParser->LastVarType;
  return true;
}

// ---- Placeholders ------------------------------------------------------------------------------

std::string TASBExecSQL::ReplaceBraceParams(const std::string& sql, int ordno) {
  // Each {name} is resolved through IsKnownParam and replaced by the evaluator's value for it, in
  // a form that fits its type. An unclosed brace or an unknown name raises.
  if (sql.empty()) return sql;
  const std::string db = ZnPro->dbm->DbType();
  std::string s = sql;
  size_t from = 0;
  for (size_t open; (open = s.find('{', from)) != std::string::npos;) {
    const size_t close = s.find('}', open);
    if (close == std::string::npos) Raise("Invalid SQL");
    std::string name = Trim(s.substr(open + 1, close - open - 1));
    // A trailing star is not part of the name: "{ qty* }" is looked up as "qty".
    if (!name.empty() && name.back() == '*') name.pop_back();
    if (!IsKnownParam(name, ordno)) Raise("Invalid FieldName " + name);
    const std::string value = ExpParser->GetVarValue(name);
    const char type = static_cast<char>(std::tolower(static_cast<unsigned char>(FirstLetter(sParamType))));
    std::string put;
    // An empty value still has to leave usable SQL for numbers and dates, so 0 or a fixed early
    // date goes in. For other types the placeholder simply vanishes, which suits an optional
    // filter clause.
    if (value.empty()) {
      if (type == 'n') put = "0";
      else if (type == 'd') put = "'01/01/1800'";
    } else if (type == 'c' || type == 'd') {
      // Quoted for the connected engine, so quotes inside the value cannot end the literal early.
      put = QuoteLiteral(db, value);
    } else {
      put = Unquoted(name, value, db);
    }
    s.replace(open, close - open + 1, put);
    // Scanning resumes after the inserted text, so braces inside a value are not expanded in this
    // pass. If a 5-character "{qty}" at position 20 becomes "0", the search goes on from 21.
    from = open + put.size();
  }
  return s;
}

std::string TASBExecSQL::ReplaceListParams(const std::string& sql, int ordno) {
  const std::string db = ZnPro->dbm->DbType();
  std::string s = sql;
  size_t from = 0;
  // Everything between "(:" and the next ")" is taken as one name, without trimming. Parameters
  // not directly after an opening parenthesis stay in the text and are bound later by ValidateSQL
  // or OpenFillGridSQL.
  for (size_t open; (open = s.find("(:", from)) != std::string::npos;) {
    const size_t close = s.find(')', open);
    if (close == std::string::npos) Raise("Invalid SQL");
    const std::string name = s.substr(open + 2, close - open - 2);
    if (!IsKnownParam(name, ordno)) Raise("Invalid FieldName " + name);
    const std::string value = ExpParser->GetVarValue(name);
    const char type = static_cast<char>(std::tolower(static_cast<unsigned char>(FirstLetter(sParamType))));
    std::string put;
    // Here an empty character value becomes '' instead of nothing, because the parentheses are put
    // back and an empty pair would not be valid in a list. Non-empty values of every type must
    // pass Unquoted, so a character value has to arrive already quoted.
    if (value.empty()) put = type == 'n' ? "0" : type == 'd' ? "'01/01/1800'" : "''";
    else put = Unquoted(name, value, db);
    put = "(" + put + ")";
    s.replace(open, close - open + 1, put);
    from = open + put.size();
  }
  return s;
}

// ---- Statements --------------------------------------------------------------------------------

std::string TASBExecSQL::CheckSQL(const std::string& sql, const std::string& fldnameIn, const std::string& cfromIn) {
  int ordno = -1;
  if (cfromIn != "foriviewdef") {
    if (isonline) {
      if (!TryStrToInt(Trim(FieldOrderFromView(fldnameIn)), ordno)) ordno = -1;
    } else {
      // Kept in the member because ValidateSQL takes its order limit from gordno in definition
      // mode. CheckSQL therefore has to run first.
      gordno = FieldOrderFromDefinition(fldnameIn);
      ordno = gordno;
    }
  }
  std::string text = ReplaceListParams(ReplaceBraceParams(sql, ordno), ordno);
  const std::string db = ZnPro->dbm->DbType();
  // Searched after the placeholders are filled, so the cut applies to the text that will really
  // run.
  const size_t semi = FirstStatementEnd(text, TSqlDialect::ForEngine(db));
  if (semi != std::string::npos) text.erase(semi);
  if (db == "ms sql") {
    text = Trim(LowerCase(Trim(TGeneralFunctions::RemoveExtraSpaces(text))));
    // SQL Server rejects a plain ORDER BY inside a derived table. "select a from t order by a" is
    // wrapped as "select a from t".
    const size_t order = text.find("order by");
    if (order != std::string::npos) text.erase(order);
    return "select * from ( " + text + " ) a  where 1=2";
  }
  // The false condition returns no rows, yet the engine still has to resolve the tables and
  // columns and describe the result, from which ValidateSQL reads the column types.
  return "select * from ( " + text + " ) a where 1=2";
}

void TASBExecSQL::TrialRun(TXDS& ds) {
  TDBManager& dbm = *ZnPro->dbm;
  const std::string db = dbm.DbType();
  // This engine is opened directly, with no transaction or savepoint around it.
  if (db == "access") {
    ds.open();
    return;
  }
  const std::string name = dbm.Connection ? dbm.Connection->ConnectionName : dbm.gf->connectionname;
  // A transaction of the trial's own, or a savepoint inside the caller's: either way the
  // trial is rolled back, also when the statement raises.
  TTransactionScope trial(dbm, name);
  ds.open();
  trial.RollBack();
}

bool TASBExecSQL::ValidateSQL(const std::string& sqlIn) {
  // In view mode the limit is fldordno, which the caller sets; in definition mode it is the
  // position CheckSQL stored.
  const int ordno = isonline ? fldordno : gordno;
  const std::string sql = ReplaceListParams(ReplaceBraceParams(Trim(sqlIn), ordno), ordno);
  if (sql.empty()) return false;
  try {
    // A dataset of its own is needed because resolving parameter names in view mode closes and
    // reuses MXDS.
    auto ds = NewBufferedDataset();
    ds->SetSqlText(sql);
    for (const std::string& name : ds->GetParamNames()) {
      if (!IsKnownParam(name, ordno)) Raise("Invalid FieldName " + name);
      // A name without a known type is bound as character.
      const std::string type = sParamType.empty() ? std::string("c") : sParamType;
      if (LowerCase(type) == "c") ds->parambyname(name).SetAsString("");
      else ds->parambyname(name).Clear();
    }
    TrialRun(*ds);
    // FldType changes only when cmfrom is "select"; otherwise it keeps the result of an earlier
    // run. The columns are read after TrialRun has rolled back, so the dataset must still hold
    // them then.
    if (cmfrom == "select") {
      const auto& cols = ds->Fields();
      FldType = cols.empty() ? std::string() : FieldTypeName(cols[0].DataType());
      if (cols.size() > 1) FldType += "," + FieldTypeName(cols[1].DataType());
    }
    ds->close();
  } catch (const std::exception& e) {
    Raise(e.what());
  }
  return true;
}

// The caller must have set cmfrom to "select", since the column checks below read the types
// ValidateSQL stores only in that case. The "select" passed to CheckSQL does not set it.
bool TASBExecSQL::ValidateSQLforSelect(const std::string& sqltext) {
  if (Trim(sqltext).empty()) Raise("SQL should not be blank");
  if (LowerCase(combobox) == "f" && LowerCase(sqltext).find("dynamicfilter") == std::string::npos)
    Raise("If Combo Box is unchecked,you need to provide dynamicfilter in SQL.");
  if (!ValidateSQL(CheckSQL(sqltext, fieldname, "select"))) return true;
  const std::string first = TGeneralFunctions::GetNthString(FldType, 1);
  const std::string second = TGeneralFunctions::GetNthString(FldType, 2);
  // For a normalized query the second column must be character and the source table and field must
  // be named; otherwise the test falls on the first column.
  if (LowerCase(savenorm) == "t") {
    if (Trim(sourcetable).empty() || Trim(sourcefield).empty())
      Raise("Source Table/Source Field should not be empty for normalized query");
    if (second != "Character") Raise("Datatype of second field should be character");
  } else if (first != "Character") {
    Raise("Datatype of first field should be character");
  }
  return true;
}

bool TASBExecSQL::ValidateSQLforSelectForm(const std::string& sqltext) {
  if (Trim(sqltext).empty()) Raise("SQL should not be blank");
  const std::string lower = LowerCase(sqltext);
  if (lower.find("{viewfilter}") != std::string::npos || lower.find("{dynamicfilter") != std::string::npos)
    Raise("Viewfilter/Dynamicfilter will work only for From SQL Result query");
  if (ValidateSQL(CheckSQL(sqltext, fieldname, "select")) &&
      TGeneralFunctions::GetNthString(FldType, 2) != "Character")
    Raise("Datatype of  second field should be character");
  return true;
}

// ---- Expressions -------------------------------------------------------------------------------

void TASBExecSQL::EvaluateOrRaise(const std::string& exp) {
  // The evaluator reports failure by its return value; this turns it into an exception with the
  // evaluator's own message.
  if (!ExpParser->Evaluate(exp)) Raise(ExpParser->ErrorMsg);
}

bool TASBExecSQL::ValidateExpression(const std::string& exp) {
  if (cmfrom == "fgval") {
    // Must come first: it fills sqltextexp, srcdc and FgMapFlds, which the check on the next line
    // depends on.
    LoadFillGrid(transid, fgname);
    CheckFillGridValue(sqltextexp, exp);
  } else if (cmfrom == "fgfootstr") {
    LoadFillGrid(transid, fgname);
    CheckFooterTotals(sqltextexp, exp);
  } else if (!ExpParser->Evaluate(exp)) {
    // Messages containing "defined" are passed on as they are; all others are replaced by a
    // general one.
    const std::string message = ExpParser->ErrorMsg;
    Raise(message.find("defined") != std::string::npos ? message : std::string("Invalid Expression"));
  }
  return true;
}

void TASBExecSQL::LoadFillGrid(const std::string& strans, const std::string& name) {
  const std::string lower = ZnPro->dbm->gf->SQLLower;
  MXDS->close();
  MXDS->SetSqlText("select sql_editor_sql as sql,sourcedc,mappingdetails from v_fillgrid where " + lower +
                   "(stransid)=:trnsid and " + lower + "(name)=:fgname");
  MXDS->parambyname("trnsid").SetAsString(strans);
  MXDS->parambyname("fgname").SetAsString(name);
  MXDS->open();
  // If no row matches, sqltextexp, srcdc and FgMapFlds keep what they held.
  if (!MXDS->isempty()) {
    sqltextexp = MXDS->fieldbyname("sql").AsString();
    srcdc = MXDS->fieldbyname("sourcedc").AsString();
    const std::string map = MXDS->fieldbyname("mappingdetails").AsString();
    for (const std::string& item : ItemsToFirstEmpty(map, "$")) {
      // Only the part before the first comma is kept: "qty,amount" gives "qty". An item without a
      // comma is kept whole.
      FgMapFlds.push_back(item.substr(0, item.find(',')));
    }
  }
  MXDS->close();
}

void TASBExecSQL::OpenFillGridSQL(TXDS& dataset) {
  try {
    // The order limit is -1, so a fill grid's SQL may refer to fields anywhere on the form. The
    // statement is not wrapped as in CheckSQL; it runs as stored, inside the trial run.
    const std::string sql = ReplaceListParams(ReplaceBraceParams(dataset.SqlText(), -1), -1);
    if (!sql.empty()) dataset.SetSqlText(sql);
    for (const std::string& name : dataset.GetParamNames()) {
      if (!IsKnownParam(name, -1)) Raise("Invalid FieldName " + name);
      const std::string type = sParamType.empty() ? std::string("c") : sParamType;
      if (LowerCase(type) == "c") dataset.parambyname(name).SetAsString("");
      else dataset.parambyname(name).Clear();
    }
    TrialRun(dataset);
  } catch (const std::exception& e) {
    if (std::string(e.what()).empty()) return;
    Raise(e.what());
  }
}

void TASBExecSQL::CheckFillGridValue(const std::string& sql, const std::string& exp) {
  // A grid with a source frame has no SQL to run here; its mapped fields are checked instead.
  if (!srcdc.empty()) {
    CheckFillGridValueFromFrame();
    return;
  }
  auto ds = NewBufferedDataset();
  ds->SetSqlText(sql);
  OpenFillGridSQL(*ds);
  for (const TXField& col : ds->Fields()) {
    const std::string name = col.FieldName();
    switch (FirstLetter(FieldTypeName(col.DataType()))) {
      case 'C': ExpParser->RegisterVar(name, 'c', kCharDummy); break;
      case 'N':
        ExpParser->RegisterVar(name, 'n', kNumberDummy);
        // Numeric columns are also registered under a total name, so a column "qty" can be used as
        // "qty" and as "tot+qty".
        ExpParser->RegisterVar("tot+" + Trim(name), 'n', kNumberDummy);
        break;
      case 'D': ExpParser->RegisterVar(name, 'd', kDateDummy); break;
      default: break;
    }
  }
  ds->close();
  EvaluateOrRaise(exp);
}

void TASBExecSQL::CheckFillGridValueFromFrame() {
  for (const std::string& name : FgMapFlds) {
    // GetVarValue has to come before LastVarType is read, as the type belongs to the last variable
    // fetched.
    const std::string v = ExpParser->GetVarValue(name);
    if (!v.empty() && ExpParser->LastVarType == "n") ExpParser->RegisterVar("tot+" + Trim(name), 'n', kNumberDummy);
  }
  // Evaluates the member expression, not the argument of ValidateExpression, so the caller must
  // set that member when the grid has a source frame.
  EvaluateOrRaise(expression);
}

TStrings TASBExecSQL::FooterTotalNames(const std::string& footer) {
  // Lower-casing makes the prefix match in any case and returns lower-case names. "Sum :tot_Qty /
  // :tot_Amt" gives "qty" and "amt".
  const std::string s = LowerCase(footer);
  TStrings names;
  for (size_t at = s.find(':'); at != std::string::npos; at = s.find(':', at + 1)) {
    // Every colon in the footer must start a total name, so a literal one, as in "Total: 5",
    // raises.
    if (s.compare(at, 5, ":tot_") != 0) Raise("Variable name should start with ':tot_'");
    size_t end = at + 5;
    while (end < s.size() && (std::isalnum(static_cast<unsigned char>(s[end])) || s[end] == '_')) ++end;
    names.push_back(s.substr(at + 5, end - at - 5));
  }
  return names;
}

void TASBExecSQL::CheckFooterTotals(const std::string& sql, const std::string& footer) {
  if (!srcdc.empty()) {
    CheckFooterTotalsFromFrame();
    return;
  }
  auto ds = NewBufferedDataset();
  ds->SetSqlText(sql);
  OpenFillGridSQL(*ds);
  // Each name has to be a column of the grid's SQL, and a numeric one; the first that fails ends
  // the check.
  for (const std::string& name : FooterTotalNames(footer)) {
    const TXField* col = ds->findfield(name);
    if (!col) Raise("Column name " + name + " not found in the sql");
    if (FieldTypeName(col->DataType()) != "Numeric") Raise("Non numeric fields cannot be used for totaling.");
  }
  ds->close();
}

void TASBExecSQL::CheckFooterTotalsFromFrame() {
  // Takes the footer from the member expression. Since the names come back in lower case, they are
  // matched to the mapped fields without regard to case.
  for (const std::string& name : FooterTotalNames(expression)) {
    bool mapped = false;
    for (const std::string& m : FgMapFlds) mapped = mapped || IEquals(Trim(m), name);
    if (!mapped) Raise("Field name " + name + " not found in " + srcdc);
    const std::string v = ExpParser->GetVarValue(name);
    if (v.empty() || ExpParser->LastVarType != "n") Raise("Non numeric fields cannot be used for totaling.");
  }
}

// ---- Registration ------------------------------------------------------------------------------

void TASBExecSQL::RegisterVariable(const std::string& strnsid) {
  try {
    MXDS->close();
    MXDS->SetSqlText("select name,datatype from vw_field_informations where " + ZnPro->dbm->gf->SQLLower +
                     "(transid)= :ntransid");
    MXDS->parambyname("ntransid").SetAsString(LowerCase(strnsid));
    MXDS->open();
    // The loop walks MXDS itself, so nothing called inside it may run a lookup that closes this
    // dataset.
    for (MXDS->first(); !MXDS->eof(); MXDS->next()) {
      datatype = MXDS->fieldbyname("datatype").AsString();
      const char type = static_cast<char>(std::toupper(static_cast<unsigned char>(FirstLetter(datatype))));
      if (type != 'C' && type != 'N' && type != 'D' && type != 'T') break;
      RegisterDummy(MXDS->fieldbyname("name").AsString(), type);
    }
    MXDS->close();
  } catch (const std::exception& e) {
    if (std::string(e.what()).empty()) return;
    Raise(e.what());
  }
}

void TASBExecSQL::RegisterVariableFromSXML(XmlNode X, const std::string& param, const std::string& paramtype) {
  std::string type;
  // A node takes precedence over paramtype, and one without "a3" registers nothing. Without a
  // node, both param and paramtype must be given.
  if (X) {
    XmlNode a3 = ChildNode(X, "a3");
    if (!a3) return;
    type = NodeText(a3);
  } else if (!param.empty() && !paramtype.empty()) {
    type = paramtype;
  } else {
    return;
  }
  // A given param overrides the node's own name.
  RegisterDummy(param.empty() ? std::string(X.name()) : param, FirstLetter(type));
}

}  // namespace qrv
