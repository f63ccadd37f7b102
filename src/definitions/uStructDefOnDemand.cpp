// On-demand creation: frames, fields and fill grids made from the kept definition document the
// first time they are asked for, as the same records the full parse makes and in the same
// places of `frames` and `flds`.

#include <algorithm>
#include <string>
#include <vector>

#include "definitions/uStructDef.h"
#include "definitions/uStructUtil.h"
#include "evaluator/UParse.h"
#include "platform/uErrors.h"

namespace qrv {

using namespace structutil;

namespace {

// Position of the element among its parent's element children (0 for the first).
int ElementPosition(XmlNode node) {
  int p = 0;
  for (XmlNode n = FirstElement(node.parent()); n && n != node; n = NextElement(n)) ++p;
  return p;
}

int ChildPosition(XmlNode parent, const std::string& name) {
  int p = 0;
  for (XmlNode n = FirstElement(parent); n; n = NextElement(n), ++p)
    if (name == n.name()) return p;
  return -1;
}

XmlNode ElementAt(XmlNode parent, int position) {
  XmlNode n = FirstElement(parent);
  for (int p = 0; n && p < position; ++p) n = NextElement(n);
  return n;
}

// The non-empty items of a comma list, trimmed.
std::vector<std::string> ListItems(const std::string& text) {
  std::vector<std::string> items;
  size_t from = 0;
  while (from <= text.size()) {
    size_t comma = text.find(',', from);
    if (comma == std::string::npos) comma = text.size();
    std::string item = Trim(std::string_view(text).substr(from, comma - from));
    if (!item.empty()) items.push_back(std::move(item));
    from = comma + 1;
  }
  return items;
}

// A fill-grid list item "dc<n>`<fill grid>": the dc name and the fill grid name.
struct TFgItem {
  std::string dc, grid;
};

TFgItem SplitFgItem(const std::string& item) {
  const size_t q = item.find('`');
  if (q == std::string::npos) return {item, std::string()};
  return {item.substr(0, q), item.substr(q + 1)};
}

// Whole names only: dc1 is not inside dc12.
bool IsVisibleDc(const std::string& visibleDCs, const std::string& dc) {
  return visibleDCs.find("'" + dc + "'") != std::string::npos;
}

bool FgListNamesDc(const std::string& fglist, const std::string& dc) {
  for (const std::string& item : ListItems(fglist))
    if (SplitFgItem(item).dc == dc) return true;
  return false;
}

int DcNumber(const std::string& dcname) {
  return ToInt(dcname.size() > 2 ? dcname.substr(2) : std::string(), "Frame " + dcname);
}

char TypeLetterOf(const std::string& dataType) {
  return dataType.empty() ? 'c' : LowerChar(dataType[0]);
}

}  // namespace

// ---- Adoption of what the parse read ------------------------------------------------------

void TStructDef::AdoptReadRecords() {
  XmlNode root = fXML ? fXML->Root() : XmlNode();
  std::unordered_map<std::string, int> positions;
  int p = 0;
  for (XmlNode n = FirstElement(root); n; n = NextElement(n), ++p)
    if (Attr(n, "cat") == "field") positions.emplace(LowerCase(ChildText(n, "a1")), p);
  for (const auto& f : flds) {
    const std::string lname = LowerCase(f->FieldName);
    const auto it = positions.find(lname);
    CeatedFlds->push_back(lname);
    FldCreaedOrder->push_back(std::to_string(it == positions.end() ? -1 : it->second));
    // The owner sets the evaluator after construction; the first on-demand creation of the
    // field makes it known there.
    awaitingEvaluator_.insert(lname);
  }
  for (const auto& f : frames) CreatedDcs->push_back(std::to_string(f->FrameNo));
}

// ---- Look-up in on-demand mode ------------------------------------------------------------

XmlNode TStructDef::FindFieldNode(std::string_view fieldname) {
  XmlNode root = fXML ? fXML->Root() : XmlNode();
  if (!root || fieldname.empty()) return {};
  if (XmlNode n = ChildNode(root, fieldname)) return n;
  const std::string lname = LowerCase(fieldname);
  if (XmlNode n = ChildNode(root, lname)) return n;
  if (!tmpSXML) {
    auto lowered = std::make_unique<XmlDoc>();
    lowered->LoadXml(LowerCase(NodeXml(root)));
    tmpSXML = std::move(lowered);
  }
  const int position = ChildPosition(tmpSXML->Root(), lname);
  return position < 0 ? XmlNode() : ElementAt(root, position);
}

pFld TStructDef::FieldOnDemand(std::string_view fieldname) {
  XmlNode node = FindFieldNode(fieldname);
  if (!node) return nullptr;
  const std::string dcno = Attr(node, "dcno");
  const bool toCreate = HasOnDemandLists() && Attr(node, "cat") == "field" &&
                        IndexOfText(*CeatedFlds, LowerCase(ChildText(node, "a1"))) < 0;
  if (toCreate) {
    const int n = ToInt(dcno, std::string("Field ") + node.name() + " dcno");
    SelectCreatedDc(std::to_string(n));
    // A field placed in another frame than its own would be saved to the wrong table.
    if (!frm || frm->FrameNo != n)
      throw std::runtime_error(std::string("Field ") + node.name() + " of " + Transid +
                               " belongs to frame dc" + std::to_string(n) +
                               ", which is not created");
  } else {
    SelectCreatedDc(dcno);
  }
  CreateFldOnDemand(node);
  return fld;
}

// ---- Frames and fields --------------------------------------------------------------------

void TStructDef::SelectCreatedDc(const std::string& dcno) {
  if (!CreatedDcs) return;
  const int i = IndexOfText(*CreatedDcs, Trim(dcno));
  if (i >= 0 && i < static_cast<int>(frames.size())) frm = frames[i].get();
}

void TStructDef::CreateDcOnDemand(XmlNode node) {
  if (!HasOnDemandLists() || !node) return;
  const std::string no =
      std::to_string(ToInt(ChildText(node, "a3"), std::string("Frame ") + node.name() + " a3"));
  const int i = IndexOfText(*CreatedDcs, no);
  if (i >= 0 && i < static_cast<int>(frames.size())) {
    frm = frames[i].get();
    return;
  }
  LoadDc(node);
  frm->jsonstr.clear();
  frm->mustloadsql.clear();
  CreatedDcs->push_back(no);
}

void TStructDef::CreateFldOnDemand(XmlNode node) {
  fld = nullptr;
  if (!HasOnDemandLists() || !FldLoadedDuringStructLoad || !node || Attr(node, "cat") != "field")
    return;
  const std::string lname = LowerCase(ChildText(node, "a1"));
  if (IndexOfText(*CeatedFlds, lname) >= 0) {
    const int i = GetFieldIndex(lname);
    fld = i < 0 ? nullptr : flds[i].get();
    if (fld) PrepareForEvaluator(*fld);
    return;
  }
  // Reading a field's dependents creates them; a cycle of dependents leads back here.
  if (!beingCreated_.insert(lname).second) return;
  struct TDone {
    std::unordered_set<std::string>& set;
    const std::string& name;
    ~TDone() { set.erase(name); }
  } done{beingCreated_, lname};

  const int position = ElementPosition(node);
  TFieldReadPolicy policy;
  policy.dynamicLabels = false;
  policy.layout = false;
  policy.localChoiceNames = false;
  policy.autogenLines = false;
  policy.orderno = position;
  pfrm frame = frm;
  std::string readName;
  std::unique_ptr<TFld> rec = ReadFieldNode(node, policy, readName);
  frm = frame;  // the dependents created on the way may have selected their own frames
  TFld& f = *rec;
  if (readName.compare(0, 3, "old") == 0) oldfieldslist += f.FieldName + ",";
  awaitingEvaluator_.insert(readName);
  PrepareForEvaluator(f);
  PlaceCreatedField(std::move(rec), readName, position);
  fld = &f;
}

void TStructDef::PrepareForEvaluator(TFld& f) {
  if (!Parser || awaitingEvaluator_.erase(LowerCase(f.FieldName)) == 0) return;
  // A variable the session already holds keeps its value.
  if (Parser->VarIndexOf(f.FieldName) < 0)
    Parser->RegisterVar(f.FieldName, TypeLetterOf(f.DataType), "");
  if (!f.cexp.empty()) f.Exprn = Parser->Prepare(f.cexp);
  if (!f.cvalexp.empty()) f.ValExprn = Parser->Prepare(f.cvalexp);
}

void TStructDef::PlaceCreatedField(std::unique_ptr<TFld> rec, const std::string& lname,
                                   int position) {
  TFld& f = *rec;
  priorfrmno = frm->FrameNo;

  // Document order: right after the node before it, else before the first later node.
  TStrings& order = *FldCreaedOrder;
  size_t at = order.size();
  const int k = IndexOfText(order, std::to_string(position - 1));
  if (k >= 0) {
    at = static_cast<size_t>(k) + 1;
  } else {
    for (size_t i = 0; i < order.size(); ++i)
      if (std::stoi(order[i]) >= position) {
        at = i;
        break;
      }
  }
  at = std::min(at, flds.size());
  // The fields of a frame are together in document order: a frame's first field marks its
  // start wherever it lands.
  if (frm->StartIndex == -1) frm->StartIndex = static_cast<int>(at);
  const bool atEnd = at == flds.size();
  flds.insert(flds.begin() + static_cast<long>(at), std::move(rec));
  CeatedFlds->insert(CeatedFlds->begin() + static_cast<long>(std::min(at, CeatedFlds->size())),
                     lname);
  order.insert(order.begin() + static_cast<long>(std::min(at, order.size())),
               std::to_string(position));
  if (!atEnd) RebuildFieldIndex();  // the positions after the new field moved

  if (!f.readonly && !f.hidden) LastFieldNo = static_cast<int>(flds.size());
  ++frm->FieldCount;
  ++fcount;
  // After the counts: a field of an earlier frame moves the start of every later one.
  MakeProperStartIndex();
}

void TStructDef::CreateAllDcs() {
  XmlNode root = fXML ? fXML->Root() : XmlNode();
  for (int n = 1;; ++n) {
    XmlNode dc = ChildNode(root, "dc" + std::to_string(n));
    if (!dc) break;
    CreateDcOnDemand(dc);
    // The frame's first field comes before the next frame; without one the frame stays empty.
    for (XmlNode x = NextElement(dc); x; x = NextElement(x)) {
      const std::string cat = Attr(x, "cat");
      if (cat == "dc") break;
      if (cat == "field") {
        CreateFldOnDemand(x);
        break;
      }
    }
  }
}

void TStructDef::CreateDcFields(int dcno, const std::string& fldlist) {
  XmlNode root = fXML ? fXML->Root() : XmlNode();
  const std::string no = std::to_string(dcno);
  if (XmlNode dc = ChildNode(root, "dc" + no))
    for (XmlNode x = NextElement(dc); x && Attr(x, "dcno") == no; x = NextElement(x))
      CreateFldOnDemand(x);
  if (ForDep) return;
  for (const std::string& name : ListItems(fldlist)) {
    XmlNode node = ChildNode(root, name);
    if (!node) continue;
    SelectCreatedDc(Attr(node, "dcno"));
    CreateFldOnDemand(node);
  }
}

void TStructDef::CreateFgFields() {
  if (!fg || !fg->Map) return;
  XmlNode root = fXML ? fXML->Root() : XmlNode();
  const TStrings map = *fg->Map;  // creating fields may read further fill grids
  for (const std::string& line : map) {
    XmlNode node = ChildNode(root, Trim(line.substr(0, line.find('='))));
    if (!node) continue;
    // A target field joins its own frame, not whichever frame was current.
    SelectCreatedDc(Attr(node, "dcno"));
    CreateFldOnDemand(node);
  }
}

void TStructDef::CreateParentFields() {
  if (!fld) return;
  const std::string parents = ValueOfName(ParentList, fld->FieldName);
  for (const std::string& name : ListItems(parents)) GetField(name);
}

// ---- Fill grids ---------------------------------------------------------------------------

void TStructDef::FillGridOnDemand(XmlNode node) {
  for (const auto& g : fgs)
    if (g->fname == node.name()) {
      fg = g.get();
      return;
    }
  LoadFillGrid(node);
}

void TStructDef::CreateFgItem(const std::string& dc, const std::string& grid,
                              const std::string& fldlist) {
  const int n = DcNumber(dc);
  SelectCreatedDc(std::to_string(n));
  CreateDcFields(n, fldlist);
  // An item whose halves are equal names a frame without a fill grid.
  if (grid.empty() || grid == dc) return;
  XmlNode root = fXML ? fXML->Root() : XmlNode();
  if (XmlNode node = ChildNode(root, grid)) {
    FillGridOnDemand(node);
    CreateFgFields();
  }
}

std::vector<std::string> TStructDef::CreateFgList(const std::string& fldlist,
                                                  const std::string& visibleDCs,
                                                  const std::string& dcname,
                                                  const std::string& fglist) {
  std::vector<std::string> handled;
  for (const std::string& text : ListItems(fglist)) {
    const TFgItem item = SplitFgItem(text);
    if (!dcname.empty() && item.dc == dcname) {
      CreateFgItem(item.dc, item.grid, fldlist);
      handled.push_back(item.dc);
      break;
    }
    if (IsVisibleDc(visibleDCs, item.dc)) {
      CreateFgItem(item.dc, item.grid, fldlist);
      handled.push_back(item.dc);
    }
  }
  return handled;
}

std::vector<std::string> TStructDef::CreateFgListForDc(const std::string& fldlist,
                                                       const std::string& visibleDCs,
                                                       const std::string& fillgriddc,
                                                       const std::string& fglist) {
  std::vector<std::string> handled = CreateFgList(fldlist, visibleDCs, fillgriddc, fglist);
  if (handled.empty() && !fldlist.empty() && !fillgriddc.empty()) {
    const int n = DcNumber(fillgriddc);
    SelectCreatedDc(std::to_string(n));
    CreateDcFields(n, fldlist);
  }
  return handled;
}

// ---- Partial load -------------------------------------------------------------------------

void TStructDef::CreateListedFields(const std::string& fldlist, const std::string& visibleDCs,
                                    const std::string& fglist, const std::string&) {
  XmlNode root = fXML ? fXML->Root() : XmlNode();
  std::vector<std::string> handled;
  auto isHandled = [&handled](const std::string& dc) {
    return std::find(handled.begin(), handled.end(), dc) != handled.end();
  };
  bool gridsHandled = false;
  int i = 1;
  for (const std::string& name : ListItems(fldlist)) {
    XmlNode node = ChildNode(root, name);
    if (!node) continue;
    const int n = ToInt(Attr(node, "dcno"), "Field " + name + " dcno");
    if (!isHandled("dc" + std::to_string(n))) {
      for (; i <= n; ++i) {
        const std::string dc = "dc" + std::to_string(i);
        if (!visibleDCs.empty() && !fglist.empty() && IsVisibleDc(visibleDCs, dc) &&
            FgListNamesDc(fglist, dc)) {
          for (std::string& d : CreateFgList(fldlist, "", dc, fglist)) handled.push_back(d);
          gridsHandled = true;
        } else {
          CreateDcOnDemand(ChildNode(root, dc));
          handled.push_back(dc);
        }
      }
    }
    SelectCreatedDc(std::to_string(n));
    CreateFldOnDemand(node);
    if (GetPList) CreateParentFields();
  }
  if (!gridsHandled) CreateFgList(fldlist, visibleDCs, "", fglist);
}

void TStructDef::CreateSelectedFlds(const std::string& act, const std::string& sname,
                                    const std::string& fldlist, const std::string& visibleDCs,
                                    const std::string& fglist, const std::string& fillgriddc) {
  XmlNode root = fXML ? fXML->Root() : XmlNode();
  if (!root) throw EXmlError("The definition of " + Transid + " has no root element");
  // The dependents are read only for the duration of one partial load, whatever happens.
  struct TReset {
    bool& flag;
    ~TReset() { flag = false; }
  } reset{GetDependants};
  GetDependants = false;
  XmlNode header = sname.empty() ? XmlNode() : ChildNode(root, sname);
  LoadStructHeader(header ? header : FirstElement(root));

  if (act == "fload") {
    GetPList = true;
    ForDep = true;
    CreateAllDcs();
    CreateListedFields(fldlist, visibleDCs, fglist, fillgriddc);
  } else if (act == "dep") {
    ForDep = true;
    GetDependants = true;
    CreateAllDcs();
    CreateListedFields(fldlist, visibleDCs, fglist, fillgriddc);
  } else if (act == "dcload") {
    GetDependants = true;
    CreateAllDcs();
    if (!fillgriddc.empty()) CreateFgListForDc(fldlist, "", fillgriddc, fglist);
    else if (!fglist.empty()) CreateFgListForDc(fldlist, visibleDCs, "", fglist);
  } else {
    CreateAllDcs();
  }
  quickload = true;
}

pfg TStructDef::CreateFgsInActions(const std::string& fgname) {
  try {
    XmlNode root = fXML ? fXML->Root() : XmlNode();
    XmlNode node = fgname.empty() ? XmlNode() : ChildNode(root, fgname);
    if (!node) return nullptr;
    FillGridOnDemand(node);
    CreateFgFields();
    return fg;
  } catch (const std::exception& e) {
    // A node that does not read as a fill grid leaves the form as it was.
    Trace("CreateFgsInActions - fill grid " + fgname + " not made: " + e.what());
    return nullptr;
  }
}

void RegisterStructVars(TStructDef& sdef, TEVAL& parser) {
  for (auto& f : sdef.flds) {
    parser.RegisterVar(f->FieldName, TypeLetterOf(f->DataType), "");
    if (!f->cexp.empty()) f->Exprn = parser.Prepare(f->cexp);
    if (!f->cvalexp.empty()) f->ValExprn = parser.Prepare(f->cvalexp);
  }
}

}  // namespace qrv
