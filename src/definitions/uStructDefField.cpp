// The field node reader and the fields' dependents and parents.

#include "definitions/uStructDef.h"
#include "definitions/uStructUtil.h"
#include "platform/uErrors.h"
#include "platform/uFormatSettings.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

using namespace structutil;

namespace {

// Only the exact text "True" counts: "true", "T", an empty value or a missing child all read as
// false.
bool IsTrue(XmlNode parent, const char* code) { return ChildText(parent, code) == "True"; }

bool HasElementChildren(XmlNode n) { return static_cast<bool>(FirstElement(n)); }

// The values of the node's child elements, one line each.
TStringsPtr ChildLines(XmlNode n) {
  auto lines = std::make_unique<TStrings>();
  for (XmlNode c = FirstElement(n); c; c = NextElement(c)) lines->push_back(NodeText(c));
  return lines;
}

// A brace or the sequence "(:" marks text whose parameters can change at run time. Query then sets
// both parameter flags without asking the query for its ParamCount.
bool HasDynamicParams(const std::string& sql) {
  return sql.find('{') != std::string::npos || sql.find("(:") != std::string::npos;
}

// Works in one pass from left to right and does not scan the replaced text again, so four spaces
// with "  " replaced by " " become two, not one.
std::string ReplaceAll(std::string s, std::string_view what, std::string_view with) {
  // An empty search text would be found at the same position for ever, and the loop below would
  // not end.
  if (what.empty()) return s;
  std::string out;
  size_t pos = 0;
  for (size_t p; (p = s.find(what, pos)) != std::string::npos; pos = p + what.size()) {
    out.append(s, pos, p - pos);
    out += with;
  }
  out.append(s, pos);
  return out;
}

}  // namespace

// Keeps DynamicLabels a comma-separated list without repeats. Both the list and the name are
// wrapped in commas before the search, so "lblab" in the list does not hide a new "lbla".
void TStructDef::AddToDynamicLabel(const std::string& lblName) {
  if (("," + DynamicLabels + ",").find("," + lblName + ",") != std::string::npos) return;
  if (!DynamicLabels.empty()) DynamicLabels += ",";
  DynamicLabels += lblName;
}

bool TStructDef::CheckForNoLDS(pFld tmpfld) {
  Trace("CheckForNoLDS starts");
  if (!gf() || !gf()->QrvLocalDB || !tmpfld) return false;
  bool result = std::string_view("nolds").starts_with(LowerCase(tmpfld->FieldName)) ||
                LowerCase(tmpfld->CustType) == "nolds";
  Trace("CheckForNoLDS ends");
  return result;
}

// Makes the buffered query that holds a field's choices. Its dataset name is the transid, an
// underscore and the field name, unless the caller allows a local name and CheckForNoLDS accepts
// the field. Select takes that permission from the policy, while Query leaves it to the
// parameter's default.
std::unique_ptr<TDefQuery> TStructDef::NewChoiceQuery(pFld f, bool mayBeLocal) {
  auto q = std::make_unique<TDefQuery>();
  q->SetBuffered(true);
  q->SetCDSName(mayBeLocal && CheckForNoLDS(f) ? "nolds" : Transid + "_" + f->FieldName);
  return q;
}

// One field node read by a table of tag readers, in the table's order: a reader may rely on
// what the readers before it have set.
struct TFieldTagReaders {
  // What the readers of one field share. ctx and lname start empty and are filled by Name, so a
  // reader that reports conversion errors or tests the name has to run after it.
  struct TLoad {
    TStructDef& def;
    TFld& f;
    XmlNode node;
    const TStructDef::TFieldReadPolicy& policy;
    std::string ctx;    // "Field <name>", for conversion errors
    std::string lname;  // the lower-cased field name
  };
  using TReader = void (*)(TLoad&, XmlNode);
  // Several entries may name the same tag: a7 is handed to Sequence, Select, Fill and Query in
  // turn. The order matters. Entry settles ModeofEntry before those four test it, Caption sets the
  // text that Mandatory marks, and Component sets the ComponentType that Query looks at.
  struct TEntry {
    const char* tag;  // the child read (or the first of those read)
    TReader read;
  };

  // Flags read as "True" of a child with nothing depending on them during the load.
  struct TFlag {
    const char* tag;
    bool TFld::*member;
  };
  static constexpr TFlag kFlags[] = {
      {"a8", &TFld::hidden},         {"a11", &TFld::SetCarry},          {"a52", &TFld::ApplyComma},
      {"a16", &TFld::OnlyPositive},  {"disptot", &TFld::DisplayTotal},  {"a55", &TFld::ClientValidation},
  };

  static void Name(TLoad& l, XmlNode n) {
    l.f.FieldName = NodeText(n);
    l.ctx = "Field " + l.f.FieldName;
    l.lname = LowerCase(l.f.FieldName);
  }
  // The table name is taken from the current frame for saved fields only; for the others Tablename
  // keeps its initial value.
  static void Saved(TLoad& l, XmlNode n) {
    l.f.SaveValue = NodeText(n) == "True";
    if (l.f.SaveValue) l.f.Tablename = l.def.frm->TableName;
  }
  static void Type(TLoad& l, XmlNode n) {
    const std::string a3 = NodeText(n);
    // Only the first letter of the type is kept, in lower case, so "Character" becomes "c". Later
    // tests such as the "i" in Image and AddLoadedField rely on this one-letter form.
    l.f.DataType = a3.empty() ? std::string() : LowerCase(a3.substr(0, 1));
    l.f.Width = ToInt(ChildText(l.node, "a4"), l.ctx + " a4");
    l.f.Dec = ToInt(ChildText(l.node, "a5"), l.ctx + " a5");
    CheckDecimals(l.f.Dec, l.ctx + " a5");
    l.f.CurDec = l.f.Dec;
  }
  static void Caption(TLoad& l, XmlNode n) {
    TFld& f = l.f;
    f.Caption = NodeText(n);
    // DefCaption is copied here, before Mandatory may add a star, so it keeps the plain caption.
    f.DefCaption = f.Caption;
    if (l.policy.dynamicLabels && f.Caption.find('{') != std::string::npos)
      l.def.AddToDynamicLabel("lbl" + f.FieldName);
    // The frame number is set here and is needed by Image and by LoadDetailStruct, which run
    // later.
    f.FrameNo = l.def.frm->FrameNo;
    f.CustType = ChildText(l.node, "a69");
  }
  static void Mandatory(TLoad& l, XmlNode n) {
    // Empty means that the field may be left empty. A field that may not gets a star: "Name"
    // becomes "Name*", and Flags later copies the starred text into DispName. An empty caption
    // stays empty.
    l.f.Empty = NodeText(n) == "True";
    if (!l.f.Empty && !l.f.Caption.empty()) l.f.Caption += "*";
  }
  static void Image(TLoad& l, XmlNode) {
    TStructDef& d = l.def;
    const TFld& f = l.f;
    // The names looked for carry the field's own frame number: in frame 2 they are "dc2_image" and
    // "dc2_imagepath". A field of type "i" is listed with "=i" whatever its name is, and a field
    // found by name with "=c".
    const std::string dcPrefix = "dc" + std::to_string(f.FrameNo);
    if (f.DataType == "i") {
      d.ImgFldList.push_back(f.FieldName + "=i");
      if (!f.Empty) {
        if (!d.NoEmptyImgFlds.empty()) d.NoEmptyImgFlds += ",";
        d.NoEmptyImgFlds += f.FieldName;
      }
      d.HasImage = true;
    } else if (l.lname == dcPrefix + "_image") {
      d.ImgFldList.push_back(f.FieldName + "=c");
      d.HasViewImgFlds = true;
    }
    if (l.lname == dcPrefix + "_imagepath") d.HasImgPath = true;
  }
  static void Duplicates(TLoad& l, XmlNode n) {
    l.f.NoDuplicate = NodeText(n) != "True";
    // The name is added with a comma in front of it, so PrimaryFields gets a leading comma when it
    // was empty: ",code,name".
    if (l.f.NoDuplicate) l.def.PrimaryFields += "," + l.f.FieldName;
    l.f.AsGrid = l.def.frm->AsGrid;
    l.f.ValExprn = -1;
  }
  static void Validation(TLoad& l, XmlNode n) {
    if (HasElementChildren(n)) {
      l.def.LogError("xloadfield", "Element does not contain a single text node");
      l.f.cvalexp = Attr(n, "expr");
    } else {
      l.f.cvalexp = NodeText(n);
    }
    // A policy order number of zero or more is used as it is and leaves the running counter alone.
    // Otherwise the field takes the counter's value and moves it on by one.
    l.f.orderno = l.policy.orderno >= 0 ? l.policy.orderno : l.def.fieldno++;
  }
  static void Access(TLoad& l, XmlNode n) {
    TFld& f = l.f;
    TFrm& frm = *l.def.frm;
    f.readonly = NodeText(n) == "True";
    // The frame stays read-only only while the fields read into it are read-only. The first
    // editable field clears the flag, and later read-only fields cannot set it again because of
    // the test.
    if (frm.ReadOnly) frm.ReadOnly = f.readonly;
    const std::string a67 = l.policy.layout ? ChildText(l.node, "a67") : std::string();
    // Without an a67 value the cursor stops at editable fields only. With one, that value decides
    // alone, even for a read-only field. a67 is looked at only when the policy asks for layout.
    f.Tabstop = a67.empty() ? !f.readonly : LowerCase(a67) == "true";
    f.AllowChange = frm.AllowChange;
  }
  static void Flags(TLoad& l, XmlNode) {
    for (const TFlag& flag : kFlags) l.f.*flag.member = IsTrue(l.node, flag.tag);
    TFld& f = l.f;
    // Column 1 is the default. Select may replace it with the scol attribute, or with 0 for a
    // fixed value list, so this has to be set before Select runs.
    f.searchcol = 1;
    f.DispName = f.Caption.empty() ? f.FieldName : f.Caption;
    f.PopIndex = -1;
    f.Mask = ChildText(l.node, "a48");
    f.Parser_Idx = -1;
  }
  static void Links(TLoad& l, XmlNode) {
    l.def.LoadDependents(&l.f, l.node);
    l.def.LoadDetailStruct(&l.f, l.node);
  }
  static void Pattern(TLoad& l, XmlNode n) {
    static const char* const namedChecks[] = {"isalpha", "isnumeric", "isemail",
                                              "isalphanumeric", "isphone", "isurl"};
    TFld& f = l.f;
    const std::string pattern = NodeText(n);
    f.Pattern = pattern;
    // These words name a check and are not patterns themselves, so Pattern is emptied for them in
    // any letter case. Other text is kept as the pattern.
    for (const char* check : namedChecks)
      if (LowerCase(pattern) == check) f.Pattern.clear();
    f.Hint = ChildText(l.node, "a51");
    const std::string a50 = ChildText(l.node, "a50");
    f.pwchar = a50.empty() ? '\0' : a50[0];
  }
  static void Entry(TLoad& l, XmlNode n) {
    TFld& f = l.f;
    f.ModeofEntry = LowerCase(NodeText(n));
    // SourceKey must be read before SetModeOfEntry, which turns modes it does not otherwise
    // recognise into "select" when the flag is set.
    f.SourceKey = IsTrue(l.node, "a17");
    l.def.SetModeOfEntry(f);
    f.Exprn = -1;
    f.cexp = ChildText(l.node, "a13");
  }
  static void Sequence(TLoad& l, XmlNode a7) {
    TStructDef& d = l.def;
    TFld& f = l.f;
    f.SequenceNode = XmlNode();
    f.prefixflds.reset();
    if (f.ModeofEntry == "autogenerate") {
      d.HasAutoGenFields = true;
      // fcount has not been raised for this field yet, as AddLoadedField does that at its end. The
      // number written is therefore the same one that a frame would take as its StartIndex if this
      // were its first field.
      if (l.policy.autogenLines) d.AutogenFields.push_back(f.FieldName + "=" + std::to_string(d.fcount));
      f.SequenceNode = ChildNode(a7, "a41");
      f.prefixflds = std::make_unique<TStrings>();
      for (XmlNode c = FirstElement(f.SequenceNode); c; c = NextElement(c)) {
        std::string p = Trim(ChildText(c, "a53"));
        if (!p.empty()) f.prefixflds->push_back(p);
      }
    }
    if (ChildNode(a7, "a20")) f.sgwidth = ChildText(a7, "a20");
    const std::string a21 = ChildText(a7, "a21");
    if (!IsBlank(a21)) f.sgheight = ToInt(a21, l.ctx + " a7/a21");
    f.CField = ChildText(a7, "a18");
  }
  static void Select(TLoad& l, XmlNode a7) {
    TStructDef& d = l.def;
    TFld& f = l.f;
    f.QSelect.reset();
    // stype belongs to the definition, not to the field, so it is cleared for each field before
    // the early return. Otherwise Query would copy the previous field's value into SelType.
    d.stype.clear();
    if (f.ModeofEntry != "select") return;
    XmlNode a26 = ChildNode(a7, "a26");
    f.SourceField = NodeText(a26);
    f.SourceTransid = Attr(a26, "cap");
    if (f.AsGrid && !f.SourceField.empty() && !f.SourceTransid.empty()) f.HasHyperLink = true;
    const std::string st = LowerCase(Attr(a26, "stype"));
    // "s" stands for an sql source and "t" for another non-empty source type. A fixed value list
    // below replaces it with "l", and a pick list in Query with "p".
    if (!st.empty()) d.stype = st == "sql" ? "s" : "t";
    // The source attribute read depends on SourceKey: the table for a key field, the search column
    // for any other. An absent scol leaves the default of 1.
    if (f.SourceKey) {
      f.Sourcetable = Attr(a26, "table");
    } else if (!Attr(a26, "scol").empty()) {
      f.searchcol = ToInt(Attr(a26, "scol"), l.ctx + " a7/a26 scol");
    }
    XmlNode a25 = ChildNode(a7, "a25");
    // Without listed values the field has no query yet; Query may still make one from the SQL in
    // a22.
    if (!HasElementChildren(a25)) return;
    d.stype = "l";
    f.QSelect = d.NewChoiceQuery(&f, l.policy.localChoiceNames);
    // The value-list cache file belongs to interactive sessions; a service builds the list
    // from the document every time.
    f.QSelect->SetCommandText(d.gf() ? d.gf()->nullcds : std::string());
    f.QSelect->Active = true;
    f.QSelect->Rows.clear();
    for (XmlNode c = FirstElement(a25); c; c = NextElement(c)) f.QSelect->Rows.push_back(NodeText(c));
    f.searchcol = 0;
    f.FromList = true;
    f.Autoselect = IsTrue(a7, "a23");
  }
  static void Fill(TLoad& l, XmlNode a7) {
    TFld& f = l.f;
    if (f.ModeofEntry == "fill") {
      f.LinkField = ChildText(a7, "a27");
      f.Sourcetable = ChildText(a7, "a29");
      f.SourceField = ChildText(a7, "a28");
      f.Suggestive = IsTrue(a7, "a30");
    } else if (f.ModeofEntry == "accept") {
      f.Suggestive = IsTrue(a7, "a30");
    }
  }
  static void Component(TLoad& l, XmlNode a31) {
    TFld& f = l.f;
    f.Kind.clear();
    f.CommaSelection = false;
    // Without an a31 node only Kind and CommaSelection are reset. ComponentType, Separator and the
    // layout texts keep what the new record started with.
    if (!a31) return;
    if (HasAttr(a31, "ctype")) {
      const std::string ctype = Attr(a31, "ctype");
      if (ctype == "Check list") f.ComponentType = "cl";
      else if (ctype == "Check box") f.ComponentType = "cb";
      else if (ctype == "Radio group") {
        f.ComponentType = "rg";
        f.Kind = Attr(a31, "type");
      } else if (ctype == "Radio button") f.ComponentType = "rb";
      else f.ComponentType.clear();
      // A comma is the separator for each component that states a ctype. Only a check list may
      // replace it with its own sep, and only a check list sets CommaSelection.
      f.Separator = ",";
      if (ctype == "Check list") {
        if (!Attr(a31, "sep").empty()) f.Separator = Attr(a31, "sep");
        f.CommaSelection = true;
      }
    }
    f.FontStr = Attr(a31, "font");
    // Three commas are a font description with all its parts left out, so it is treated as no
    // font.
    if (f.FontStr == ",,,") f.FontStr.clear();
    f.ColorStr = Attr(a31, "color");
    if (l.policy.layout) {
      f.tlhw = Attr(a31, "tlhw");
      f.lbltlhw = Attr(a31, "lbltlhw");
    }
  }
  static void Query(TLoad& l, XmlNode a7) {
    TStructDef& d = l.def;
    TFld& f = l.f;
    f.txtSelection = false;
    XmlNode a22 = ChildNode(a7, "a22");
    f.SQL.reset();
    if (a22) {
      // The SQL may be stored as one child element per line or as a single text. Blank text leaves
      // SQL null, which the test below relies on.
      if (HasElementChildren(a22)) f.SQL = ChildLines(a22);
      else if (!IsBlank(NodeText(a22))) f.SQL = std::make_unique<TStrings>(1, NodeText(a22));
    }
    if (f.SQL && !IsBlank(ListText(*f.SQL))) {
      const std::string text = ListText(*f.SQL);
      if (l.policy.layout && d.gf() && d.gf()->QrvLocalDB) f.FilterCols = ItemsToFirstEmpty(Attr(a22, "fcols"));
      // This replaces a query that Select may have made from a value list, so the SQL wins when a
      // node has both.
      f.QSelect = d.NewChoiceQuery(&f);
      f.QSelect->SetCommandText(text);
      if (HasDynamicParams(text)) {
        f.HasParams = true;
        f.DynamicParams = true;
      } else {
        f.HasParams = f.QSelect->ParamCount() > 0;
        f.DynamicParams = false;
      }
      f.Autoselect = IsTrue(a7, "a23");
      f.Refresh = IsTrue(a7, "a24");
      if (d.IsService() && !f.ComponentType.empty()) f.FromList = false;
      f.txtSelection = Attr(a22, "txt") == "t";
      if (f.txtSelection) {
        d.HasPickListFlds = true;
        d.stype = "p";
        // LoadPickListFields sets txtSelection again from the SQL itself: it becomes false when
        // the text holds no dynamicfilter marker.
        d.LoadPickListFields(&f);
      } else if (d.gf() && d.gf()->FastDataFlag && f.ModeofEntry == "select") {
        d.LoadSelectColumns(&f);
      }
    }
    // Copied for each field, with or without SQL, once Select and this reader have both had their
    // say on stype.
    f.SelType = d.stype;
  }
  static void Search(TLoad& l, XmlNode a64) {
    if (HasElementChildren(a64)) l.f.SearchSQL = ChildLines(a64);
  }
  static void Display(TLoad& l, XmlNode a65) {
    if (!HasElementChildren(a65)) return;
    l.f.displaydetail = ChildLines(a65);
    l.def.CreateDisplayHyperLink(&l.f);
  }

  // A reader whose tag is empty gets no node: it works on what the others have read.
  static constexpr TEntry kReaders[] = {
      {"a1", Name},          {"a12", Saved},       {"a3", Type},        {"a2", Caption},
      {"a9", Mandatory},     {"", Image},          {"a15", Duplicates}, {"a14", Validation},
      {"a10", Access},       {"", Flags},          {"", Links},         {"a49", Pattern},
      {"a6", Entry},         {"a7", Sequence},     {"a7", Select},      {"a7", Fill},
      {"a31", Component},    {"a7", Query},        {"a64", Search},     {"a65", Display},
  };
};

// Builds a record from one node by running the readers in table order, but does not add it to
// flds. A frame must exist, as readers take the table name, frame number and grid flag from it. On
// success fld still points at the returned record, so the caller has to keep that record alive;
// AddLoadedField does so by moving its owner into flds.
std::unique_ptr<TFld> TStructDef::ReadFieldNode(XmlNode node, const TFieldReadPolicy& policy,
                                                std::string& lname) {
  if (!frm)
    throw std::runtime_error(std::string("Field ") + node.name() + " of " + Transid +
                             " comes before the first frame");
  auto rec = std::make_unique<TFld>();
  fld = rec.get();
  TFieldTagReaders::TLoad load{*this, *rec, node, policy, {}, {}};
  try {
    for (const TFieldTagReaders::TEntry& e : TFieldTagReaders::kReaders)
      e.read(load, *e.tag ? ChildNode(node, e.tag) : XmlNode());
  } catch (...) {
    fld = nullptr;  // the record goes with the error
    throw;
  }
  lname = load.lname;
  return rec;
}

void TStructDef::xloadfield(XmlNode node) {
  // A service writes the frame number into the document node itself. The test of frm comes first
  // because a field before the first frame is reported by ReadFieldNode, which throws.
  if (IsService() && frm) SetAttr(node, "dcno", std::to_string(frm->FrameNo));
  std::string lname;
  std::unique_ptr<TFld> rec = ReadFieldNode(node, TFieldReadPolicy{}, lname);
  AddLoadedField(std::move(rec), lname);
}

// Takes ownership of a record and updates the counters of the definition and of the current frame.
// The reference f stays valid after the move, since only the owning pointer moves and not the
// record.
void TStructDef::AddLoadedField(std::unique_ptr<TFld> rec, const std::string& lname) {
  TFld& f = *rec;
  // -1 marks a frame without fields. Its first field fixes StartIndex, using fcount before it is
  // raised below.
  if (frm->StartIndex == -1) frm->StartIndex = fcount;
  ++frm->FieldCount;
  if (lname.compare(0, 3, "old") == 0) oldfieldslist += f.FieldName + ",";
  flds.push_back(std::move(rec));
  // Only a visible, editable field that is not an image can be the last field. LastFieldNo is
  // counted from 1 because it is taken after the push: the fifth record gives 5.
  if (!f.readonly && !f.hidden && f.DataType != "i") {
    LastFieldNo = static_cast<int>(flds.size());
    frm->LastFieldNo = LastFieldNo;
  }
  ++fcount;
}

// Turns the stored wording into the short mode names that the readers test. The order matters:
// "from list" is matched before the general "from " prefix, and SourceKey comes before that prefix
// too. A key field with "from x" thus becomes "select", while without the flag it becomes "fill".
void TStructDef::SetModeOfEntry(TFld& f) {
  std::string& m = f.ModeofEntry;
  if (m == "to be entered") m = "accept";
  else if (m == "to be calculated") m = "calculate";
  else if (m == "from list") m = "select";
  else if (f.SourceKey) m = "select";
  else if (m.compare(0, 5, "from ") == 0) m = "fill";
}

// Both a60 and its a61 must be present, or the field is left unchanged. Each child of a62 becomes
// a line of its element name, "=" and its trimmed tfld, so an element qty with tfld "amount" gives
// "qty=amount".
void TStructDef::LoadDetailStruct(pFld f, XmlNode node) {
  XmlNode a60 = ChildNode(node, "a60");
  XmlNode a61 = ChildNode(a60, "a61");
  if (!a60 || !a61) return;
  f->DetTransid = Trim(NodeText(a61));
  const std::string frameNo = std::to_string(f->FrameNo);
  // The commas around both texts keep frame 1 from being found inside "12".
  if (("," + MastFrameNos + ",").find("," + frameNo + ",") == std::string::npos)
    MastFrameNos += "," + frameNo;
  if (XmlNode a62 = ChildNode(a60, "a62")) {
    if (HasAttr(a62, "cond")) f->DetCondition = Attr(a62, "cond");
    if (HasElementChildren(a62)) {
      f->detmap = std::make_unique<TStrings>();
      for (XmlNode c = FirstElement(a62); c; c = NextElement(c))
        f->detmap->push_back(std::string(c.name()) + "=" + Trim(Attr(c, "tfld")));
    }
  }
  if (!f->DetTransid.empty()) HasDetStruct = true;
}

// Reads the dynamicfilter markers out of the field's SQL. From "{dynamicfilter code,name~Code}"
// the part before the tilde, "code,name", goes into pickfields as one entry. The first marker also
// supplies the captions: here "Code" and, as the second is missing, the name "name" itself. Text
// without a marker clears txtSelection and makes no lists.
void TStructDef::LoadPickListFields(pFld f) {
  std::string t = ListText(*f->SQL);
  f->txtSelection = IContains(t, "dynamicfilter");
  if (!f->txtSelection) return;
  if (IContains(t, "dynamicfilterword")) f->WordSearch = true;
  f->pickfields = std::make_unique<TStrings>();
  f->pickcaptions = std::make_unique<TStrings>();
  std::string names, captions;
  bool first = true;
  for (size_t p0; (p0 = IFind(t, "dynamicfilter")) != std::string::npos;) {
    const size_t p = p0 + 1;  // 1-based position of the marker word
    size_t close = t.find('}', p0);
    // Counts the characters from the one before the marker up to, but not including, the closing
    // brace. Without a closing brace it is 0, so the part is empty and adds no fields.
    const size_t q = close == std::string::npos ? 0 : close - p0 + 1;
    const size_t start = p0 > 0 ? p0 - 1 : 0;
    std::string part = Trim(t.substr(start, q));
    // 14 is the length of "{dynamicfilter" and 18 that of "{dynamicfilterword". The longer word
    // has to be tested, as it contains the shorter one.
    part.erase(0, IContains(part, "dynamicfilterword") ? 18 : 14);
    if (size_t r = part.find('~'); r != std::string::npos) {
      std::string fieldsText = Trim(part.substr(0, r));
      f->pickfields->push_back(fieldsText);
      if (first) {
        names = fieldsText;
        captions = Trim(part.substr(r + 1));
      }
    }
    first = false;
    // The text is cut past the marker so that the next search finds a later one. Even with q at 0
    // the cut takes the marker's first letter, so the loop always moves on.
    t.erase(0, std::min(t.size(), p + q));
  }
  for (int i = 1;; ++i) {
    std::string name = NthItem(names, i);
    if (name.empty()) break;
    std::string cap = NthItem(captions, i);
    f->pickcaptions->push_back(cap.empty() ? name : cap);
  }
}

// Finds the first column of a plain select when fast data is on. "SELECT Code, Name FROM t" is
// lowered, loses its first seven characters and is cut at the comma, which leaves "code". If the
// first word is a keyword, the second word is taken. pickcaptions is made but left empty, and SQL
// with a dynamicfilter marker is left to LoadPickListFields.
void TStructDef::LoadSelectColumns(pFld f) {
  const std::string t = ListText(*f->SQL);
  if (IContains(t, "dynamicfilter")) return;
  f->pickfields = std::make_unique<TStrings>();
  f->pickcaptions = std::make_unique<TStrings>();
  std::string s = ReplaceAll(LowerCase(Trim(t)), "  ", " ");
  s.erase(0, std::min<size_t>(7, s.size()));
  s = Trim(NthItem(s, 1)) + " ";
  std::string w = NthItem(s, 1, ' ');
  s = gf() && gf()->IsKeyword(w) ? Trim(NthItem(s, 2, ' ')) : w;
  if (size_t as = s.find(" as "); as != std::string::npos) s.erase(as);
  else if (size_t sp = s.find(' '); sp != std::string::npos) s.erase(sp);
  for (auto& item : ItemsToFirstEmpty(s)) f->pickfields->push_back(item);
}

// Turns the text between <h> and </h> in the display detail into a dhl__ node under hyperlinks in
// the definition document. Without <h> nothing is written; without </h> the rest of the text is
// used. Any earlier node for the same field is replaced, so reading the field again does not pile
// up links.
void TStructDef::CreateDisplayHyperLink(pFld f) {
  const std::string text = ListText(*f->displaydetail);
  size_t open = IFind(text, "<h>");
  if (open == std::string::npos) return;
  size_t close = IFind(text, "</h>", open + 3);
  std::string h = text.substr(open + 3, close == std::string::npos ? std::string::npos
                                                                     : close - open - 3);
  h = ReplaceAll(h, "#$D#$A", "");

  // These defaults hold for keys that the text leaves out. A key that is present counts as true
  // only when its value starts with "t" or "T", so "popup=" turns the popup off.
  std::string type, name, param, pop = "True", refresh = "False", load = "False";
  for (const std::string& item : ItemsToFirstEmpty(h)) {
    size_t eq = item.find('=');
    std::string key = LowerCase(Trim(item.substr(0, eq)));
    std::string value = eq == std::string::npos ? std::string() : item.substr(eq + 1);
    const bool truthy = !value.empty() && LowerCase(value.substr(0, 1)) == "t";
    if (key == "type") type = value.empty() ? std::string() : LowerCase(value.substr(0, 1));
    else if (key == "name") name = value;
    else if (key == "param") param = value;
    else if (key == "popup") pop = truthy ? "True" : "False";
    else if (key == "refresh") refresh = truthy ? "True" : "False";
    else if (key == "load") load = truthy ? "True" : "False";
  }

  XmlNode root = fXML->Root();
  XmlNode links = RootChild("hyperlinks");
  if (!links) {
    links = AddChild(root, "hyperlinks");
    SetAttr(links, "cat", "hyperlinks");
    // During reading, names are looked up in rootByName_ and not in the document, so a node added
    // here must be entered there too or RootChild would miss it for the next field.
    if (reading_) rootByName_.emplace("hyperlinks", links);
  }
  // The index of links is built the first time it is needed. emplace keeps an existing entry, so
  // for a repeated name the first node stays indexed.
  if (reading_ && linksByName_.empty())
    for (XmlNode c = FirstElement(links); c; c = NextElement(c)) linksByName_.emplace(c.name(), c);
  const std::string childName = "dhl__" + f->FieldName;
  if (reading_) {
    if (const auto old = linksByName_.find(childName); old != linksByName_.end()) {
      links.remove_child(old->second);
      linksByName_.erase(old);
      // A later one of the same name, if any, is found again.
      if (XmlNode next = ChildNode(links, childName)) linksByName_.emplace(childName, next);
    }
  } else if (XmlNode old = ChildNode(links, childName)) {
    links.remove_child(old);
  }
  XmlNode link = AddChild(links, childName);
  if (reading_) linksByName_.emplace(childName, link);
  // The type's first letter and the name are joined: type "tstruct" and name "abc" give "tabc".
  SetAttr(link, "sname", type + name);
  SetAttr(link, "source", f->FieldName);
  SetAttr(link, "pop", pop);
  SetAttr(link, "refresh", refresh);
  SetAttr(link, "load", load);
  int b = 1;
  // Parameters are parted by tildes and numbered from 1: "id=:code~mode=v" gives p1 with n "id"
  // and v ":code", then p2 with n "mode" and v "v".
  for (const std::string& item : ItemsToFirstEmpty(param, '~')) {
    size_t eq = item.find('=');
    XmlNode p = AddChild(link, "p" + std::to_string(b++));
    SetAttr(p, "n", Trim(item.substr(0, eq)));
    SetAttr(p, "v", eq == std::string::npos ? std::string() : Trim(item.substr(eq + 1)));
  }
}

// ---- Dependents and parents -------------------------------------------------------------

XmlNode TStructDef::RootChild(const std::string& name) {
  if (!reading_) return ChildNode(fXML->Root(), name);
  const auto it = rootByName_.find(name);
  return it == rootByName_.end() ? XmlNode() : it->second;
}

// Adds a dependent once per field. A repeat returns before the count, so only new entries use up
// the limit, and the entry that reaches kMaxDefinitionDependents is still accepted. The count runs
// on over the fields and is not reset with depsIndex_.
void TStructDef::AddDep(pFld f, const std::string& item) {
  if (depsIndex_.Find(*f->deps, item) >= 0) return;
  if (++dependents_ > kMaxDefinitionDependents)
    throw std::runtime_error("The definition of " + Transid + " gives its fields more than " +
                             std::to_string(kMaxDefinitionDependents) +
                             " dependents, the limit of dependents of a definition");
  f->deps->push_back(item);
}

// Keeps one line per name: the first field gives "qty=rate" and a second one makes it
// "qty=rate,tax".
void TStructDef::AddToLine(TStrings& list, structutil::TNameIndex& index, const std::string& name,
                           const std::string& field) {
  const int at = index.Find(list, name);
  if (at < 0) list.push_back(name + "=" + field);
  else list[at] += "," + field;
}

// Fills the field's dependents from a58 in one of two forms. A plain text lists items whose first
// character is their kind; child elements list names by kind and are followed from field to field.
// For a service it also derives the field's parent from a66.
void TStructDef::LoadDependents(pFld f, XmlNode node) {
  // The index describes one field's deps list, so it starts afresh for each field.
  depsIndex_ = structutil::TNameIndex(true);
  XmlNode a58 = ChildNode(node, "a58");
  if (GetDependants && a58) {
    if (!HasElementChildren(a58)) {
      f->deps = std::make_unique<TStrings>();
      f->Dependents = std::make_unique<TStrings>();
      const std::string text = NodeText(a58);
      std::string frameList;
      structutil::TNameIndex dependents(true);
      int b = 0;
      for (const std::string& item : ItemsToFirstEmpty(text)) {
        // The level passed on is at least 1 here, so AddDependents adds no ParentList lines for
        // the text form.
        ++b;
        const char kind = item[0];
        const std::string rest = item.substr(1);
        if (!ForDep) {
          f->DependentTypes += kind;
          // One type character and one Dependents entry are added together, so the same position
          // in both describes the same dependent. The other branch looks types up by that
          // position.
          f->Dependents->push_back(item.substr(1, 100));
          if (kind == 'd') frameList += "," + Trim(item.substr(1, 3));
          else if (kind != 'g') AddDependents(f, Trim(rest), b);
        } else {
          char k = kind;
          const std::string name = Trim(item.substr(1, 100));
          int at = dependents.Find(*f->Dependents, name);
          if (at < 0) {
            f->DependentTypes += k;
            f->Dependents->push_back(name);
          } else if (f->DependentTypes[at] == 'e' && k == 's') {
            f->DependentTypes[at] = 's';
            k = 'g';
          }
          if (k == 'd') frameList += "," + name;
          else if (k != 'g') AddDependents(f, Trim(rest), b);
        }
      }
      if (!frameList.empty()) {
        // Each frame was added with a comma in front, so "d2,d3" has gathered ",2,3" and the first
        // character is dropped.
        f->DepFrames = frameList.substr(1);
        AddPopParents(f->DepFrames, f->FieldName);
      }
    } else {
      if (XmlNode sf = ChildNode(a58, "sf")) {
        f->DepFrames = NodeText(sf);
        AddPopParents(f->DepFrames, f->FieldName);
      }
      static const char* const kinds[] = {"e", "s", "f", "ag", "fg", "dc", "lbl"};
      bool any = false;
      for (const char* k : kinds) any = any || ChildNode(a58, k);
      if (!any) return;
      if (!f->deps) f->deps = std::make_unique<TStrings>();
      // The field itself is put at the front so that the loop treats it like any other node to
      // follow; it is taken off again at the end.
      f->deps->push_back(f->FieldName);
      // AddDep appends to this same list, so the loop also visits dependents of dependents. It
      // needs an index, as growth would invalidate iterators, and the size must be read each time.
      // If a lists b and b lists c, the list grows to a, b, c. A circle ends because AddDep
      // refuses names already listed.
      for (size_t i = 0; i < f->deps->size(); ++i) {
        XmlNode dep = RootChild((*f->deps)[i]);
        XmlNode d58 = ChildNode(dep, "a58");
        if (!d58) continue;
        // Level 0 is the field itself, so only its direct dependents get a ParentList line; those
        // found further on do not.
        const int level = static_cast<int>(i);
        for (const char* k : {"e", "s", "f", "ag"})
          if (XmlNode c = ChildNode(d58, k)) AddDependents(f, NodeText(c), level);
        if (XmlNode c = ChildNode(d58, "fg")) AddFillGridDependents(f, NodeText(c));
        if (XmlNode c = ChildNode(d58, "dc")) AddDcDependents(f, NodeText(c), level);
        if (XmlNode c = ChildNode(d58, "lbl")) AddLabelDependents(f, Trim(NodeText(c)));
      }
      f->deps->erase(f->deps->begin());
    }
  }

  if (IsService()) {
    XmlNode a66 = ChildNode(node, "a66");
    if (a66 && !HasElementChildren(a66)) {
      std::string p = NodeText(a66);
      const bool tilde = p.find('~') != std::string::npos;
      // The parent is what stands after the first comma and before the first tilde: "x,rate~y"
      // gives "rate". Text with neither sign adds no line.
      if (tilde) p.erase(p.find('~'));
      const bool comma = p.find(',') != std::string::npos;
      if (comma) p.erase(0, p.find(',') + 1);
      if (tilde || comma) ParentList.push_back(f->FieldName + "=" + p);
    }
  }
}

void TStructDef::AddDependents(pFld f, const std::string& list, int level) {
  for (std::string item : ItemsToFirstEmpty(list)) {
    // A leading # is dropped, so that the bare field name is stored and looked up. In deps that
    // sign marks entries from AddFillGridDependents.
    if (item[0] == '#') item.erase(0, 1);
    AddDep(f, item);
    if (level == 0) AddToLine(ParentList, parentIndex_, item, f->FieldName);
    GetField(item);
  }
}

void TStructDef::AddFillGridDependents(pFld f, const std::string& list) {
  for (const std::string& item : ItemsToFirstEmpty(list)) {
    // The signs #, ~ and $ in front of entries tell fill grids, labels and frames from plain
    // fields. None of them can start an XML element name, so the loop in LoadDependents finds no
    // node for such an entry and goes past it.
    AddDep(f, "#" + Trim(item));
  }
}

void TStructDef::AddLabelDependents(pFld f, const std::string& list) {
  for (const std::string& item : ItemsToFirstEmpty(list)) {
    AddDep(f, "~" + Trim(item));
  }
}

void TStructDef::AddDcDependents(pFld f, const std::string& list, int level) {
  for (const std::string& item : ItemsToFirstEmpty(list)) {
    AddDep(f, "$" + item);
    // The parent line uses the name "dc" with the frame, so frame 2 is kept as "dc2", while deps
    // holds "$2".
    if (level == 0) AddToLine(ParentList, parentIndex_, "dc" + item, f->FieldName);
  }
}

// Records the field as a parent of each listed frame, under names such as "f2". The list ends at
// its first empty item, so frames after a gap are not read.
void TStructDef::AddPopParents(const std::string& framesText, const std::string& fieldname) {
  for (int i = 1;; ++i) {
    std::string item = Trim(NthItem(framesText, i));
    if (item.empty()) break;
    AddToLine(PopParentList, popParentIndex_, "f" + item, fieldname);
  }
}

// Needs the fields and frames to be loaded first, since a dependent may come later in the
// definition than its parent. A dependent gets HasGridParents when it shares a grid frame with its
// parent or lies in a popup frame. A name that is not a field is only traced.
void TStructDef::CheckDependents() {
  for (auto& p : flds) {
    if (!p->Dependents) continue;
    for (const std::string& d : *p->Dependents) {
      pFld dep = GetField(d);
      if (!dep) {
        Trace("Field " + d + " dependent of " + p->FieldName + " is not found");
        continue;
      }
      if (p->AsGrid && dep->FrameNo == p->FrameNo) dep->HasGridParents = true;
      else if (dep->FrameNo >= 1 && dep->FrameNo <= static_cast<int>(frames.size()) &&
               frames[dep->FrameNo - 1]->Popup)
        dep->HasGridParents = true;
    }
  }
}

}  // namespace qrv
