// The mail settings of the application properties on real PostgreSQL and MariaDB servers.
#include <gtest/gtest.h>

#include <string>

#include "provider/ProviderTestEnv.h"
#include "session/uXmlDoc.h"
#include "support/TestServers.h"

namespace qrv {
namespace {

// Saves the mail settings with SetAppProps and reads them back with GetAppProps, on each engine.
// Both work on the props column of the row app in znprops, so the test also changes that column by
// SQL to see what a second save keeps.
class AppPropsTest : public test::ProviderEngineTest {
 protected:
  void SetUp() override {
    ProviderEngineTest::SetUp();
    if (!Ready()) return;
    Exec("alter table znprops add column updatedon varchar(30), add column updusername varchar(50)");
    s_->gf().username = "boss";
    // Tracing must be on: the last check searches the trace for the password, and an empty trace
    // would pass without proving anything.
    s_->gf().DoDebug->SetActive(true);
  }
  std::string Set(const std::string& xml) {
    XmlDoc doc;
    doc.LoadXml(xml);
    return s_->qrv->SetAppProps(doc.Root());
  }
  std::string Get() { return s_->qrv->GetAppProps()->Xml(); }

};
QRV_ON_EVERY_ENGINE(AppPropsTest);

TEST_P(AppPropsTest, MailSettingsAreWrittenAndReadBack) {
  EXPECT_NE(Get().find("<row caption=\"Mail Settings\""), std::string::npos);
  // Before the first save the Mail Settings row is already there, but without any host element.
  EXPECT_EQ(Get().find("<host"), std::string::npos);
  ASSERT_EQ(Set("<e><host>h1</host><port>25</port><userid>u</userid><password>S3cret!</password></e>"), "done");
  EXPECT_EQ(Scalar("select updusername from znprops where name = 'app'"), "boss");
  EXPECT_NE(Get().find("<password>S3cret!</password>"), std::string::npos);
  // Other content survives; host alone empties the other three.
  Exec("update znprops set props = replace(props, '<mail>', '<keep>x</keep><mail>')");
  ASSERT_EQ(Set("<e><host>h2</host></e>"), "done");
  const std::string props = Scalar("select props from znprops where name = 'app'");
  EXPECT_NE(props.find("<keep>x</keep>"), std::string::npos) << props;
  EXPECT_NE(Get().find("<row caption=\"Mail Settings\"><host>h2</host><port/><userid/><password/></row>"),
            std::string::npos)
      << Get();
  // The second save must update the existing row instead of adding one.
  EXPECT_EQ(Scalar("select count(*) from znprops"), "1");
  for (const auto& line : s_->trace) EXPECT_EQ(line.find("S3cret!"), std::string::npos) << line;
}

}  // namespace
}  // namespace qrv
