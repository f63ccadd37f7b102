// The one parse of XML bytes: what it counts before pugixml builds, against what pugixml then
// allocates and builds, and the refusals past its limits.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/uCodePage.h"
#include "session/uXmlDoc.h"

namespace qrv {
namespace {

// pugixml's allocations while one lives: their sum, and a refusal once they would pass
// `failPast` (as malloc refuses when memory runs out).
std::uint64_t g_allocated = 0;
std::uint64_t g_failPast = UINT64_MAX;
void* CountingAllocate(size_t size) {
  if (g_allocated + size > g_failPast) return nullptr;
  g_allocated += size;
  return std::malloc(size);
}
struct TCountedAllocations {
  explicit TCountedAllocations(std::uint64_t failPast = UINT64_MAX) {
    g_allocated = 0;
    g_failPast = failPast;
    pugi::set_memory_management_functions(CountingAllocate, std::free);
  }
  ~TCountedAllocations() { pugi::set_memory_management_functions(std::malloc, std::free); }
  std::uint64_t Bytes() const { return g_allocated; }
};

struct TBuilt {
  std::uint64_t elements = 0, attributes = 0, nodes = 0;
};
TBuilt Walk(const pugi::xml_node& n, TBuilt t = {}) {
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
    ++t.nodes;
    if (c.type() == pugi::node_element) ++t.elements;
    for (pugi::xml_attribute a = c.first_attribute(); a; a = a.next_attribute()) ++t.attributes, ++t.nodes;
    t = Walk(c, t);
  }
  return t;
}

std::string Utf16(std::string_view utf8, bool big, bool bom) {
  std::u16string units = Utf8ToUtf16(utf8);
  if (bom) units.insert(units.begin(), u'\xFEFF');
  std::string out;
  for (char16_t u : units) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += big ? std::string{hi, lo} : std::string{lo, hi};
  }
  return out;
}

std::string Repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Texts where markup hides in other markup, texts the parser refuses half way, and other
// encodings: for each, pugixml never builds more nodes nor allocates more bytes than counted.
TEST(XmlParse, TheCountBoundsWhatTheParserBuildsAndAllocates) {
  const std::string many = "<r>" + Repeat("<a b=\"1\">t</a>", 2000) + "</r>";
  const std::vector<std::string> texts = {
      many,
      "<r><![CDATA[" + Repeat("<a/>", 500) + "]]></r>",
      "<r><!--" + Repeat("<a/>", 500) + "--></r>",
      "<r a='<!--'>" + Repeat("<b/>", 500) + "<c d='-->'/></r>",
      "<!DOCTYPE r [<!ENTITY e \"<!--\"> <!ELEMENT r ANY>]><r>" + Repeat("<a/>", 500) + "<x y='-->'/></r>",
      "<!DOCTYPE r [<!ENTITY e '>'> <![IGNORE[ <![ x ]]> ]]> <?p ]> ?> <!-- > --> ]><r>" + Repeat("<a/>", 300) + "</r>",
      "<?xml version=\"1.0\"?><?pi " + Repeat("<a/>", 300) + " ?><r/>",
      "<?xml versionencoding2?>",
      "<?xml a b='1' c?><r/>",
      "<?xml />=0\" encoding\xff><\xff\xff><\x92p>=\"latin1\"?>",
      "<r>\n  <a/>\n  <b> </b>\n" + Repeat("  <c>\n  </c>\n", 300) + "</r>",
      "<r>" + Repeat("<c><!--x--> </c><d><?p?> </d><e><![CDATA[]]> </e>", 100) + "</r>",
      "<r><![CDATA[ a ]]]]><![CDATA[> ]]>" + Repeat("<a/>", 100) + "</r>",
      "<r><a b=1/>" + Repeat("<c x='1'/>", 300) + "</r>",
      "<r><!-- not closed " + Repeat("<a/>", 300),
      "<r a=\"1\"b=\"2\">" + Repeat("<c/>", 300) + "</r>",
      std::string("<r>\0", 4) + Repeat("<a/>", 300) + "</r>",
      "<r>" + Repeat("<a/><", 100) + "</r>",
      Utf16("<r><![CDATA[<x/>]]>" + Repeat("<a k=\"\xE2\x82\xAC\"/>", 300) + "</r>", false, true),
      Utf16("<r>" + Repeat("<a>\xF0\x9F\x98\x80</a>", 300) + "</r>", true, false),
      "<?xml version=\"1.0\" encoding=\"latin1\"?><r>" + Repeat("<a>\xE9\xE9\xE9</a>", 300) + "</r>",
  };
  for (unsigned options : {kXmlParseOptions, pugi::parse_full | pugi::parse_ws_pcdata, pugi::parse_minimal}) {
    for (const std::string& text : texts) {
      const TXmlCount count = CountXml(text, options);
      pugi::xml_document doc;
      std::uint64_t allocated = 0;
      {
        TCountedAllocations counted;
        ParseXml(doc, text, "", {}, options);
        allocated = counted.Bytes();
      }
      const TBuilt built = Walk(doc);
      const std::string shown = text.substr(0, 80) + " (options " + std::to_string(options) + ")";
      EXPECT_LE(built.elements, count.Elements) << shown;
      EXPECT_LE(built.attributes, count.Attributes) << shown;
      EXPECT_LE(built.nodes, count.Nodes()) << shown;
      EXPECT_LE(allocated, count.BuiltBytes()) << shown;
    }
  }
}

// A section's insides are its text; an attribute's value is no markup. Counted exactly where the
// text is well formed.
TEST(XmlParse, SectionsAndValuesCountAsTheNodesTheyAre) {
  struct TCase {
    std::string text;
    std::uint64_t elements, attributes, texts, others;
  } cases[] = {
      {"<r><![CDATA[<html><body><p>x</p></body></html>]]></r>", 1, 0, 1, 0},
      {"<r><!-- <a/><b/> --><c/></r>", 2, 0, 0, 1},
      {"<r a=\"<b/>\" c='&lt;d&gt;'>t<e/></r>", 2, 2, 1, 0},
      {"<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e \"<f/>\">]><r/>", 1, 0, 0, 2},
      {"<r>\n  <a> </a>\n</r>", 2, 0, 1, 0},
  };
  for (const TCase& c : cases) {
    const TXmlCount n = CountXml(c.text);
    EXPECT_EQ(n.Elements, c.elements) << c.text;
    EXPECT_EQ(n.Attributes, c.attributes) << c.text;
    EXPECT_EQ(n.Texts, c.texts) << c.text;
    EXPECT_EQ(n.Others, c.others) << c.text;
  }
}

TEST(XmlParse, ATextPastALimitIsRefusedNamingIt) {
  const std::string text = "<r>" + Repeat("<a/>", 1000) + "</r>";
  XmlDoc doc;
  doc.LoadXml("<old/>");
  try {
    doc.LoadXml(text, {1000, UINT64_MAX});
    FAIL() << "read";
  } catch (const EXmlLimit& e) {
    EXPECT_STREQ(e.what(),
                 "The XML text holds more nodes than the limit maxxmlnodes = 1000 (elements, attributes and texts, "
                 "counted before it is parsed)");
  }
  EXPECT_TRUE(doc.IsEmpty());
  try {
    doc.LoadFileBytes(text, "/data/in.xml", {1'000'000, 40'000});
    FAIL() << "read";
  } catch (const EXmlLimit& e) {
    EXPECT_EQ(std::string(e.what()).rfind("/data/in.xml would take ", 0), 0u) << e.what();
    EXPECT_NE(std::string(e.what()).find("more than the limit maxxmlbytes = 40000"), std::string::npos) << e.what();
  }
  doc.LoadXml(text, {1001, UINT64_MAX});
  EXPECT_EQ(Walk(doc.Doc()).elements, 1001u);
}

// Memory that runs out while pugixml builds is the bytes limit's failure, never "not XML".
TEST(XmlParse, OutOfMemoryWhileParsingIsTheLimitsFailure) {
  const std::string text = "<r>" + Repeat("<a/>", 5000) + "</r>";
  pugi::xml_document doc;
  TCountedAllocations counted(100'000);
  try {
    ParseXml(doc, text, "The answer of the service");
    FAIL() << "parsed";
  } catch (const EXmlLimit& e) {
    EXPECT_STREQ(e.what(),
                 "The answer of the service cannot be parsed: out of memory within the limit maxxmlbytes = "
                 "1073741824");
  }
  EXPECT_FALSE(doc.first_child());
}

// The tree parsed in place points into the caller's bytes: no copy of the text is made.
TEST(XmlParse, InPlaceParsingCopiesNoText) {
  std::string text = "<r>" + Repeat("<a>" + std::string(10'000, 'x') + "</a>", 100) + "</r>";
  pugi::xml_document doc;
  TCountedAllocations counted;
  ASSERT_TRUE(ParseXmlInPlace(doc, text, ""));
  EXPECT_LT(counted.Bytes(), text.size() / 4);
  EXPECT_EQ(doc.first_child().first_child().text().get(), text.data() + 6);
}

}  // namespace
}  // namespace qrv
