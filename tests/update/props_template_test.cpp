// The property template of form definitions, element by element where order matters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "update/uPropsXML.h"

namespace qrv {
namespace {

// Builds the property template with ConstructXML and checks its shape: the categories under the
// root, the number and order of the properties in each, and the exact XML of chosen elements. Keys
// flattens the children of a node into a list of element names in document order, and IndexOf
// turns a name into a position, so the order checks become plain comparisons of numbers.
std::vector<std::string> Keys(XmlNode category) {
  std::vector<std::string> out;
  for (XmlNode n = FirstElement(category); n; n = NextElement(n)) out.push_back(n.name());
  return out;
}

// A missing key gives keys.size(). Two missing keys therefore cannot pass a "directly after"
// check, since size never equals size + 1.
size_t IndexOf(const std::vector<std::string>& keys, const std::string& key) {
  return static_cast<size_t>(std::find(keys.begin(), keys.end(), key) - keys.begin());
}

TEST(PropsTemplate, SixCategoriesWith140PropertiesInTheirOrder) {
  TPropsXML t;
  auto doc = t.ConstructXML();
  XmlNode root = doc->Root();
  ASSERT_STREQ(root.name(), "root");
  std::vector<std::string> cats = Keys(root);
  EXPECT_EQ(cats, (std::vector<std::string>{"tstruct", "dc", "field", "fillgrid", "genmap", "mdmap"}));
  // Matched to cats by position: 25 + 22 + 42 + 21 + 12 + 18 = 140. A property added to the
  // template changes its category's count and the total.
  const size_t counts[] = {25, 22, 42, 21, 12, 18};
  size_t total = 0;
  for (size_t i = 0; i < cats.size(); ++i) {
    const auto keys = Keys(ChildNode(root, cats[i]));
    EXPECT_EQ(keys.size(), counts[i]) << cats[i];
    total += keys.size();
  }
  EXPECT_EQ(total, 140u);
}

TEST(PropsTemplate, OrderFollowsTheTableNotTheKeys) {
  TPropsXML t;
  auto doc = t.ConstructXML();
  XmlNode root = doc->Root();
  const auto field = Keys(ChildNode(root, "field"));
  // Positions start at zero, so a69 is the third element of its category despite its high number.
  EXPECT_EQ(IndexOf(field, "a69"), 2u);
  const auto ts = Keys(ChildNode(root, "tstruct"));
  // Together with the next check this fixes the run a25, a59, a26 without a gap; sorting by key
  // would move a59 out of it.
  EXPECT_EQ(IndexOf(ts, "a59"), IndexOf(ts, "a25") + 1);
  EXPECT_EQ(IndexOf(ts, "a26"), IndexOf(ts, "a59") + 1);
  const auto gen = Keys(ChildNode(root, "genmap"));
  EXPECT_EQ(IndexOf(gen, "a59"), IndexOf(gen, "a9") + 1);
  EXPECT_EQ(IndexOf(gen, "a17"), IndexOf(gen, "a59") + 1);
  const auto md = Keys(ChildNode(root, "mdmap"));
  EXPECT_EQ(IndexOf(md, "a16"), 2u);
  EXPECT_EQ(IndexOf(md, "a14"), IndexOf(md, "a15") + 1);
  const auto dc = Keys(ChildNode(root, "dc"));
  // These three need only stand somewhere before a9, in whatever order among themselves.
  for (const char* k : {"a17", "a26", "a27"}) EXPECT_LT(IndexOf(dc, k), IndexOf(dc, "a9")) << k;
}

TEST(PropsTemplate, ElementsCarryAllFourAttributesAndTheDefault) {
  TPropsXML t;
  auto doc = t.ConstructXML();
  XmlNode root = doc->Root();
  struct Case {
    const char* category;
    const char* key;
    const char* xml;
  };
  // The text is compared literally, so attribute order counts too. An element without a default is
  // written self-closing, and quotes inside desc appear as &quot;.
  const Case cases[] = {
      {"tstruct", "a18", "<a18 cap=\"Attachment\" type=\"select\" desc=\"!True,False\" hide=\"f\">False</a18>"},
      {"tstruct", "a16", "<a16 cap=\"ShowNavigation\" type=\"accept\" desc=\"\" hide=\"t\">t</a16>"},
      {"tstruct", "a29", "<a29 cap=\"DC Navigation\" type=\"select\" desc=\"!Default,Wizard\" hide=\"f\">Default</a29>"},
      {"mdmap", "a9", "<a9 cap=\"UpdateType\" type=\"select\" desc=\"!Add,Less,Highest,Lowest,Inc,Dec,Replace\" hide=\"f\"/>"},
      {"field", "a67", "<a67 cap=\"TabStop\" type=\"select\" desc=\"!True,False\" hide=\"f\"/>"},
      {"fillgrid", "a2", "<a2 cap=\"From Iview\" type=\"select\" desc=\"False\" hide=\"t\">False</a2>"},
      {"fillgrid", "a17", "<a17 cap=\"ValidateExpression\" type=\"others\" desc=\"valexprdiaglog\" hide=\"f\"/>"},
      {"fillgrid", "a18",
       "<a18 cap=\"AddRows\" type=\"select\" desc=\"!&quot;Add only when grid is empty&quot;,&quot;Initialize grid "
       "and add&quot;,&quot;Append rows to grid&quot;\" hide=\"f\">Add only when grid is empty</a18>"},
  };
  for (const Case& c : cases) EXPECT_EQ(NodeXml(ChildNode(ChildNode(root, c.category), c.key)), c.xml) << c.key;
  // Read through Attr, the same desc has its plain quotes back: the escaping exists only in the
  // written XML.
  EXPECT_EQ(Attr(ChildNode(ChildNode(root, "fillgrid"), "a18"), "desc"),
            "!\"Add only when grid is empty\",\"Initialize grid and add\",\"Append rows to grid\"");
}

TEST(PropsTemplate, EveryCallBuildsAFreshDocumentThatOutlivesTheBuilder) {
  // Declared outside the block so that the document is still held after the builder and the second
  // document are gone.
  std::shared_ptr<XmlDoc> first;
  std::string text;
  {
    TPropsXML t;
    first = t.ConstructXML();
    text = first->Xml();
    auto second = t.ConstructXML();
    EXPECT_NE(first.get(), second.get());
    // Equal text from a second call on the same builder shows that nothing piles up between calls.
    EXPECT_EQ(second->Xml(), text);
  }
  // Written out again rather than remembered, so it would differ if the second call or the
  // builder's end had altered the first document.
  EXPECT_EQ(first->Xml(), text);
}

}  // namespace
}  // namespace qrv
