// Access rights of roles: the structure access check, the administration tree of grants, and
// the view and transaction controls kept in a grant's access document.
#include <algorithm>
#include <string>
#include <vector>

#include "database/uDBManager.h"
#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "platform/uListItems.h"
#include "provider/uZnProvider.h"
#include "provider/uZnProviderText.h"
#include "provider/uZnQueryText.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

// The names are compared in exact case, so the caller lowers them first. Whatever is not one of
// the three counts as a page.
std::string KindLetter(const std::string& sname) {
  if (sname == "tstructs") return "t";
  if (sname == "iviews") return "i";
  if (sname == "lviews") return "l";
  return "p";
}

// The kind letter of a request item of the administration tree.
std::string RequestKind(XmlNode item) {
  // Gives no "l": a list view's grant is not asked for in the tree but follows the grant of its
  // form. An item with a missing or different parent attribute counts as a page.
  const std::string parent = Attr(item, "parent");
  if (parent == "tstructs") return "t";
  if (parent == "iviews") return "i";
  return "p";
}

// A header is told by its text, not by its element name, so a structure whose element happens to
// be named "pages" is still taken as an item.
bool IsGroupHeader(XmlNode item) {
  const std::string text = LowerCase(NodeText(item));
  return text == "tstructs" || text == "iviews" || text == "pages";
}

std::vector<std::string> RoleItems(const std::string& roles) {
  std::vector<std::string> items = ItemsToFirstEmpty(roles);
  return items;
}

// Adds an element to a detail group the front end supplied; a missing group gets nothing.
XmlNode AddDetail(XmlNode group, const std::string& name) {
  return group ? AddChild(group, name) : XmlNode();
}

// This is the state without restrictions. LoadViewControl later turns one of the two marks to
// "false" where a role's document says so, so the details have to be loaded before the controls.
void SetShown(XmlNode e) {
  SetAttr(e, "view", "true");
  SetAttr(e, "enable", "true");
}

// "h" for a hidden item, "d" for a disabled one, "" for neither.
std::string Restriction(XmlNode e) {
  // Hidden is tested first, so an item with both marks "false" is stored as "h". A missing mark
  // counts as no restriction.
  if (Attr(e, "view") == "false") return "h";
  if (Attr(e, "enable") == "false") return "d";
  return "";
}

// The first "false" in the order view, edit, delete decides: view true, edit false, delete true
// gives "v". A missing child counts as allowed, so a row with none of the three gives "d".
std::string AccessLevel(XmlNode row) {
  auto no = [&](const char* child) { return LowerCase(ChildText(row, child)) == "false"; };
  if (no("view")) return "n";
  if (no("edit")) return "v";
  if (no("delete")) return "e";
  return "d";
}

// The reverse of AccessLevel: "e" becomes view true, edit true, delete false, and reading these
// three back gives "e" again. Any other letter adds no children.
void AddBoolChildren(XmlNode row, const std::string& level) {
  const char* v = nullptr;
  const char* e = nullptr;
  const char* d = nullptr;
  if (level == "n") {
    v = "false", e = "false", d = "false";
  } else if (level == "v") {
    v = "true", e = "false", d = "false";
  } else if (level == "e") {
    v = "true", e = "true", d = "false";
  } else if (level == "d") {
    v = "true", e = "true", d = "true";
  } else {
    return;
  }
  AddChild(row, "view", v);
  AddChild(row, "edit", e);
  AddChild(row, "delete", d);
}

// Each text stands beside its stored code, and ConvertOperator searches the pairs in both
// directions. Texts and codes are matched whole and in exact case, so a reworded text no longer
// matches rows that carry the former one.
const char* const kOperators[][2] = {
    {"Less Than or Equal to", "le"}, {"Greater Than or Equal to", "ge"}, {"Not Equal to", "ne"},
    {"Equal to", "eq"},              {"Less Than", "lt"},                {"Greater Than", "gt"},
    {"Between", "btw"},              {"Not Contains", "notin"},          {"Contains", "in"},
    {"Is Empty", "isempty"},
};

}  // namespace

// ---- Structure access check --------------------------------------------------------------

std::string TZnProvider::ReadAccessProps(TXDS& ds, const std::string& role,
                                         const std::string& name, const std::string& stype,
                                         bool* found) {
  const std::string L = gf().SQLLower;
  ds.close();
  // One document may be spread over several rows, so the pieces are read in blobno order and
  // joined. Without the order the XML could come out scrambled.
  ds.SetSqlText("select props from znuseraccess where " + L + "(rname) = :rname and " + L +
                "(sname) = :sname and stype = :stype order by blobno");
  // The select lowers the columns, so the bound role and name have to be lowered too. The kind is
  // compared as it is.
  ds.parambyname("rname").SetAsString(LowerCase(role));
  ds.parambyname("sname").SetAsString(LowerCase(name));
  ds.parambyname("stype").SetAsString(stype);
  ds.open();
  *found = !ds.eof();
  // A row with empty props gives empty text although found is true. That is how LoadAccControl
  // tells a missing grant from one without a document.
  std::string text;
  for (; !ds.eof(); ds.next()) text += ds.fieldbyname("props").AsString();
  ds.close();
  return text;
}

// A null result means that no role grants the structure. A bare root means that it is granted and
// no restrictions were read. Otherwise the root holds the roles' restrictions, in a shape that
// depends on the kind.
XmlDocPtr TZnProvider::CheckStructureAccess(const std::string& sname, const std::string& name) {
  // A table name cannot be bound as a parameter and is joined into the select below, so it is
  // checked before anything else.
  CheckSqlIdentifier(sname, "table");
  const std::vector<std::string> roles = RoleItems(gf().userroles);
  // Filled only while empty and then kept in the session, so later checks use the list as it
  // stands.
  if (gf().inuserroles.empty()) {
    std::string list;
    for (const auto& r : roles) list += (list.empty() ? "" : ",") + Quoted(r);
    gf().inuserroles = list;
  }
  const std::string kind = KindLetter(LowerCase(sname));
  const std::vector<std::string> granted = InUserRoleValues();
  // Without this return the select would contain "in ()", which is not valid SQL.
  if (granted.empty()) return nullptr;

  std::string marks;
  // Each role gets a parameter of its own: three roles give ":r0,:r1,:r2", and the loop below
  // binds them under the same numbers.
  for (size_t i = 0; i < granted.size(); ++i) marks += (i ? ",:r" : ":r") + std::to_string(i);
  x->close();
  // The outer select requires the structure itself to exist, so a grant left over for a deleted
  // structure gives no access.
  x->SetSqlText("select name from " + sname + " where blobno=1 and name in (select sname from "
                "znuseraccess where rname in (" + marks + ") and " + gf().SQLLower +
                "(sname) = :name and stype = :stype)");
  for (size_t i = 0; i < granted.size(); ++i) {
    x->parambyname("r" + std::to_string(i)).SetAsString(granted[i]);
  }
  x->parambyname("name").SetAsString(LowerCase(name));
  x->parambyname("stype").SetAsString(kind);
  x->open();
  const bool any = !x->eof();
  x->close();
  if (!any) return nullptr;

  auto ds = dbm->GetXDS();
  auto result = EmptyRoot();
  XmlNode root = result->Root();
  for (size_t f = 0; f < roles.size(); ++f) {
    // The existence test and the read are one select of the key's rows.
    bool found = false;
    const std::string text = Trim(ReadAccessProps(*ds, roles[f], name, kind, &found));
    gf().DoDebug->Msg("Reading data from stream");
    gf().DoDebug->Msg(text);
    if (text.empty() || text == "<root></root>") continue;
    XmlDoc roleDoc;
    roleDoc.LoadXml(text);
    XmlNode B = roleDoc.Root();
    gf().DoDebug->Msg("Result XML :" + NodeXml(root));
    // The slot carries the role's position, so roles without a document leave gaps: with documents
    // for the first and third role a view gets t1 and t3. For forms and pages only the first
    // document gets a slot and later ones are merged into it.
    const std::string slot = "t" + std::to_string(f + 1);
    if (!FirstElement(root)) {
      gf().DoDebug->Msg("accxml :" + NodeXml(B));
      // The document is copied, because roleDoc ends with this pass of the loop and its nodes with
      // it.
      AddChild(root, slot).append_copy(B);
    } else if (kind == "i" || kind == "l") {
      AddChild(root, slot).append_copy(B);
    } else {
      // Root, slot, then the copied document: A is the first role's document inside the result, so
      // changes to it are changes to the answer.
      XmlNode A = FirstElement(FirstElement(root));
      // One role with "n" is enough to set the mark in the merged document; no later role takes it
      // back.
      if (Attr(B, "r") == "n") SetAttr(A, "r", "n");
      XmlNode G = FirstElement(A);
      XmlNode H = FirstElement(B);
      if (G && H) {
        // An item stays restricted only while every role restricts it; "d" wins over "h".
        for (XmlNode item = G.last_child(); item;) {
          // Taken before the item may be removed, since a removed node no longer leads to its
          // neighbours.
          XmlNode prev = item.previous_sibling();
          if (item.type() == pugi::node_element) {
            // With a="h" on both p1 and p2 in the result and only p2, a="d", in this role, p1 is
            // removed and p2 becomes "d".
            XmlNode other = ChildNode(H, item.name());
            if (!other) {
              G.remove_child(item);
            } else if (Attr(other, "a") == "d") {
              SetAttr(item, "a", "d");
            }
          }
          item = prev;
        }
      }
    }
  }
  // Changes the shape as well: the slots disappear and the groups stand directly under the root.
  if (kind == "i" || kind == "l") result = MergeViewAccess(*result);
  gf().DoDebug->Msg("CheckStructureAccess completed2");
  return result;
}

XmlDocPtr TZnProvider::MergeViewAccess(const XmlDoc& doc) {
  auto merged = EmptyRoot();
  XmlNode root = merged->Root();
  for (XmlNode t = FirstElement(doc.Root()); t; t = NextElement(t)) {
    XmlNode A = FirstElement(t);
    if (!A) continue;
    // Looked up anew for each role, because it stays null until some role has supplied a group.
    // Once set, it is the group that receives the items of the later roles.
    XmlNode first = FirstElement(root);
    if (!first) {
      // The first role with a group supplies the groups the later roles merge into.
      for (XmlNode g = FirstElement(A); g; g = NextElement(g)) root.append_copy(g);
      continue;
    }
    // An item is restricted once any role restricts it; "h" wins over "d".
    for (XmlNode g = FirstElement(A); g; g = NextElement(g)) {
      for (XmlNode item = FirstElement(g); item; item = NextElement(item)) {
        // With x marked "d" so far, a later role with x "h" and y "d" leaves x "h" and y "d". A
        // later "d" never changes an item that is already there.
        XmlNode found = ChildNode(first, item.name());
        if (!found) {
          first.append_copy(item);
        } else if (Attr(item, "a") == "h") {
          SetAttr(found, "a", "h");
        }
      }
    }
  }
  return merged;
}

// ---- Administration tree -----------------------------------------------------------------

void TZnProvider::LoadItems(XmlNode mNode, const std::string& sName, const std::string& sRole) {
  // The role "default" gets everything ticked. For other roles the items start unticked, and
  // LoadAccess ticks the granted ones; it marks only nodes already in the tree, so the items have
  // to be loaded first.
  const bool all = sRole == "default";
  if (all) SetAttr(mNode, "checked", "true");
  if (sName == "pages") {
    LoadPageItems(mNode, sRole);
    return;
  }
  auto list = GetAllStructures(sName);
  // In the list the element's name is the structure's name and its text is the caption.
  for (XmlNode d = FirstElement(list->Root()); d; d = NextElement(d)) {
    XmlNode e = AddChild(mNode, d.name());
    SetAttr(e, "checked", all ? "true" : "false");
    SetAttr(e, "cap", NodeText(d));
  }
}

void TZnProvider::LoadPageItems(XmlNode mNode, const std::string& sRole) {
  x->close();
  // A page is hung under its parent only if the parent has been added already, so the reading
  // order decides the nesting.
  x->SetSqlText("select name,caption,type,visible,img,parent,levelno,pagetype from znpages where "
                "blobno=1 and name <> 'inbox' order by ordno ,levelno ");
  x->open();
  for (; !x->eof(); x->next()) {
    const std::string parent = x->fieldbyname("parent").AsString();
    XmlNode under = mNode;
    if (x->fieldbyname("levelno").AsInteger() != 0) {
      // A page whose parent is not in the tree stays under the group node.
      XmlNode p = FindNodeByName(mNode, parent);
      if (p) under = p;
    }
    XmlNode e = AddChild(under, x->fieldbyname("name").AsString());
    if (x->fieldbyname("type").AsString() == "h") SetAttr(e, "type", "parent");
    SetAttr(e, "parent", parent);
    SetAttr(e, "checked", sRole == "default" ? "true" : "false");
    SetAttr(e, "cap", x->fieldbyname("caption").AsString());
    SetAttr(e, "sname", x->fieldbyname("pagetype").AsString());
  }
  x->close();
}

// Depth first in document order without recursion: the tree nests as deep as its rows say.
XmlNode TZnProvider::FindNodeByName(XmlNode start, const std::string& name) {
  // Searching A(B(C),D) enters B while D waits on the stack, tries C, then takes D off. The start
  // node itself is tested, and siblings that follow it are searched after its subtree.
  std::vector<XmlNode> after;  // the next sibling of each node whose children are being searched
  for (XmlNode n = start; n;) {
    if (n.name() == name) return n;
    const XmlNode child = FirstElement(n), sibling = NextElement(n);
    if (child) {
      if (sibling) after.push_back(sibling);
      n = child;
    } else if (sibling) {
      n = sibling;
    } else if (!after.empty()) {
      n = after.back();
      after.pop_back();
    } else {
      n = {};
    }
  }
  return {};
}

void TZnProvider::LoadAccess(XmlNode mNode, const std::string& sRole) {
  gf().DoDebug->Msg("Executing LoadAccess");
  x->close();
  // The group is looked up only when the kind changes, so rows of one kind have to come together.
  x->SetSqlText("select sname,stype from znuseraccess where rname = :rname order by stype");
  x->parambyname("rname").SetAsString(sRole);
  x->open();
  // A role without any grant gets its three group nodes unticked and the items are left as they
  // were loaded.
  if (x->eof()) {
    x->close();
    for (const char* g : {"Tstructs", "Iviews", "Pages"}) {
      if (XmlNode n = ChildNode(mNode, g)) SetAttr(n, "checked", "false");
    }
    return;
  }
  std::string previous;
  XmlNode group;
  for (; !x->eof(); x->next()) {
    const std::string stype = x->fieldbyname("stype").AsString();
    // List view grants have no group in the tree. They are passed over before the kind is
    // compared, so they do not disturb the current group.
    if (stype == "l") continue;
    if (stype != previous) {
      const char* g = stype == "t" ? "Tstructs" : stype == "p" ? "Pages" : stype == "i" ? "Iviews" : "";
      // An unknown kind, or a group missing from the tree, leaves this null, and the rows of that
      // kind are skipped below.
      group = *g ? ChildNode(mNode, g) : XmlNode();
      if (group) SetAttr(group, "checked", "true");
      previous = stype;
    }
    if (!group) continue;
    const std::string sname = x->fieldbyname("sname").AsString();
    // Pages nest below one another and need the deep search; forms and views are direct children
    // of their group.
    XmlNode item = stype == "p" ? FindNodeByName(group, sname) : ChildNode(group, sname);
    if (item) SetAttr(item, "checked", "true");
  }
  x->close();
}

// The caller passes name and kind in lower case. Only direct children are looked at, so the
// request has to list its items flat.
bool TZnProvider::AccessItemInNode(XmlNode node, const std::string& sname, const std::string& stype) {
  for (XmlNode c = FirstElement(node); c; c = NextElement(c)) {
    if (!IsGroupHeader(c) && LowerCase(c.name()) == sname && RequestKind(c) == stype) return true;
  }
  return false;
}

// Brings each role's grants in line with the request in two passes: grants no longer listed are
// deleted, then each listed one is added or updated. Each role has its own try, so an error in one
// does not stop the next.
std::string TZnProvider::AddRoles(XmlNode enode) {
  const std::string L = gf().SQLLower;
  std::string result;
  for (const auto& role : RoleItems(Attr(enode, "role"))) {
    try {
      gf().DoDebug->Msg("Deleting Roles");
      x->close();
      x->SetSqlText("select rname,sname,stype from znuseraccess where " + L + "(rname) = :rname");
      x->parambyname("rname").SetAsString(LowerCase(role));
      x->open();
      // The held grants are copied and the select is closed before the first deletion, so no open
      // cursor stands on the table while its rows go.
      std::vector<std::pair<std::string, std::string>> held;
      for (; !x->eof(); x->next()) {
        held.emplace_back(x->fieldbyname("sname").AsString(), x->fieldbyname("stype").AsString());
      }
      x->close();
      const std::string where = "rname = :rname and sname = :sname and stype = :stype";
      for (const auto& [sname, stype] : held) {
        // A list view grant is not in the request and would always look dropped. It is passed over
        // here and goes only together with its form's grant below.
        if (stype == "l" || AccessItemInNode(enode, LowerCase(sname), LowerCase(stype))) continue;
        gf().DoDebug->Msg("deleting record sname = " + sname + " stype=" + stype);
        q->DeleteRecord("znuseraccess", where, {{role}, {sname}, {stype}});
        gf().DoDebug->Msg("Where contition : " + where);
        if (stype == "t") q->DeleteRecord("znuseraccess", where, {{role}, {sname}, {"l"}});
      }
      gf().DoDebug->Msg("Adding Roles");
      // The role is matched without regard to case, so a grant stored for "Admin" is found when
      // the request says "ADMIN". The name is matched exactly.
      const std::string key = L + "(rname) = :rname and sname = :sname and stype = :stype";
      for (XmlNode item = FirstElement(enode); item; item = NextElement(item)) {
        if (IsGroupHeader(item)) continue;
        const std::string stype = RequestKind(item);
        q->Submit("rname", role, "c");
        q->Submit("sname", item.name(), "c");
        q->Submit("stype", stype, "c");
        q->Submit("actflag", Attr(enode, "act"), "c");
        q->Submit("updatedon", NowText(), "c");
        q->AddOrEdit("znuseraccess", key, {{LowerCase(role)}, {item.name()}, {stype}});
        gf().DoDebug->Msg("Where contition : " + key);
      }
      result = "success";
    } catch (const std::exception& e) {
      // Both datasets outlive this call and serve the next role, so x is closed and the values
      // already submitted to q are cleared.
      x->close();
      q->ClearEdit();
      result = e.what();
      gf().DoDebug->Msg("Error Message : " + result);
    }
  }
  return result;
}

// A role is known here only by its grants, so one without a row in znuseraccess counts as missing.
bool TZnProvider::RoleExists(const std::string& rName) {
  x->close();
  x->SetSqlText("select rname from znuseraccess where " + gf().SQLLower + "(rname) = :rname");
  x->parambyname("rname").SetAsString(LowerCase(rName));
  x->open();
  const bool found = !x->eof();
  x->close();
  return found;
}

void TZnProvider::LoadTstructDetails(XmlNode enode, const std::string& transid) {
  gf().DoDebug->Msg("Loading Tstruct Details");
  auto def = GetStructure("tstructs", transid, "", "");
  XmlNode root = def->Root();
  if (!root) return;
  bool listView = false, grid = false;
  XmlNode dcs = ChildNode(enode, "dcs"), fields = ChildNode(enode, "fields"),
          tcfld = ChildNode(enode, "tcfld");
  for (XmlNode n = FirstElement(root); n; n = NextElement(n)) {
    const std::string cat = Attr(n, "cat");
    if (cat == "tstruct") {
      listView = LowerCase(ChildText(n, "a20")) == "true";
    } else if (cat == "dc") {
      // Holds for the fields that follow until the next dc, so the result depends on each dc
      // standing ahead of its own fields in the definition.
      grid = ChildText(n, "a6") == "True";
      if (XmlNode e = AddDetail(dcs, n.name())) {
        SetAttr(e, "cap", ChildText(n, "a2"));
        SetShown(e);
      }
    } else if (cat == "field") {
      if (XmlNode e = AddDetail(fields, n.name())) {
        SetAttr(e, "cap", ChildText(n, "a2"));
        SetShown(e);
      }
      // With dc1 not a grid holding f1, and dc2 a grid holding f2, fields gets both but tcfld only
      // f1. These entries carry just the name, with no caption or marks.
      if (!grid) AddDetail(tcfld, n.name());
    }
  }
  if (XmlNode comps = ChildNode(root, "comps")) LoadButtons(comps, ChildNode(enode, "buttons"));
  // The flag is read in the loop above, so this call has to wait until the whole definition has
  // been walked.
  if (listView) LoadListViewButtons(enode, transid);
}

void TZnProvider::LoadListViewButtons(XmlNode enode, const std::string& transid) {
  gf().DoDebug->Msg("Loading ListView buttons");
  auto def = GetStructure("lviews", transid, "", "", gf().username);
  if (XmlNode comps = ChildNode(def->Root(), "comps")) {
    // List view buttons get a group of their own, so a button of the same name on the form keeps
    // separate marks. LoadViewControl looks for them there under the rules "l".
    LoadButtons(comps, ChildNode(enode, "listviewbuttons"));
  }
}

void TZnProvider::LoadIviewDetails(XmlNode enode, const std::string& ivname) {
  gf().DoDebug->Msg("Loading Iview Details");
  auto def = GetStructure("iviews", ivname, "", "");
  if (!def->Root()) return;
  if (XmlNode comps = ChildNode(def->Root(), "comps")) LoadButtons(comps, ChildNode(enode, "buttons"));
}

void TZnProvider::LoadButtons(XmlNode comps, XmlNode target) {
  gf().DoDebug->Msg("Loading buttons");
  for (XmlNode b = FirstElement(comps); b; b = NextElement(b)) {
    if (Attr(b, "cat") != "btn") continue;
    XmlNode e = AddDetail(target, b.name());
    // A front end that sent no such group gives a null target, and then nothing is added for any
    // button.
    if (!e) continue;
    const std::string caption = Attr(b, "caption");
    const std::string hint = Attr(b, "hint");
    // The caption goes before the hint. With neither, the element gets no cap but is still marked
    // as shown.
    if (!caption.empty()) {
      SetAttr(e, "cap", caption);
    } else if (!hint.empty()) {
      SetAttr(e, "cap", hint);
    }
    SetShown(e);
  }
}

// ---- View and transaction controls -------------------------------------------------------

void TZnProvider::LoadAccControl(XmlNode enode, const std::string& sName, const std::string& sRole,
                                 const std::string& sType, bool lview) {
  // The role "default", in any case, gets no restrictions loaded, so its details stay as shown.
  if (LowerCase(sRole) == "default") return;
  gf().DoDebug->Msg("Loading Access Control");
  bool found = false;
  // This read runs on the shared dataset x and closes it, so a caller must not be in the middle of
  // a query on x.
  std::string text = Trim(ReadAccessProps(*x, sRole, sName, sType, &found));
  if (!found) return;
  gf().DoDebug->Msg(text);
  if (text.empty()) return;
  XmlDoc doc;
  doc.LoadXml(text);
  if (XmlNode vc = ChildNode(doc.Root(), "vc")) LoadViewControl(vc, enode, "t");
  if (sType == "t") {
    if (XmlNode tc = ChildNode(doc.Root(), "tc")) LoadTransControl(tc, enode);
  }
  // A form's list view keeps its document in a second grant row with the same role and name but
  // the kind "l". It is read only for a form, and only when lview asks for it.
  if (sType != "t" || !lview) return;
  text = Trim(ReadAccessProps(*x, sRole, sName, "l", &found));
  if (!found || text.empty()) return;
  XmlDoc listDoc;
  listDoc.LoadXml(text);
  if (XmlNode vc = ChildNode(listDoc.Root(), "vc")) LoadViewControl(vc, enode, "l");
}

void TZnProvider::LoadViewControl(XmlNode vc, XmlNode enode, const std::string& rules) {
  gf().DoDebug->Msg("Loading ViewControl");
  const bool listView = rules == "l";
  XmlNode lvb = ChildNode(enode, "listviewbuttons");
  for (XmlNode item = FirstElement(vc); item; item = NextElement(item)) {
    const std::string c = Attr(item, "c");
    const std::string a = Attr(item, "a");
    XmlNode target;
    if (listView) {
      // Everything in a list view document is a button, so the item's c mark is not consulted.
      target = ChildNode(lvb, item.name());
    } else {
      gf().DoDebug->Msg(std::string("name ") + item.name() + " c=" + c + " a=" + a);
      // The reverse of the letters that AddViewControlDetails writes. An unknown letter gives no
      // group, and the item is passed over.
      const char* group = c == "d" ? "dcs" : c == "f" ? "fields" : c == "b" ? "buttons" : "";
      if (*group) target = ChildNode(ChildNode(enode, group), item.name());
    }
    // The document may name an item that the loaded details do not have; it is skipped and not
    // created.
    if (!target) continue;
    // A "d" leaves the item visible but disabled, an "h" hides it and leaves enable as it was.
    // Restriction turns the marks back into the same letters.
    if (a == "d") SetAttr(target, "enable", "false");
    if (a == "h") SetAttr(target, "view", "false");
  }
}

// Turns each stored condition back into a row as AddTransControlDetails reads it, with a readable
// expression beside the separate parts.
void TZnProvider::LoadTransControl(XmlNode tc, XmlNode enode) {
  gf().DoDebug->Msg("Loading TransControl");
  XmlNode tcexpr = ChildNode(enode, "tcexpr");
  if (!tcexpr) return;
  for (XmlNode cond = FirstElement(tc); cond; cond = NextElement(cond)) {
    const std::string value = NodeText(cond);
    const std::string first = TGeneralFunctions::GetNthString(value, 1);
    const std::string second = TGeneralFunctions::GetNthString(value, 2);
    const std::string code = Attr(cond, "op");
    const std::string opName = ConvertOperator(code);
    const std::string field = Attr(cond, "f");
    XmlNode row = AddChild(tcexpr, "row");
    // For op "btw", field qty and the two values 10 and 20 the text is "if qty Between 10 and 20".
    // Other operators put the whole stored value behind the operator.
    AddChild(row, "expr", code == "btw" ? "if " + field + " " + opName + " " + first + " and " + second
                                        : "if " + field + " " + opName + " " + value);
    AddBoolChildren(row, Attr(cond, "a"));
    AddChild(row, "selfld", field);
    AddChild(row, "opr", opName);
    AddChild(row, "val", first);
    AddChild(row, "bval", second);
  }
}

// Works in both directions: "btw" gives "Between" and "Between" gives "btw". A text on neither
// side gives an empty string and no error.
std::string TZnProvider::ConvertOperator(const std::string& text) {
  for (const auto& op : kOperators) {
    if (text == op[0]) return op[1];
    if (text == op[1]) return op[0];
  }
  return "";
}

// Writes only restricted items, so an item absent from the stored document counts as shown. The
// result is empty on success and otherwise the error's text.
std::string TZnProvider::AddViewControlDetails(XmlNode enode, XmlNode vnode) {
  gf().DoDebug->Msg("Adding ViewControlDetails");
  try {
    for (XmlNode group = FirstElement(enode); group; group = NextElement(group)) {
      const std::string g = group.name();
      const char* c = g == "dcs" ? "d" : g == "fields" ? "f" : g == "buttons" ? "b" : "";
      // Other groups of the request, such as tcfld, tcexpr and listviewbuttons, are passed over
      // here.
      if (!*c) continue;
      for (XmlNode e = FirstElement(group); e; e = NextElement(e)) {
        const std::string a = Restriction(e);
        if (a.empty()) continue;
        XmlNode item = AddChild(vnode, e.name());
        SetAttr(item, "c", c);
        SetAttr(item, "a", a);
      }
    }
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// Unlike AddViewControlDetails, this takes the group of buttons itself as enode, so its children
// are the buttons. The fixed "b" marks them as such.
std::string TZnProvider::AddListViewControlDetails(XmlNode enode, XmlNode vnode) {
  gf().DoDebug->Msg("Adding ListViewControlDetails");
  try {
    for (XmlNode e = FirstElement(enode); e; e = NextElement(e)) {
      const std::string a = Restriction(e);
      if (a.empty()) continue;
      XmlNode item = AddChild(vnode, e.name());
      SetAttr(item, "c", "b");
      SetAttr(item, "a", a);
    }
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

std::string TZnProvider::AddTransControlDetails(XmlNode enode, XmlNode vnode,
                                                const std::string& transid) {
  gf().DoDebug->Msg("Adding TransControlDetails");
  try {
    XmlNode tcexpr = ChildNode(enode, "tcexpr");
    if (!tcexpr) return "";
    // The definition is fetched only once conditions are known to be possible. It serves to check
    // each field and to read its data type.
    auto def = GetStructure("tstructs", transid, "", "");
    int counter = 1;
    for (XmlNode row = FirstElement(tcexpr); row; row = NextElement(row)) {
      // A row without an expression is left out and uses up no number, so the conditions are
      // stored as l1, l2 and so on without gaps.
      if (std::string(row.name()) != "row" || ChildText(row, "expr").empty()) continue;
      XmlNode cond = AddChild(vnode, "l" + std::to_string(counter));
      SetAttr(cond, "a", AccessLevel(row));
      const std::string field = ChildText(row, "selfld");
      SetAttr(cond, "f", field);
      gf().DoDebug->Msg("transntrol nodename " + field);
      const std::string code = ConvertOperator(ChildText(row, "opr"));
      SetAttr(cond, "op", code);
      XmlNode fieldNode = ChildNode(def->Root(), field);
      // The catch below turns this into the returned text. The conditions added so far, this one
      // included, remain in vnode, so a caller that gets a text back should not store the node.
      if (field.empty() || !fieldNode) {
        throw EProviderError("Field " + field + " is not in form " + transid);
      }
      gf().DoDebug->Msg(std::string("transntrol nodename ") + fieldNode.name());
      const std::string dtype = ChildText(fieldNode, "xml_datatype");
      // Only the first letter is kept, in lower case: "Numeric" gives "n". A field without a data
      // type gets an empty mark.
      SetAttr(cond, "d", dtype.empty() ? "" : LowerCase(dtype.substr(0, 1)));
      // Both limits go into one text with a comma between them, "10,20", which LoadTransControl
      // takes apart again.
      SetNodeText(cond, code == "btw" ? ChildText(row, "val") + "," + ChildText(row, "bval")
                                      : ChildText(row, "val"));
      ++counter;
    }
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

std::string TZnProvider::SaveAccessDetails(const XmlDoc& pxml, const std::string& rName,
                                           const std::string& sName, const std::string& sType) {
  gf().DoDebug->Msg("Saving AccessTstruct Details");
  const std::string key = "rname = :rname and sname = :sname and stype = :stype";
  // The values stand in the order of the parameters in key. The same pair serves the edit, the
  // lookup and the memo, so all three address the same row.
  const TBindValues keyValues = {{rName}, {sName}, {sType}};
  try {
    x->Submit("rname", rName, "c");
    x->Submit("sname", sName, "c");
    x->Submit("stype", sType, "c");
    x->Submit("updatedon", NowText(), "c");
    x->AddOrEdit("znuseraccess", key, keyValues);
    // The document is written in a second step, and only once the row has been found under its
    // key.
    if (x->FindRecord("znuseraccess", key, keyValues)) {
      gf().DoDebug->Msg("before creating tstringstream");
      const std::string text = pxml.Xml();
      gf().DoDebug->Msg("after creating tstringstream");
      dbm->WriteMemo("props", "znuseraccess", key, text, false, keyValues);
      gf().DoDebug->Msg("after writememo");
    }
    x->close();
  } catch (const std::exception& e) {
    x->close();
    // x is shared with the other methods, so values submitted before the error must not stay
    // behind for the next edit.
    x->ClearEdit();
    return e.what();
  }
  // Success is the word "done" here, not the empty text of the Add methods above; anything else is
  // the error's text.
  return "done";
}

}  // namespace qrv
