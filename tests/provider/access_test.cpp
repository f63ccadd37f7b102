// Access checks, role grants and view and transaction controls on real PostgreSQL and MariaDB
// servers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "provider/ProviderTestEnv.h"
#include "session/uXmlDoc.h"
#include "support/MemoryCap.h"
#include "support/TestServers.h"

namespace qrv {
namespace {

using test::CompressBlob;

// Sets up the access tables on a test database and checks what the provider makes of them. A test
// stores grants with Grant, and sometimes a form definition with Form, names the session's roles
// with Roles, then calls the provider and compares the XML or text it returns. Check shortens the
// most frequent call, CheckStructureAccess. The later tests go past plain checks to the role
// editor's trees, the storing of view and transaction controls, and loading them back. SetUp has
// to run first, because the rows it inserts (forms so and po, list view lv1, page pg1) are what
// the grants refer to.
class AccessTest : public test::ProviderEngineTest {
 protected:
  void SetUp() override {
    ProviderEngineTest::SetUp();
    if (!Ready()) return;
    // The table has no key, so nothing here stops two rows for the same role, name and type; tests
    // that expect a replacement therefore count or list the rows. In these tests stype is t for a
    // form, l for a list view, i for an iview and p for a page.
    Exec("create table znuseraccess (rname varchar(30), sname varchar(30), stype varchar(1), "
              "props " + Memo() + ", blobno numeric(3), actflag varchar(5), updatedon varchar(30))");
    // Unlike the other tables, props is a binary column here, because Form stores the definition
    // compressed.
    Exec("create table tstructs (name varchar(30), caption varchar(50), props " + Blob() + ", "
              "blobno numeric(3), workflow varchar(1))");
    Exec("create table iviews (name varchar(30), caption varchar(50), props " + Memo() + ", "
              "blobno numeric(3))");
    Exec("create table lviews (name varchar(30), caption varchar(50), props " + Memo() + ", "
              "blobno numeric(3), username varchar(50), transid varchar(30))");
    Exec("create table znpages (name varchar(15), caption varchar(50), type varchar(1), "
              "visible varchar(1), img varchar(50), parent varchar(15), levelno numeric(3), "
              "ordno numeric(5), blobno numeric(3), props " + Memo() + ", pagetype varchar(15))");
    // Both forms have an empty definition: they serve tests that need just a name and a caption. A
    // test that reads fields or buttons adds its own form through Form.
    Exec("insert into tstructs values ('so', 'Sales', '', 1, 'f'), ('po', 'Purchase', '', 1, 'f')");
    Exec("insert into lviews values ('lv1', 'List', '', 1, 'all', '')");
    // The pagetype value tso comes back as the sname attribute of pg1 in the page trees below.
    Exec("insert into znpages (name, caption, type, parent, levelno, ordno, blobno, pagetype) "
              "values ('pg1', 'Page one', 'p', '', 0, 1, 1, 'tso')");
  }
  void Roles(const std::string& roles) {
    s_->gf().userroles = roles;
    // The provider keeps the quoted role list in inuserroles and goes on using it when userroles
    // changes. Without this clear, a second call in the same test would still check the roles of
    // the first.
    s_->gf().inuserroles.clear();
  }
  void Grant(const std::string& role, const std::string& sname, const std::string& stype,
             const std::string& props) {
    // The values go into the SQL text as they are, so a caller must double a quote itself, as in
    // O''Brien. The columns actflag and updatedon stay null.
    Exec("insert into znuseraccess (rname, sname, stype, props, blobno) values ('" + role +
              "', '" + sname + "', '" + stype + "', '" + props + "', 1)");
  }
  void Form(const std::string& name, const std::string& xml) {
    // The name is also used as the caption, and the XML is compressed before it becomes a binary
    // literal.
    Exec("insert into tstructs values ('" + name + "', '" + name + "', " + Bytes(CompressBlob(xml)) +
         ", 1, 'f')");
  }
  std::string Check(const std::string& sname, const std::string& name) {
    auto doc = qrv().CheckStructureAccess(sname, name);
    // A null document becomes "nil", which keeps "no access" apart from "<root/>", the answer when
    // a grant exists but restricts nothing.
    return doc ? doc->Xml() : "nil";
  }

};
QRV_ON_EVERY_ENGINE(AccessTest);

// Form grants merge to the mildest result. In the hide+disable case r1 hides f1, f2 and f3, while
// r2 hides f1, disables f2 and does not list f3. So f1 stays h, f2 becomes d and f3 drops out,
// since r2 leaves it free. The attribute r="n" of a later document is taken over, but r="x" does
// not replace r="y".
TEST_P(AccessTest, FormAccessOfSeveralRoles) {
  const std::string h3 = R"(<a><vc><f1 c="f" a="h"/><f2 c="f" a="h"/><f3 c="f" a="h"/></vc></a>)";
  struct Case {
    const char* title;
    const char* roles;
    std::vector<std::vector<std::string>> grants;  // role, props
    const char* name;
    // The number in t1 or t2 is the position in the role list of the first role with a usable
    // document. With r1 empty and r2 filled the result is t2. In the case r1,,r2 reading ends at
    // the empty entry, so r2's document is not reached and the result is "<root/>".
    std::string expected;
  } cases[] = {
      {"no grant", "r9", {{"r1", h3}}, "so", "nil"},
      {"grant without a definition row", "r1", {{"r1", h3}}, "nosuch", "nil"},
      {"only the second role has a document", "r1,r2,r3",
       {{"r1", ""}, {"r2", R"(<a><vc><f1 c="f" a="h"/></vc></a>)"}, {"r3", "<root></root>"}}, "so",
       R"(<root><t2><a><vc><f1 c="f" a="h"/></vc></a></t2></root>)"},
      {"hide+hide, hide+disable, unlisted; r n", "r1,r2",
       {{"r1", h3}, {"r2", R"(<b r="n"><vc><f1 a="h"/><f2 a="d"/></vc></b>)"}}, "SO",
       R"(<root><t1><a r="n"><vc><f1 c="f" a="h"/><f2 c="f" a="d"/></vc></a></t1></root>)"},
      {"r of another value leaves r", "r1,r2",
       {{"r1", R"(<a r="y"><vc><f1 c="f" a="h"/></vc></a>)"}, {"r2", R"(<b r="x"><vc><f1 a="h"/></vc></b>)"}},
       "so", R"(<root><t1><a r="y"><vc><f1 c="f" a="h"/></vc></a></t1></root>)"},
      {"only empty documents", "r1,r2", {{"r1", ""}, {"r2", "<root></root>"}}, "so", "<root/>"},
      {"read up to an empty entry", "r1,,r2", {{"r1", ""}, {"r2", h3}}, "so", "<root/>"},
      {"quoted role name", "O'Brien", {{"O''Brien", R"(<a><vc><f9 c="f" a="d"/></vc></a>)"}}, "so",
       R"(<root><t1><a><vc><f9 c="f" a="d"/></vc></a></t1></root>)"},
      {"nodefault is a role of its own", "nodefault", {{"r1", h3}}, "so", "nil"},
  };
  for (const auto& c : cases) {
    // Grants of the case before would otherwise count for roles such as r1, which several cases
    // share.
    Exec("delete from znuseraccess");
    // The case that asks for SO stores its grants under so, which shows that the name is matched
    // without regard to case.
    for (const auto& g : c.grants) Grant(g[0], c.name == std::string("SO") ? "so" : c.name, "t", g[1]);
    Roles(c.roles);
    EXPECT_EQ(Check("tstructs", c.name), c.expected) << c.title;
  }
}

TEST_P(AccessTest, RoleListIsQuotedOnceAndKept) {
  // The doubled quote is SQL escaping; the stored role name is O'Brien, with one quote.
  Grant("O''Brien", "so", "t", "");
  Roles("O'Brien,r2");
  EXPECT_EQ(Check("tstructs", "so"), "<root/>");
  // Names are wrapped in quotes and inner quotes are doubled, so the list is ready for use inside
  // a SQL "in" condition. Quoting it a second time would double the quotes again and the role
  // would no longer match.
  EXPECT_EQ(s_->gf().inuserroles, "'O''Brien','r2'");
  // This sets userroles directly instead of calling Roles, so inuserroles is not cleared. Role r2
  // has no grant and would give nil by itself; "<root/>" shows that the kept list was used.
  s_->gf().userroles = "r2";
  EXPECT_EQ(Check("tstructs", "so"), "<root/>") << "the recorded roles keep the grant";
  EXPECT_EQ(s_->gf().inuserroles, "'O''Brien','r2'");
}

// List view grants merge the opposite way to form grants: an item restricted by one role stays
// restricted even if another role does not list it, and h wins over d. With b2 set to d by r2 and
// to h by r3, the result is h. The merged vc group sits directly under root, with no t1 or t2
// element around it.
TEST_P(AccessTest, ListViewItemsAreMergedStrictest) {
  struct Case {
    const char* title;
    std::vector<std::string> docs;  // one per role r1, r2, ...
    std::string expected;
  } cases[] = {
      {"hidden by one, disabled by another",
       {R"(<x><vc><b1 c="b" a="h"/></vc></x>)", R"(<x><vc><b2 c="b" a="d"/></vc></x>)"},
       R"(<root><vc><b1 c="b" a="h"/><b2 c="b" a="d"/></vc></root>)"},
      {"a third role hides b2",
       {R"(<x><vc><b1 c="b" a="h"/></vc></x>)", R"(<x><vc><b2 c="b" a="d"/></vc></x>)",
        R"(<x><vc><b2 c="b" a="h"/></vc></x>)"},
       R"(<root><vc><b1 c="b" a="h"/><b2 c="b" a="h"/></vc></root>)"},
      {"first role without a group", {"<x/>", R"(<x><vc><b2 c="b" a="d"/></vc></x>)"},
       R"(<root><vc><b2 c="b" a="d"/></vc></root>)"},
  };
  for (const auto& c : cases) {
    Exec("delete from znuseraccess");
    std::string roles;
    // Index 0 becomes role r1, so three documents give the role list "r1,r2,r3" with one grant for
    // each.
    for (size_t i = 0; i < c.docs.size(); ++i) {
      const std::string role = "r" + std::to_string(i + 1);
      Grant(role, "lv1", "l", c.docs[i]);
      roles += (i ? "," : "") + role;
    }
    Roles(roles);
    EXPECT_EQ(Check("lviews", "lv1"), c.expected) << c.title;
  }
}

TEST_P(AccessTest, PagesHaveNoExistenceTestAndBadDocumentsRaise) {
  // Role r1 has no row at all, yet the result is t2: the number follows the role list and not the
  // rows found.
  Grant("r2", "pg1", "p", R"(<a><vc><x c="f" a="h"/></vc></a>)");
  Roles("r1,r2");
  EXPECT_EQ(Check("znpages", "pg1"), R"(<root><t2><a><vc><x c="f" a="h"/></vc></a></t2></root>)");
  // The stored XML is now cut off before its closing tags. The parse error must reach the caller,
  // since an answer of nil or "<root/>" would hide a damaged grant.
  Exec("update znuseraccess set props = '<a><vc>'");
  EXPECT_THROW(qrv().CheckStructureAccess("znpages", "pg1"), EXmlError);
}

// ---- Grants ---------------------------------------------------------------------------------

TEST_P(AccessTest, ItemsOfTheTreeForDefaultAndOtherRoles) {
  // The rows cover the ways a page can be placed. By ordno they are inbox 0, pg1 1, h1 2, p2 3 and
  // orph 4. In the result p2 sits inside its parent h1, and orph, whose parent does not exist,
  // stands at the top level but keeps its parent attribute. The page inbox is left out of the
  // tree.
  Exec("insert into znpages (name, caption, type, parent, levelno, ordno, blobno, pagetype) "
            "values ('inbox', 'Inbox', 'p', '', 0, 0, 1, ''), ('h1', 'Head', 'h', '', 0, 2, 1, ''), "
            "('p2', 'Two', 'p', 'h1', 1, 3, 1, 'iv2'), ('orph', 'Orphan', 'p', 'gone', 2, 4, 1, '')");
  // The session's roles stay the same for both cases, so the difference in the marks comes from
  // the role passed to LoadItems.
  Roles("default");
  struct Case {
    const char* role;
    const char* forms;
    const char* pages;
  } cases[] = {
      {"default",
       R"(<Tstructs checked="true"><po checked="true" cap="Purchase"/><so checked="true" cap="Sales"/></Tstructs>)",
       R"(<Pages checked="true"><pg1 parent="" checked="true" cap="Page one" sname="tso"/><h1 type="parent" parent="" checked="true" cap="Head" sname=""><p2 parent="h1" checked="true" cap="Two" sname="iv2"/></h1><orph parent="gone" checked="true" cap="Orphan" sname=""/></Pages>)"},
      {"clerk",
       R"(<Tstructs><po checked="false" cap="Purchase"/><so checked="false" cap="Sales"/></Tstructs>)",
       R"(<Pages><pg1 parent="" checked="false" cap="Page one" sname="tso"/><h1 type="parent" parent="" checked="false" cap="Head" sname=""><p2 parent="h1" checked="false" cap="Two" sname="iv2"/></h1><orph parent="gone" checked="false" cap="Orphan" sname=""/></Pages>)"},
  };
  // For default the group and its items are all marked checked="true". For clerk the items start
  // as "false" and the group gets no checked attribute; LoadAccess sets the marks from the stored
  // grants afterwards.
  for (const auto& c : cases) {
    XmlDoc tree;
    tree.LoadXml("<tree><Tstructs/><Pages/></tree>");
    qrv().LoadItems(ChildNode(tree.Root(), "Tstructs"), "tstructs", c.role);
    qrv().LoadItems(ChildNode(tree.Root(), "Pages"), "pages", c.role);
    EXPECT_EQ(NodeXml(ChildNode(tree.Root(), "Tstructs")), c.forms) << c.role;
    EXPECT_EQ(NodeXml(ChildNode(tree.Root(), "Pages")), c.pages) << c.role;
  }
}

// A group's mark has three states. It is true when the role has a grant of that kind and empty
// when its grants are of other kinds. It is false when the role has no grants at all, as for
// nobody, where even the empty Iviews group is marked.
TEST_P(AccessTest, LoadAccessMarksTheRolesGrants) {
  Exec("insert into znpages (name, caption, type, parent, levelno, ordno, blobno, pagetype) "
            "values ('h1', 'Head', 'h', '', 0, 2, 1, ''), ('p2', 'Two', 'p', 'h1', 1, 3, 1, '')");
  Grant("clerk", "so", "t", "");
  Grant("clerk", "so", "l", "");
  Grant("clerk", "p2", "p", "");
  Grant("pager", "pg1", "p", "");
  Roles("default");
  auto tree = [&](const std::string& role) {
    XmlDoc t;
    t.LoadXml("<tree><Tstructs/><Iviews/><Pages/></tree>");
    // Iviews is left unfilled on purpose, so its mark shows what happens to a group without items.
    // The role x has no grants, so the items start unmarked.
    for (const char* g : {"Tstructs", "Pages"}) {
      // Wrapping "Pages" in a std::string compares the text; two plain char pointers would be
      // compared by address.
      qrv().LoadItems(ChildNode(t.Root(), g), g == std::string("Pages") ? "pages" : "tstructs", "x");
    }
    qrv().LoadAccess(t.Root(), role);
    std::string marks;
    for (XmlNode g = FirstElement(t.Root()); g; g = NextElement(g)) {
      marks += std::string(g.name()) + "=" + Attr(g, "checked") + ";";
    }
    marks += "so=" + Attr(ChildNode(ChildNode(t.Root(), "Tstructs"), "so"), "checked");
    // p2 is nested inside h1, so ChildNode on the group would not reach it and the search by name
    // is needed.
    marks += " p2=" + Attr(TZnProvider::FindNodeByName(ChildNode(t.Root(), "Pages"), "p2"), "checked");
    return marks;
  };
  EXPECT_EQ(tree("clerk"), "Tstructs=true;Iviews=;Pages=true;so=true p2=true");
  EXPECT_EQ(tree("nobody"), "Tstructs=false;Iviews=false;Pages=false;so=false p2=false");
  // The grant of pager is for pg1, so the Pages group is marked while p2 stays false.
  EXPECT_EQ(tree("pager"), "Tstructs=;Iviews=;Pages=true;so=false p2=false");
  EXPECT_TRUE(qrv().RoleExists("CLERK"));
  EXPECT_FALSE(qrv().RoleExists("clerk2"));
}

TEST_P(AccessTest, AddRolesReplacesTheGrantsOfEachRole) {
  // These rows are stored without actflag, which tells an old row from one written by AddRoles:
  // the request's act="T" ends up in that column.
  for (const char* row : {"'Clerk','so','t'", "'Clerk','so','l'", "'Clerk','other','l'",
                          "'Clerk','iv1','i'", "'Clerk','pg1','p'"}) {
    Exec(std::string("insert into znuseraccess (rname, sname, stype) values (") + row + ")");
  }
  XmlDoc req;
  // Element h names a kind of item in its text and gets no grant itself. The request no longer
  // holds so, so its form grant is deleted and its list view grant goes with it. The list view
  // grant of other has no form grant beside it and stays. The rows of iv1 and pg1 are replaced by
  // rows with the flag T, and new is added.
  req.LoadXml(R"(<req role="Clerk" act="T"><h parent="x">TSTRUCTS</h><iv1 parent="iviews"/><pg1 parent="pages"/><new parent="tstructs"/></req>)");
  EXPECT_EQ(qrv().AddRoles(req.Root()), "success");
  // All rows are joined into one string in a fixed order, so a leftover or duplicate row would
  // show as well. A null actflag is printed as "-".
  EXPECT_EQ(Scalar("select " + Agg(Join(":", {"rname", "sname", "stype", "coalesce(actflag, '-')"}), " ", "sname, stype") +
                   " from znuseraccess"),
            "Clerk:iv1:i:T Clerk:new:t:T Clerk:other:l:- Clerk:pg1:p:T");
  EXPECT_EQ(s_->TraceCount("deleting record sname = so stype=t"), 1);
}

TEST_P(AccessTest, DetailsOfAFormAndItsButtons) {
  // Fields belong to the dc element before them. dc1 has a6 False, so its field f1 is also listed
  // under tcfld; dc2 has a6 True, so g1 appears under fields alone. Button b1 has an empty caption
  // and takes its hint Tip as cap, while b2 keeps Save. The label lbl is no button and is skipped.
  Form("inv", R"(<root><h cat="tstruct"><a20>TRUE</a20></h><dc1 cat="dc"><a2>Head</a2><a6>False</a6></dc1>)"
              R"(<f1 cat="field"><a2>F one</a2></f1><dc2 cat="dc"><a2>Grid</a2><a6>True</a6></dc2>)"
              R"(<g1 cat="field"><a2>G one</a2></g1><comps><b1 cat="btn" caption="" hint="Tip"/>)"
              R"(<b2 cat="btn" caption="Save" hint="x"/><lbl cat="label"/></comps></root>)");
  // The list view has the same name as the form, which is how its button lb gets into
  // listviewbuttons.
  Exec("insert into lviews values ('inv', 'Inv list', '<root><comps><lb cat=\"btn\" "
            "caption=\"Go\"/></comps></root>', 1, 'all', '')");
  XmlDoc detail;
  detail.LoadXml("<d><dcs/><fields/><tcfld/><buttons/><listviewbuttons/></d>");
  qrv().LoadTstructDetails(detail.Root(), "inv");
  EXPECT_EQ(detail.Xml(),
            R"(<d><dcs><dc1 cap="Head" view="true" enable="true"/><dc2 cap="Grid" view="true" enable="true"/></dcs>)"
            R"(<fields><f1 cap="F one" view="true" enable="true"/><g1 cap="G one" view="true" enable="true"/></fields>)"
            R"(<tcfld><f1/></tcfld><buttons><b1 cap="Tip" view="true" enable="true"/><b2 cap="Save" view="true" enable="true"/></buttons>)"
            R"(<listviewbuttons><lb cap="Go" view="true" enable="true"/></listviewbuttons></d>)");
}

// ---- View and transaction controls ---------------------------------------------------------

TEST_P(AccessTest, ViewControlsAreStoredAndLoadedBack) {
  XmlDoc edited;
  // The stored form keeps restrictions and nothing else. d1 is not visible and becomes h, f1 is
  // visible but not enabled and becomes d, and b1 becomes h although it is enabled. d2 has no
  // restriction and gets no entry, and the group other is not read.
  edited.LoadXml(R"(<d><dcs><d1 view="false" enable="false"/><d2 view="true" enable="true"/></dcs>)"
                 R"(<fields><f1 view="true" enable="false"/></fields><other><o1 view="false"/></other>)"
                 R"(<buttons><b1 view="false" enable="true"/></buttons></d>)");
  XmlDoc acc;
  acc.LoadXml("<root><vc/></root>");
  EXPECT_EQ(qrv().AddViewControlDetails(edited.Root(), ChildNode(acc.Root(), "vc")), "");
  EXPECT_EQ(acc.Xml(), R"(<root><vc><d1 c="d" a="h"/><f1 c="f" a="d"/><b1 c="b" a="h"/></vc></root>)");
  // The role had no row for so before, so saving must insert one; the save further down finds that
  // row and has to replace it.
  EXPECT_EQ(qrv().SaveAccessDetails(acc, "clerk", "so", "t"), "done");
  EXPECT_EQ(Scalar("select props from znuseraccess where rname='clerk'"), acc.Xml());

  XmlDoc detail;
  detail.LoadXml(R"(<d><dcs><d1 view="true" enable="true"/></dcs><fields><f1 view="true" enable="true"/></fields>)"
                 R"(<buttons><b1 view="true" enable="true"/></buttons></d>)");
  qrv().LoadAccControl(detail.Root(), "SO", "Clerk", "t", false);
  // The way back is not exact: h sets view to false and leaves enable alone. d1 was edited with
  // enable="false" and returns with enable="true". The call also finds the row stored for clerk
  // and so when asked for Clerk and SO.
  EXPECT_EQ(detail.Xml(), R"(<d><dcs><d1 view="false" enable="true"/></dcs><fields><f1 view="true" enable="false"/></fields>)"
                          R"(<buttons><b1 view="false" enable="true"/></buttons></d>)");

  XmlDoc untouched;
  untouched.LoadXml(R"(<d><dcs><d1 view="true" enable="true"/></dcs></d>)");
  qrv().LoadAccControl(untouched.Root(), "so", "Default", "t", false);
  EXPECT_EQ(NodeXml(untouched.Root()), R"(<d><dcs><d1 view="true" enable="true"/></dcs></d>)");

  XmlDoc again;
  again.LoadXml(R"(<root r="n"/>)");
  EXPECT_EQ(qrv().SaveAccessDetails(again, "clerk", "so", "t"), "done");
  // A count of 1 proves that the second save replaced the row instead of adding another beside it.
  EXPECT_EQ(Scalar("select " + Join(":", {"count(*)", "max(props)"}) + " from znuseraccess"), R"(1:<root r="n"/>)");
}

TEST_P(AccessTest, ListViewControlsOnlyWithAFormDocument) {
  XmlDoc buttons;
  // lb2 has no enable attribute; view="false" alone is enough to make it h.
  buttons.LoadXml(R"(<l><lb1 view="true" enable="false"/><lb2 view="false"/></l>)");
  XmlDoc acc;
  acc.LoadXml("<root><vc/></root>");
  EXPECT_EQ(qrv().AddListViewControlDetails(buttons.Root(), ChildNode(acc.Root(), "vc")), "");
  EXPECT_EQ(acc.Xml(), R"(<root><vc><lb1 c="b" a="d"/><lb2 c="b" a="h"/></vc></root>)");
  // The list view grant stays the same for both loads below. What changes is the form grant: while
  // its document is empty the button controls are not applied, and as soon as it is "<root/>" they
  // are.
  Grant("clerk", "so", "l", acc.Xml());
  Grant("clerk", "so", "t", "");
  // Every load starts from a fresh document, so a mark left by the first call cannot pass for a
  // result of the second.
  auto load = [&] {
    XmlDoc d;
    d.LoadXml(R"(<d><listviewbuttons><lb1 view="true" enable="true"/></listviewbuttons></d>)");
    qrv().LoadAccControl(d.Root(), "so", "clerk", "t", true);
    return NodeXml(d.Root());
  };
  EXPECT_EQ(load(), R"(<d><listviewbuttons><lb1 view="true" enable="true"/></listviewbuttons></d>)");
  Exec("update znuseraccess set props = '<root/>' where stype = 't'");
  EXPECT_EQ(load(), R"(<d><listviewbuttons><lb1 view="true" enable="false"/></listviewbuttons></d>)");
}

TEST_P(AccessTest, TransactionControlsRoundTrip) {
  // The data types are needed because the stored control carries them in its d attribute: n for
  // the numeric qty and d for the date odate.
  Form("so2", R"(<root><qty cat="field"><xml_datatype>Numeric</xml_datatype></qty>)"
              R"(<odate cat="field"><xml_datatype>Date</xml_datatype></odate></root>)");
  // Builds one row of the editor's form. It serves both as input for AddTransControlDetails and as
  // expected output of LoadAccControl, so the order of the elements matters. The value bval is the
  // second bound of Between.
  auto row = [](const std::string& expr, const char* v, const char* e, const char* d,
                const std::string& fld, const std::string& opr, const std::string& val,
                const std::string& bval) {
    return "<row><expr>" + expr + "</expr><view>" + v + "</view><edit>" + e + "</edit><delete>" + d +
           "</delete><selfld>" + fld + "</selfld><opr>" + opr + "</opr><val>" + val + "</val><bval>" +
           bval + "</bval></row>";
  };
  XmlDoc edited;
  // The three switches shrink to one letter. Row x may view but not edit, so it becomes v even
  // though delete is true; row y with all three true becomes d; row z without view becomes n
  // whatever the rest says. The second row has an empty expression and is skipped without using up
  // a number, so y is stored as l2.
  edited.LoadXml("<d><tcexpr>" + row("x", "yes", "FALSE", "true", "qty", "Greater Than", "5", "") +
                 row("", "true", "true", "true", "qty", "Equal to", "1", "") +
                 row("y", "True", "true", "true", "odate", "Between", "01/01/2024", "31/01/2024") +
                 row("z", "false", "true", "true", "qty", "Contains", "1", "") + "</tcexpr></d>");
  XmlDoc acc;
  acc.LoadXml("<root><tc/></root>");
  EXPECT_EQ(qrv().AddTransControlDetails(edited.Root(), ChildNode(acc.Root(), "tc"), "so2"), "");
  EXPECT_EQ(acc.Xml(), R"(<root><tc><l1 a="v" f="qty" op="gt" d="n">5</l1>)"
                       R"(<l2 a="d" f="odate" op="btw" d="d">01/01/2024,31/01/2024</l2>)"
                       R"(<l3 a="n" f="qty" op="in" d="n">1</l3></tc></root>)");

  // Covers what the first half cannot produce. The letter e gives view and edit without delete.
  // The unknown letter q leaves out the three switches, and the unknown operator zz gives an empty
  // opr and two spaces in the expression. The value a,b,c is kept whole in the expression, but val
  // and bval take just its first two parts.
  Exec("insert into znuseraccess (rname, sname, stype, props) values ('clerk', 'so2', 't', "
            "'<root><tc><l1 a=\"e\" f=\"odate\" op=\"btw\" d=\"d\">01/01/2024,31/01/2024</l1>"
            "<l2 a=\"q\" f=\"qty\" op=\"zz\" d=\"n\">7</l2><l3 a=\"v\" f=\"c\" op=\"in\" d=\"c\">a,b,c</l3></tc></root>')");
  XmlDoc detail;
  detail.LoadXml("<d><tcexpr/></d>");
  qrv().LoadAccControl(detail.Root(), "so2", "clerk", "t", false);
  EXPECT_EQ(NodeXml(ChildNode(detail.Root(), "tcexpr")),
            "<tcexpr>" +
                row("if odate Between 01/01/2024 and 31/01/2024", "true", "true", "false", "odate",
                    "Between", "01/01/2024", "31/01/2024") +
                "<row><expr>if qty  7</expr><selfld>qty</selfld><opr/><val>7</val><bval/></row>" +
                row("if c Contains a,b,c", "true", "false", "false", "c", "Contains", "a", "b") +
                "</tcexpr>");

  XmlDoc bad;
  // An unknown field is reported through the returned text, not by an exception, so a caller has
  // to compare the result with an empty string.
  bad.LoadXml("<d><tcexpr>" + row("x", "true", "true", "true", "nofield", "Equal to", "1", "") +
              "</tcexpr></d>");
  XmlDoc acc2;
  acc2.LoadXml("<root><tc/></root>");
  EXPECT_EQ(qrv().AddTransControlDetails(bad.Root(), ChildNode(acc2.Root(), "tc"), "so2"),
            "Field nofield is not in form so2");
  // One function converts both ways, from the shown name to the stored code and from the code to
  // the name. A text it does not know gives an empty string.
  EXPECT_EQ(TZnProvider::ConvertOperator("Less Than or Equal to"), "le");
  EXPECT_EQ(TZnProvider::ConvertOperator("isempty"), "Is Empty");
  EXPECT_EQ(TZnProvider::ConvertOperator("less than"), "");
}

// The search of a page tree goes in document order, from the start node through its following
// siblings and their children, and never recurses: a tree of 1,000,000 levels is searched in
// a child process under a 2 GiB memory cap.
TEST(FindNodeByName, SearchesInDocumentOrderAtAnyDepth) {
  XmlDoc doc;
  doc.LoadXml("<r><a><b><x id=\"1\"/></b><x id=\"2\"/></a><c><x id=\"3\"/></c></r>");
  const XmlNode a = FirstElement(doc.Root());
  EXPECT_EQ(Attr(TZnProvider::FindNodeByName(a, "x"), "id"), "1");
  EXPECT_EQ(Attr(TZnProvider::FindNodeByName(NextElement(a), "x"), "id"), "3");
  // The start is b, which has an x inside it and another x as its next sibling; the inner one
  // comes first in document order.
  EXPECT_EQ(Attr(TZnProvider::FindNodeByName(FirstElement(a), "x"), "id"), "1");
  EXPECT_EQ(std::string(TZnProvider::FindNodeByName(a, "c").name()), "c");
  // The start is the x inside b. The search covers the start, what lies below it and its following
  // siblings, but does not climb to the siblings of its parents, so c is not found.
  EXPECT_FALSE(TZnProvider::FindNodeByName(FirstElement(FirstElement(a)), "c"));

  const test::TCappedRun run = test::RunUnderMemoryCap(2ull << 30, []() -> std::string {
    std::string xml;
    // The opening and closing tags make about 7 MB of text, small against the cap; what the test
    // strains is the depth of the tree.
    for (int i = 0; i < 1'000'000; ++i) xml += "<p>";
    xml += "<deep/>";
    for (int i = 0; i < 1'000'000; ++i) xml += "</p>";
    XmlDoc deep;
    deep.LoadXml("<r>" + xml + "</r>");
    return TZnProvider::FindNodeByName(FirstElement(deep.Root()), "deep") ? "found" : "not found";
  }, 120);
  // The outcome is checked first, so a child that did not return is reported with its reason
  // instead of as a wrong text.
  ASSERT_EQ(run.Outcome, test::TCappedRun::EOutcome::Returned) << run.Why();
  EXPECT_EQ(run.Text, "found");
}

}  // namespace
}  // namespace qrv
