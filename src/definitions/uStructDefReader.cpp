// The document walk: header, frames, popup grids, fill grids, and the lists derived from them.

#include <iterator>
#include <list>
#include <unordered_map>

#include "database/uSqlLiteral.h"
#include "definitions/uStructDef.h"
#include "definitions/uRecordRules.h"
#include "definitions/uStructUtil.h"
#include "platform/uErrors.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

using namespace structutil;

namespace {

// The match is exact and case-sensitive: "true", "T" and blank text all count as false.
bool IsTrue(XmlNode parent, const char* code) { return ChildText(parent, code) == "True"; }

// Table and schema names reach SQL as identifiers; a definition may not smuggle anything else.
void CheckIdentifier(const std::string& name, const std::string& what, const std::string& form) {
  if (!IsSqlIdentifier(name))
    throw std::runtime_error("Invalid " + what + " name '" + name + "' in form " + form);
}

}  // namespace

// Full parse of a definition. It resets the frame lists, reads the header, walks the remaining
// root elements once in document order, and only then builds the lists that need every frame and
// field. Both root and header checks come after the reset, so a call that throws there has already
// dropped the old frames and holds the new document.
void TStructDef::SetXML(std::shared_ptr<XmlDoc> doc) {
  fXML = std::move(doc);
  if (!frames.empty()) {
    try {
      frames.clear();
    } catch (...) {
    }
  }
  framecount = 0;
  dependents_ = 0;
  framenames.clear();
  gridstring.clear();
  tables.clear();
  MastFrameNos.clear();

  XmlNode root = fXML ? fXML->Root() : XmlNode();
  if (!root) throw EXmlError("The definition of " + Transid + " has no root element");
  tree = Attr(root, "tree");
  primaryfield = Attr(root, "primaryfield");

  XmlNode header = FirstElement(root);
  if (!header) throw EXmlError("The definition of " + Transid + " has no header node");
  // The name maps hold nodes of this document and serve only while it is being read. The
  // destructor empties them and lowers reading_ on a normal return and on a throw alike, so no
  // stale node outlives the walk.
  struct TReading {
    TStructDef& def;
    ~TReading() {
      def.reading_ = false;
      def.rootByName_.clear();
      def.linksByName_.clear();
    }
  } reading{*this};
  // emplace keeps the first node when two root elements share a name.
  for (XmlNode n = header; n; n = NextElement(n)) rootByName_.emplace(n.name(), n);
  reading_ = true;
  // The header has to be read before the walk: ReadDc puts SchemaName in front of table names, and
  // LoadFillGrid builds its dataset name from Transid.
  LoadStructHeader(header);

  // Document order matters here, because LoadDc makes its frame the current one for what follows
  // it.
  for (XmlNode n = NextElement(header); n; n = NextElement(n)) {
    if (std::string_view(n.name()) == "iframes") continue;
    std::string cat = Attr(n, "cat");
    if (cat == "dc") LoadDc(n);
    else if (cat == "field") xloadfield(n);
    else if (cat == "fillgrid") LoadFillGrid(n);
  }

  if (!PrimaryFields.empty()) PrimaryFields.erase(0, 1);
  // Needs the final StartIndex and FieldCount of the frames, so it cannot move above the walk.
  CreateTableList();
  CheckDependents();
  // Runs after the walk because an old-value field is kept only if its counterpart can be found,
  // and that one may stand later in the document.
  if (!oldfieldslist.empty()) LoadOldFields();
  // ReadDc puts a comma before each name, so ",dc1,dc2" becomes "dc1,dc2" here.
  if (!framenames.empty() && framenames[0] == ',') framenames.erase(0, 1);
  if (!MastFrameNos.empty() && MastFrameNos[0] == ',') MastFrameNos.erase(0, 1);
  if (IsRapidPost()) CheckStdColumns();
  LDSUniqueFld = LDSGetUniqueField(Transid);
  LDSPrefixFld = LDSGetField(Transid, "ldsprefix");
  LDSAutoGenDigitFld = LDSGetField(Transid, "ldsautogendigits");
}

void TStructDef::LoadStructHeader(XmlNode node) {
  // A partial load reads the header again: the list follows the header, it does not grow.
  TrackFieldsList.clear();
  DocDateField = ChildText(node, "a9");
  XmlNode a6 = ChildNode(node, "a6");
  track = false;
  attach = false;
  attach = IsTrue(node, "a18");
  HasWorkFlow = IsTrue(node, "a25");
  sdraft = IsTrue(node, "a26");
  track_chng = LowerCase(Attr(a6, "tchng")) == "y";
  // Tracking needs track="t" on a6 and then one of two things: ausers="t", which covers everybody,
  // or an entry under a21 equal to the current user or user group, ignoring case. Otherwise track
  // stays false.
  if (HasAttr(a6, "track") && Attr(a6, "track") == "t") {
    if (Attr(a6, "ausers") == "t") {
      track = true;
    } else if (XmlNode a21 = ChildNode(a6, "a21")) {
      const std::string user = gf() ? LowerCase(gf()->username) : std::string();
      const std::string group = gf() ? LowerCase(gf()->usergroup) : std::string();
      for (XmlNode c = FirstElement(a21); c; c = NextElement(c)) {
        std::string v = LowerCase(NodeText(c));
        if (v == user || v == group) {
          track = true;
          break;
        }
      }
    }
  }
  // The field choice is read only when tracking is on for this user: either all fields, or the
  // names listed under a22.
  if (track) {
    if (Attr(a6, "aflds") == "t") {
      TrackAllFields = true;
    } else {
      TrackAllFields = false;
      if (XmlNode a22 = ChildNode(a6, "a22"))
        for (XmlNode c = FirstElement(a22); c; c = NextElement(c))
          TrackFieldsList.push_back(NodeText(c));
    }
  }
  delcontrol = ChildText(node, "a5");
  savecontrol = ChildText(node, "a4");
  Transid = ChildText(node, "a1");
  Caption = ChildText(node, "a2");
  treeparents = ChildText(node, "a17");
  treetables = Transid + treeparents;
  SchemaName = Trim(ChildText(node, "a24"));
  if (XmlNode a19 = ChildNode(node, "a19")) {
    if (XmlNode l = ChildNode(a19, "l")) SearchCond = Trim(ChildText(l, "l"));
  } else {
    SearchCond.clear();
  }
  ListView = IsTrue(node, "a20");
  WorkFlow = IsTrue(node, "a25");
  Traceability = IsTrue(node, "a27");
}

// ReadDc points frm at a record that a local unique_ptr still owns. If reading throws, that record
// is destroyed, and without the restore frm would dangle.
void TStructDef::LoadDc(XmlNode node) {
  pfrm previous = frm;
  try {
    ReadDc(node);
  } catch (...) {
    frm = previous;  // the frame being read goes with the error
    throw;
  }
}

// The record joins `frames` as the last step but one, so a frame that fails to read never appears
// there. CreateDcOnDemand depends on this: it adds to CreatedDcs only after LoadDc returns, which
// keeps both lists in step by index.
void TStructDef::ReadDc(XmlNode node) {
  auto rec = std::make_unique<TFrm>();
  frm = rec.get();
  frm->FrameNo = ToInt(ChildText(node, "a3"), std::string("Frame ") + node.name() + " a3");
  frm->Parent = 0;
  frm->PageNo = -1;
  frm->PopParent = -1;
  frm->TableName = ChildText(node, "a5");
  std::string a6 = ChildText(node, "a6");
  // One letter per frame that has an a6 text, such as "t" for "True" and "f" for "False". A frame
  // with a blank a6 adds nothing, so a letter's position matches the frame's position only if no
  // earlier frame was blank.
  if (!a6.empty()) gridstring += LowerCase(a6.substr(0, 1));
  frm->AsGrid = a6 == "True";
  frm->Popup = Attr(ChildNode(node, "a9"), "pop") == "t";
  frm->AllowEmpty = IsTrue(node, "a17");
  frm->AllowChange = IsTrue(node, "a7");
  std::string a26 = ChildText(node, "a26"), a27 = ChildText(node, "a27");
  // Unlike the flags above, blank means allowed here; only a non-blank text other than "True"
  // forbids adding or deleting rows.
  frm->AllowAddRow = IsBlank(a26) || a26 == "True";
  frm->AllowDeleteRow = IsBlank(a27) || a27 == "True";
  frm->ReadOnly = true;
  ++framecount;
  framenames += ",";
  framenames += node.name();
  tables += ",";
  if (!SchemaName.empty()) tables += SchemaName + ".";
  tables += frm->TableName;
  if (frm->FrameNo == 1) PrimaryTable = frm->TableName;
  frm->caption = ChildText(node, "a2");
  frm->Comp = nullptr;
  frm->ActRowDeps = Attr(node, "rdf");
  frm->PopIndex = -1;
  if (frm->Popup) {
    // The popup grid looks its fields up, which in on-demand mode may select other frames.
    const int pop = LoadPopGrid(node);
    frm = rec.get();
    frm->PopIndex = pop;
  }
  // -1 marks a frame without fields. PlaceCreatedField tests for it to know that the field it
  // places is the frame's first.
  frm->StartIndex = -1;
  frm->FieldCount = 0;
  frm->Rowcount = 0;
  frm->HasDataRows = false;
  frames.push_back(std::move(rec));
  fieldno = 1;
}

// Returns the new grid's index in `popgrids`, or -1 when the node has no popup. The same index is
// written to the parent, display and button fields, which ties them to this grid.
int TStructDef::LoadPopGrid(XmlNode node) {
  XmlNode a9 = ChildNode(node, "a9");
  if (!a9 || Attr(a9, "pop") != "t") return -1;
  auto rec = std::make_unique<TPopgrid>();
  popgrid = rec.get();
  TPopgrid& p = *popgrid;
  p.popname = a9.name();
  p.FrameNo = ToInt(ChildText(node, "a3"), std::string("Frame ") + node.name() + " a3");
  p.Heading = ChildText(a9, "a18");
  p.Parent = ChildText(a9, "a19");
  // Takes up to three characters after the two-character prefix: "dc12" gives 12.
  p.ParentFrameNo = ToInt(p.Parent.size() > 2 ? p.Parent.substr(2, 3) : std::string(),
                          std::string("Popup grid of ") + node.name() + " a19");
  p.ParentField = ChildText(a9, "a20");
  p.Popcond = Attr(ChildNode(a9, "a23"), "cond");
  p.ShowButtons = ChildText(a9, "a21");
  p.AutoShow = IsTrue(a9, "a22");
  p.AutoFill.reset();
  XmlNode a24 = ChildNode(a9, "a24");
  p.FirmBind = Attr(a24, "firm") == "t";
  p.AutoFillFld = Attr(a24, "auto") == "t";
  p.keyCols = Attr(a24, "kcol");
  // AutoFill stays null when a24 has no child elements, so test the pointer before using the list.
  if (FirstElement(a24)) {
    p.AutoFill = std::make_unique<TStrings>();
    for (XmlNode c = FirstElement(a24); c; c = NextElement(c)) p.AutoFill->push_back(NodeText(c));
  }
  XmlNode a25 = ChildNode(a9, "a25");
  p.DispField = Attr(a25, "disp");
  p.SumFormat = Attr(a25, "sum");
  p.Delimiter = Attr(a25, "deli");
  popgrids.push_back(std::move(rec));
  const int result = static_cast<int>(popgrids.size()) - 1;

  // Items count from 1 and the first blank one ends the loop: "a,,b" marks only a. A name without
  // a field is passed over.
  for (int i = 1;; ++i) {
    std::string item = Trim(NthItem(p.ParentField, i));
    if (item.empty()) break;
    if (pFld f = GetField(item)) {
      f->PopIndex = result;
      f->IsParentField = true;
    }
  }
  if (pFld f = GetField(p.DispField)) {
    f->PopIndex = result;
    f->DispField = true;
  }
  if (pFld f = GetField(p.ShowButtons)) {
    f->PopIndex = result;
    f->IsBtnField = true;
    p.PopAt = f->orderno;
    FrameAt(p.ParentFrameNo)->PopParent = result;
  }
  return result;
}

// Everything is read into a local record that joins `fgs` at the end, so an exception on the way
// leaves no half-read grid behind.
void TStructDef::LoadFillGrid(XmlNode node) {
  if (!node) return;
  auto rec = std::make_unique<TFg>();
  TFg& g = *rec;
  g.fname = node.name();
  g.name = ChildText(node, "a4");

  XmlNode a5 = ChildNode(node, "a5");
  // The SQL comes either as one child element per line or as plain text directly in a5; child
  // elements win when both are there.
  TStrings lines;
  if (FirstElement(a5)) {
    for (XmlNode c = FirstElement(a5); c; c = NextElement(c)) lines.push_back(NodeText(c));
  } else if (!IsBlank(NodeText(a5))) {
    lines.push_back(NodeText(a5));
  }
  std::string text = ListText(lines);
  // With blank SQL the grid gets no query and q stays null.
  if (!lines.empty() && !IsBlank(text)) {
    g.q = std::make_unique<TDefQuery>();
    g.q->SetCDSName("nolds_" + Transid + "_" + g.fname);
    g.q->SetBuffered(true);
    g.q->SetCommandText(text);
    // A "{" or "(:" makes the parameters dynamic: "in (:ids)" takes this branch, keeps the command
    // text in SQLText and sets HasParams without counting. "id = :id" takes the other one, where
    // the query's own count decides.
    if (text.find('{') != std::string::npos || text.find("(:") != std::string::npos) {
      g.SQLText = g.q->CommandText;
      g.HasParams = true;
      g.DynamicParams = true;
    } else {
      g.SQLText.clear();
      g.HasParams = g.q->ParamCount() > 0;
      g.DynamicParams = false;
    }
    g.ParamNames = Attr(a5, "plist");
  } else {
    g.q.reset();
  }

  g.FromIView = IsTrue(node, "a2");
  g.MultiSelect = IsTrue(node, "a8");
  g.AutoShow = IsTrue(node, "a9");
  g.ValidateRow = IsTrue(node, "a11");
  g.ExecuteOnSave = IsTrue(node, "a13");
  g.firmbind = IsTrue(node, "a14");
  g.SelectAllRows = IsTrue(node, "a20");

  g.TargetDcName = ChildText(node, "a6");
  g.TargetFrame = ToIntZ(g.TargetDcName.size() > 2 ? g.TargetDcName.substr(2) : std::string(),
                         "Fill grid " + g.fname + " a6");
  g.SourceDcName = ChildText(node, "a10");
  g.SourceFrame = ToIntZ(g.SourceDcName.size() > 2 ? g.SourceDcName.substr(2) : std::string(),
                         "Fill grid " + g.fname + " a10");
  g.SelectOn = ChildText(node, "a15");

  g.cAddRows = Trim(ChildText(node, "a18"));
  // Blank text gets the default, which ends as AddRows 1. So does any wording not matched exactly
  // below.
  if (g.cAddRows.empty()) g.cAddRows = "Add only when grid is empty";
  if (g.cAddRows == "Initialize grid and add") g.AddRows = 2;
  else if (g.cAddRows == "Append rows to grid" || g.cAddRows == "Append selected rows to grid")
    g.AddRows = 3;
  else g.AddRows = 1;

  std::string a16 = ChildText(node, "a16");
  if (!IsBlank(a16)) g.FooterStr = a16;
  g.VExp = Trim(ChildText(node, "a17"));

  XmlNode a7 = ChildNode(node, "a7");
  g.colwidths.clear();
  g.Map = std::make_unique<TStrings>();
  g.Caps = std::make_unique<TStrings>();
  for (XmlNode c = FirstElement(a7); c; c = NextElement(c)) {
    std::string value = NodeText(c);
    // Each line is "name=value" with the element name first; CreateFgFields cuts at the first "="
    // to find the target field.
    g.Map->push_back(std::string(c.name()) + "=" + value);
    if (HasAttr(a7, "width")) g.colwidths += Attr(a7, "width") + ",";
    if (HasAttr(c, "cap")) g.Caps->push_back(value + "=" + Attr(c, "cap"));
  }
  if (HasAttr(a7, "gfld")) g.Groupfield = Attr(a7, "gfld");
  fg = rec.get();  // only once read: a failed read leaves the current grid as it was
  fgs.push_back(std::move(rec));
}

// The single-row frames' lines in the order of their tables' first lines, each table's later
// frames right after its first one, the latest first; then the grid frames' lines in frame
// order. A line is found by the name before its first "=" (ignoring case): the list is built
// in one pass, each table's first line looked up by hash.
void TStructDef::CreateTableList() {
  // A linked list, because firstOf keeps iterators into it and these stay valid while lines are
  // inserted elsewhere. Example: single-row frames 1 ORD, 2 ITEM, 3 ORD, 4 ORD, starting from an
  // empty TableList, come out as ORD 1, ORD 4, ORD 3, ITEM 2, since each later ORD line goes
  // directly behind the first.
  std::list<std::string> lines;
  for (std::string& l : TableList) lines.push_back(std::move(l));
  TableList.clear();
  std::unordered_map<std::string, std::list<std::string>::iterator> firstOf;
  for (auto it = lines.begin(); it != lines.end(); ++it)
    if (const size_t eq = it->find('='); eq != std::string::npos) firstOf.emplace(LowerCase(it->substr(0, eq)), it);
  TStrings gridLines;
  for (auto& f : frames) {
    // Format is table=kind,frame,first field,last field. A single-row frame 1 on ORD with
    // StartIndex 0 and five fields gives "ORD=N,1,0,4"; a frame without fields, still at -1 and 0,
    // gives "-1,-2".
    std::string line = f->TableName + "=" + (f->AsGrid ? "G" : "N") + "," +
                       std::to_string(f->FrameNo) + "," + std::to_string(f->StartIndex) + "," +
                       std::to_string(f->StartIndex + f->FieldCount - 1);
    if (f->AsGrid) {
      gridLines.push_back(std::move(line));
      continue;
    }
    const auto head = firstOf.find(LowerCase(f->TableName));
    if (head != firstOf.end()) {
      lines.insert(std::next(head->second), std::move(line));
    } else {
      // The key must be taken before the next statement moves the line away.
      const std::string name = LowerCase(line.substr(0, line.find('=')));
      lines.push_back(std::move(line));
      firstOf.emplace(name, std::prev(lines.end()));
    }
  }
  TableList.assign(std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
  for (auto& l : gridLines) TableList.push_back(std::move(l));
}

// Drops the three-character prefix and keeps the item only if the remaining name is a field:
// "oldqty" stays if qty exists. The list ends with a comma, and the empty item after it stops the
// loop.
void TStructDef::LoadOldFields() {
  for (int i = 1;; ++i) {
    std::string item = NthItem(oldfieldslist, i);
    if (item.empty()) break;
    if (GetField(item.size() > 3 ? item.substr(3) : std::string())) oldfields.push_back(item);
  }
}

void TStructDef::CheckStdColumns() {
  // The schema carries its dot, so "hr" and "emp" join to "hr.emp", while without a schema the
  // table name stands alone. Both names are checked before TableColumns receives them.
  companyname = SchemaName.empty() ? std::string() : SchemaName + ".";
  if (!SchemaName.empty()) CheckIdentifier(SchemaName, "schema", Transid);
  CheckIdentifier(companyname + PrimaryTable, "table", Transid);
  if (!znprovider)
    throw std::runtime_error("No database to read the columns of " + PrimaryTable + " from");
  std::vector<std::string> cols = znprovider->TableColumns(companyname + PrimaryTable);
  ProbeStdColumns({{"CreatedOn", &IsCreatedOnDefined},
                   {"ModifiedOn", &IsModifiedOnDefined},
                   {"UserName", &IsUserNameDefined},
                   {"SiteNo", &IsSiteNoDefined},
                   {"Cancel", &IsCancelDefined},
                   {"MapName", &IsMapNameDefined},
                   {"App_Desc", &IsAppDescDefined}},
                  [&](const char* name) { return IndexOfText(cols, name) >= 0; });
}

}  // namespace qrv
