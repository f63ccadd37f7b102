// The designer copy of report views: records of the designer forms (tests/fixtures/definitions
// ad_ia ... ad_ih) saved through transaction sessions into the kvd_ tables, in one transaction.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "database/uDBManager.h"
#include "iview/KvdFormsTestEnv.h"
#include "iview/uCreateIviewStructure.h"
#include "iview/uIViewTables.h"
#include "session/uDoDebug.h"

namespace qrv {
namespace {

using test::KvdFormsTest;
QRV_ON_EVERY_ENGINE(KvdFormsTest);

TEST_P(KvdFormsTest, ViewAndPanelOnlyWriteOneRecordEachAndEveryWriterTraces) {
  if (!Ready()) return;
  test::ViewBuilder v("v1", "View one");
  for (int i = 1; i <= 7; ++i) Button(v, "btn" + std::to_string(i));
  SetAttr(v.comps, "vupd", "x");
  ASSERT_EQ(Write(v), "");
  EXPECT_EQ(Count("kvd_iviewmain", "INAME = 'v1' and CAPTION = 'View one'"), "1");
  EXPECT_EQ(Count("kvd_iviewcomps", "INAME = 'v1' and LocalNum = 9 and ABTN = 1 and VUPD = 'x'"), "1");
  EXPECT_EQ(Rows("kvd_iviewbuttons", "BUTTON_NAME,ordno,CAPTION", "ordno"),
            (std::vector<std::string>{"btn1|1|btn1 caption", "btn2|2|btn2 caption", "btn3|3|btn3 caption",
                                      "btn4|4|btn4 caption", "btn5|5|btn5 caption", "btn6|6|btn6 caption",
                                      "btn7|7|btn7 caption"}));
  for (const char* t : {"kvd_iviewsql", "kvd_iviewparams", "kvd_iviewcols", "kvd_iviewsubtotals", "kvd_iviewhyplink",
                        "kvd_iviewhypparval", "IVIEWMAIN", "IVIEWCOMPS"})
    EXPECT_EQ(Count(t), "0") << t;
  std::vector<std::string> expected = {"InsertIntoKvdIViewTables module starts", "DeleteFromKvdTbl module starts"};
  for (const char* w : {"SaveIviewTrans", "SaveSqlTrans", "SaveParamTrans", "SaveColsTrans"}) {
    expected.push_back(std::string(w) + " module starts");
    expected.push_back(std::string(w) + " module ends");
  }
  for (const char* l : {"SaveButtonTrans module starts", "SaveCompsTrans module starts", "SaveCompsTrans module ends",
                        "SaveButtonTrans module ends", "SaveSubTotalsTrans module starts",
                        "SaveSubTotalsTrans module ends", "SaveHypeLinkTrans module starts",
                        "SaveHypeLinkTrans module ends"})
    expected.push_back(l);
  EXPECT_EQ(ModuleLines(), expected);
  EXPECT_FALSE(qrv().dbm->InTransaction());
}

TEST_P(KvdFormsTest, WithoutPanelTheWriteIsRolledBackAndReported) {
  if (!Ready()) return;
  test::ViewBuilder v("v1", "View one");
  v.doc.Root().remove_child(v.comps);
  const std::string msg = Write(v);
  EXPECT_NE(msg, "");
  EXPECT_NE(msg.find("comps"), std::string::npos) << msg;
  EXPECT_EQ(Count("kvd_iviewmain"), "0");
  EXPECT_FALSE(qrv().dbm->InTransaction());
}

TEST_P(KvdFormsTest, RunningNumbersFlagsTypesAndDefaults) {
  if (!Ready()) return;
  test::ViewBuilder v("v1", "View one");
  Button(v, "b");
  XmlNode q1 = v.Column("q1", "querycol");
  XmlNode sql = v.Add("row1", "sql", "sql");
  test::ViewBuilder::Set(sql, "a1", "Task1");
  XmlNode c1 = v.Column("c1", "column");
  XmlNode q2 = v.Column("q2", "querycol");
  test::ViewBuilder::Set(q1, "a4", "Character");
  test::ViewBuilder::Set(c1, "a4", "Date/Time");
  test::ViewBuilder::Set(q2, "a4", "character");
  ASSERT_EQ(Write(v), "");
  EXPECT_EQ(Rows("kvd_iviewcols", "F_NAME,ordno,Colcat,QUERY_NAME,DATATYPE", "ordno"),
            (std::vector<std::string>{"q1|1|querycol|Task1|C", "c1|2|column|<null>|D", "q2|3|querycol|Task1|N"}));
  EXPECT_EQ(Rows("kvd_iviewsql", "SNAME,ORDNO,CAT,TASK,BLOBNO", "ORDNO"),
            (std::vector<std::string>{"row1|1|sql|Task1|1"}));

  struct Case {
    const char* name;
    std::function<void(test::ViewBuilder&)> edit;
    const char* table;
    const char* column;
    const char* expected;
  };
  const Case cases[] = {
      {"flag true", [](auto& b) { test::ViewBuilder::Set(b.view, "a11", "true"); }, "kvd_iviewmain", "GRAND_TOTAL", "T"},
      {"flag TRUE", [](auto& b) { test::ViewBuilder::Set(b.view, "a11", "TRUE"); }, "kvd_iviewmain", "GRAND_TOTAL", "T"},
      {"flag True", [](auto& b) { test::ViewBuilder::Set(b.view, "a11", "True"); }, "kvd_iviewmain", "GRAND_TOTAL", "T"},
      {"flag yes", [](auto& b) { test::ViewBuilder::Set(b.view, "a11", "yes"); }, "kvd_iviewmain", "GRAND_TOTAL", "F"},
      {"flag 1", [](auto& b) { test::ViewBuilder::Set(b.view, "a11", "1"); }, "kvd_iviewmain", "GRAND_TOTAL", "F"},
      {"flag empty", [](auto& b) { test::ViewBuilder::Set(b.view, "a11", ""); }, "kvd_iviewmain", "GRAND_TOTAL", "F"},
      {"param Character", [](auto& b) { test::ViewBuilder::Set(b.Param("p", "1"), "a4", "Character"); },
       "kvd_iviewparams", "DTYPE", "C"},
      {"param Date/Time", [](auto& b) { test::ViewBuilder::Set(b.Param("p", "1"), "a4", "Date/Time"); },
       "kvd_iviewparams", "DTYPE", "D"},
      {"param character", [](auto& b) { test::ViewBuilder::Set(b.Param("p", "1"), "a4", "character"); },
       "kvd_iviewparams", "DTYPE", "N"},
      {"parrange blank", [](auto& b) { SetAttr(b.view, "parrange", "   "); }, "kvd_iviewmain", "parrange", "1"},
      {"parrange 3", [](auto& b) { SetAttr(b.view, "parrange", " 3 "); }, "kvd_iviewmain", "parrange", "3"},
      {"b38 empty", [](auto& b) { test::ViewBuilder::Set(b.view, "b38", ""); }, "kvd_iviewmain", "ViewType", "Classic"},
      {"b38 absent", [](auto& b) { test::ViewBuilder::Drop(b.view, "b38"); }, "kvd_iviewmain", "ViewType", "<null>"},
      {"subtotal caption", [](auto& b) { test::ViewBuilder::Set(b.Add("st1", "subtotals", "subtotals"), "a12", "Sub Total"); },
       "kvd_iviewsubtotals", "CAPTION", "sub total"},
      {"pick list", [](auto& b) {
         XmlNode a16 = GetOrAddChild(b.Param("p", "1"), "a16");
         for (const char* ci : {"1", "2"}) {
           XmlNode l = AddChild(a16, "l");
           SetAttr(l, "ci", ci);
           SetAttr(l, "cn", std::string("n") + ci);
         }
       }, "kvd_iviewparams", "Picklist_cols", "1~n1@#2~n2@#"},
  };
  for (const Case& c : cases) {
    test::ViewBuilder b("case", "Case");
    Button(b, "b");
    c.edit(b);
    ASSERT_EQ(Write(b), "") << c.name;
    const std::string value = std::string("coalesce(cast(") + c.column + (Pg() ? " as varchar(250))" : " as char(250))") +
                              ", '<null>')";
    EXPECT_EQ(Scalar("select " + value + " from " + c.table + " where INAME = 'case'"), c.expected) << c.name;
  }
}

TEST_P(KvdFormsTest, HyperlinksTakeTheirTargetsKindAndCaptionAndFillTheParameterGrid) {
  if (!Ready()) return;
  StoreForm("cust", "Customers", "<root/>");
  Exec("insert into iviews (name, caption, blobno) values ('sales', 'Sales view', 1)");
  Exec("insert into znpages (name, caption, blobno) values ('home', 'Home page', 1)");
  test::ViewBuilder v("v1", "View one");
  Button(v, "b");
  XmlNode links = v.Add("hyperlinks", "hyperlinks", "hyperlinks");
  struct Link {
    const char* name;
    const char* sname;
    const char* load;
  };
  for (const Link& l : {Link{"h1", "tcust", "True"}, Link{"h2", "isales", "false"}, Link{"h3", "phome", ""},
                        Link{"h4", "tnosuch", ""}}) {
    XmlNode h = AddChild(links, l.name);
    SetAttr(h, "sname", l.sname);
    SetAttr(h, "load", l.load);
  }
  XmlNode h1 = FirstElement(links);
  for (const char* n : {"x", "y", "z"}) {
    XmlNode p = AddChild(h1, std::string("p") + n);
    SetAttr(p, "n", n);
    SetAttr(p, "v", std::string(":") + n);
  }
  ASSERT_EQ(Write(v), "");
  EXPECT_EQ(Rows("kvd_iviewhyplink", "HYPNAME,ordno,SNAME,TYPE,structname,LOADNAME,openload", "ordno"),
            (std::vector<std::string>{"h1|1|tcust|tstruct|Customers|T|Load", "h2|2|isales|iview|Sales view|F|Open",
                                      "h3|3|phome|page|Home page|F|Open", "h4|4|tnosuch|tstruct|<null>|F|Open"}));
  EXPECT_EQ(Rows("kvd_iviewhypparval", "INAME,HYPNAME,FIELD,PARVALUE,kvd_iviewhypparvalrow", "kvd_iviewhypparvalrow"),
            (std::vector<std::string>{"v1|h1|x|:x|1", "v1|h1|y|:y|2", "v1|h1|z|:z|3"}));
}

TEST_P(KvdFormsTest, ARejectedRecordUndoesTheRunAndKeepsThePreviousRows) {
  if (!Ready()) return;
  test::ViewBuilder before("v1", "Before");
  Button(before, "b");
  before.Column("a", "querycol");
  before.Column("b", "querycol");
  ASSERT_EQ(Write(before), "");

  test::ViewBuilder v("v1", "After");
  Button(v, "b");
  v.Add("row1", "sql", "sql");
  v.Column("c", "querycol");
  v.Column("d", "querycol");
  v.Column("rejected", "querycol");
  v.Add("st1", "subtotals", "subtotals");
  s_->trace.clear();
  const std::string msg = Write(v);
  ASSERT_NE(msg, "");
  EXPECT_EQ(Rows("kvd_iviewmain", "CAPTION", "CAPTION"), (std::vector<std::string>{"Before"}));
  EXPECT_EQ(Rows("kvd_iviewcols", "F_NAME", "F_NAME"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(Count("kvd_iviewsql"), "0");
  EXPECT_EQ(Count("kvd_iviewbuttons"), "1");
  EXPECT_EQ(Count("kvd_iviewsubtotals"), "0");
  const auto lines = ModuleLines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "SaveButtonTrans module starts"), 0);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "SaveColsTrans module ends"), 0);
  EXPECT_NE(s_->ErrorLog().find(gf().Qrv_logstr + "\\uIViewTables\\SaveColsTrans - " + msg), std::string::npos)
      << s_->ErrorLog();
  EXPECT_NE(errorFile_.find(msg + "\n"), std::string::npos);
  EXPECT_FALSE(qrv().dbm->InTransaction());
}

TEST_P(KvdFormsTest, NamesWithAQuoteAndABackslashAreMatchedExactly) {
  if (!Ready()) return;
  const std::string name = "o'b\\x";
  StoreForm("o'b\\f", "Quoted", "<root/>");
  StoreForm("o'bf", "Wrong", "<root/>");
  for (const char* caption : {"First", "Second"}) {
    test::ViewBuilder v(name, caption);
    Button(v, "b");
    XmlNode h = AddChild(v.Add("hyperlinks", "hyperlinks", "hyperlinks"), "h1");
    SetAttr(h, "sname", "to'b\\f");
    ASSERT_EQ(Write(v), "") << caption;
  }
  EXPECT_EQ(Rows("kvd_iviewmain", "INAME,CAPTION", "CAPTION"), (std::vector<std::string>{name + "|Second"}));
  EXPECT_EQ(Rows("kvd_iviewhyplink", "structname", "ordno"), (std::vector<std::string>{"Quoted"}));
  EXPECT_EQ(Count("kvd_iviewbuttons"), "1");
}

TEST_P(KvdFormsTest, AFailingDeleteIsLoggedAndSkippedWithoutSpoilingTheWrite) {
  if (!Ready()) return;
  // The hyperlink form's grid table: no record of this view reaches it.
  Exec("drop table kvd_iviewhypparval");
  test::ViewBuilder v("v1", "View one");
  Button(v, "b");
  v.Column("a", "querycol");
  ASSERT_EQ(Write(v), "");
  EXPECT_EQ(Count("kvd_iviewmain"), "1");
  EXPECT_EQ(Count("kvd_iviewcols"), "1");
  EXPECT_EQ(Count("kvd_iviewbuttons"), "1");
  const std::string log = s_->ErrorLog();
  EXPECT_NE(log.find(gf().Qrv_logstr + "\\uIViewTables\\DeleteFromKvdTbl - "), std::string::npos) << log;
  EXPECT_NE(errorFile_, "");
}

// Everything the definition says comes back from the designer rows, but for what the rebuild
// reads differently from the writing: the column group settings (a61, a62), a parameter's
// dependency list (a15), the subtotal's a10/a11 and property attributes.
TEST_P(KvdFormsTest, ADefinitionWrittenAsDesignerRecordsIsRebuiltFromThem) {
  if (!Ready()) return;
  test::ViewBuilder v("round", "Round trip");
  test::ViewBuilder::Set(v.view, "a2", "Round trip");
  test::ViewBuilder::Set(v.view, "b9", "Heading");
  test::ViewBuilder::Set(v.view, "a11", "True");
  test::ViewBuilder::Set(v.view, "a51", "");
  SetAttr(v.view, "parrange", "2");
  XmlNode b = Button(v, "btn1");
  SetAttr(b, "hint", "Hint");
  XmlNode sql = v.Add("row1", "sql", "sql");
  XmlNode a2 = GetOrAddChild(sql, "a2");
  SetNodeText(a2, "");
  SetNodeText(AddChild(a2, "l0"), "select a, d, s from t");
  SetNodeText(AddChild(a2, "l1"), "where d >= :pfrom");
  test::ViewBuilder::Set(sql, "a1", "Task1");
  XmlNode p = v.Param("pfrom", "1");
  p.set_name("pfrom");  // a parameter is named as it is called
  test::ViewBuilder::Set(p, "a2", "From");
  test::ViewBuilder::Set(p, "a4", "Date/Time");
  test::ViewBuilder::Set(p, "a9", "True");
  XmlNode a = v.Column("a", "querycol");
  test::ViewBuilder::Set(a, "a3", "Number");
  test::ViewBuilder::Set(a, "a4", "Numeric");
  test::ViewBuilder::Set(a, "a8", "True");
  XmlNode a22 = GetOrAddChild(a, "a22");
  XmlNode font = AddChild(a22, "s");
  SetNodeText(font, "a>1");
  SetAttr(font, "textstyle", "bold");
  XmlNode d = v.Column("d", "querycol");
  test::ViewBuilder::Set(d, "a4", "Date/Time");
  XmlNode st = v.Add("ast", "subtotals", "subtotals");
  test::ViewBuilder::Set(st, "a1", "a");
  test::ViewBuilder::Set(st, "a12", "total");
  XmlNode h = AddChild(v.Add("hyperlinks", "hyperlinks", "hyperlinks"), "h1");
  SetAttr(h, "sname", "isales");
  SetAttr(h, "pop", "True");
  XmlNode hp = AddChild(h, "p1");
  SetAttr(hp, "n", "pfrom");
  SetAttr(hp, "v", ":d");
  ASSERT_EQ(Write(v), "");

  TCreateIviewStructure r(&qrv());
  r.TblPrefix = "kvd_";
  r.servicename = "CreateStruct_kvd";
  r.CreateAndSaveIviewStructure("round", "");
  ASSERT_EQ(r.errormsg, "");
  XmlDoc back;
  back.LoadXml(r.Definition().Xml());
  EXPECT_EQ(Attr(back.Root(), "name"), "round");
  EXPECT_EQ(Attr(back.Root(), "caption"), "Round trip");
  auto skipped = [](const std::string& cat, const std::string& code) {
    return (cat == "querycol" && (code == "a61" || code == "a62")) || (cat == "params" && code == "a15") ||
           (cat == "subtotals" && (code == "a10" || code == "a11"));
  };
  // Every non-empty text and attribute of `from` is found in `to`.
  std::function<void(XmlNode, XmlNode, const std::string&, const std::string&)> same =
      [&](XmlNode from, XmlNode to, const std::string& cat, const std::string& path) {
        for (const auto& at : from.attributes())
          if (*at.value())
            EXPECT_EQ(Attr(to, at.name()), at.value()) << path << "@" << at.name();
        for (XmlNode c = FirstElement(from); c; c = NextElement(c)) {
          const std::string code = c.name();
          if (skipped(cat, code)) continue;
          XmlNode other = ChildNode(to, code);
          if (!static_cast<bool>(FirstElement(c)) && NodeText(c).empty()) continue;
          ASSERT_TRUE(other) << path << "/" << code;
          if (!static_cast<bool>(FirstElement(c))) {
            EXPECT_EQ(NodeText(other), NodeText(c)) << path << "/" << code;
            continue;
          }
          for (XmlNode g = FirstElement(c); g; g = NextElement(g)) {
            XmlNode og = ChildNode(other, g.name());
            ASSERT_TRUE(og) << path << "/" << code << "/" << g.name();
            EXPECT_EQ(NodeText(og), NodeText(g)) << path << "/" << code << "/" << g.name();
          }
        }
      };
  for (XmlNode obj = FirstElement(v.doc.Root()); obj; obj = NextElement(obj)) {
    XmlNode other = ChildNode(back.Root(), obj.name());
    ASSERT_TRUE(other) << obj.name();
    const std::string cat = Attr(obj, "cat");
    if (cat == "comps" || cat == "hyperlinks") {
      for (XmlNode c = FirstElement(obj); c; c = NextElement(c)) {
        ASSERT_TRUE(ChildNode(other, c.name())) << c.name();
        same(c, ChildNode(other, c.name()), cat, std::string(obj.name()) + "/" + c.name());
      }
      continue;
    }
    same(obj, other, cat, obj.name());
  }
}

}  // namespace
}  // namespace qrv
