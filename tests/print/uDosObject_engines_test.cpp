// A text print form's row source on each real engine: the record's value is bound, so a value
// holding a quote finds its row on PostgreSQL and MariaDB alike.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "print/uDosObject.h"
#include "provider/ProviderTestEnv.h"
#include "session/uXmlDoc.h"
#include "transaction/DbCallSaveSupport.h"
#include "transaction/uDbCall.h"

namespace qrv {
namespace {

class DosObjectSources : public test::ProviderEngineTest {
 protected:
  void SetUp() override {
    test::ProviderEngineTest::SetUp();
    if (!Ready()) return;
    // The provider's properties table is there already; the numbering's tables are not.
    Exec("create table sequence (sequenceid numeric(20), prefix varchar(30), transtype varchar(30), "
         "fieldname varchar(30), activesequence varchar(1), description varchar(100), "
         "prefixfield varchar(30), lastno numeric(15), noofdigits numeric(3))");
    Exec("create table usersequence (transtype varchar(30), fieldname varchar(30), uname varchar(50), "
         "prefix varchar(30))");
    Exec("create table sinvh (sinvhid numeric(16), invno varchar(20), refno varchar(20), custname varchar(30), "
         "amount numeric(10), note varchar(20), treeparentid numeric(16))");
    Exec("create table sinvl (sinvlid numeric(16), sinvhid numeric(16), sinvlrow integer, qty numeric(10), "
         "price numeric(10))");
    Exec("create table party (pname varchar(30), rate numeric(10,2))");
    Exec("insert into party values ('O''Brien', 7.5), ('O', 1), ('Other', 2)");
    session = std::make_unique<TDbCall>();
    session->Dbm = s_->dbm.get();
    session->znprovider = &qrv();
    session->sxml = test::DocFromText(test::kInvoice);
    session->SetTransid("sinv");
  }
  std::unique_ptr<TDbCall> session;
};

TEST_P(DosObjectSources, AQuotedValueIsBoundIntoTheRowSource) {
  if (!Ready()) return;
  session->SubmitValue("custname", "O'Brien", "", 0, 0, 0);
  pugi::xml_document sources;
  sources.load_string("<datasource><sql1>select pname, rate from party where pname = :custname</sql1></datasource>");
  TDosObject dos;
  dos.dbm = s_->dbm.get();
  dos.StoreData = session->StoreData.get();
  dos.validate = session->Validate.get();
  dos.DSourceNode = sources.document_element();
  dos.FormatLines = {"<rh>", "{sql1.pname    }|{sql1.rate  }", "</rh>"};
  dos.PrepareDoc();
  ASSERT_EQ(dos.pCDSList.size(), 1u);
  ASSERT_GE(dos.PrintString.size(), 1u);
  EXPECT_EQ(dos.PrintString[0], "O'Brien         |          7.5");  // one row, the width counting the braces
}

QRV_ON_EVERY_ENGINE(DosObjectSources);

}  // namespace
}  // namespace qrv
