// Transaction sessions on every engine: the platform tables a form's save reads, forms stored
// in tstructs as the engine holds binary values, and sessions built in the creators' order.
#pragma once

#include <memory>
#include <string>

#include "DbCallTestSupport.h"
#include "FormBuilders.h"
#include "provider/ProviderTestEnv.h"
#include "session/uCompress.h"
#include "transaction/uDbCall.h"

namespace qrv::test {

class SessionOnEveryEngine : public ProviderEngineTest {
 protected:
  void SetUp() override {
    ProviderEngineTest::SetUp();
    if (!Ready()) return;
    for (const std::string& sql : FormPlatformTables(Blob())) Exec(sql);
  }
  void TearDown() override {
    if (Ready() && s_->dbm->InTransaction()) s_->dbm->RollBack("proj");
  }
  void StoreForm(const std::string& name, const std::string& xml) {
    const std::string hex = HexBytes(TCompress::CompressString(xml));
    Exec("insert into tstructs values ('" + name + "', '" + name + "', " +
         (Pg() ? "decode('" + hex + "', 'hex')" : "unhex('" + hex + "')") + ", 1)");
  }
  // A session on the form `xml` (used in place of the stored one) of `transid`.
  std::unique_ptr<TDbCall> Session(const std::string& xml, const std::string& transid) {
    auto call = std::make_unique<TDbCall>();
    call->Dbm = s_->dbm.get();
    call->znprovider = s_->qrv.get();
    call->sxml = DocFromText(xml);
    call->SetTransid(transid);
    return call;
  }
};

}  // namespace qrv::test
