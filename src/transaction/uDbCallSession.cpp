#include "transaction/uDbCallSession.h"

#include <memory>
#include <string>

#include "actions/uTransSessionFactory.h"
#include "provider/uZnProvider.h"
#include "transaction/uDbCall.h"

namespace qrv {

namespace {

// A session on one form over the provider's connection, in the creators' order.
class TDbCallSession : public ITransSession {
 public:
  TDbCallSession(TZnProvider* ZnPro, const std::string& transid) {
    call_.Dbm = ZnPro->dbm;
    call_.znprovider = ZnPro;
    call_.SetTransid(transid);
  }
  TStructDef* Struct() override { return call_.Struct.get(); }
  TFennicEVAL* Parser() override { return call_.Parser.get(); }

 private:
  TDbCall call_;
};

}  // namespace

void RegisterDbCallSessions() {
  RegisterTransSessionFactory([](TZnProvider* ZnPro, const std::string& transid) -> std::unique_ptr<ITransSession> {
    return std::make_unique<TDbCallSession>(ZnPro, transid);
  });
}

}  // namespace qrv
