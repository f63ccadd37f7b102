// TGetDependencies: what web and mobile clients read of a definition of the newer version: the
// form-load lists, the extended parent texts, the frame parent lists and the structure JSON.
#include <nlohmann/json.hpp>

#include <bit>
#include <cstdint>
#include <optional>
#include <unordered_map>

#include "database/uConnect.h"
#include "database/uDBManager.h"
#include "database/uDriver.h"
#include "database/uXDS.h"
#include "definitions/uGetDependencies.h"

#include <unordered_map>
#include "definitions/uStructUtil.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

using structutil::Trim;

namespace {

// Stands between a dc name and a field, fill grid or popup name in the form-load and web service
// lists, as in "dc2`rate".
constexpr char kGrave = '`';

std::string Flag(bool b) { return b ? "T" : "F"; }

// The lists below grow by appending "," plus an item, so their first character is a comma to drop.
// An empty list is returned as it is, because substr(1) on an empty string throws.
std::string WithoutFirst(const std::string& s) { return s.empty() ? s : s.substr(1); }

// The comma items of a text that begins with ",".
bool HasItem(const std::string& commaText, const std::string& item) {
  for (const std::string& n : depnames::Split(commaText))
    if (IEquals(n, item)) return true;
  return false;
}

// An element's value: the texts of its child elements joined with "," when it has any, else
// its text.
std::string ValueOf(XmlNode e, bool childrenToo) {
  if (childrenToo && FirstElement(e)) {
    std::string s;
    for (XmlNode c = FirstElement(e); c; c = NextElement(c)) {
      // The comma goes by position, not by whether s has text yet, so an empty child keeps its
      // place: "x", "" and "y" give "x,,y". Split later drops the empty item.
      if (c != FirstElement(e)) s += ',';
      s += NodeText(c);
    }
    return s;
  }
  return NodeText(e);
}

// A parents text has the form "own~extended". With the tilde turned into a comma, Split reads both
// parts as one list.
std::string Tildes(std::string s) {
  for (char& c : s)
    if (c == '~') c = ',';
  return s;
}

// Names numbered by their lower-case spelling, and sets of those numbers as bits: a list of
// names that a set already holds is passed over by a test of words, not name by name.
class TNameNumbers {
 public:
  int Number(const std::string& name) {
    // emplace leaves a known name's number alone, and the size is taken before the insertion, so
    // new names get 0, 1, 2 and so on without gaps.
    return numbers_.emplace(LowerCase(name), static_cast<int>(numbers_.size())).first->second;
  }

 private:
  std::unordered_map<std::string, int> numbers_;
};

// Number n is bit n % 64 of word n / 64: 70 is bit 6 of word 1. Words past the end count as unset,
// so sets of different lengths can be compared.
struct TNameBits {
  std::vector<std::uint64_t> words;
  bool Has(int n) const {
    const auto w = static_cast<size_t>(n) / 64;
    return w < words.size() && (words[w] >> (n % 64) & 1) != 0;
  }
  void Set(int n) {
    const auto w = static_cast<size_t>(n) / 64;
    if (w >= words.size()) words.resize(w + 1);
    words[w] |= std::uint64_t{1} << (n % 64);
  }
  // How many names of `other` this set lacks.
  size_t Lacks(const TNameBits& other) const {
    size_t n = 0;
    // A word this set does not have yet counts as empty, so every bit of the other set's word is
    // lacking. With words 0011 here and 0110 there, the mask leaves 0100, which is one name.
    for (size_t w = 0; w < other.words.size(); ++w)
      n += static_cast<size_t>(std::popcount(other.words[w] & (w < words.size() ? ~words[w] : ~std::uint64_t{0})));
    return n;
  }
};

// The names of one dependent, in order, with their numbers and their set.
struct TDependentNames {
  XmlNode from;  // the element they were read from
  std::vector<std::string> names;
  // Runs parallel to names and repeats a number when a name occurs twice, whereas bits holds it
  // once.
  std::vector<int> numbers;
  TNameBits bits;
};

// Adds to `list` (whose set is `bits`) the names of `dep` it lacks, in their order.
void AddLacking(const TDependentNames& dep, depnames::NameList& list, TNameBits& bits) {
  // The count of lacking names ends the walk as soon as the last one is added, and a dependent
  // already covered costs no walk at all. Setting the bit before going on keeps a name that occurs
  // twice in dep from being added or counted twice.
  for (size_t k = 0, lacking = bits.Lacks(dep.bits); lacking > 0 && k < dep.names.size(); ++k) {
    if (bits.Has(dep.numbers[k])) continue;
    bits.Set(dep.numbers[k]);
    list.Add(dep.names[k]);
    --lacking;
  }
}

}  // namespace

bool TGetDependencies::IsNewVersionXML() {
  TConnection* c = q->Connection();
  try {
    // Inside the caller's transaction a failing lookup must not abort it; its failure only
    // decides the version.
    std::optional<TTransactionScope> guard;
    if (c) guard.emplace(*c, TTransactionScope::EKind::Statement);
    q->close();
    q->SetSqlText("Select transid , versionno  from QRVWS_CONFIG where " + gf().SQLLower +
                  "(transid) = :t");
    q->AssignParam(0, LowerCase(Transid), "c");
    q->open();
    // A form without a row in the table keeps this default and takes the new version.
    bool result = true;
    if (!q->isempty())
      result = TGeneralFunctions::GetNumericVerNo(Trim(q->fieldbyname("versionno").AsString())) >= 10030000;
    q->close();
    if (guard) guard->Commit();
    return result;
  } catch (const std::exception& e) {
    // A project without the web configuration table, or with an unreadable version, takes the
    // current version.
    Trace(std::string("IsNewVersionXML - version lookup failed, the new version is taken: ") + e.what());
    return true;
  }
}

// Sorts one field into the lists that SetWebServiceFields later joins. Items are appended with a
// leading comma, and callformload is only ever raised here, so one field that needs the form-load
// call is enough for the whole form.
void TGetDependencies::SetFormLoadFields(pFld f) {
  bool formLoad = false, webService = false;
  const bool hasExp = !f->cexp.empty();
  if (f->DataType == "i") {
    // Tested before the mode of entry, so a field of this type does not enter formloadflds,
    // whatever its mode or expression.
    webService = true;
  } else if (f->ModeofEntry == "accept" && f->QSelect && f->Autoselect) {
    formLoad = callformload = true;
    webService = f->HasParams;
  } else if (f->ModeofEntry == "select" && !f->FromList && (f->Autoselect || !f->ComponentType.empty())) {
    formLoad = callformload = true;
    // A selection from a query needs the web service when the query has parameters, or when it
    // selects by itself and the field also has an expression.
    webService = f->QSelect && (f->HasParams || (f->Autoselect && hasExp));
  } else if (f->ModeofEntry == "autogenerate") {
  } else if (f->ModeofEntry == "fill") {
    // A fill field follows the field it is linked to: it loads with the form when that one selects
    // by itself. An unknown link field counts as no. callformload stays as it is.
    pFld link = sdef->GetField(f->LinkField);
    formLoad = link != nullptr && link->Autoselect;
  } else {
    // Other modes go by the expression alone. The empty autogenerate branch above keeps such
    // fields from reaching this test.
    formLoad = hasExp;
  }
  if (formLoad) formloadflds += "," + f->FieldName;
  if (webService) webserviceflds += ",dc" + std::to_string(f->FrameNo) + kGrave + f->FieldName;
  if (f->DataType == "i" || !f->SaveValue) nonsaveflds += "," + f->FieldName;
  // Parents that the form load does not cover are collected once, whatever their case. The field's
  // own name may already be in formloadflds by now, so this loop must stay after the appends.
  for (const std::string& p : depnames::Split(Trim(sdef->GetParents(f->FieldName)))) {
    const std::string name = Trim(p);
    if (name.empty() || HasItem(formloadflds, name) || HasItem(fldswithoutexp, name)) continue;
    fldswithoutexp += "," + name;
  }
}

// A fill grid runs at form load when it shows by itself, or when it is a single-select, firmly
// bound grid that adds rows in mode 1.
void TGetDependencies::NoteFillGrid(const TFg& g) {
  if (!(g.AutoShow || (!g.MultiSelect && g.AddRows == 1 && g.firmbind))) return;
  const std::string dc = "dc" + std::to_string(g.TargetFrame);
  formloadfgs += "," + dc + kGrave + g.fname;
  // NotePopGrid looks the dc up in this list, so the fill grids must be noted before the popup
  // grids.
  formloadpopdcs += "," + dc;
}

void TGetDependencies::NotePopGrid(const TPopgrid& p) {
  const std::string dc = "dc" + std::to_string(p.FrameNo);
  if (HasItem(formloadpopdcs, dc)) formloadfgs += "," + dc + kGrave + p.popname;
}

// Adds to d the names that the fill grids of a frame read from. A query with parameters supplies
// its parameter names; otherwise the map does, if there is one.
void TGetDependencies::AddFillGridParents(int frameNo, NameList& d) {
  for (const auto& g : sdef->fgs) {
    if (g->TargetFrame != frameNo) continue;
    if (g->q && g->HasParams) {
      d.AddAll(Tildes(g->ParamNames));
    } else if (g->Map) {
      for (const std::string& line : *g->Map) {
        const size_t eq = line.find('=');
        // The source is to the right of the "=": "qty=ordqty" adds ordqty. A line without "=" adds
        // nothing.
        if (eq != std::string::npos) d.Add(Trim(line.substr(eq + 1)));
      }
    }
  }
}

void TGetDependencies::AppendFrameJson(const TFrm& frm) {
  // ordered_json writes the keys in the order they are set here; the plain json type would sort
  // them by name.
  nlohmann::ordered_json o;
  o["dcname"] = "dc" + std::to_string(frm.FrameNo);
  o["dc_caption"] = frm.caption;
  o["allowchange"] = Flag(frm.AllowChange);
  o["allowempty"] = Flag(frm.AllowEmpty);
  o["asgrid"] = Flag(frm.AsGrid);
  o["addrow"] = Flag(frm.AllowAddRow);
  o["deleterow"] = Flag(frm.AllowDeleteRow);
  // StructJson is a run of objects, each followed by a comma, and not yet a closed JSON array.
  // AppendFieldJson and SetWebServiceFields append in the same way.
  StructJson += o.dump() + ",";
}

// Numbers and flags are written as strings. fld_value and fldsql are left out when there is
// nothing to put in them, while other empty values are written as "".
void TGetDependencies::AppendFieldJson(pFld f, int sno, const std::string& deps,
                                       const std::string& parents, const std::string& listValues) {
  nlohmann::ordered_json o;
  o["sno"] = std::to_string(sno);
  o["dcname"] = "dc" + std::to_string(f->FrameNo);
  o["fld_name"] = f->FieldName;
  o["fld_caption"] = f->Caption;
  o["fld_type"] = f->DataType;
  o["data_type"] = !f->ComponentType.empty() ? f->ComponentType
                   : f->ModeofEntry == "select" ? std::string("s") : f->DataType;
  o["fld_decimal"] = std::to_string(f->Dec);
  if (!listValues.empty()) o["fld_value"] = listValues;
  o["hidden"] = Flag(f->hidden);
  o["readonly"] = Flag(f->readonly);
  if (f->SQL) o["fldsql"] = Trim(structutil::ListText(*f->SQL));
  o["srcfld"] = Trim(f->SourceField);
  o["expression"] = Trim(f->cexp);
  o["data_width"] = std::to_string(f->Width);
  o["allowchange"] = Flag(f->AllowChange);
  o["allowempty"] = Flag(f->Empty);
  // A NUL pwchar means no character is set; without this test the text would hold the NUL itself.
  o["password_char"] = Trim(f->pwchar == '\0' ? std::string() : std::string(1, f->pwchar));
  o["setcarry"] = Flag(f->SetCarry);
  o["modeofentry"] = f->ModeofEntry;
  o["depflds"] = deps;
  o["parentflds"] = parents;
  StructJson += o.dump() + ",";
}

// Walks the fields in order, rewrites each a66 to "field,parents~extended parents" and collects in
// d the names that go to the plist of the field's dc. With forDcParents the child elements of a58
// and a66 are joined as lists, and no JSON is written.
void TGetDependencies::BuildStructure(bool forDcParents) {
  const XmlNode root = xml->Root();
  // The definition's elements by lower-case name (the first of a name), so that each field's
  // dependents are found at once.
  std::unordered_map<std::string, XmlNode> elements;
  for (XmlNode c = FirstElement(root); c; c = NextElement(c)) elements.emplace(LowerCase(c.name()), c);
  auto element = [&elements](const std::string& name) {
    const auto it = elements.find(LowerCase(name));
    return it == elements.end() ? XmlNode() : it->second;
  };
  const bool json = !forDcParents && gf().MobileWSFlag;
  // The names each dependent adds, read once until its element's parents are rewritten.
  TNameNumbers numbers;
  std::unordered_map<std::string, TDependentNames> dependents;
  auto dependentNames = [&](const std::string& entry) -> const TDependentNames& {
    // The key is the entry as spelled, while the element is found by lower case, so two spellings
    // may hold separate records of one element.
    auto it = dependents.find(entry);
    if (it != dependents.end()) return it->second;
    TDependentNames r;
    std::string names;
    const XmlNode dep = element(entry);
    r.from = dep;
    if (dep && ChildNode(dep, "a66")) {
      const std::string depParents = ValueOf(ChildNode(dep, "a66"), forDcParents);
      // Outside the dc parent run the dependent itself counts among the names it brings, ahead of
      // its parents.
      names = forDcParents ? depParents : entry + "," + depParents;
    } else if (entry.rfind("dc", 0) == 0) {
      // An entry such as "dc3" without a parents node stands for a frame: atoi reads 3, and the
      // first fill grid aimed at that frame supplies its parameter names.
      const int frame = std::atoi(entry.c_str() + 2);
      for (const auto& g : sdef->fgs)
        if (g->TargetFrame == frame) {
          names = g->ParamNames;
          break;
        }
    }
    // An a66 rewritten earlier in the walk already holds a "~" part, so its extended names are
    // passed on to the fields that follow.
    r.names = depnames::Split(Tildes(names));
    for (const std::string& n : r.names) {
      r.numbers.push_back(numbers.Number(n));
      r.bits.Set(r.numbers.back());
    }
    return dependents.emplace(entry, std::move(r)).first->second;
  };
  NameList d;
  TNameBits dBits;
  auto clearD = [&] {
    d.Clear();
    dBits.words.clear();
  };
  int priorFrame = -1;
  for (size_t i = 0; i < sdef->flds.size(); ++i) {
    pFld f = sdef->flds[i].get();
    // The frame's end is seen from the next field's frame number, which counts on the fields of a
    // frame standing together in flds.
    const bool frameEnd = i + 1 == sdef->flds.size() || sdef->flds[i + 1]->FrameNo != f->FrameNo;
    std::string t, m;
    if (json && f->FrameNo != priorFrame) {
      if (pfrm frm = sdef->GetFrame("dc" + std::to_string(f->FrameNo))) AppendFrameJson(*frm);
    }
    priorFrame = f->FrameNo;
    const XmlNode e = element(f->FieldName);
    if (!e) {
      Trace("GetDependencies - field " + f->FieldName + " has no element, skipped");
      // A field without an element may still be the last of its frame. The frame's list must be
      // written and cleared here too, or its names would run into the next frame.
      if (forDcParents && frameEnd) {
        AddFillGridParents(f->FrameNo, d);
        if (XmlNode dc = element("dc" + std::to_string(f->FrameNo)); dc && !d.Empty())
          SetAttr(dc, "plist", d.Text());
        clearD();
      }
      continue;
    }
    const XmlNode a58 = ChildNode(e, "a58");
    std::string s = ValueOf(a58, forDcParents);
    if (!forDcParents && HasAttr(a58, "plist")) {
      // Each name goes to the front with an "s" before it, so the order is reversed: plist "a,b"
      // and "ec" give "sb,sa,ec". The letter matches the one-character prefix that entry.substr(1)
      // takes off below.
      for (const std::string& n : depnames::Split(Attr(a58, "plist"))) s = "s" + n + "," + s;
    }
    XmlNode a66 = ChildNode(e, "a66");
    if (a66) {
      t = ValueOf(a66, forDcParents);
      if (f->AsGrid) {
        if ((f->QSelect && f->HasParams) || !Trim(f->cexp).empty()) {
          m = Tildes(t);
          for (const std::string& n : depnames::Split(m)) {
            // d and dBits must change together, as AddLacking trusts the bits to say what d holds.
            d.Add(n);
            dBits.Set(numbers.Number(n));
          }
        } else if (!forDcParents) {
          // The lone comma holds no name. It makes m non-empty, so that the dependents' names
          // below still go into d.
          m = ",";
        }
      }
      t = t.empty() ? f->FieldName : f->FieldName + "," + t;
      // aBits starts with the field and its own parents, so x gets just the names beyond them.
      // Field c with parent a and a dependent d whose parents are "c,b": the dependent brings d,
      // c, b, x becomes "d,b" and the text "c,a~d,b".
      NameList x;
      TNameBits aBits;
      for (const std::string& n : depnames::Split(Tildes(t))) aBits.Set(numbers.Number(n));
      for (const std::string& entry : depnames::Split(s)) {
        const TDependentNames& dep = dependentNames(entry.substr(1));
        AddLacking(dep, x, aBits);
        if (!m.empty()) AddLacking(dep, d, dBits);
      }
      if (!x.Empty()) t += "~" + x.Text();
      SetNodeText(a66, t);
      // This field's a66 has just changed, so names cached from it are stale. They are matched by
      // element and not by key, which also catches other spellings of the name.
      for (auto it = dependents.begin(); it != dependents.end();)
        it = it->second.from == e ? dependents.erase(it) : std::next(it);
    }
    if (a66 || forDcParents) {
      if (frameEnd) {
        // These names go into d without their bits, which does no harm because both are cleared at
        // the end of this block. An empty d leaves the dc's plist untouched.
        AddFillGridParents(f->FrameNo, d);
        if (XmlNode dc = element("dc" + std::to_string(f->FrameNo)); dc && !d.Empty())
          SetAttr(dc, "plist", d.Text());
        clearD();
      }
    }
    if (json) {
      std::string listValues;
      if (f->FromList) {
        const XmlNode a25 = ChildNode(ChildNode(e, "a7"), "a25");
        for (XmlNode c = FirstElement(a25); c; c = NextElement(c))
          listValues += (listValues.empty() ? "" : ",") + NodeText(c);
      }
      // The serial number is the position in flds counted from 1, so a skipped field leaves a gap.
      AppendFieldJson(f, static_cast<int>(i) + 1, s, t, listValues);
    }
  }
}

// Needs the lists complete, so it comes after SetFormLoadFields, NoteFillGrid and NotePopGrid have
// run for the form.
void TGetDependencies::SetWebServiceFields() {
  const XmlNode root = xml->Root();
  if (XmlNode actions = FindNode(root, "actions")) {
    for (XmlNode a = FirstElement(actions); a; a = NextElement(a)) {
      const std::string apply = Attr(a, "apply");
      if (apply == "On Form Load" || apply == "On Data Load") {
        callformload = true;
        break;
      }
    }
  }
  // Four parts split by "~". fldswithoutexp keeps its leading comma to continue the form-load
  // fields: ",a" and ",b" with no grids and ",dc1`a" give "true~a,b~~dc1`a".
  const std::string w = std::string(callformload ? "true" : "false") + "~" +
                        WithoutFirst(formloadflds) + fldswithoutexp + "~" + WithoutFirst(formloadfgs) +
                        "~" + WithoutFirst(webserviceflds);
  const XmlNode header = FirstElement(root);
  if (header) {
    SetAttr(header, "wsflds", w);
    if (!nonsaveflds.empty()) SetAttr(header, "nonsaveflds", WithoutFirst(nonsaveflds));
  }
  if (gf().MobileWSFlag) {
    nlohmann::ordered_json o;
    o["wsflds"] = w;
    StructJson += o.dump() + ",";
  }
}

std::string TGetDependencies::GetDCParentList(int FrameNo) {
  // FrameNo counts from 1, while the message gives the index from 0: frame 0 reports -1.
  if (FrameNo < 1 || FrameNo > static_cast<int>(sdef->frames.size()))
    throw std::out_of_range("List index out of bounds (" + std::to_string(FrameNo - 1) + ")");
  // The run writes the plist attributes that are read back here. A dc without one gives an empty
  // text.
  BuildStructure(true);
  const XmlNode dc = FindNode(xml->Root(), "dc" + std::to_string(FrameNo));
  return dc && HasAttr(dc, "plist") ? Attr(dc, "plist") : std::string();
}

}  // namespace qrv
