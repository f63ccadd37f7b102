// Navigation pages of new forms and report views on real PostgreSQL and MariaDB servers.
#include "iview/uAutoPageCreate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "iview/IviewTablesTestEnv.h"

namespace qrv {
namespace {

class AutoPageTest : public test::IviewEngineTest {
 protected:
  void SetUp() override {
    IviewEngineTest::SetUp();
    // This return ends SetUp but not the test, so the tests ask Ready() again before they touch
    // the database.
    if (!Ready()) return;
    gf().AppName = "demo";
    gf().userroles = "sales";
    // The counter starts at 11, so the first page saved in a test gets Container12.
    SetCounter("11");
  }
  void SetCounter(const std::string& n) {
    gf().AppXML.LoadXml("<root><props LocalNum=\"" + n + "\" mailhost=\"session\"/></root>");
    // Loading new text replaces the nodes of the document, so GlobalProps has to be pointed at the
    // new props element; the old handle would refer to a node that is gone.
    gf().GlobalProps = FirstElement(gf().AppXML.Root());
  }
  // A page maker for (stype, name, caption), as the callers set it up.
  std::unique_ptr<TAutoPageCreate> Maker(const std::string& stype, const std::string& name,
                                         const std::string& caption) {
    auto p = std::make_unique<TAutoPageCreate>();
    p->Qrv = &qrv();
    p->stype = stype;
    p->name = name;
    p->caption = caption;
    return p;
  }
  // Reads one column of the stored page. A database null comes back as the text <null>, which the
  // tests compare with directly.
  std::string Page(const std::string& column, const std::string& name) {
    return Scalar("select " + column + " from znpages where name = '" + name + "'");
  }
  void AddPage(const std::string& name, const std::string& caption, int ordno) {
    Exec("insert into znpages (name, caption, blobno, ordno) values ('" + name + "', '" + caption + "', 1, " +
         std::to_string(ordno) + ")");
  }
  XmlDocPtr Stored(const std::string& kind, const std::string& name) {
    return qrv().GetStructure(kind, name, "", "");
  }
};
QRV_ON_EVERY_ENGINE(AutoPageTest);

TEST_P(AutoPageTest, FirstPageOfAnEmptyTable) {
  if (!Ready()) return;
  // For a report view the page name is PageIv plus the view's name, and the page type is the
  // letter i plus the name: sales gives PageIvsales and isales.
  auto p = Maker("iview", "sales", "Sales");
  p->SavePageXML();
  EXPECT_EQ(p->pname, "PageIvsales");
  EXPECT_EQ(Page("ordno", "PageIvsales"), "1");
  EXPECT_EQ(Page("caption", "PageIvsales"), "Sales");
  EXPECT_EQ(Page("visible", "PageIvsales"), "T");
  EXPECT_EQ(Page("type", "PageIvsales"), "p");
  EXPECT_EQ(Page("pagetype", "PageIvsales"), "isales");
  EXPECT_EQ(Scalar("select stype from znpagedetail where name = 'PageIvsales' and sname = 'sales'"), "i");
  EXPECT_EQ(Scalar("select count(*) from znuseraccess where sname = 'PageIvsales' and rname = 'sales' and "
                   "stype = 'p' and blobno = 1"),
            "1");
  auto page = Stored("znpages", "PageIvsales");
  // The container's number is the session counter after it was raised, 11 + 1.
  XmlNode cntr = ChildNode(page->Root(), "Container12");
  ASSERT_TRUE(cntr);
  EXPECT_EQ(Attr(cntr, "st"), "view__sales");
  EXPECT_EQ(Attr(cntr, "cat"), "cntr");
  EXPECT_EQ(Attr(cntr, "tlhw"), "0,0,0,0");
  // The view's element directly follows its container and names it as parent, so the two have to
  // carry the same number.
  XmlNode view = NextElement(cntr);
  EXPECT_EQ(std::string(view.name()), "view__sales");
  EXPECT_EQ(Attr(view, "parent"), "Container12");
  EXPECT_EQ(Attr(view, "name"), "sales");
  EXPECT_EQ(Attr(page->Root(), "defpage"), "T");
  // No ParentName was set, so the attribute is left out altogether and not written empty.
  EXPECT_FALSE(HasAttr(page->Root(), "parent"));
  EXPECT_TRUE(gf().IcompChanged);
}

TEST_P(AutoPageTest, OrderAndCaptionOfAFormPage) {
  if (!Ready()) return;
  // An existing page holds both the highest order, 6, and the caption that the new form wants. The
  // new page gets order 7 and, as the caption is taken, that order as a suffix: Customer_7.
  AddPage("PageTsother", "Customer", 6);
  auto p = Maker("tstruct", "cust", "Customer");
  p->SavePageXML();
  EXPECT_EQ(Page("ordno", "PageTscust"), "7");
  EXPECT_EQ(Page("caption", "PageTscust"), "Customer_7");
  EXPECT_EQ(Page("pagetype", "PageTscust"), "tcust");
  EXPECT_EQ(Scalar("select stype from znpagedetail where name = 'PageTscust'"), "t");
  // The order goes on to 8, but no page has the caption Supplier yet, so it stays without a
  // suffix.
  auto q = Maker("tstruct", "supp", "Supplier");
  q->SavePageXML();
  EXPECT_EQ(Page("ordno", "PageTssupp"), "8");
  EXPECT_EQ(Page("caption", "PageTssupp"), "Supplier");
  auto page = Stored("znpages", "PageTssupp");
  EXPECT_EQ(Attr(ChildNode(page->Root(), "tstruct__supp"), "transid"), "supp");
}

TEST_P(AutoPageTest, InteractiveViewAndCapitalTstruct) {
  if (!Ready()) return;
  auto p = Maker("iview", "live", "Live");
  // The flag changes the first letter of the page type from i to n; the page name keeps the prefix
  // PageIv.
  p->InteractiveFlag = true;
  p->SavePageXML();
  EXPECT_EQ(Page("pagetype", "PageIvlive"), "nlive");
  // The kind is compared with exact case: Tstruct with a capital does not count as tstruct, so the
  // page is named like that of a report view.
  auto q = Maker("Tstruct", "cust", "Cust");
  q->SavePageXML();
  EXPECT_EQ(q->pname, "PageIvcust");
}

TEST_P(AutoPageTest, RolesGiveAccessRows) {
  if (!Ready()) return;
  // Each pair is a role list and the roles expected to get a row. default gets none and is skipped
  // within a list; an empty entry ends the list, so b is missing after "a,,b"; a role name with
  // quotes is stored unchanged as one name.
  const std::pair<const char*, const char*> cases[] = {
      {"default", ""}, {"a,,b", "a"}, {"a,default,b", "a,b"}, {"x' or '1'='1", "x' or '1'='1"}};
  for (const auto& [roles, rows] : cases) {
    SCOPED_TRACE(roles);
    // The rounds save the same page, so rows left from the round before would be counted again.
    Exec("delete from znuseraccess");
    gf().userroles = roles;
    Maker("iview", "v", "V")->SavePageXML();
    std::string got;
    for (int i = 0;; ++i) {
      // Scalar gives one value, so the rows are fetched one by one through the offset. The order
      // by keeps the sequence fixed, and an empty answer ends the loop.
      const std::string r = Scalar("select rname from znuseraccess where sname = 'PageIvv' order by rname limit 1 "
                                   "offset " + std::to_string(i));
      if (r.empty()) break;
      got += (got.empty() ? "" : ",") + r;
    }
    EXPECT_EQ(got, rows);
  }
}

TEST_P(AutoPageTest, ParentSetAndOrderLeft) {
  if (!Ready()) return;
  AddPage("head", "Head", 4);
  auto p = Maker("iview", "sub", "Sub");
  // A page under a parent gets no order number, although head already has order 4; the parent's
  // name goes into both the table row and the page document.
  p->ParentName = "head";
  p->SavePageXML();
  EXPECT_EQ(Page("parent", "PageIvsub"), "head");
  EXPECT_EQ(Page("ordno", "PageIvsub"), "<null>");
  EXPECT_EQ(Attr(Stored("znpages", "PageIvsub")->Root(), "parent"), "head");
}

TEST_P(AutoPageTest, PageOrderIsResetAndItsCacheFileGone) {
  if (!Ready()) return;
  const std::string dir = gf().StartPath + "Structures/demo/";
  std::filesystem::create_directories(dir);
  // Two old copies of the page order are planted, a cache file and a stored row. Saving a page
  // must delete the file and empty the row's document, while the row itself stays and is not
  // duplicated.
  std::ofstream(dir + "pageorder.znprops") << "old";
  Exec("insert into znprops (name, caption, props, blobno) values ('pageorder', 'pageorder', "
       "'<root><PageIvold/></root>', 1)");
  Maker("iview", "v", "V")->SavePageXML();
  EXPECT_FALSE(std::filesystem::exists(dir + "pageorder.znprops"));
  auto order = Stored("znprops", "pageorder");
  EXPECT_FALSE(FirstElement(order->Root()));
  EXPECT_EQ(Attr(order->Root(), "name"), "pageorder");
  EXPECT_EQ(Scalar("select count(*) from znprops where name = 'pageorder'"), "1");
}

TEST_P(AutoPageTest, CounterNeverOverwritesAnotherSessionsChanges) {
  if (!Ready()) return;
  Exec("insert into znprops (name, caption, props, blobno) values ('app', 'app', "
       "'<root><props LocalNum=\"20\" mailhost=\"other\"/></root>', 1)");
  Maker("iview", "v1", "V1")->SavePageXML();  // session counter 12, stored 20
  auto app = Stored("znprops", "app");
  XmlNode props = ChildNode(app->Root(), "props");
  EXPECT_EQ(Attr(props, "LocalNum"), "20");
  EXPECT_EQ(Attr(props, "mailhost"), "other");
  // The session takes over the stored 20 because it is higher than its own 12. The next page
  // therefore gets Container21 and not Container13, and 21 is stored.
  EXPECT_EQ(Attr(gf().GlobalProps, "LocalNum"), "20");
  Maker("iview", "v2", "V2")->SavePageXML();
  EXPECT_TRUE(ChildNode(Stored("znpages", "PageIvv2")->Root(), "Container21"));
  EXPECT_EQ(Attr(ChildNode(Stored("znprops", "app")->Root(), "props"), "LocalNum"), "21");
  EXPECT_FALSE(qrv().dbm->InTransaction());
}

TEST_P(AutoPageTest, CounterOfASessionWithoutStoredProperties) {
  if (!Ready()) return;
  SetCounter("");
  // An empty LocalNum would still be an attribute, so it is removed to get a session with no
  // counter at all. Counting then starts at 1, and the app row, which this test does not insert,
  // is there after the save.
  gf().AppXML.Root().first_child().remove_attribute("LocalNum");
  Maker("iview", "v", "V")->SavePageXML();
  EXPECT_TRUE(ChildNode(Stored("znpages", "PageIvv")->Root(), "Container1"));
  EXPECT_EQ(Attr(ChildNode(Stored("znprops", "app")->Root(), "props"), "LocalNum"), "1");
}

TEST_P(AutoPageTest, RemoveUserAccessOfBothNames) {
  if (!Ready()) return;
  Maker("iview", "sales", "Sales")->SavePageXML();
  // The planted rows differ in one point each: the iv_ name with type p has to go, the same name
  // with type i has to stay, and so has another page's row.
  Exec("insert into znuseraccess (rname, sname, stype, blobno) values ('sales', 'iv_sales', 'p', 1)");
  Exec("insert into znuseraccess (rname, sname, stype, blobno) values ('sales', 'iv_sales', 'i', 1)");
  Exec("insert into znuseraccess (rname, sname, stype, blobno) values ('sales', 'PageIvkeep', 'p', 1)");
  AddPage("PageIvkeep", "Keep", 9);
  auto p = std::make_unique<TAutoPageCreate>();
  p->Qrv = &qrv();
  p->stype = "iview";
  for (const char* name : {"PageIvsales", "iv_sales"}) {
    // RemoveUserAccess works on pname. No page is saved through this object, so the name is set by
    // hand before each call.
    p->pname = name;
    p->RemoveUserAccess();
  }
  EXPECT_EQ(Scalar("select count(*) from znpages where name = 'PageIvsales'"), "0");
  EXPECT_EQ(Scalar("select count(*) from znuseraccess where sname in ('PageIvsales', 'iv_sales') and stype = 'p'"),
            "0");
  EXPECT_EQ(Scalar("select count(*) from znuseraccess where stype = 'i'"), "1");
  EXPECT_EQ(Scalar("select count(*) from znuseraccess where sname = 'PageIvkeep'"), "1");
  EXPECT_EQ(Scalar("select count(*) from znpages where name = 'PageIvkeep'"), "1");
}

TEST_P(AutoPageTest, DefaultPageForAFormStore) {
  if (!Ready()) return;
  gf().userroles = "sales";
  auto p = Maker("tstruct", "cust", "Customer");
  // A parent is set to show that this call does not use it: the page gets an order number and a
  // null parent.
  p->ParentName = "head";
  p->CreateDefaultPageForFormStore();
  EXPECT_EQ(p->pname, "");
  EXPECT_EQ(Page("ordno", "PageTscust"), "1");
  EXPECT_EQ(Page("parent", "PageTscust"), "<null>");
  EXPECT_EQ(Page("pagetype", "PageTscust"), "tcust");
  // Unlike SavePageXML, this call writes neither access rows nor the app properties row. The
  // session's counter still moves from 11 to 12.
  EXPECT_EQ(Scalar("select count(*) from znuseraccess"), "0");
  EXPECT_EQ(Scalar("select count(*) from znprops where name = 'app'"), "0");
  EXPECT_EQ(Attr(gf().GlobalProps, "LocalNum"), "12");
}

}  // namespace
}  // namespace qrv
