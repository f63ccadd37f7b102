/*
 * Works out field dependencies form by form: each stored definition is read, its old relation rows
 * and lists are cleared, its elements are walked in document order, and the changed document is
 * saved. Znprovider has to be set before UpdateDependencies is called. The walk shares one
 * evaluator per form, which RegisterFieldVar fills and VariablesUsed queries, so a field has to be
 * registered before its expressions are examined. Position in the document decides which
 * expression sources count. Relation rows go straight to the database, while the lists and SQL
 * attributes change only the document in memory until the final save.
 */
#include "update/uUpdateDependencies.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "database/uDBManager.h"
#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "evaluator/UFennicEVAL.h"
#include "evaluator/uEvalDBProvider.h"
#include "platform/uText.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"

namespace qrv {
namespace {

// Takes the child elements into a vector whose index counts elements of every category.
// FieldPosition counts the same way, so the two numbers can be compared.
std::vector<XmlNode> Elements(XmlNode parent) {
  std::vector<XmlNode> out;
  for (XmlNode n = FirstElement(parent); n; n = NextElement(n)) out.push_back(n);
  return out;
}

// An SQL property: one line per child element, or the element's own text.
std::string SqlText(XmlNode sql) {
  XmlNode first = FirstElement(sql);
  if (!first) return NodeText(sql);
  std::string text;
  for (XmlNode n = first; n; n = NextElement(n)) text += (n == first ? "" : "\n") + NodeText(n);
  return text;
}

// Compares whole entries, case included, so qty is not found in "qty1,rate". For the last entry
// comma is npos, and substr cuts the oversized length at the end of the text.
bool InCommaList(const std::string& list, const std::string& item) {
  size_t start = 0;
  for (;;) {
    const size_t comma = list.find(',', start);
    if (list.substr(start, comma - start) == item) return true;
    if (comma == std::string::npos) return false;
    start = comma + 1;
  }
}

// Appends name to the dependency list `child` of the source's a58.
void AddDependent(XmlNode source, const char* child, const std::string& name) {
  // Does not look for an existing entry; the callers pass a dependent once per source and list. An
  // empty list becomes "total", and adding "tax" then gives "total,tax".
  XmlNode list = GetOrAddChild(GetOrAddChild(source, "a58"), child);
  const std::string text = Trim(NodeText(list));
  SetNodeText(list, text + (text.empty() ? "" : ",") + name);
}

// Keeps the first occurrence of each name and the order; names that differ in case stay separate.
std::vector<std::string> Distinct(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const auto& n : names)
    if (std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
  return out;
}

}  // namespace

// Constructor and destructor are defined here because the header only declares the two evaluator
// classes, and unique_ptr needs their full types to delete them.
TUDependencies::TUDependencies() = default;
TUDependencies::~TUDependencies() = default;

std::string TUDependencies::Quoted(const std::string& value) const {
  return QuoteLiteral(Znprovider->dbm->DbType(), value);
}

void TUDependencies::UpdateDependencies() {
  if (!Znprovider) throw std::runtime_error("znprovider not assigned.");
  TGeneralFunctions& gf = *Znprovider->dbm->gf;
  // One provider serves the evaluators of all forms. They hold a plain pointer to it, so it has to
  // outlive each of them; the member order in the class sees to that on destruction.
  evalProvider_ = std::make_unique<TDBEvalProvider>(Znprovider->dbm);
  XmlDocPtr list = Znprovider->GetAllStructures("tstructs");
  for (XmlNode item : Elements(list->Root())) {
    const std::string name = item.name();
    // A new evaluator per form keeps variables registered for one form from being known in the
    // next.
    ExpParser = std::make_unique<TFennicEVAL>(evalProvider_.get(), Znprovider->dbm);
    ExpParser->FromDev = true;
    try {
      UpdateStructDependencies(name);
    } catch (const std::exception& e) {
      gf.DoDebug->Log(gf.Qrv_logstr + "\\uUpdateDependencies\\UpdateDependencies - " + e.what());
      gf.DoDebug->Msg("error in " + name);
      FailedDefinitions.push_back(name);
    }
    ExpParser.reset();
  }
}

void TUDependencies::UpdateStructDependencies(const std::string& name) {
  XmlDocPtr doc = Znprovider->GetStructure("tstructs", name, "", "");
  XmlNode root = doc->Root();
  // The old rows go first, since CreateRelation only inserts and a second run would otherwise meet
  // its own rows.
  DeleteRelationData(name);
  const std::vector<XmlNode> children = Elements(root);
  for (XmlNode x : children)
    if (Attr(x, "cat") == "field") {
      XmlNode deps = GetOrAddChild(x, "a58");
      while (deps.first_child()) deps.remove_child(deps.first_child());
    }
  for (size_t i = 0; i < children.size(); ++i) {
    XmlNode x = children[i];
    const std::string cat = Attr(x, "cat");
    // Registered before the field's own expressions are evaluated, so the evaluator knows this
    // field and the ones before it, but none that follow.
    if (cat == "field") RegisterFieldVar(x);
    if (cat == "fillgrid") {
      UpdateFillGridParams(x);
      // A fill grid has only SQL parameters to record; it takes part in no relation.
      continue;
    }
    if (cat != "field") continue;
    UpdateSqlParams(name, x, root);
    UpdateExprDependencies(x, root, static_cast<int>(i));
    UpdateFillDependency(x, root);
  }
  Znprovider->SetStructure("tstructs", name, Attr(root, "caption"), *doc, false);
}

// Resets the parameter attributes before any early return, so a field whose SQL was emptied keeps
// no old count. SQL without parameters keeps an existing firesql and otherwise gets "True"; SQL
// with parameters gets "False" in either case.
void TUDependencies::UpdateSqlParams(const std::string& name, XmlNode x, XmlNode root) {
  XmlNode sql = GetOrAddChild(GetOrAddChild(x, "a7"), "a22");
  SetAttr(sql, "param", "n");
  SetAttr(sql, "pcount", "0");
  const std::string text = SqlText(sql);
  if (Trim(text).empty()) return;
  if (!HasAttr(sql, "firesql")) SetAttr(sql, "firesql", "True");
  const std::vector<std::string> params = SqlParamNames(text);
  if (params.empty()) return;
  SetAttr(sql, "param", "y");
  SetAttr(sql, "firesql", "False");
  std::vector<std::string> related;
  const std::string dependent = x.name();
  for (const std::string& p : params) {
    XmlNode source = FindField(p, root);
    // A parameter that names no field of the form is skipped and not counted: with :qty and
    // :region, where only qty is a field, param is "y" and pcount is "1".
    if (!source) continue;
    XmlNode list = GetOrAddChild(GetOrAddChild(source, "a58"), "s");
    if (std::find(related.begin(), related.end(), p) == related.end()) {
      CreateRelation(name, name, p, dependent, "sp");
      related.push_back(p);
    }
    const std::string names = NodeText(list);
    // A parameter used twice in the SQL still lists the dependent field once.
    if (!InCommaList(names, dependent)) SetNodeText(list, names + (names.empty() ? "" : ",") + dependent);
  }
  SetAttr(sql, "pcount", std::to_string(related.size()));
}

std::vector<std::string> TUDependencies::SqlParamNames(const std::string& sql) {
  auto ds = Znprovider->dbm->GetXDS();
  ds->Setbuffered(true);
  // The data set is given the text only to have its parameters named; the query is not opened
  // here.
  ds->SetSqlText(sql);
  std::vector<std::string> names = ds->GetParamNames();
  ds->close();
  return names;
}

void TUDependencies::RegisterFieldVar(XmlNode x) {
  XmlNode type = ChildNode(x, "a3");
  if (!type) return;
  const std::string text = NodeText(type);
  // Only the first letter of the type counts, in either case. An empty type gives the null
  // character, which matches no branch, so nothing is registered.
  const char letter = text.empty() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  // No record is loaded during the update, so fixed sample values stand in for the field contents.
  if (letter == 'C') ExpParser->RegisterVar(x.name(), 'C', "1");
  if (letter == 'N') ExpParser->RegisterVar(x.name(), 'N', "197509");
  if (letter == 'D') ExpParser->RegisterVar(x.name(), 'D', "01/01/2002");
}

std::vector<std::string> TUDependencies::VariablesUsed(const std::string& expr) {
  // Cleared first so that names met in the previous expression are not credited to this one.
  ExpParser->Varsused.clear();
  ExpParser->Evaluate(expr);  // a failed evaluation still names what it met
  std::vector<std::string> used;
  // Lower-casing comes before Distinct, so Qty and QTY end up as one name.
  for (const std::string& v : ExpParser->Varsused) used.push_back(LowerCase(v));
  return Distinct(used);
}

void TUDependencies::UpdateExprDependencies(XmlNode x, XmlNode root, int position) {
  const std::string sname = Attr(root, "name");
  const std::string dependent = x.name();
  struct Source {
    const char* prop;
    const char* rtype;
    bool listed;  // the source's a58 lists the dependent field
  };
  // Both expressions give relation rows, but only a13 also enters the dependent into the source's
  // list.
  for (const Source& s : {Source{"a13", "ex", true}, Source{"a14", "vx", false}}) {
    const std::string expr = Trim(ChildText(x, s.prop));
    if (expr.empty()) continue;
    for (const std::string& v : VariablesUsed(expr)) {
      // IsEarlierField stands last because it also appends to ParamList, which system variables
      // and the field itself must not reach. For a field at position 4, a source at 2 is accepted
      // and one at 6 is passed over.
      if (TGeneralFunctions::IsSysVar(v) || LowerCase(v) == LowerCase(dependent) || !IsEarlierField(v, position, root))
        continue;
      CreateRelation(sname, sname, v, dependent, s.rtype);
      if (!s.listed) continue;
      if (XmlNode source = FindField(v, root)) AddDependent(source, "e", dependent);
    }
  }
}

void TUDependencies::UpdateFillDependency(XmlNode x, XmlNode root) {
  const std::string sname = Attr(root, "name");
  const std::string fill = ChildText(GetOrAddChild(x, "a7"), "a27");
  if (Trim(fill).empty()) return;
  // The relation row is written whether or not the source is found in the form; the list entry
  // needs the source element.
  CreateRelation(sname, sname, fill, x.name(), "fl");
  if (XmlNode source = FindField(fill, root)) AddDependent(source, "f", x.name());
}

// Counts all distinct parameter names, whether or not they are fields, unlike UpdateSqlParams, and
// keeps them in plist: qty, rate, qty give pcount "2" and plist "qty,rate".
void TUDependencies::UpdateFillGridParams(XmlNode g) {
  XmlNode sql = GetOrAddChild(g, "a5");
  SetAttr(sql, "param", "n");
  SetAttr(sql, "pcount", "0");
  SetAttr(sql, "plist", "");
  const std::string text = SqlText(sql);
  if (Trim(text).empty()) return;
  const std::vector<std::string> names = Distinct(SqlParamNames(text));
  if (names.empty()) return;
  SetAttr(sql, "param", "y");
  SetAttr(sql, "pcount", std::to_string(names.size()));
  std::string plist;
  for (size_t i = 0; i < names.size(); ++i) plist += (i ? "," : "") + names[i];
  SetAttr(sql, "plist", plist);
}

// Compares names ignoring case and looks at elements of any category; the last match is returned,
// or an empty node, which callers have to test for.
XmlNode TUDependencies::FindField(const std::string& name, XmlNode root) {
  XmlNode found;
  const std::string lowered = LowerCase(name);
  for (XmlNode n = FirstElement(root); n; n = NextElement(n))
    if (LowerCase(n.name()) == lowered) found = n;
  return found;
}

// Besides the index this sets sparamtype, which is cleared when no field matches, so it always
// belongs to the latest lookup.
int TUDependencies::FieldPosition(const std::string& name, XmlNode root) {
  const std::string lowered = LowerCase(name);
  int i = 0;
  for (XmlNode n = FirstElement(root); n; n = NextElement(n), ++i) {
    if (Attr(n, "cat") != "field" || LowerCase(n.name()) != lowered) continue;
    sparamtype = LowerCase(ChildText(n, "a3").substr(0, 1));
    return i;
  }
  sparamtype.clear();
  return -1;
}

bool TUDependencies::IsEarlierField(const std::string& name, int position, XmlNode root) {
  const int p = FieldPosition(name, root);
  // A name that is no field passes only as a system variable, and then ParamList is left alone.
  if (p == -1) return TGeneralFunctions::IsSysVar(name);
  // A negative position lifts the order test. Otherwise the source has to stand strictly before,
  // so a field never counts as earlier than itself.
  const bool earlier = position < 0 || p < position;
  if (earlier) ParamList += name + ",";
  return earlier;
}

// A failed insert is logged and reported as false. The callers here ignore the result, so one lost
// row does not keep the definition from being saved.
bool TUDependencies::CreateRelation(const std::string& mstruct, const std::string& dstruct,
                                    const std::string& mfield, const std::string& dfield, const std::string& rtype) {
  try {
    Znprovider->ExecSQL("insert into znrelations(mstruct,dstruct,mfield,dfield,rtype) values(" + Quoted(mstruct) + "," +
                            Quoted(dstruct) + "," + Quoted(mfield) + "," + Quoted(dfield) + "," + Quoted(rtype) + ")",
                        "", "", false);
    return true;
  } catch (const std::exception& e) {
    TGeneralFunctions& gf = *Znprovider->dbm->gf;
    gf.DoDebug->Log(gf.Qrv_logstr + "\\uUpdateDependencies\\CreateRelation - " + e.what());
    return false;
  }
}

// Removes only rows that link the form to itself and have one of the four types written here;
// relations between two forms stay. An error is logged and the rebuild goes on.
void TUDependencies::DeleteRelationData(const std::string& name) {
  try {
    Znprovider->ExecSQL("delete from znrelations where mstruct = " + Quoted(name) + " and dstruct = " + Quoted(name) +
                            " and (rtype = 'ex' or rtype = 'vx' or rtype = 'sp' or rtype = 'fl')",
                        "", "", false);
  } catch (const std::exception& e) {
    TGeneralFunctions& gf = *Znprovider->dbm->gf;
    gf.DoDebug->Log(gf.Qrv_logstr + "\\uUpdateDependencies\\DeleteRelationData - " + e.what());
  }
}

}  // namespace qrv
