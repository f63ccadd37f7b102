#include "session/uXmlDoc.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace qrv {
namespace {

namespace fs = std::filesystem;

XmlDoc Parse(const char* text) {
  XmlDoc d;
  d.LoadXml(text);
  return d;
}

TEST(XmlDoc, FindNodeIgnoresCase) {
  XmlDoc d = Parse("<root><Trace>on</Trace><pagesize>20</pagesize><!--x--><TRACE>2</TRACE></root>");
  XmlNode root = d.Root();
  struct Case { const char* name; const char* found; };
  const Case cases[] = {
      {"trace", "Trace"}, {"TRACE", "Trace"}, {"PageSize", "pagesize"}, {"missing", ""}, {"", ""},
  };
  for (const Case& c : cases) EXPECT_STREQ(FindNode(root, c.name).name(), c.found) << c.name;
  EXPECT_FALSE(FindNode(XmlNode(), "trace"));
  EXPECT_EQ(ChildTextI(root, "TRACE"), "on");
  EXPECT_EQ(ChildText(root, "TRACE"), "2");  // exact lookup
  EXPECT_FALSE(ChildNode(root, "trace"));
}

TEST(XmlDoc, ElementWalkSkipsTextAndComments) {
  XmlDoc d = Parse("<root> text <!--c--><a/><?pi x?> <b>t</b><![CDATA[z]]></root>");
  XmlNode a = FirstElement(d.Root());
  EXPECT_STREQ(a.name(), "a");
  EXPECT_STREQ(NextElement(a).name(), "b");
  EXPECT_FALSE(NextElement(NextElement(a)));
  EXPECT_FALSE(FirstElement(FindNode(d.Root(), "b")));  // text only
  EXPECT_FALSE(FirstElement(XmlNode()));
  EXPECT_FALSE(NextElement(XmlNode()));
}

TEST(XmlDoc, MissingChildReadsAsEmptyText) {
  XmlDoc d = Parse("<root><a>x</a></root>");
  EXPECT_EQ(ChildText(d.Root(), "b"), "");
  EXPECT_EQ(ChildTextI(d.Root(), "b"), "");
  EXPECT_EQ(NodeText(FindNode(d.Root(), "b")), "");
  EXPECT_EQ(ChildText(FindNode(d.Root(), "b"), "c"), "");  // through a missing node as well
  EXPECT_EQ(Attr(d.Root(), "none"), "");
  EXPECT_FALSE(HasAttr(d.Root(), "none"));
}

TEST(XmlDoc, EmptyElementFormsAreBothEmpty) {
  for (const char* text : {"<root></root>", "<root/>", "<root />"}) {
    XmlDoc d = Parse(text);
    ASSERT_TRUE(d.Root()) << text;
    EXPECT_STREQ(d.Root().name(), "root");
    EXPECT_EQ(NodeText(d.Root()), "") << text;
    EXPECT_FALSE(d.Root().first_child()) << text;
    EXPECT_EQ(d.Xml(), "<root/>") << text;
  }
}

TEST(XmlDoc, TextOfAnElement) {
  XmlDoc d = Parse("<r><a>x &amp; y</a><b><![CDATA[<raw>]]></b><c>1<i/>2</c><d> </d></r>");
  EXPECT_EQ(ChildText(d.Root(), "a"), "x & y");
  EXPECT_EQ(ChildText(d.Root(), "b"), "<raw>");
  EXPECT_EQ(ChildText(d.Root(), "c"), "12");
  EXPECT_EQ(ChildText(d.Root(), "d"), " ");  // a blank value (a separator) is kept
}

TEST(XmlDoc, AddingAnElementWithAnInvalidNameRaises) {
  XmlDoc d;
  XmlNode root = d.CreateRoot("root");
  const char* invalid[] = {"", "1abc", "a b", "a<b", "-x", ".x", "a&b", "a/b", "x\"y", "a=b"};
  for (const char* name : invalid) {
    EXPECT_THROW(AddChild(root, name), EXmlError) << name;
    EXPECT_THROW(SetAttr(root, name, "v"), EXmlError) << name;
  }
  EXPECT_THROW(d.CreateRoot("9root"), EXmlError);
  const char* valid[] = {"a", "_x", "a-b.c", "a1", "ns:tag", "\xC3\xBCml", "A"};
  for (const char* name : valid) EXPECT_NO_THROW(AddChild(root, name)) << name;
  try {
    AddChild(root, "a b");
  } catch (const EXmlError& e) {
    EXPECT_STREQ(e.what(), "Invalid XML name: \"a b\"");
  }
  EXPECT_THROW(AddChild(XmlNode(), "a"), EXmlError);
}

TEST(XmlDoc, BuildAndSerialise) {
  XmlDoc d;
  XmlNode root = d.CreateRoot("root");
  XmlNode row = AddChild(root, "row");
  AddChild(row, "name", "O'Brien <&> \"q\"");
  SetAttr(row, "rowno", "1");
  SetAttr(row, "rowno", "2");  // replaced, not doubled
  GetOrAddChild(row, "name");  // exists: no second one
  GetOrAddChild(row, "qty");
  EXPECT_EQ(d.Xml(),
            "<root><row rowno=\"2\"><name>O'Brien &lt;&amp;&gt; \"q\"</name><qty/></row></root>");
  XmlDoc back = Parse(d.Xml().c_str());
  EXPECT_EQ(ChildText(ChildNode(back.Root(), "row"), "name"), "O'Brien <&> \"q\"");
  EXPECT_EQ(NodeXml(ChildNode(back.Root(), "row")).substr(0, 4), "<row");
}

TEST(XmlDoc, SetNodeTextReplacesTheText) {
  XmlDoc d = Parse("<r><a>old<b/>more</a></r>");
  XmlNode a = ChildNode(d.Root(), "a");
  SetNodeText(a, "new");
  EXPECT_EQ(NodeText(a), "new");
  EXPECT_TRUE(ChildNode(a, "b"));  // elements stay
  SetNodeText(a, "");
  EXPECT_EQ(NodeText(a), "");
}

TEST(XmlDoc, MalformedTextRaises) {
  const char* bad[] = {"", "   ", "<root>", "<a></b>", "text only", "<a/><b/>", "<a x=1/>"};
  for (const char* text : bad) {
    XmlDoc d;
    EXPECT_THROW(d.LoadXml(text), EXmlError) << text;
    EXPECT_TRUE(d.IsEmpty()) << text;
  }
}

TEST(XmlDoc, FileRoundTripAndErrorsNameTheFile) {
  std::string tmpl = (fs::temp_directory_path() / "qrv_xml_XXXXXX").string();
  const std::string dir = ::mkdtemp(tmpl.data());
  XmlDoc d;
  AddChild(d.CreateRoot("connections"), "demo", "\xC3\xA9t\xC3\xA9");
  d.SaveToFile(dir + "/a.xml");
  XmlDoc back;
  back.LoadFromFile(dir + "/a.xml");
  EXPECT_EQ(ChildText(back.Root(), "demo"), "\xC3\xA9t\xC3\xA9");

  try {
    back.LoadFromFile(dir + "/missing.xml");
    FAIL();
  } catch (const EXmlError& e) {
    EXPECT_NE(std::string(e.what()).find("missing.xml"), std::string::npos) << e.what();
  }
  std::FILE* f = std::fopen((dir + "/bad.xml").c_str(), "w");
  std::fputs("<root><a></root>", f);
  std::fclose(f);
  try {
    back.LoadFromFile(dir + "/bad.xml");
    FAIL();
  } catch (const EXmlError& e) {
    EXPECT_NE(std::string(e.what()).find("bad.xml"), std::string::npos) << e.what();
  }
  EXPECT_THROW(d.SaveToFile(dir + "/no/such/dir/a.xml"), EXmlError);
  fs::remove_all(dir);
}

TEST(XmlDoc, MoveKeepsTheContent) {
  XmlDoc a = Parse("<r><x>1</x></r>");
  XmlDoc b = std::move(a);
  EXPECT_EQ(ChildText(b.Root(), "x"), "1");
  XmlDoc c;
  c = std::move(b);
  EXPECT_EQ(ChildText(c.Root(), "x"), "1");
}

}  // namespace
}  // namespace qrv
