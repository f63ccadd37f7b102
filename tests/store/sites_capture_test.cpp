// The outbound row's statements on engines without a server here, as text: the insert of MS SQL
// and Oracle (from its sequence), and none on Access.

#include <gtest/gtest.h>

#include "StoreTestSupport.h"

namespace qrv {
namespace {

std::vector<std::string> OutboundStatements(const std::string& engine) {
  test::CaptureManager m(engine);
  m.Connect();
  test::MemoryStructureSource source;
  auto sdef = test::NewInvoiceDef(source);
  TStoreData store(sdef.get(), "invoice", m.dbm.get());
  store.UserName = "bob";
  m.catalogue->Statements.clear();
  store.InsertinOutboundTable("invoice", 700);
  std::vector<std::string> texts;
  for (const auto& s : m.catalogue->Statements) texts.push_back(s.sql);
  return texts;
}

TEST(OutboundText, EachEngineItsInsertAndAccessNone) {
  const std::string select = "select outboundid from outbound where (transid = $1) and (recordid = $2) and (SentOn is NULL)";
  struct Case {
    const char* engine;
    std::vector<std::string> statements;
  } cases[] = {
      {"ms sql",
       {select, "insert into outbound (transid, recordid, oaction, username, modifiedon, senton) values ($1,$2,NULL,$3,NULL,NULL)"}},
      {"oracle",
       {select,
        "insert into outbound (outboundid, transid, recordid, oaction, username, modifiedon, senton) values "
        "(outbound_seq.nextval,$1,$2,NULL,$3,NULL,NULL)"}},
      {"access", {select}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.engine);
    const auto texts = OutboundStatements(c.engine);
    ASSERT_FALSE(texts.empty());
    // Drivers may add their own statements around ours; ours keep their order.
    std::vector<std::string> ours;
    for (const auto& t : texts)
      if (t.find("outbound") != std::string::npos) ours.push_back(t);
    EXPECT_EQ(ours, c.statements);
  }
}

}  // namespace
}  // namespace qrv
