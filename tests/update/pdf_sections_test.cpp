// The PDF layout conversion's section operations and the backup table's name.
#include <gtest/gtest.h>

#include <string>

#include "platform/uFormatSettings.h"
#include "update/uUpdateMgr.h"

namespace qrv {
namespace {

std::string Sorted(const std::string& section) {
  XmlDoc d;
  d.LoadXml(section);
  TupdateMgr::SetBoxParents(TupdateMgr::SortControlsByTop(d.Root()));
  return d.Xml();
}

TEST(PdfSections, ControlsSortByTopStablyKeepingTheAttributesOfTheirType) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      // fewer than two controls: untouched, extra attributes and children included
      {"<s><c1 type=\"textbox\" top=\"5\" x=\"1\"><k/></c1></s>", "<s><c1 type=\"textbox\" top=\"5\" x=\"1\"><k/></c1></s>"},
      // equal tops keep their order
      {"<s><a type=\"textbox\" top=\"5\" left=\"1\"/><b type=\"textbox\" top=\"5\" left=\"2\"/></s>",
       "<s><a type=\"textbox\" top=\"5\" left=\"1\"/><b type=\"textbox\" top=\"5\" left=\"2\"/></s>"},
      // exchanged controls are rebuilt: attributes of their type only, in the table's order
      {"<s><a type=\"Image\" top=\"9\" field=\"f\" bold=\"T\" extra=\"x\">t</a>"
       "<b type=\"textbox\" top=\"2\" bold=\"T\" rows=\"3\"/><c type=\"grid\" top=\"4\" rows=\"3\" bold=\"T\"/></s>",
       "<s><b type=\"textbox\" top=\"2\" bold=\"T\"/><c type=\"grid\" top=\"4\" rows=\"3\"/>"
       "<a type=\"Image\" top=\"9\" field=\"f\"/></s>"},
  };
  for (const Case& c : cases) EXPECT_EQ(Sorted(c.in), c.out) << c.in;
}

TEST(PdfSections, AControlStrictlyInsideABoxGetsItAsParent) {
  // box: left 10, top 10, width 100, height 50
  const std::string box = "<bx type=\"box\" top=\"10\" left=\"10\" width=\"100\" height=\"50\"/>";
  struct Case {
    const char* left;
    const char* top;
    bool inside;
  };
  const Case cases[] = {{"11", "11", true},  {"10", "20", false}, {"110", "20", false}, {"50", "10", false},
                        {"50", "60", false}, {"109", "59", true}};
  for (const Case& c : cases) {
    XmlDoc d;
    d.LoadXml("<s>" + box + "<t type=\"textbox\" top=\"" + c.top + "\" left=\"" + c.left + "\"/></s>");
    TupdateMgr::SetBoxParents(d.Root());
    EXPECT_EQ(Attr(ChildNode(d.Root(), "t"), "parent"), c.inside ? "bx" : "") << c.left << "," << c.top;
  }
  // A control above the box overlapping it stays without parent after the sort; the one below
  // inside two boxes takes the later one; a "Box" is no box.
  XmlDoc d;
  d.LoadXml("<s><up type=\"textbox\" top=\"5\" left=\"20\"/>" + box +
            "<inner type=\"box\" top=\"15\" left=\"15\" width=\"50\" height=\"30\"/>"
            "<t type=\"textbox\" top=\"20\" left=\"20\"/><B2 type=\"Box\" top=\"1\" left=\"1\" width=\"900\" height=\"900\"/></s>");
  TupdateMgr::SetBoxParents(TupdateMgr::SortControlsByTop(d.Root()));
  EXPECT_EQ(Attr(ChildNode(d.Root(), "up"), "parent"), "");
  EXPECT_EQ(Attr(ChildNode(d.Root(), "inner"), "parent"), "bx");
  EXPECT_EQ(Attr(ChildNode(d.Root(), "t"), "parent"), "inner");
}

TEST(PdfSections, APositionThatIsNoWholeNumberRaises) {
  XmlDoc d;
  d.LoadXml("<s><a type=\"textbox\" top=\"5\"/><b type=\"textbox\" top=\"4.5\"/></s>");
  EXPECT_THROW(TupdateMgr::SortControlsByTop(d.Root()), std::exception);
}

TEST(PdfSections, TheBackupNameFollowsTheFormatSettings) {
  FormatSettings fs;
  fs.ShortDateFormat = "dd/mm/yyyy";
  fs.LongTimeFormat = "hh:nn:ss AM/PM";
  const TDateTime t = EncodeDate(2026, 12, 20) + (10 * 3600 + 23 * 60 + 45) / 86400.0;
  EXPECT_EQ(TupdateMgr::PdfBackupName(fs, t), "pdfprops2012_102345AM");
  fs.LongTimeFormat = "hh:nn:ss";
  EXPECT_EQ(TupdateMgr::PdfBackupName(fs, t + 0.5), "pdfprops2012_222345");
}

}  // namespace
}  // namespace qrv
