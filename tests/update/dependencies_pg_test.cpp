// The dependency rebuild on stored forms: relation rows and the fields' dependency lists.
#include <gtest/gtest.h>

#include "update/DefinitionsPgEnv.h"
#include "update/uUpdateDependencies.h"

namespace qrv {
namespace {

// Builds one field element: Field("city", "Character") gives <city
// cat="field"><a3>Character</a3></city>. The inner text is pasted after a3 without escaping, so a
// caller must pass well-formed XML.
std::string Field(const std::string& name, const std::string& type, const std::string& inner = "") {
  return "<" + name + " cat=\"field\"><a3>" + type + "</a3>" + inner + "</" + name + ">";
}
// attrs follows the tag name directly and so has to start with a space, as in "
// firesql=\"False\"".
std::string Sql(const std::string& sql, const std::string& attrs = "") {
  return "<a7><a22" + attrs + ">" + sql + "</a22></a7>";
}

// Tests store a form, rebuild, then check two results that must agree: the rows of znrelations and
// the a58 element written back into each field of the stored form.
class DependenciesPg : public test::DefinitionsPg {
 protected:
  // A new object for each call keeps failures of one rebuild out of the next. The provider must be
  // set before UpdateDependencies, which raises without it. The caller's list is replaced, not
  // appended to.
  void Rebuild(std::vector<std::string>* failed = nullptr) {
    TUDependencies d;
    d.Znprovider = &qrv();
    d.UpdateDependencies();
    if (failed) *failed = d.FailedDefinitions;
  }
  // Folds the table into one string. The sort makes the text independent of the order in which
  // rows were inserted. A row with a null column would vanish from it, because || yields null and
  // string_agg skips nulls.
  std::string Relations() {
    return Scalar("select string_agg(mstruct || ',' || dstruct || ',' || mfield || ',' || dfield || ',' || rtype, "
                  "'; ' order by rtype, dfield, mfield) from znrelations");
  }
  XmlNode Of(XmlDoc& d, const char* name) { return ChildNode(d.Root(), name); }
};

TEST_F(DependenciesPg, TheCityExampleListsItsDependentsByKind) {
  Store("tstructs", "geo", "Geo",
        "<root name=\"geo\" caption=\"Geo\">" + Field("city", "Character") +
            Field("zone", "Character", Sql("select zone from zones where city = :city")) +
            Field("area", "Character", Sql("select area from areas where city = :city and alt = :city")) +
            Field("total", "Numeric", "<a13>city</a13>") + "</root>");
  Rebuild();
  auto doc = Doc("tstructs", "geo");
  // The s list holds fields whose SQL takes city as a parameter, the e list those whose a13
  // expression names it. area uses :city twice and is still listed once.
  EXPECT_EQ(NodeXml(ChildNode(Of(*doc, "city"), "a58")), "<a58><s>zone,area</s><e>total</e></a58>");
  EXPECT_EQ(Relations(), "geo,geo,city,total,ex; geo,geo,city,area,sp; geo,geo,city,zone,sp");
  // pcount counts distinct names, so two uses of :city give 1. The stored form had no firesql; a
  // statement with a parameter gets False.
  EXPECT_EQ(NodeXml(ChildNode(ChildNode(Of(*doc, "area"), "a7"), "a22")),
            "<a22 param=\"y\" pcount=\"1\" firesql=\"False\">select area from areas where city = :city and alt = "
            ":city</a22>");
}

TEST_F(DependenciesPg, TheEdgeCasesOfOneForm) {
  // The field danger carries a delete on this table inside its expression; the single row shows
  // whether the rebuild ran it.
  Exec("create table t (x int)");
  Exec("insert into t values (1)");
  // The ex row is stale and must go, since the rebuild writes that type anew. The zz row is of a
  // type it does not write and must survive.
  Exec("insert into znrelations values ('f','f','a','b','zz'), ('f','f','old','b','ex')");
  // Field order matters here. early names late, which is declared after it, and gets no row, while
  // needslater gets one for latesource although that also comes later: the order counts for
  // expressions, not for SQL parameters. netamount contains the text amount, so names have to
  // match whole.
  Store("tstructs", "f", "F",
        "<root name=\"f\" caption=\"F\">" + Field("early", "Numeric", "<a13>late + 1</a13><a14>late</a14>") +
            Field("selfref", "Numeric", "<a13>selfref + 1</a13>") +
            Field("who", "Character", "<a13>username</a13>") + Field("pic", "Image") + Field("memo", "Text") +
            Field("usespics", "Character", "<a13>pic + memo</a13>") + Field("netamount", "Numeric") +
            Field("amount", "Numeric") + Field("x", "Numeric", "<a13>netamount + amount</a13><a14>amount</a14>") +
            Field("orphan", "Character", Sql("select a from b where c = :nosuch")) +
            Field("kept", "Character", Sql("select 1 from dual", " firesql=\"False\"")) +
            Field("fresh", "Character", Sql("select 1 from dual")) +
            Field("copy", "Character", "<a7><a27>amount</a27></a7>") +
            Field("needslater", "Character", Sql("select a from b where c = :latesource")) +
            Field("latesource", "Character") + Field("danger", "Numeric", "<a13>firesql({q1},{delete from t})</a13>") +
            "<fg1 cat=\"fillgrid\"><a5>select * from v where p = :a and q = :b and r = :a</a5></fg1>"
            "<fg2 cat=\"fillgrid\"/><late cat=\"field\"><a3>Numeric</a3></late></root>");
  std::vector<std::string> failed;
  Rebuild(&failed);
  EXPECT_EQ(failed, std::vector<std::string>{});
  EXPECT_EQ(Scalar("select count(*) from t"), "1");  // design mode changes no data
  // x appears twice under amount, as ex from its a13 and as vx from its a14. Nothing comes from
  // selfref, from username, which is no field, or from the Image and Text fields that usespics
  // names.
  EXPECT_EQ(Relations(),
            "f,f,amount,x,ex; f,f,netamount,x,ex; f,f,amount,copy,fl; f,f,latesource,needslater,sp; "
            "f,f,amount,x,vx; f,f,a,b,zz");
  auto doc = Doc("tstructs", "f");
  struct Case {
    const char* field;
    const char* a58;
  };
  // The vx relation has no entry in a58: amount lists x only under e. A field without dependents
  // still gets an empty a58.
  const Case deps[] = {{"late", "<a58/>"},           {"selfref", "<a58/>"},
                       {"netamount", "<a58><e>x</e></a58>"}, {"amount", "<a58><e>x</e><f>copy</f></a58>"},
                       {"latesource", "<a58><s>needslater</s></a58>"}, {"pic", "<a58/>"}};
  for (const Case& c : deps) EXPECT_EQ(NodeXml(ChildNode(Of(*doc, c.field), "a58")), c.a58) << c.field;
  struct SqlCase {
    const char* field;
    const char* attrs;
  };
  // The comparison is textual, so attribute order counts: kept already had firesql and keeps it
  // first. orphan has a parameter that matches no field, hence param y with pcount 0. who had no
  // a7 at all and gets one without firesql.
  const SqlCase sqls[] = {{"orphan", "param=\"y\" pcount=\"0\" firesql=\"False\""},
                          {"kept", "firesql=\"False\" param=\"n\" pcount=\"0\""},
                          {"fresh", "param=\"n\" pcount=\"0\" firesql=\"True\""},
                          {"who", "param=\"n\" pcount=\"0\""}};
  for (const SqlCase& c : sqls) {
    const std::string xml = NodeXml(ChildNode(ChildNode(Of(*doc, c.field), "a7"), "a22"));
    // The text is cut before the first '>', so the empty element of who keeps its closing slash.
    EXPECT_EQ(xml.substr(0, xml.find('>')), std::string("<a22 ") + c.attrs + (std::string(c.field) == "who" ? "/" : ""))
        << c.field;
  }
  // Fill grids count differently from fields: a and b are no fields of this form, yet both count,
  // and the repeated a counts once.
  EXPECT_EQ(NodeXml(ChildNode(Of(*doc, "fg1"), "a5")),
            "<a5 param=\"y\" pcount=\"2\" plist=\"a,b\">select * from v where p = :a and q = :b and r = :a</a5>");
  EXPECT_EQ(NodeXml(ChildNode(Of(*doc, "fg2"), "a5")), "<a5 param=\"n\" pcount=\"0\" plist=\"\"/>");
}

TEST_F(DependenciesPg, AFormThatFailsIsNamedAndTheNextOneIsStillRebuilt) {
  // A form whose only field is used by a later one; the other's definition will not store.
  Store("tstructs", "a1", "A1", "<root name=\"a1\" caption=\"A1\">" + Field("q", "Numeric") +
                                    Field("r", "Numeric", "<a13>q</a13>") + "</root>");
  Store("tstructs", "b1", "B1", "<root name=\"b1\" caption=\"B1\">" + Field("q", "Numeric") + "</root>");
  // Two bytes that are no form definition replace the stored one, so a1 fails while b1 stays
  // readable.
  Exec("update tstructs set props = decode('00ff', 'hex') where name = 'a1'");
  std::vector<std::string> failed;
  Rebuild(&failed);
  EXPECT_EQ(failed, std::vector<std::string>{"a1"});
  EXPECT_EQ(Trace("error in "), std::vector<std::string>{"error in a1"});
  // b1 comes after the failing form; its a58 proves that the loop went on.
  EXPECT_NE(Load("tstructs", "b1").find("<a58/>"), std::string::npos);
  EXPECT_NE(u_->s->ErrorLog().find("\\uUpdateDependencies\\UpdateDependencies - "), std::string::npos);
  // The step counts it and traces nothing of its own.
  EXPECT_EQ(Run("UpdateDependencies"), 1);
}

// An unescaped apostrophe would end the SQL literal early and break the insert. The a27 text names
// no field of the form, yet its row is written as it stands.
TEST_F(DependenciesPg, ValuesReachTheRelationRowsAsLiterals) {
  Store("tstructs", "q", "Q", "<root name=\"q\" caption=\"Q\">" + Field("o", "Character") +
                                  Field("p", "Character", "<a7><a27>it's</a27></a7>") + "</root>");
  Rebuild();
  EXPECT_EQ(Relations(), "q,q,it's,p,fl");
}

// Needs no database, because the provider is checked before any work. FAIL is reached only when
// nothing was thrown.
TEST(Dependencies, WithoutAProviderItRaises) {
  TUDependencies d;
  try {
    d.UpdateDependencies();
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "znprovider not assigned.");
  }
}

}  // namespace
}  // namespace qrv
