#include "transaction/uDbCallSession.h"

#include <memory>
#include <string>

#include "actions/uTransSessionFactory.h"
#include "provider/uZnProvider.h"
#include "transaction/uDbCall.h"
#include "transaction/uSaveJSONData.h"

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
  TStoreData* Store() override { return call_.StoreData.get(); }
  TValidate* Validator() override { return call_.Validate.get(); }
  void SetXMLData(XmlDoc* doc) override { call_.XMLData = doc; }
  void SetClearFields(bool on) override { call_.ClearFields = on; }
  void SubmitValue(const std::string& FieldName, const std::string& Value) override {
    call_.SubmitValue(FieldName, Value, "", 0, 0, 0);
  }
  std::string ValidateData() override { return call_.ValidateData(); }
  std::string SaveData() override { return call_.SaveData(); }
  std::string ValidateAndSave() override { return call_.ValidateAndSave(); }
  const std::string& ErrorStr() const override { return call_.ErrorStr; }
  double LastSavedId() const override { return call_.LastSavedId; }
  const std::string& AutoGenString() const override { return call_.AutoGenString; }
  double GetRecordId(const std::string& FieldName, const std::string& FieldValue) override {
    return call_.GetRecordId(FieldName, FieldValue);
  }
  void LoadData(double RecordId) override { call_.LoadData(RecordId); }
  void LoadDataForWeb(double RecordId) override { call_.LoadDataForWeb(RecordId); }
  void CancelTransaction(double RecordId, const std::string& Rem) override {
    call_.CancelTransaction(RecordId, Rem);
  }
  void DeleteData(double RecordId) override { call_.DeleteData(RecordId); }

 private:
  TDbCall call_;
};

}  // namespace

void RegisterDbCallSessions() {
  RegisterTransSessionFactory([](TZnProvider* ZnPro, const std::string& transid) -> std::unique_ptr<ITransSession> {
    return std::make_unique<TDbCallSession>(ZnPro, transid);
  });
  RegisterJsonSave([](TZnProvider* ZnPro, const std::string& jsonStr) {
    TSaveJSONData save(ZnPro);
    return save.SaveJsOnData(jsonStr);
  });
}

}  // namespace qrv
