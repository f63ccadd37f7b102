// Posting map definitions: the "mdmap" nodes of a form and the "{mdmap" text sections.

#include "definitions/uMDMap.h"

#include "database/uDBManager.h"
#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "definitions/uStructDef.h"
#include "definitions/uStructUtil.h"
#include "platform/uErrors.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

using namespace structutil;

namespace {

// The trimmed text after the first ".", or all of the name when it has none.
std::string WithoutSchema(const std::string& name) {
  const size_t dot = name.find('.');
  return dot == std::string::npos ? name : Trim(name.substr(dot + 1));
}

// The sign becomes the first character of a target, ahead of the column name. "^" and "!" are
// interim signs that SetAutoIncDec turns into "+" with a special source.
std::string UpdateSign(const std::string& op) {
  if (op == "Add") return "+";
  if (op == "Less") return "-";
  if (op == "Highest") return ">";
  if (op == "Lowest") return "<";
  if (op == "Inc") return "^";
  if (op == "Dec") return "!";
  if (op == "Replace") return "*";
  return "";
}

std::string TypeLetter(TFieldType kind) { return std::string(FieldKindLetter(kind)); }

// Runs a type probe as one statement of TTransactionScope, so a refused probe leaves an open
// transaction usable.
template <class F>
void Probe(TXDS& ds, const std::string&, F&& run) {
  // Without a connection there is no transaction to protect, so the probe runs bare. Otherwise an
  // exception from run leaves the scope without Commit and goes on to the caller.
  TConnection* c = ds.Connection();
  if (!c) return run();
  TTransactionScope guard(*c, TTransactionScope::EKind::Statement);
  run();
  guard.Commit();
}

}  // namespace

TMDMap::TMDMap() : FieldData(std::make_unique<TFieldData>()) {}

TMDMap::~TMDMap() {
  ClearDataList();
  // Work creates datasets on first use, so some of these pointers may still be null. A new dataset
  // member has to be added to this list to be closed here.
  for (auto* ds : {&QUAL, &QUA, &Upd, &w, &QTree, &QMaxMin, &QUS}) CloseQuietly(ds->get());
}

// Null until LoadDef has set a definition that has a provider, so callers test the result before
// using it.
TGeneralFunctions* TMDMap::gf() const {
  return sdef && sdef->znprovider ? sdef->znprovider->gf() : nullptr;
}

std::string TMDMap::DbType() const { return gf() ? gf()->dbase : std::string(); }

void TMDMap::Trace(const std::string& s) const {
  if (TGeneralFunctions* g = gf(); g && g->DoDebug && g->DoDebug->Msg) g->DoDebug->Msg(s);
}

void TMDMap::LogError(const std::string& routine, const std::string& message) const {
  TGeneralFunctions* g = gf();
  if (g && g->DoDebug) g->DoDebug->LogQuietly(g->Qrv_logstr, "uMDMap", routine, message);
}

// Creates the dataset on first use and keeps it in the member for later calls. A caller gets a
// usable reference or an EDatabaseError, never null.
TXDS& TMDMap::Work(std::unique_ptr<TXDS>& ds) {
  if (!ds) {
    if (sdef && sdef->znprovider) ds = sdef->znprovider->NewDataset();
    if (!ds) throw EDatabaseError("No database for the posting maps");
  }
  return *ds;
}

void TMDMap::ClearDataList() {
  datalist.clear();
  // Both are plain pointers to queue records, which the clear has just destroyed.
  data = sdata = nullptr;
}

// ---- LoadDef ----------------------------------------------------------------------------

void TMDMap::LoadDef(TStructDef* pStruct) {
  // Set before anything is read, because gf, GetSourceFrame and Work reach the fields and the
  // database through it. A null pStruct therefore also drops the earlier definition.
  sdef = pStruct;
  if (!pStruct) return;
  XmlNode root = pStruct->XML() ? pStruct->XML()->Root() : XmlNode();
  for (XmlNode node = FirstElement(root); node; node = NextElement(node)) {
    try {
      if (Attr(node, "cat") != "mdmap") continue;
      // Remembered because LoadTextDefs takes the approve and reject flags of a text section from
      // this node.
      map = node;
      // "False" marks a map kept in separate child nodes; any other value means that the map is
      // text lines under a15.
      if (ChildText(node, "a16") == "False") {
        ReadFieldNode(node);
        continue;
      }
      XmlNode a15 = ChildNode(node, "a15");
      if (!a15) continue;
      TStrings lines;
      std::string joined;
      for (XmlNode c = FirstElement(a15); c; c = NextElement(c)) {
        lines.push_back(NodeText(c));
        // Joined just to see whether the lines hold any text; a map of blank lines is passed over.
        joined += lines.back();
      }
      if (Trim(joined).empty()) continue;
      // LoadTextDefs ignores lines outside a section, so the node's lines need a header in front
      // to be read.
      lines.insert(lines.begin(), "{mdmap}");
      LoadTextDefs(lines);
    } catch (const std::exception& e) {
      Trace(std::string("LoadDef - ") + e.what());
    }
  }
  LoadTextDefs(pStruct->ExprSetList);
}

void TMDMap::ReadFieldNode(XmlNode node) {
  // Comes first because it throws when a named field does not exist, before a definition is
  // created or extended.
  const int frame = GetSourceFrame(node);
  std::string table = LowerCase(ChildText(node, "a8"));
  CompanyName = GetSchemaName(LowerCase(ChildText(node, "a3")));
  // The schema found for the form replaces one written in the table name; otherwise "hr." and
  // "hr.emp" would join to "hr.hr.emp" in the queries.
  if (!CompanyName.empty() && table.find('.') != std::string::npos) table = WithoutSchema(table);
  std::string key = LowerCase(ChildText(node, "a6"));
  // The default key column is named after the table without its schema: "hr.emp" gives "empid",
  // stored below as "@empid".
  if (key == "default") key = WithoutSchema(table) + "id";
  key = "@" + key;
  const std::string search = LowerCase(ChildText(node, "a7"));
  const std::string control = LowerCase(ChildText(node, "a11"));
  const int dec = gf() ? gf()->strtointz(ChildText(node, "a14")) : ToIntZ(ChildText(node, "a14"), "a14");
  const std::string transid = LowerCase(sdef->Transid);

  // Nodes that agree on form, table, control field and key pair are gathered in one definition,
  // with one update pair from each. The flags and source frame then stay those of the first node.
  pDef d = FindDef(transid, table, control, key, search);
  if (!d) {
    auto rec = std::make_unique<TDef>();
    d = rec.get();
    d->Transid = transid;
    d->Table = table;
    d->CompanyName = CompanyName;
    d->ControlField = control;
    d->Tree = ChildText(node, "a10") == "True";
    d->InitOnDel = ChildText(node, "a13") == "True";
    d->SourceFrame = frame;
    d->PostOnApprove = LowerCase(ChildText(node, "a17")) == "true";
    d->PostOnReject = LowerCase(ChildText(node, "a18")) == "true";
    defs.push_back(std::move(rec));
  }
  const std::string tableName = d->CompanyName + d->Table;
  const int at = IndexOfText(d->source, search);
  if (at < 0 || d->target[at] != key) {
    // The lookup can throw, so it comes before the pushes: a failure here leaves the pairs as they
    // were. In a new definition the key pair is at index 0.
    d->TargetTypes += GetColumnType(tableName, key.substr(1));
    d->target.push_back(key);
    d->source.push_back(search);
    d->decs.push_back(std::to_string(dec));
  }
  const std::string column = LowerCase(ChildText(node, "a4"));
  // Pair i is spread over source, target, decs and TargetTypes, so each of them grows by one entry
  // here. Operation "Add" on column "stock" gives the target "+stock".
  d->source.push_back(LowerCase(ChildText(node, "a5")));
  d->target.push_back(UpdateSign(ChildText(node, "a9")) + column);
  d->decs.push_back(std::to_string(dec));
  d->TargetTypes += GetColumnType(tableName, column);
  SetAutoIncDec(*d, d->target.size() - 1);
}

// Picks the frame whose rows drive the posting: the first grid field among detail, search and
// control field decides. With a detail field in plain dc1, a search field in grid dc2 and a
// control field in grid dc3 the result is 2. Without a grid field it is the detail field's frame.
int TMDMap::GetSourceFrame(XmlNode node) {
  const std::string op = ChildText(node, "a9");
  int frame = 1;
  bool grid = false;
  // Inc and Dec count rows and take no value from a detail field, so a5 is not looked up and the
  // frame starts at 1.
  if (op != "Inc" && op != "Dec") {
    pFld f = sdef->GetField(ChildText(node, "a5"));
    if (!f) throw EDatabaseError("DetailField of MdMap does not exist");
    frame = f->FrameNo;
    grid = f->AsGrid;
  }
  pFld s = sdef->GetField(ChildText(node, "a7"));
  if (!s) throw EDatabaseError("DetailSearchField of MdMap does not exist");
  if (s->AsGrid && !grid) {
    frame = s->FrameNo;
    grid = true;
  }
  const std::string control = ChildText(node, "a11");
  if (!control.empty()) {
    pFld c = sdef->GetField(control);
    if (!c) throw EDatabaseError("ControlField of MdMap does not exist");
    if (c->AsGrid && !grid) frame = c->FrameNo;
  }
  return frame;
}

std::string TMDMap::GetSchemaName(const std::string& form) {
  // No master form named: no schema to find, and no query.
  if (form.empty()) return {};
  // Uses a dataset of its own that ends with the call, so w is left alone.
  auto ds = sdef && sdef->znprovider ? sdef->znprovider->NewDataset() : nullptr;
  if (!ds) throw EDatabaseError("No database for the posting maps");
  TGeneralFunctions* g = gf();
  const std::string lower = g && !g->SQLLower.empty() ? g->SQLLower : "lower";
  ds->Setbuffered(true);
  ds->SetSqlText("select distinct schemaname from znschema where " + lower +
                 "(transid) = " + QuoteLiteral(DbType(), form));
  std::string result;
  Probe(*ds, DbType(), [&] {
    ds->open();
    ds->first();
    // The dot is part of the result, so callers can put it straight before a table name. No row
    // gives an empty text, and of several schemas the first row counts.
    if (!ds->isempty()) result = Trim(ds->fieldbyname("schemaname").AsString()) + ".";
    ds->close();
  });
  return result;
}

std::string TMDMap::GetColumnType(const std::string& table, const std::string& column) {
  // Both names are joined into the statement, where a parameter cannot stand for an identifier, so
  // they are checked first.
  CheckSqlIdentifier(table, "table");
  CheckSqlIdentifier(column, "column");
  TXDS& ds = Work(w);
  ds.close();
  ds.Setbuffered(true);
  // A type probe reads no rows.
  ds.SetSqlText("select " + column + " from " + table + " where 1=2");
  std::string letter;
  Probe(ds, DbType(), [&] {
    ds.open();
    // The open dataset describes its columns even without rows, and the one selected column is at
    // index 0.
    letter = TypeLetter(ds.Fields().at(0).DataType());
    ds.close();
  });
  return letter;
}

pDef TMDMap::FindDef(const std::string& transid, const std::string& table,
                     const std::string& control, const std::string& key,
                     const std::string& search) {
  for (auto& d : defs) {
    if (d->Transid != transid || d->Table != table || d->ControlField != control) continue;
    // Key and search field must match within the same pair; finding them in two different pairs is
    // no match.
    for (size_t i = 0; i < d->target.size(); ++i)
      if (d->target[i] == key && d->source[i] == search) return d.get();
  }
  return nullptr;
}

// Turns a counting pair into an addition with a special source: "^cnt" becomes "+cnt" from
// "__autoinc", and "!cnt" becomes "+cnt" from "__autodec". Other signs and an index out of range
// change nothing.
void TMDMap::SetAutoIncDec(TDef& d, size_t i) {
  if (i >= d.target.size() || d.target[i].empty()) return;
  if (d.target[i][0] == '^') {
    d.target[i][0] = '+';
    d.source[i] = "__autoinc";
  } else if (d.target[i][0] == '!') {
    d.target[i][0] = '+';
    d.source[i] = "__autodec";
  }
}

// ---- Text definitions -------------------------------------------------------------------

void TMDMap::LoadTextDefs(const TStrings& lines) {
  MTransid.clear();
  bool inside = false;
  for (const std::string& raw : lines) {
    const std::string line = Trim(raw);
    if (line.empty() || line.rfind("//", 0) == 0) continue;
    if (inside) {
      if (line[0] != '{') {
        ReadDefLine(line);
        continue;
      }
      // The column types are looked up when the section ends, since its lines may name the table
      // and the targets in any order. The line that closes it is then tested as a header itself,
      // so sections can follow one another directly.
      SetTargetTypes(*def);
      inside = false;
    }
    // Any other "{" header leaves inside false, and the lines under it are passed over.
    if (line.rfind("{mdmap", 0) == 0) {
      auto rec = std::make_unique<TDef>();
      rec->PostOnApprove = map && LowerCase(ChildText(map, "a17")) == "true";
      rec->PostOnReject = map && LowerCase(ChildText(map, "a18")) == "true";
      // The records are held by unique_ptr, so this pointer stays valid when defs grows.
      def = rec.get();
      defs.push_back(std::move(rec));
      inside = true;
    }
  }
  // The last section has no following header to close it.
  if (inside) SetTargetTypes(*def);
}

void TMDMap::ReadDefLine(const std::string& line) {
  const size_t eq = line.find('=');
  if (eq == std::string::npos) throw EDatabaseError("Improper Map definition" + line);
  const std::string key = Trim(line.substr(0, eq));
  // At most 100 characters after the "=" are read; the rest of a longer value is dropped.
  const std::string value = Trim(line.substr(eq + 1, 100));
  TDef& d = *def;
  // The setting names are matched exactly, including case. A key that matches none of them is
  // taken as a target column with its sign.
  if (key == "transid") d.Transid = LowerCase(value);
  else if (key == "sourceframe") d.SourceFrame = ToInt(value, "sourceframe");
  else if (key == "tablename") d.Table = value;
  else if (key == "mastertransid") MTransid = value;
  else if (key == "controlfield") d.ControlField = value;
  else if (key == "append") d.Append = LowerCase(value) == "true";
  else if (key == "treeupdate") d.Tree = LowerCase(value) == "true";
  else if (key == "treetable") d.TreeTable = value;
  else if (key == "treelink") d.TreeLink = value;
  else if (key == "initondel") d.InitOnDel = LowerCase(value) == "true";
  else {
    d.target.push_back(key);
    // The value holds the source field first and the decimals second. Missing decimals count as 0,
    // and "_currdecimal" takes the session's currency decimals, or 0 without a session.
    d.source.push_back(Trim(NthItem(value, 1)));
    const std::string decText = Trim(NthItem(value, 2));
    int decimals = 0;
    if (IEquals(decText, "_currdecimal")) decimals = gf() ? gf()->_CurrDecimal : 0;
    else if (!decText.empty()) decimals = ToInt(decText, "Decimals of " + key);
    d.decs.push_back(std::to_string(decimals));
    SetAutoIncDec(d, d.target.size() - 1);
  }
}

void TMDMap::SetTargetTypes(TDef& d) {
  d.TargetTypes.clear();
  if (d.target.empty()) return;
  const std::string table = d.CompanyName + d.Table;
  // The first target supplies the column for the condition, with its sign removed.
  const std::string key = d.target[0].substr(1);
  CheckSqlIdentifier(table, "table");
  CheckSqlIdentifier(key, "column");
  TXDS& ds = Work(w);
  ds.close();
  ds.Setbuffered(true);
  // Only the column types matter: no row is read.
  ds.SetSqlText("select * from " + table + " where " + key + "=:v and 1=2");
  const std::string dummy = gf() ? gf()->DummyDate() : std::string("01/01/1900");
  // The key column's type is not known yet, and a database may refuse a parameter of another type.
  // So the value is tried as text, then as a number, then as a date, until the statement opens.
  const std::pair<std::string, std::string> attempts[] = {{"", "c"}, {"0", "n"}, {dummy, "d"}};
  for (size_t i = 0; i < 3; ++i) {
    try {
      ds.AssignParam(0, attempts[i].first, attempts[i].second);
      Probe(ds, DbType(), [&] { ds.open(); });
      break;
    } catch (const std::exception& e) {
      // The last attempt's error goes to the caller; the earlier ones are just logged, and the
      // dataset is closed for the next try.
      if (i == 2) throw;
      LogError("SetTargetTypes", e.what());
      ds.close();
    }
  }
  // The dataset is still open from the successful attempt, as the types are read from its fields.
  // Going through target in order keeps letter i with pair i.
  for (const std::string& t : d.target)
    d.TargetTypes += TypeLetter(ds.fieldbyname(t.substr(1)).DataType());
  ds.close();
}

void TMDMap::ShowDefList() {
  for (auto& d : defs) {
    std::string head = "Source Transid = " + d->Transid + ", SourceFrame=" +
                       std::to_string(d->SourceFrame) + ", Table=" + d->CompanyName + d->Table +
                       ", Control=" + d->ControlField;
    if (d->Append) head += ", Append";
    if (d->Tree) head += ", TreeUpdate";
    Trace(head);
    // A definition whose types are not complete is still shown, with an empty type for the pairs
    // that lack one.
    for (size_t i = 0; i < d->target.size(); ++i)
      Trace(d->target[i] + "=" + d->source[i] + " Datatype = " +
            (i < d->TargetTypes.size() ? d->TargetTypes.substr(i, 1) : std::string()) +
            " dec = " + d->decs[i]);
  }
}

}  // namespace qrv
