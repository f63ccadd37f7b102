/*
 * Brings stored definitions into the shape of the current property templates: Execute runs a pass
 * over the forms and then one over the report views, each right after loading its own template
 * document. The template handles and pxml are shared state, so the form pass has to be over before
 * the report-view templates are loaded. UpgradePass fetches each definition into xml, points enode
 * at its root, lets the node upgraders edit that tree in place and saves it when its text differs
 * from a copy taken beforehand.
 */
#include "update/uStructUpgrade.h"

#include <algorithm>
#include <exception>

#include "database/uDBManager.h"
#include "iview/uiViewXML.h"
#include "platform/uText.h"
#include "platform/uUserFeedback.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "update/uPropsXML.h"

namespace qrv {
namespace {

// Form objects of these categories (compared exactly) keep whatever they hold.
bool LeftAloneInForms(const std::string& cat) {
  // A differently cased value such as "Actions" does not match here and has no template in
  // GetTStructTemplateNode either, so it makes the form pass raise.
  static const char* const kLeft[] = {"iframes", "comps", "actions", "hyperlinks", "formcontrol", "gformat", "dtasks"};
  return std::any_of(std::begin(kLeft), std::end(kLeft), [&](const char* c) { return cat == c; });
}

// The opposite policy to forms: only these six categories are touched and an object of another one
// is passed over without an error. The names must stay in step with GetIViewTemplateNode, whose
// handle the caller uses unchecked.
bool UpgradedInIViews(const std::string& cat) {
  static const char* const kUp[] = {"iview", "sql", "querycol", "column", "params", "subtotals"};
  return std::any_of(std::begin(kUp), std::end(kUp), [&](const char* c) { return cat == c; });
}

// Collects the handles first, so callers can insert or remove children while they walk the result.
std::vector<XmlNode> Elements(XmlNode parent) {
  std::vector<XmlNode> out;
  for (XmlNode n = FirstElement(parent); n; n = NextElement(n)) out.push_back(n);
  return out;
}

bool HasChildNamed(XmlNode parent, const char* name) { return static_cast<bool>(ChildNode(parent, name)); }

// Removes the object's properties the template category lacks, from the last to the first.
void RemoveUnknown(XmlNode obj, XmlNode tmpl) {
  // Only element names are compared: a property the template knows keeps its stored text, even
  // where that differs from the default.
  std::vector<XmlNode> noted;
  for (XmlNode c : Elements(obj))
    if (!HasChildNamed(tmpl, c.name())) noted.push_back(c);
  for (auto it = noted.rbegin(); it != noted.rend(); ++it) obj.remove_child(*it);
}

// Adds each template property the object lacks at its template position. Report views append
// a property whose position is the last child's (appendAtLast), forms at the child count.
void AddMissing(XmlNode obj, XmlNode tmpl, bool formHeader, bool appendAtLast) {
  size_t k = 0;
  for (XmlNode p = FirstElement(tmpl); p; p = NextElement(p), ++k) {
    if (HasChildNamed(obj, p.name())) continue;
    // Read again for each missing property, because an earlier insertion has shifted the positions
    // that k is measured against.
    const std::vector<XmlNode> children = Elements(obj);
    // With template a1, a2, a3 and an object holding a1, a3, the missing a2 has k = 1 and there
    // are two children. A form inserts it before a3, giving a1, a2, a3; a report view finds k + 1
    // == 2 and appends, giving a1, a3, a2.
    const bool append = k >= children.size() || (appendAtLast && k + 1 == children.size());
    XmlNode n = append ? obj.append_child(p.name()) : obj.insert_child_before(p.name(), children[k]);
    const std::string name = p.name();
    // The form header's a20 is added as "False" whatever the template says; an a20 already present
    // is not touched.
    SetNodeText(n, formHeader && name == "a20" ? std::string("False") : NodeText(p));
  }
}

}  // namespace

TStructUpgrade::~TStructUpgrade() = default;

void TStructUpgrade::Execute() {
  TGeneralFunctions& gf = *qrv->dbm->gf;
  // The panel has no caption: shown and hidden on the form that hosts it.
  if (parentform) parentform->SetPanel("");
  const std::string savedRoles = gf.userroles;
  gf.userroles = "default";
  // Undoes the role change and clears the panel on each way out, exceptions included. It refers to
  // savedRoles, so that copy has to be declared before it.
  struct Restore {
    TGeneralFunctions& gf;
    IUserFeedback* panel;
    const std::string& roles;
    ~Restore() {
      if (panel) panel->SetPanel("");
      gf.userroles = roles;
    }
  } restore{gf, parentform, savedRoles};
  LoadTStructTemplate();
  UpgradeTStruct();
  LoadIViewTemplate();
  UpgradeIView();
  gf.DoDebug->Msg("Structure upgradation is over");
}

void TStructUpgrade::LoadTStructTemplate() {
  {
    TPropsXML t;
    pxml = t.ConstructXML();
  }
  xenode = pxml->Root();
  tsnode = ChildNode(xenode, "tstruct");
  dcnode = ChildNode(xenode, "dc");
  fldnode = ChildNode(xenode, "field");
  fgnode = ChildNode(xenode, "fillgrid");
  gennode = ChildNode(xenode, "genmap");
  mdnode = ChildNode(xenode, "mdmap");
}

void TStructUpgrade::LoadIViewTemplate() {
  {
    TiViewXML t;
    // The text is parsed into a document this object owns, so the handles below outlive the
    // builder. Replacing pxml also lets go of the form templates, after which tsnode and its
    // siblings must not be used.
    pxml = std::make_shared<XmlDoc>();
    pxml->LoadXml(t.ConstructXML().Xml());
  }
  xenode = pxml->Root();
  ivnode = ChildNode(xenode, "iview");
  sqlnode = ChildNode(xenode, "sql");
  qcolnode = ChildNode(xenode, "querycol");
  colnode = ChildNode(xenode, "column");
  paramnode = ChildNode(xenode, "params");
  stnode = ChildNode(xenode, "subtotals");
}

// Matches in any letter case and returns an empty handle for an unknown category, which
// UpgradeTStructNodes turns into an exception.
XmlNode TStructUpgrade::GetTStructTemplateNode(const std::string& cat) const {
  const std::string c = LowerCase(cat);
  if (c == "tstruct") return tsnode;
  if (c == "dc") return dcnode;
  if (c == "field") return fldnode;
  if (c == "fillgrid") return fgnode;
  if (c == "genmap") return gennode;
  if (c == "mdmap") return mdnode;
  return {};
}

XmlNode TStructUpgrade::GetIViewTemplateNode(const std::string& cat) const {
  const std::string c = LowerCase(cat);
  if (c == "iview") return ivnode;
  if (c == "sql") return sqlnode;
  if (c == "querycol") return qcolnode;
  if (c == "column") return colnode;
  if (c == "params") return paramnode;
  if (c == "subtotals") return stnode;
  return {};
}

void TStructUpgrade::UpgradeTStruct() { UpgradePass("tstructs"); }

void TStructUpgrade::UpgradeIView() { UpgradePass("iviews"); }

void TStructUpgrade::UpgradePass(const std::string& kind) {
  TGeneralFunctions& gf = *qrv->dbm->gf;
  const bool forms = kind == "tstructs";
  XmlDocPtr list = qrv->GetAllStructures(kind);
  for (XmlNode item : Elements(list->Root())) {
    const std::string name = item.name();
    const std::string caption = NodeText(item);
    try {
      xml = qrv->GetStructure(kind, name, "", "");
      enode = xml->Root();
      XmlDoc copy;
      copy.LoadXml("<root></root>");
      // The placeholder root makes way for a deep copy of the definition. The copy must be taken
      // before the upgraders run, since they change enode's own tree.
      copy.Doc().remove_child(copy.Root());
      copy.Doc().append_copy(enode);
      gf.DoDebug->Msg((forms ? "Upgrading TStruct " : "Upgrading IView ") + caption);
      if (StepProgress) StepProgress();
      if (forms)
        UpgradeTStructNodes();
      else
        UpgradeIViewNodes();
      if (NodeXml(enode) != NodeXml(copy.Root())) Save(kind, name, caption);
    } catch (const std::exception& e) {
      ReportFailure(kind, name, caption, e.what());
      // Definitions saved earlier in the pass stay saved; those after the failing one are not
      // taken up.
      return;
    }
  }
}

void TStructUpgrade::UpgradeTStructNodes() {
  for (XmlNode obj : Elements(enode)) {
    const std::string cat = Attr(obj, "cat");
    if (LeftAloneInForms(cat)) continue;
    XmlNode tmpl = GetTStructTemplateNode(cat);
    // Objects before this one are already changed in memory, but the exception skips Save, so the
    // stored definition stays as it was.
    if (!tmpl) throw std::runtime_error("No property template for the category \"" + cat + "\" of " + obj.name());
    RemoveUnknown(obj, tmpl);
    AddMissing(obj, tmpl, cat == "tstruct", false);
  }
}

void TStructUpgrade::UpgradeIViewNodes() {
  for (XmlNode obj : Elements(enode)) {
    if (!HasAttr(obj, "cat") || !UpgradedInIViews(Attr(obj, "cat"))) continue;
    XmlNode tmpl = GetIViewTemplateNode(Attr(obj, "cat"));
    RemoveUnknown(obj, tmpl);
    AddMissing(obj, tmpl, false, true);
  }
}

// Called inside UpgradePass's try, so a write that raises is reported like any other failure and
// ends the pass.
void TStructUpgrade::Save(const std::string& kind, const std::string& name, const std::string& caption) {
  TDBManager& dbm = *qrv->dbm;
  const std::string& conn = dbm.gf->connectionname;
  if (dbm.DbType() != "ms sql") {
    qrv->SetStructure(kind, name, caption, *xml, false);
    return;
  }
  // Written in a scope: a transaction of its own, or a savepoint of the caller's open one.
  InTransactionScope(dbm, conn, [&] { qrv->SetStructure(kind, name, caption, *xml, false); });
}

void TStructUpgrade::ReportFailure(const std::string& kind, const std::string& name, const std::string& caption,
                                   const std::string& message) {
  TGeneralFunctions& gf = *qrv->dbm->gf;
  const bool forms = kind == "tstructs";
  gf.DoDebug->Log(gf.Qrv_logstr + (forms ? "\\uStructUpgrade\\UpgradeTStruct - " : "\\uStructUpgrade\\UpgradeIView - ") +
                  message);
  const std::string text =
      (forms ? "Error in upgrading tstruct " : "Error in upgrading iview ") + caption + "(" + name + ").";
  gf.DoDebug->Msg(text);
  // Recorded before the message box is tried, so the entry, for example "iviews sales", is there
  // even if the box raises.
  FailedDefinitions.push_back(kind + " " + name);
  if (!pb) return;
  try {
    pb->ShowMessage(text);
  } catch (const std::exception&) {
    // a service run cannot show it: the trace holds it
  }
}

}  // namespace qrv
