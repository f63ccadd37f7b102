// The JSON output of the mobile web service over whole runs on PostgreSQL: the column
// definitions, the rows and their text template, the grand total and the end of the data,
// checked as whole documents and read back by python3's json.
#include <gtest/gtest.h>

#include "DocTestEnv.h"
#include "session/uCompress.h"
#include "support/TestServers.h"

namespace qrv::test {
namespace {

using JsonDocument = DocRun;

void MobileJson(TestQuery& q) {
  q.dbm->gf->MobileWSFlag = true;
  q.InitJsonVars();
  q.ShowAsJson = true;
}

const char* kSql =
    "select city, amt, note, r from (values ('North', 1234.5, 'x', 1), ('South', 0, 'y', 2)) t(city, amt, note, r) "
    "order by 1";

std::string Cols3() {
  return Col("city", "City", "c", 100, "<a14>Left</a14><a55>show</a55>") +
         Col("amt", "Amount", "n", 80, "<a8>true</a8><a16>true</a16><a10>true</a10>") + Col("note", "Note", "c", 50) +
         Col("r", "Running", "n", 10, "<a7>true</a7><a5>0</a5>");
}

TEST_F(JsonDocument, TheOutputIsTakenWhenTheGridIsAssignedAgain) {
  TFennicQuery q(s->qrv.get());
  TStringGrid grid;
  q.SetStringGrid(&grid);
  q.ShowAsJson = true;
  EXPECT_EQ(q.Output(), TIviewOutput::Grid);
  q.SetStringGrid(&grid);
  EXPECT_EQ(q.Output(), TIviewOutput::Grid);
  q.SetStringGrid(nullptr);
  EXPECT_EQ(q.Output(), TIviewOutput::Json);
}

TEST_F(JsonDocument, AMobileRunWritesColumnsRowsAndOneArrayForRowAndGrandTotal) {
  const std::string rest =
      "<h cat=\"hyperlinks\"><l source=\"amt\" sname=\"detail\" load=\"False\"/></h>"
      "<actions><show desc=\"Show\" apply=\"\"/></actions>";
  gf().Applanguage = "English";
  Run(View(kSql, Cols3(), "<a11>true</a11>", rest), MobileJson);
  const std::string text = q->JsonData->ToString();
  ExpectGolden(text + "\n", "json_mobile.json");
  // The same array under "row" and "GrandTotal"; no empty "align"; the hyperlink's map.
  EXPECT_EQ(Python(R"(
import sys, json
d = json.load(open(sys.argv[1]))
print(d['row'] == d['GrandTotal'], d['row'][-1]['znrowtype'], d['row'][-1]['amt'])
h = d['headrow']
print('align' in h['amt'], h['city']['align'], h['amt']['map'], h['amt']['hltype'], h['city']['desc'], 'apply' in h['city'])
print(h['city']['city'], 'caption_french' in h['city'], h['reccount'], h['r']['ordno'], h['r']['runningtotal'])
print([r['amt'] for r in d['row']], [r['r'] for r in d['row'][:2]])
)",
                   text),
            "True gtot 1,234.50\nFalse Left amt=:amt open Show False\nCity False 3 4 True\n"
            "['1,234.50', '', '1,234.50'] ['1', '3']\n");
  EXPECT_EQ(q->RunningTotals, (std::vector<std::string>{"4"}));
}

TEST_F(JsonDocument, AnotherLanguageGivesTheLanguageCaptionAndTheTranslation) {
  gf().Applanguage = "French";
  Run(View(kSql, Cols3()), MobileJson);
  EXPECT_EQ(Python(R"(
import sys, json
h = json.load(open(sys.argv[1]))['headrow']
print(h['city']['city'], repr(h['city']['caption_french']), list(h['note'].keys()))
)",
                   q->JsonData->ToString()),
            "City '' ['note', 'caption_french', 'width', 'dec', 'ordno', 'runningtotal', 'type', 'hide']\n");
}

TEST_F(JsonDocument, TheTextTemplateFillsFromAColumnThatHasNoMemberOfItsOwn) {
  Run(View("select 'A1' as a, 'X' as b", Col("a", "A", "c", 10) + Col("b", "B", "c", 10)), [](TestQuery& v) {
    MobileJson(v);
    v.ZnFldList = {"a"};
    v.ZnTxtList = {"b"};
    v.ZnTextList = "Hello :b world";
  });
  EXPECT_EQ(Python(R"(
import sys, json
d = json.load(open(sys.argv[1]))
print(d['row'], 'b' in d['headrow'], d['headrow']['a']['ordno'])
)",
                   q->JsonData->ToString()),
            "[{'rowno': '1', 'a': 'A1', 'zntxtlist': 'Hello Xworld'}] False 1\n");
}

// A list view in the mobile service mode with row members and a text template: the engine keeps
// the members' columns, the form's key column, "app_desc", "recordid" and the template's columns;
// the template's columns fill the template only, and a column of none of these is not loaded.
TEST_F(JsonDocument, AMobileListViewKeepsItsMembersKeyStatusAndTemplateColumns) {
  db->Exec("create table tstructs (name varchar(50), caption varchar(250), props bytea, blobno numeric(3))");
  const std::string form =
      "<root><lsf cat=\"tstruct\"><a1>lsf</a1><a2>List Form</a2></lsf><dc1 cat=\"dc\"><a1>dc1</a1><a2>H</a2>"
      "<a3>1</a3><a5>lsorder</a5><a6>False</a6></dc1><ordno cat=\"field\"><a1>ordno</a1><a2>ordno</a2>"
      "<a3>Character</a3><a4>20</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></ordno>"
      "</root>";
  db->Exec("insert into tstructs values ('lsf', 'List Form', decode('" + Hex(TCompress::CompressString(form)) +
           "', 'hex'), 1)");
  const std::string sql =
      "select 11 as lsorderid, 'A1' as ordno, 'Acme' as custname, 'North' as city, 'zzz' as extra, "
      "'x' as app_desc, 7 as recordid";
  const std::string cols = Col("lsorderid", "Id", "n", 10, "<a5>0</a5>") + Col("ordno", "Order", "c", 10) +
                           Col("custname", "Customer", "c", 10) + Col("city", "City", "c", 10) +
                           Col("extra", "Extra", "c", 10) + Col("app_desc", "Status", "c", 10) +
                           Col("recordid", "Rec", "n", 10, "<a5>0</a5>");
  Run(View(sql, cols, "<a3>lsf</a3>"), [](TestQuery& v) {
    MobileJson(v);
    v.purpose = "list";
    v.ZnFldList = {"ordno"};
    v.ZnTextList = "Order :custname of :city";
  });
  EXPECT_EQ(q->ZnTxtList, (std::vector<std::string>{"custname", "city"}));
  EXPECT_EQ(q->ColNames, (std::vector<std::string>{"lsorderid", "ordno", "custname", "city", "app_desc", "recordid"}));
  EXPECT_EQ(Python(R"(
import sys, json
d = json.load(open(sys.argv[1]))
h = d['headrow']
print([k for k in h if k not in ('pivotghead', 'rowno', 'znrowtype', 'qrv__font', 'reccount', 'totalrows', 'datarows')])
print([h[k]['ordno'] for k in ('lsorderid', 'ordno', 'app_desc', 'recordid')])
print(d['row'])
)",
                   q->JsonData->ToString()),
            "['lsorderid', 'ordno', 'app_desc', 'recordid']\n['1', '2', '3', '4']\n"
            "[{'rowno': '1', 'lsorderid': '11', 'ordno': 'A1', 'app_desc': 'x', 'recordid': '7', "
            "'zntxtlist': 'Order Acmeof North'}]\n");
}

TEST(TextFieldNames, TheWordsAfterEachColon) {
  EXPECT_EQ(TFennicQuery::GetTextFieldNames("Hello :b world, :c"), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(TFennicQuery::GetTextFieldNames("no names"), std::vector<std::string>{});
  EXPECT_EQ(TFennicQuery::GetTextFieldNames(":a:b x"), (std::vector<std::string>{"a:b", "b"}));
}

TEST_F(JsonDocument, NumbersZeroOffAndTextThatIsNoNumber) {
  Run(View("select 0 as z, 'abc' as t, 5 as f",
           Col("z", "Z", "n", 10, "<a16>true</a16>") + Col("t", "T", "n", 10) + Col("f", "F", "n", 10, "<a5>0</a5>")),
      MobileJson);
  EXPECT_EQ(Python("import sys, json\nprint(json.load(open(sys.argv[1]))['row'])\n", q->JsonData->ToString()),
            "[{'rowno': '1', 'z': '', 't': '0.00', 'f': '5'}]\n");
  EXPECT_NE(s->ErrorLog().find("\\uFennicQuery\\CopyNewValuesToXML - 'abc' is not a valid floating point value"),
            std::string::npos);
}

TEST_F(JsonDocument, GroupHeadingsAtTheEndOfTheData) {
  Run(View("select 1 as a, 2 as b, 3 as c, 4 as d",
           Col("a", "A", "c", 10) + Col("b", "B", "c", 10, "<a62>G</a62>") + Col("c", "C", "c", 10, "<a62>G</a62>") +
               Col("d", "D", "c", 10),
           "<a60>2</a60>"),
      MobileJson);
  // "head" repeats inside "pivotghead": the document keeps every one, in order.
  const auto head = std::dynamic_pointer_cast<TJSONObject>(q->JsonData->Get("headrow"));
  ASSERT_TRUE(head);
  const auto heads = std::dynamic_pointer_cast<TJSONObject>(head->Get("pivotghead"));
  ASSERT_TRUE(heads);
  std::string all;
  for (int i = 0; i < heads->Count(); ++i) all += heads->Pair(i).first + "=" + heads->Pair(i).second->ToString() + ";";
  EXPECT_EQ(all,
            "head={\"sn\":\"1\",\"snno\":\"1\",\"en\":\"2\",\"enno\":\"1\"};"
            "head={\"sn\":\"2\",\"snno\":\"2\",\"ghead\":\"G\",\"en\":\"4\",\"enno\":\"3\"};"
            "head={\"sn\":\"4\",\"snno\":\"4\",\"en\":\"5\",\"enno\":\"4\"};");
}

}  // namespace
}  // namespace qrv::test
