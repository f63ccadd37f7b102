// The JSON-for-web output over whole runs on PostgreSQL: a structure request with its headings,
// subtotals, totals on top, empty rows and grand total; a rows-only request; the completion,
// the component properties and the wrapper text, read back by python3's json.
#include <gtest/gtest.h>

#include "DocTestEnv.h"

namespace qrv::test {
namespace {

using WebJson = DocRun;

void Web(TestQuery& q, bool structure, bool smart = true) {
  q.InitJsonVars();
  q.ShowAsJsonForWeb = true;
  q.SmartView = smart;
  if (structure) {
    q.firsttime = "yes";
    q.structxml.clear();
  }
}

const char* kRegionSql =
    "select region, city, amount from (values ('East', 'A', 1.5), ('East', 'B', 3), ('West', 'C', 4)) "
    "t(region, city, amount) order by 1, 2";

std::string RegionCols() {
  return Col("region", "Region", "c", 60) + Col("city", "City", "c", 60, "<a12>~clRed</a12>") +
         Col("amount", "Amount", "n", 60, "<a8>true</a8><a9>~[Tahoma,9,clRed,,True,False,False,False]</a9>");
}

TEST_F(WebJson, AStructureRequestGivesTheWholeDocument) {
  const std::string levels =
      "<l0 cat=\"subtotals\" totalontop=\"True\"><a1>region</a1><a13>0</a13><a4>Region {region}</a4><a5>Total</a5>"
      "<a12>city</a12><a18>true</a18></l0>";
  Run(View(kRegionSql, RegionCols(), "<a11>true</a11>", levels), [](TestQuery& v) { Web(v, true); });
  XmlDoc comps;
  comps.LoadXml("<comps a=\"1\"><c b=\"2\">x</c></comps>");
  q->SetCompPropsJSONforWeb(comps.Root());
  const std::string text = q->SetTotalRowsJSONforWeb();
  ExpectGolden(text + "\n", "json_web.json");
  EXPECT_EQ(Python(R"(
import sys, json
w = json.load(open(sys.argv[1]))
d = w['data']
print(list(d.keys()), w['reccount'], 'pagesize' in w)
print(d['reporthf'])
for r in d['row']:
    print(r)
print('pivotghead' in d['headrow'], list(d['headrow']['amount'].keys()))
)",
                   text),
            "['reporthf', 'headrow', 'row'] {'reccount': '7'} True\n"
            "{'a': '@1', 'c': {'b': '@2', '#text': {'text': 'x'}}}\n"
            "{'rowno': '1', 'znrowtype': 'subhead', 'region': '', 'city': 'Region  East ', 'amount': '4.50'}\n"
            "{'rowno': '2', 'region': 'East', 'city': 'A', 'amount': '1.50', 'qrv__color': 'city,clRed', "
            "'qrv__font': 'amount,Tahoma,9,t,f,f,f,clRed'}\n"
            "{'rowno': '3', 'region': 'East', 'city': 'B', 'amount': '3.00', 'qrv__color': 'city,clRed', "
            "'qrv__font': 'amount,Tahoma,9,t,f,f,f,clRed'}\n"
            "{'rowno': '4', 'znrowtype': 'emptyrow', 'region': '', 'city': '', 'amount': ''}\n"
            "{'rowno': '5', 'znrowtype': 'subhead', 'region': '', 'city': 'Region  West ', 'amount': '4.00'}\n"
            "{'rowno': '6', 'region': 'West', 'city': 'C', 'amount': '4.00', 'qrv__color': 'city,clRed', "
            "'qrv__font': 'amount,Tahoma,9,t,f,f,f,clRed'}\n"
            "{'rowno': '7', 'znrowtype': 'gtot', 'region': 'Grand Total', 'city': '', 'amount': '8.50'}\n"
            "False ['#text', '@width', '@dec', '@type', '@hide']\n");
}

TEST_F(WebJson, ARowsRequestWritesNoStructureAndNoCompletion) {
  Run(View(kRegionSql, Col("region", "Region", "c", 60) + Col("city", "City", "c", 60) +
                           Col("amount", "Amount", "n", 60, "<a7>true</a7>")),
      [](TestQuery& v) { Web(v, false); });
  const std::string text = q->JsonData->ToString();
  EXPECT_EQ(Python("import sys, json\nd = json.load(open(sys.argv[1]))\nprint(list(d.keys()), len(d['row']))\n", text),
            "['row'] 3\n");
  EXPECT_TRUE(q->RunningTotals.empty());
  EXPECT_EQ(s->TraceCount("Rehiding column "), 0);
  // A document that starts with "row" takes no component properties.
  XmlDoc comps;
  comps.LoadXml("<comps a=\"1\"/>");
  try {
    q->SetCompPropsJSONforWeb(comps.Root());
    ADD_FAILURE() << "no failure";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "Invalid class typecast: the member \"row\" is no object");
  }
}

TEST_F(WebJson, CellLineBreaksAndEmptyRowsOfTotalRowsMode) {
  const std::string level = "<l0 cat=\"subtotals\"><a1>k</a1><a13>0</a13><a5>T</a5><a12>k</a12><a18>true</a18></l0>";
  Run(View("select k, v from (values ('a', E'one\\rtwo'), ('b', E'three\\r\\nfour')) t(k, v) order by 1",
           Col("k", "K", "c", 10) + Col("v", "V", "c", 10), "", level),
      [this](TestQuery& v) {
        Web(v, false);
        gf().DisplayTotRows = true;
      });
  EXPECT_EQ(Python("import sys, json\nfor r in json.load(open(sys.argv[1]))['row']: print(r)\n", q->JsonData->ToString()),
            "{'rowno': '1', 'k': 'a', 'v': 'one\\ntwo'}\n{'rowno': '2', 'znrowtype': 'stot', 'k': 'T', 'v': ''}\n"
            "{'rowno': '3'}\n{'rowno': '4', 'k': 'b', 'v': 'three\\nfour'}\n{'rowno': '5', 'znrowtype': 'stot', 'k': 'T', 'v': ''}\n");
}

TEST_F(WebJson, GroupHeadingsOfTheWebWalk) {
  const std::string cols = Col("a", "A", "c", 10, "<a21>true</a21>") + Col("b", "B", "c", 10, "<a62>G</a62>") +
                           Col("c", "C", "c", 10, "<a62>G</a62>");
  auto heads = [this] {
    const auto head = std::dynamic_pointer_cast<TJSONObject>(q->JsonData->Get("headrow"));
    const auto group = head ? head->Get("pivotghead") : nullptr;
    return group ? group->ToString() : std::string("none");
  };
  const std::string expected =
      "{\"head\":[{\"sn\":\"1\",\"@snno\":\"1\",\"en\":\"2\",\"@enno\":\"1\"},"
      "{\"sn\":\"2\",\"@snno\":\"2\",\"ghead\":\"G\",\"en\":\"4\",\"@enno\":\"3\"}]}";
  // Without a pivot, two heading lines: hidden columns like any other.
  Run(View("select 1 as a, 2 as b, 3 as c", cols, "<a60>2</a60>"), [](TestQuery& v) { Web(v, true); });
  EXPECT_EQ(heads(), expected);
  // One heading line and no pivot: none.
  Run(View("select 1 as a, 2 as b, 3 as c", cols), [](TestQuery& v) { Web(v, true); });
  EXPECT_EQ(heads(), "none");
  // With a pivot a hidden column takes an entry of its own, even in a group.
  Run(View("select 1 as a, 2 as b, 3 as c", Col("a", "A", "c", 10, "<a21>true</a21><a62>G</a62>") +
                                                Col("b", "B", "c", 10, "<a62>G</a62>") + Col("c", "C", "c", 10, "<a62>G</a62>")),
      [](TestQuery& v) { Web(v, true, false); });
  q->pivot = 0;
  q->CompleteHeadRowJSONforWeb();
  EXPECT_EQ(heads(), expected);
}

TEST_F(WebJson, TheRecordCountOfTheWrapper) {
  struct Case {
    int pagesize, rows;
    const char* reccount;
  };
  for (const Case& c : {Case{10, 4, "4"}, Case{0, 25, "25"}, Case{10, 10, "10"}}) {
    Run(View("select g from generate_series(1, " + std::to_string(c.rows) + ") g", Col("g", "G", "n", 10)),
        [&](TestQuery& v) {
          Web(v, false);
          gf().pagination_pagesize = c.pagesize;
        });
    EXPECT_EQ(Python("import sys, json\nprint(json.load(open(sys.argv[1]))['reccount']['reccount'])\n",
                     q->SetTotalRowsJSONforWeb()),
              std::string(c.reccount) + "\n")
        << c.pagesize;
  }
}

// The UTF-8 bytes of a text in hexadecimal.
std::string Hex(const std::string& s) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char ch : s) {
    out += digits[ch >> 4];
    out += digits[ch & 15];
  }
  return out;
}

TEST_F(WebJson, EveryCharacterComesBackThroughAJsonReader) {
  const std::string odd = "q\"b\\s\rt\tu\x01\xC3\xA9";
  const std::string level = "<l0 cat=\"subtotals\"><a1>k</a1><a13>0</a13><a5>T</a5><a12>k</a12></l0>";
  Run(View("select k, E'q\"b\\\\s\\rt\\tu\\x01\xC3\xA9' as v from (values ('a')) t(k)",
           Col("k", "K", "c", 10) + Col("v", "q&quot;b\\s&#13;t&#9;u&#1;\xC3\xA9", "c", 10), "", level),
      [](TestQuery& v) { Web(v, true); },
      [&](TestQuery& v) { SetNodeText(ChildNode(v.XTotals[0].TNode, "a5"), odd); });
  XmlDoc comps;
  comps.LoadXml("<comps/>");
  comps.Root().append_attribute("z").set_value(odd.c_str());
  q->SetCompPropsJSONforWeb(comps.Root());
  EXPECT_EQ(Python(R"(
import sys, json
d = json.load(open(sys.argv[1], encoding='utf-8'))['data']
h = lambda s: s.encode('utf-8').hex()
print(h(d['row'][0]['v']))
print(h(d['headrow']['v']['#text']))
print(h(d['row'][1]['k']))
print(h(d['reporthf']['z']))
)",
                   q->SetTotalRowsJSONforWeb()),
            Hex("q\"b\\s\nt\tu\x01\xC3\xA9") + "\n" + Hex(odd) + "\n" + Hex(odd) + "\n" + Hex("@" + odd) + "\n");
}

}  // namespace
}  // namespace qrv::test
