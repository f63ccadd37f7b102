// Menu reads under the role filter on real PostgreSQL and MariaDB servers.
#include <gtest/gtest.h>

#include <string>

#include "provider/ProviderTestEnv.h"
#include "platform/uPaths.h"
#include "provider/uZnQueryText.h"
#include "session/uXmlDoc.h"
#include "support/TestServers.h"

namespace qrv {
namespace {

// The type of props is passed in because the long-text type differs between the engines; the other
// columns use types both of them accept. The caller supplies Memo(), as it does for znuseraccess.
std::string PagesTable(const std::string& memo) {
  return "create table znpages (name varchar(15), caption varchar(50), type varchar(1), "
    "visible varchar(1), img varchar(50), parent varchar(15), levelno numeric(3), ordno numeric(5), "
    "blobno numeric(3), props " + memo + ", pagetype varchar(15), webenable varchar(1), "
    "category varchar(30), intview varchar(1), updatedon varchar(30))";
}

// Element names with their oname/target, nested as "name(child child)".
std::string Shape(XmlNode n) {
  // The walk is depth first and keeps document order, so an expected string checks order and
  // nesting together. An element without child elements gives an empty string, which is what an
  // empty menu compares equal to.
  std::string r;
  for (XmlNode c = FirstElement(n); c; c = NextElement(c)) {
    if (!r.empty()) r += " ";
    // oname wins over target, and the element name is used only when both attributes are missing.
    // An attribute that is present but empty still counts, so a head with target="" shows as
    // nothing but its bracket, as in "(a b) c".
    r += HasAttr(c, "oname") ? Attr(c, "oname") : HasAttr(c, "target") ? Attr(c, "target") : c.name();
    if (FirstElement(c)) r += "(" + Shape(c) + ")";
  }
  return r;
}

// Every test starts from the same thirteen pages: three entries at level 0, with heads and pages
// below sales and stock down to level 2. Tests that need another shape change the tables with Exec
// before reading, so the rows in SetUp are part of most expected strings below.
class MenuReadTest : public test::ProviderEngineTest {
 protected:
  void SetUp() override {
    ProviderEngineTest::SetUp();
    // Without this return the statements below would run although the base fixture reported that
    // it is not ready.
    if (!Ready()) return;
    Exec(PagesTable(Memo()));
    Exec("create table znuseraccess (rname varchar(30), sname varchar(30), stype varchar(1), "
              "props " + Memo() + ", blobno numeric(3))");
    Exec("create table znlanguage (dispname varchar(30), compname varchar(30), "
              "compcaption varchar(50))");
    Exec("create table tstructs (name varchar(30), caption varchar(50), blobno numeric(3), "
              "workflow varchar(1))");
    // name, caption, type, visible, parent, level, ordno, pagetype, category
    const char* rows[][9] = {
        {"inbox", "Inbox", "p", "T", "", "0", "1", "", ""},
        {"sales", "Sales", "h", "T", "", "0", "2", "", ""},
        {"orders", "Orders", "h", "T", "sales", "1", "3", "", ""},
        {"so", "Sales order", "p", "T", "orders", "2", "4", "tso", "acc"},
        {"soview", "SO list", "p", "T", "orders", "2", "5", "isol", "hr"},
        {"invoice", "Invoice", "s", "T", "sales", "1", "6", "tinv", ""},
        {"stock", "Stock", "h", "T", "", "0", "7", "", ""},
        {"hidden", "Hidden", "h", "F", "stock", "1", "8", "", ""},
        {"deep", "Deep", "p", "T", "hidden", "2", "9", "tdeep", ""},
        {"link", "Link", "p", "T", "stock", "1", "10", "web", ""},
        {"gone", "Gone", "p", "F", "stock", "1", "11", "tgone", ""},
        {"after", "After", "p", "T", "stock", "1", "12", "nint", ""},
        {"noweb", "No web", "p", "T", "stock", "1", "13", "tnw", ""},
    };
    // Only the page with pagetype "web" gets a props value, the address it later shows as target
    // and url. webenable is not in the column list, so it stays null for these rows.
    for (const auto& r : rows) {
      Exec(std::string("insert into znpages (name, caption, type, visible, img, parent, levelno, "
                            "ordno, blobno, props, pagetype, category, intview) values ('") +
                r[0] + "', '" + r[1] + "', '" + r[2] + "', '" + r[3] + "', 'i.png', '" + r[4] + "', " +
                r[5] + ", " + r[6] + ", 1, " + (std::string(r[7]) == "web" ? "'http://x/'" : "''") +
                ", '" + r[7] + "', '" + r[8] + "', 'f')");
    }
    // Just this one page is switched off for the web; the others keep null, and the web menu still
    // lists them, so null has to count as enabled.
    Exec("update znpages set webenable = 'F' where name = 'noweb'");
    // The rows are written with an empty parent and turned to null here, so the level-0 entries
    // have a null parent in both engines. MenuHeadInfo still prints it as parent="".
    Exec("update znpages set parent = null where parent = ''");
  }
  // Sets the plain role list and its quoted form together, since the reads depend on both
  // agreeing. "x,default" becomes 'x','default', and O'Brien becomes 'O''Brien'.
  void Roles(const std::string& roles) {
    s_->gf().userroles = roles;
    std::string quoted;
    for (int i = 1;; ++i) {
      const std::string r = TGeneralFunctions::GetNthString(roles, i);
      // Items are counted from 1 and an empty one ends the loop, so an empty item in the middle of
      // the list would cut off the roles after it.
      if (r.empty()) break;
      std::string q = "'";
      for (char c : r) q += c == '\'' ? std::string("''") : std::string(1, c);
      quoted += (quoted.empty() ? "" : ",") + q + "'";
    }
    s_->gf().inuserroles = quoted;
  }
  // Both values go into the statement as they are, so a caller must double a quote itself:
  // "O''Brien" is stored as O'Brien. The fixed stype 'p' makes it a page grant; other kinds are
  // inserted by hand.
  void Grant(const std::string& role, const std::string& page) {
    Exec("insert into znuseraccess (rname, sname, stype) values ('" + role + "', '" + page + "', 'p')");
  }

};
QRV_ON_EVERY_ENGINE(MenuReadTest);

// The three level-0 entries come first, and a level of "2" or "3" adds an slevel or tlevel element
// for the named head. For Sales, slevel holds the head, its direct children and their children,
// ordered by level and then ordno: orders (3) and invoice (6) come before so (4) and soview (5).
// tlevel holds only the direct children. An unknown head leaves slevel empty.
TEST_P(MenuReadTest, MenuHeadInfoUnderTheRoleFilter) {
  Grant("clerk", "so");
  // invoice lies directly below sales, so this role sees sales through the parent of its page. For
  // clerk the parent of so is orders, a level-1 entry, which leaves the top level empty.
  Grant("O''Brien", "invoice");
  struct Case {
    const char* roles;
    const char* mname;
    const char* level;
    const char* expected;
  } cases[] = {
      {"default", "", "", "inbox sales stock"},
      {"x,default", "", "", "inbox sales stock"},
      {"clerk", "", "", ""},  // orders is read, but sales is not a top-level grant
      {"clerk", "Orders", "2", "slevel(orders so)"},
      {"O'Brien", "", "", "sales"},
      {"default", "Sales", "2", "inbox sales stock slevel(sales orders invoice so soview)"},
      {"default", "Sales", "3", "inbox sales stock tlevel(orders invoice)"},
      {"default", "Nothing", "2", "inbox sales stock slevel"},
  };
  for (const auto& c : cases) {
    Roles(c.roles);
    auto doc = qrv().MenuHeadInfo("app", c.mname, c.level);
    EXPECT_EQ(Shape(doc->Root()), c.expected) << c.roles << " " << c.mname;
  }
  Roles("default");
  auto doc = qrv().MenuHeadInfo("app", "", "");
  EXPECT_EQ(NodeXml(ChildNode(doc->Root(), "sales")),
            R"(<sales group="true" img="i.png" visible="T" parent="" call="2" wname="">Sales</sales>)");
  EXPECT_EQ(Attr(ChildNode(doc->Root(), "stock"), "call"), "3");
  // The role name contains the text "default" but is another role, and it has no grants, so the
  // call must raise instead of returning the whole menu.
  Roles("nodefault");
  EXPECT_THROW(qrv().MenuHeadInfo("app", "", ""), EProviderError);
  Roles("default");
  // The default role would pass the role filter, so what raises here is the first argument, which
  // is refused as a path.
  EXPECT_THROW(qrv().MenuHeadInfo("../x", "", ""), EPathError);
}

TEST_P(MenuReadTest, SubstringRuleOfTheSecondLevel) {
  // "ord" is contained in the taken name "orders", so its entries come along.
  Exec("insert into znpages (name, caption, type, visible, parent, levelno, ordno, blobno) "
            "values ('ord', 'Ord', 'h', 'T', 'stock', 1, 20, 1), ('x1', 'X one', 'p', 'T', 'ord', 2, 21, 1)");
  Roles("default");
  auto doc = qrv().MenuHeadInfo("app", "Orders", "2");
  // ord itself is missing because it hangs below stock, not below orders; only its child x1 comes
  // in, through the match on the parent name. A change to exact matching would drop x1 from this
  // result.
  EXPECT_EQ(Shape(ChildNode(doc->Root(), "slevel")), "orders so soview x1");
}

// From the same rows the web menu leaves out noweb (webenable F), gone (not visible) and hidden
// together with deep below it. inbox, a level-0 entry of type p without a pagetype, is not listed
// either.
TEST_P(MenuReadTest, WholeWebMenuAsATree) {
  Roles("default");
  auto doc = qrv().MultiLevelMenuXML("", "");
  EXPECT_EQ(Shape(doc->Root()), "sales(orders(so soview) invoice) stock(link after)");
  // max is the deepest level in the menu, here 2 for so and soview.
  EXPECT_EQ(Attr(doc->Root(), "max"), "2");
  // The three steps go down from the root to sales, then orders, then so.
  XmlNode so = FirstElement(FirstElement(FirstElement(doc->Root())));
  // The target is built from the pagetype: the first letter picks the page and the rest is the
  // parameter. "tso" gives tstruct.aspx with transid=so, and "nint" further down gives
  // iviewInteractive.aspx with ivname=int. For "web" the props text is used as it stands.
  EXPECT_EQ(NodeXml(so), R"(<child target="tstruct.aspx?transid=so" name="Sales order" url="" level="2" oname="so" intview="f" img="i.png"/>)");
  XmlNode stock = NextElement(FirstElement(doc->Root()));
  EXPECT_EQ(Attr(FirstElement(stock), "target"), "http://x/");
  EXPECT_EQ(Attr(FirstElement(stock), "url"), "http://x/");
  EXPECT_EQ(Attr(NextElement(FirstElement(stock)), "target"), "iviewInteractive.aspx?ivname=int");

  // An invisible page hides the deeper entries after it too.
  Exec("update znpages set visible = 'F' where name = 'orders'");
  // orders has level 1, so the level-2 rows after it, so and soview, vanish with it. invoice is
  // again at level 1 and ends the hidden stretch.
  EXPECT_EQ(Shape(qrv().MultiLevelMenuXML("", "")->Root()), "sales(invoice) stock(link after)");

  s_->gf().Applanguage = "French";
  // Language and component name are matched without regard to case: 'french' serves "French" and
  // 'SALES' serves sales. An empty translation does not blank the entry, so stock keeps its own
  // caption.
  Exec("insert into znlanguage values ('french', 'SALES', 'Ventes'), ('french', 'stock', '')");
  auto fr = qrv().MultiLevelMenuXML("", "");
  EXPECT_EQ(Attr(FirstElement(fr->Root()), "name"), "Ventes");
  EXPECT_EQ(Attr(NextElement(FirstElement(fr->Root())), "name"), "Stock");

  Exec("delete from znpages");
  s_->gf().Applanguage.clear();
  // With no pages left the two reads differ: the whole menu reports max -1, the menu of one head
  // reports 0. Both return a root instead of raising, as the default role needs no grants.
  EXPECT_EQ(qrv().MultiLevelMenuXML("", "")->Xml(), R"(<root max="-1"/>)");
  EXPECT_EQ(qrv().GetMultiLevelMenuInfo("", "0")->Xml(), R"(<root max="0"/>)");
}

// MultiLevelMenuXML adds the direct parent of a granted page and goes no further up, while the
// filter menu climbs until it reaches the top. That is why a grant on so alone is enough only for
// the second read.
TEST_P(MenuReadTest, RoleFilterReadsThePermittedPagesAndTheirParents) {
  Grant("clerk", "so");
  Grant("clerk", "orders");
  Grant("clerk", "sales");
  Roles("clerk");
  EXPECT_EQ(Shape(qrv().MultiLevelMenuXML("", "")->Root()), "sales(orders(so))");
  // The filter menu follows every head up to the top.
  Exec("delete from znuseraccess where sname <> 'so'");
  EXPECT_EQ(Shape(qrv().MultiLevelFilterMenuXML()->Root()), "sales(orders(so))");
  Roles("nobody");
  // The catch takes EProviderError alone, so another exception type also fails the test. The text
  // is compared whole.
  try {
    qrv().MultiLevelMenuXML("", "");
    ADD_FAILURE() << "no grant must raise";
  } catch (const EProviderError& e) {
    EXPECT_STREQ(e.what(), "User Roles not defined for this user");
  }
}

// Each of the 1500 pages has a head of its own, and only the pages are granted, so the heads must
// be found through the parent names. With this many names, one lost or read twice where one list
// ends and the next begins changes a count.
TEST_P(MenuReadTest, ManyPermittedPagesGoIntoSeveralLists) {
  std::string values;
  for (int i = 0; i < 1500; ++i) {
    const std::string n = std::to_string(i);
    // A head gets ordno 100 + 2i and its page the number after it, so each page directly follows
    // its head: 100 and 101 for i = 0, 3098 and 3099 for i = 1499. The numbers start above those
    // of SetUp and fit numeric(5).
    values += std::string(values.empty() ? "" : ",") + "('p" + n + "', 'P" + n + "', 'p', 'T', 'h" + n +
              "', 1, " + std::to_string(100 + 2 * i + 1) + ", 1, 't" + n + "'), ('h" + n + "', 'H" + n +
              "', 'h', 'T', null, 0, " + std::to_string(100 + 2 * i) + ", 1, '')";
  }
  Exec("insert into znpages (name, caption, type, visible, parent, levelno, ordno, blobno, pagetype) values " + values);
  // The level test keeps the new level-0 heads out of the grants, and no page of SetUp has a name
  // starting with p.
  Exec("insert into znuseraccess (rname, sname, stype) select 'many', name, 'p' from znpages "
            "where name like 'p%' and levelno = 1");
  Roles("many");
  auto doc = qrv().MultiLevelMenuXML("", "");
  int heads = 0, pages = 0;
  for (XmlNode h = FirstElement(doc->Root()); h; h = NextElement(h)) {
    ++heads;
    for (XmlNode p = FirstElement(h); p; p = NextElement(p)) ++pages;
  }
  EXPECT_EQ(heads, 1500);
  EXPECT_EQ(pages, 1500);
}

TEST_P(MenuReadTest, FilterMenuCategoriesAndInvisibleHeads) {
  Roles("default");
  // Unlike the web menu, the filter menu lists noweb, so it does not look at webenable. hidden
  // still takes deep with it.
  EXPECT_EQ(Shape(qrv().MultiLevelFilterMenuXML()->Root()),
            "sales(orders(so soview) invoice) stock(link after noweb)");
  // The category is matched without regard to case, so "ACC" keeps so (acc) and drops soview (hr).
  // Entries with an empty category stay whatever the access list says.
  s_->gf().pageaccess = "ACC";
  EXPECT_EQ(Shape(qrv().MultiLevelFilterMenuXML()->Root()),
            "sales(orders(so) invoice) stock(link after noweb)");
  // Two menus have been read by now: only the second had a category to report, while the step line
  // comes once from each.
  EXPECT_EQ(s_->TraceCount("Page Access Category : ACC"), 1);
  EXPECT_EQ(s_->TraceCount("Step 4"), 2);
}

// With an empty name the heads at the top are listed; with a head's name, the entries below it,
// without the head itself.
TEST_P(MenuReadTest, MenuInfoOfOneHead) {
  Roles("default");
  EXPECT_EQ(Shape(qrv().GetMultiLevelMenuInfo("", "0")->Root()), "sales stock");
  auto sales = qrv().GetMultiLevelMenuInfo("sales", "0");
  // These elements carry a target and no oname. orders is a head with an empty target, so only its
  // bracket is left of it in the string.
  EXPECT_EQ(Shape(sales->Root()), "(tstruct.aspx?transid=so iview.aspx?ivname=sol) tstruct.aspx?transid=inv");
  EXPECT_EQ(Attr(sales->Root(), "max"), "2");
  EXPECT_EQ(qrv().GetMultiLevelMenuInfo("nosuch", "0")->Xml(), R"(<root max="0"/>)");
  // The second argument is a number passed as text, and text that is no number raises.
  EXPECT_ANY_THROW(qrv().GetMultiLevelMenuInfo("sales", "x"));
  Roles("clerk");
  // The same unknown head gave an empty root for the default role. Without any grant the role
  // error comes instead, so the role check is not skipped when nothing would be found.
  EXPECT_THROW(qrv().GetMultiLevelMenuInfo("nosuch", "0"), EProviderError);
}

// The first read must work although the column is missing, and it leaves the column in place. The
// second read then runs on the mended table and has to give the same menu.
TEST_P(MenuReadTest, MissingWebFlagIsMadeOnce) {
  Exec("alter table znpages drop column webenable");
  Grant("clerk", "so");
  Grant("clerk", "orders");
  Roles("clerk");
  EXPECT_EQ(Shape(qrv().MultiLevelMenuXML("", "")->Root()), "sales(orders(so))");
  // information_schema covers more than one schema, so the count is limited to the current one;
  // the two engines name it by different functions.
  EXPECT_EQ(Scalar(std::string("select count(*) from information_schema.columns where table_name = "
                               "'znpages' and column_name = 'webenable' and table_schema = ") +
                     (Pg() ? "current_schema()" : "database()")),
            "1");
  EXPECT_EQ(Shape(qrv().MultiLevelMenuXML("", "")->Root()), "sales(orders(so))");
  // A query the repair cannot mend raises after its trace line.
  Exec("alter table znpages drop column intview");
  Roles("default");
  EXPECT_ANY_THROW(qrv().MultiLevelMenuXML("", ""));
  EXPECT_GE(s_->TraceCount("Error : "), 1);
}

// MenuHeadInfo uses the page name as the element name, as in <sales ...>, and an XML name cannot
// start with a digit. The message must contain the name so that the bad row can be found.
TEST_P(MenuReadTest, EntryNameThatIsNoXmlNameFails) {
  Exec("insert into znpages (name, caption, type, visible, parent, levelno, ordno, blobno) "
            "values ('1bad', 'Bad', 'h', 'T', null, 0, 30, 1)");
  Roles("default");
  try {
    qrv().MenuHeadInfo("app", "", "");
    ADD_FAILURE() << "an invalid element name must raise";
  } catch (const EXmlError& e) {
    EXPECT_NE(std::string(e.what()).find("1bad"), std::string::npos) << e.what();
  }
}

TEST_P(MenuReadTest, WorkflowFormsOfAModule) {
  // The workflow flag counts in either case: 't' and 'T' are in, 'f' is out. deep is flagged as
  // well but lies below stock, so it must not show up for sales.
  Exec("insert into tstructs values ('so', 'Sales order', 1, 't'), ('inv', 'Invoice', 1, 'T'), "
            "('deep', 'Deep', 1, 't'), ('so2', 'So two', 1, 'f')");
  // Now two pages below sales open the same form, and the form is still listed once.
  Exec("update znpages set pagetype = 'tso' where name = 'soview'");
  Roles("default");
  EXPECT_EQ(qrv().GetModuleWiseTStruct("sales")->Xml(),
            "<root><inv>Invoice(inv)</inv><so>Sales order(so)</so></root>");
  Grant("clerk", "orders");
  // This grant has stype 't' and is for the form, not for the page of the same name. With it alone
  // the list stays empty, because no page that opens a form is granted yet.
  Exec("insert into znuseraccess (rname, sname, stype) values ('clerk', 'so', 't')");
  Roles("clerk");
  EXPECT_EQ(qrv().GetModuleWiseTStruct("sales")->Xml(), "<root/>") << "a module without form pages";
  Grant("clerk", "so");
  Grant("clerk", "invoice");
  // A form needs both grants. so has them, while invoice has its page grant but no 't' grant for
  // inv, so inv stays out.
  EXPECT_EQ(qrv().GetModuleWiseTStruct("sales")->Xml(), "<root><so>Sales order(so)</so></root>");
}

}  // namespace
}  // namespace qrv
