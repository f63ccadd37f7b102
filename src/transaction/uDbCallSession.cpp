/*
 * Adapts TDbCall to the ITransSession interface, so that an action can open, fill, validate and
 * save a form through that interface alone. A session holds one TDbCall by value and its methods
 * forward to it, so submitted values, error text and the last saved id belong to that object and
 * last as long as the session. The registration function installs the creator of such sessions
 * and, beside it, a JSON save that goes through TSaveJSONData instead of a session.
 */
#include "transaction/uDbCallSession.h"

#include <memory>
#include <string>

#include "actions/uTransSessionFactory.h"
#include "evaluator/UFennicEVAL.h"
#include "posting/uProvideLink.h"
#include "provider/uZnProvider.h"
#include "transaction/uDbCall.h"
#include "transaction/uSaveJSONData.h"

namespace qrv {

namespace {

// A session on one form over the provider's connection, in the creators' order.
class TDbCallSession : public ITransSession {
 public:
  // ZnPro must not be null. The connection and the provider are set before SetTransid names the
  // form, the same order as in TSaveJSONData::CreateDbCall.
  TDbCallSession(TZnProvider* ZnPro, const std::string& transid) {
    call_.Dbm = ZnPro->dbm;
    call_.znprovider = ZnPro;
    call_.SetTransid(transid);
  }
  // The pointers handed out by these getters stay owned by call_, so a caller must not delete them
  // or keep them past the session.
  TStructDef* Struct() override { return call_.Struct.get(); }
  TFennicEVAL* Parser() override { return call_.Parser.get(); }
  TStoreData* Store() override { return call_.StoreData.get(); }
  TValidate* Validator() override { return call_.Validate.get(); }
  void SetXMLData(XmlDoc* doc) override { call_.XMLData = doc; }
  void SetClearFields(bool on) override { call_.ClearFields = on; }
  // The interface carries no old value and no ids, so a blank and zeros go in;
  // TDbCall::SubmitValue works out the row number itself.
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

  TProvideLink* CreateMapObjects() override {
    call_.CreateMapObjects();
    return call_.ProvideLink.get();
  }
  void SetDataVal(bool on) override { call_.dataval = on; }
  std::string SaveDataInWFAction() override {
    // The destructor drops the flag on a normal return and on a throw alike, so a failed save
    // cannot leave later SaveData calls marked as coming from a workflow action.
    struct TInStep {
      bool& flag;
      ~TInStep() { flag = false; }
    } inStep{call_.CallFromSaveDataInWFAction};
    call_.CallFromSaveDataInWFAction = true;
    return call_.SaveData();
  }
  void MapData() override { call_.MapData(); }
  void SetWorkflowUser(const std::string& user) override {
    if (call_.WorkFlow) call_.WorkFlow->SetActingUser(user);
  }
  void SetWorkflowGroups(const std::string& groups) override {
    if (call_.WorkFlow) call_.WorkFlow->SetActingGroups(groups);
  }
  void BindWorkflowSaveTrans() override {
    IWorkflowRuntime* wf = call_.WorkFlow.get();
    // The lambda keeps the raw runtime pointer, so the callback may run only while this WorkFlow
    // object exists.
    if (wf) call_.Parser->OnSaveTrans = [wf] { return wf->SaveTrans(); };
  }
  int WorkflowEnblAppLevel() const override { return call_.WorkFlow ? call_.WorkFlow->State().EnblAppLevel : 0; }
  std::string WorkflowSetAction(const std::string& Actname, const std::string& Ptabname, const std::string& Transid,
                                const std::string& Recordid, const std::string& Comments, int lno, int elno,
                                bool DlgUsr) override {
    // An empty answer also stands for a session without a workflow.
    if (!call_.WorkFlow) return "";
    call_.WorkFlow->SetAction(Actname, Ptabname, Transid, Recordid, Comments, lno, elno, DlgUsr);
    return call_.WorkFlow->DecisionError();
  }
  bool WorkflowToBeSaved() const override { return call_.WorkFlow && call_.WorkFlow->ToBeSaved(); }

 private:
  TDbCall call_;
};

}  // namespace

void RegisterDbCallSessions() {
  RegisterTransSessionFactory([](TZnProvider* ZnPro, const std::string& transid) -> std::unique_ptr<ITransSession> {
    return std::make_unique<TDbCallSession>(ZnPro, transid);
  });
  RegisterJsonSave([](TZnProvider* ZnPro, const std::string& jsonStr) {
    // The object lives for one request, so no state passes from one JSON save to the next.
    TSaveJSONData save(ZnPro);
    return save.SaveJsOnData(jsonStr);
  });
}

}  // namespace qrv
