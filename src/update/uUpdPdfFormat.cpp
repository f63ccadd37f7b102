// Update step converting the stored PDF layouts to the new format: the controls of every
// section ordered by their top, each control inside a box given that box as its parent.

#include <algorithm>
#include <charconv>
#include <exception>
#include <stdexcept>
#include <string>

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "platform/uText.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "update/uUpdateMgr.h"

namespace qrv {
namespace {

std::vector<XmlNode> Elements(XmlNode parent) {
  std::vector<XmlNode> out;
  for (XmlNode n = FirstElement(parent); n; n = NextElement(n)) out.push_back(n);
  return out;
}

// A position attribute as a whole number; anything else ends the conversion.
int Position(XmlNode control, const char* attr) {
  const std::string text = Attr(control, attr);
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size())
    throw std::runtime_error("'" + text + "' is not a valid integer value");
  return value;
}

// The attributes a control keeps when it changes places, by its type.
std::vector<const char*> KeptAttributes(const std::string& type) {
  std::vector<const char*> a = {"name", "type", "top", "left", "width", "height"};
  const std::string t = LowerCase(type);
  if (t == "textbox" || t == "memo")
    a.insert(a.end(), {"fontcolor", "fontsize", "bold", "italic", "constant", "field", "al", "border", "linecolor",
                       "applycomma"});
  else if (t == "grid")
    a.insert(a.end(), {"fontcolor", "fontsize", "rows", "cols", "colwidths", "coltypes", "colnames", "datasource",
                       "rowheight", "startrow", "heading", "titlecolor", "linecolor", "showg", "trcount"});
  else if (t == "box")
    a.insert(a.end(), {"linecolor", "linestyle"});
  else if (t == "image")
    a.insert(a.end(), {"field", "constant"});
  return a;
}

void CopyKept(XmlNode from, XmlNode to) {
  for (const char* a : KeptAttributes(Attr(from, "type")))
    if (HasAttr(from, a)) SetAttr(to, a, Attr(from, a));
}

// Controls j and j+1 change places, each rebuilt from the attributes of its type.
void Exchange(XmlNode section, XmlNode a, XmlNode b) {
  XmlNode newB = section.insert_child_before(b.name(), a);
  CopyKept(b, newB);
  XmlNode newA = section.insert_child_after(a.name(), b);
  CopyKept(a, newA);
  section.remove_child(a);
  section.remove_child(b);
}

}  // namespace

XmlNode TupdateMgr::SortControlsByTop(XmlNode Section) {
  const size_t passes = Elements(Section).size();
  for (size_t pass = 0; pass < passes; ++pass) {
    for (size_t j = 0;; ++j) {
      const std::vector<XmlNode> controls = Elements(Section);
      if (j + 1 >= controls.size()) break;
      if (Position(controls[j], "top") > Position(controls[j + 1], "top")) Exchange(Section, controls[j], controls[j + 1]);
    }
  }
  return Section;
}

void TupdateMgr::SetBoxParents(XmlNode Section) {
  const std::vector<XmlNode> controls = Elements(Section);
  for (size_t i = 0; i < controls.size(); ++i)
    if (Attr(controls[i], "type") == "box") SetParentsInBox(Section, static_cast<int>(i));
}

void TupdateMgr::SetParentsInBox(XmlNode Section, int BoxIndex) {
  const std::vector<XmlNode> controls = Elements(Section);
  XmlNode box = controls.at(static_cast<size_t>(BoxIndex));
  const int l = Position(box, "left"), t = Position(box, "top");
  const int w = Position(box, "width"), h = Position(box, "height");
  for (size_t i = static_cast<size_t>(BoxIndex) + 1; i < controls.size(); ++i) {
    const int cl = Position(controls[i], "left"), ct = Position(controls[i], "top");
    if (l < cl && cl < l + w && t < ct && ct < t + h) SetAttr(controls[i], "parent", box.name());
  }
}

std::string TupdateMgr::PdfBackupName(const FormatSettings& fs, TDateTime now) {
  std::string date = FormatDateTime(fs.ShortDateFormat, now, fs);
  std::erase(date, '/');
  std::string time = FormatDateTime(fs.LongTimeFormat, now, fs);
  std::erase(time, ':');
  std::erase(time, ' ');
  return "pdfprops" + date.substr(0, 4) + "_" + time;
}

void TupdateMgr::updatepdfformat() {
  gf().DoDebug->Msg("updating PDFProps");
  try {
    const TUpdEngine e = Engine();
    // A backup of the same second (the step run again) keeps its table: this one gets the
    // name with a counter after it.
    const std::string base = PdfBackupName(gf().ShortDateFormat, gf().Now());
    for (int n = 1;; ++n) {
      const std::string backup = n == 1 ? base : base + "_" + std::to_string(n - 1);
      try {
        qrv->ExecSQL(e == TUpdEngine::MsSql ? "select *  into " + backup + " from pdfprops "
                                            : "create table " + backup + " as select * from pdfprops",
                     "", "", false);
        break;
      } catch (const std::exception&) {
        if (n > 99 || !qrv->TableFound(backup)) throw;
      }
    }
    auto ds = OpenQuery("select name,transid from pdfprops where blobno=1");
    for (; !ds->eof(); ds->next()) {
      const std::string name = ds->fieldbyname("name").AsString();
      const std::string transid = ds->fieldbyname("transid").AsString();
      XmlDocPtr doc = qrv->GetStructure("pdfprops", name, name, "");
      XmlNode root = doc->Root();
      if (!Attr(root, "format").empty()) continue;
      std::vector<XmlNode> sections = {ChildNode(root, "reportheader"), ChildNode(root, "reportfooter")};
      if (XmlNode page = ChildNode(root, "page")) {
        sections.push_back(ChildNode(page, "pageheader"));
        sections.push_back(ChildNode(page, "pagefooter"));
        for (XmlNode s : Elements(ChildNode(page, "controls"))) sections.push_back(s);
      }
      for (XmlNode s : sections) {
        if (!s) continue;
        SetBoxParents(SortControlsByTop(s));
      }
      SetAttr(root, "format", "new");
      gf().DoDebug->Msg("Update PDF -     " + name);
      qrv->SetStructure("pdfprops", name, name, *doc, false);
      qrv->ExecSQL("update pdfprops set transid = " + Quote(transid) + " where " + gf().SQLLower + "(name)=" +
                       Quote(LowerCase(name)),
                   "", "", false);
    }
  } catch (const std::exception& ex) {
    gf().DoDebug->Msg(ex.what());
    CountFailureOf(ex);
  }
}

}  // namespace qrv
