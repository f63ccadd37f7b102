#pragma once
// How the action engine opens a transaction session on a form, which lives in a higher layer:
// the program fills the slot at start (the transaction layer's RegisterDbCallSessions),
// and the action engine creates its sessions through it.

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/uSlot.h"

namespace qrv {

class TFennicEVAL;
class TProvideLink;
class TStoreData;
class TStructDef;
class TValidate;
class TZnProvider;
class XmlDoc;

// One form's session, as the action engine uses it. Saving, cancelling and deleting work in
// the caller's database transaction: nothing here starts, commits or rolls one back.
class ITransSession {
 public:
  virtual ~ITransSession() = default;
  // The form's definition, evaluator, record store and validator; all live as long as the
  // session.
  virtual TStructDef* Struct() = 0;
  virtual TFennicEVAL* Parser() = 0;
  virtual TStoreData* Store() = 0;
  virtual TValidate* Validator() = 0;
  // The posted-data document the save reads (lent; null for none) and whether a save
  // empties the fields afterwards.
  virtual void SetXMLData(XmlDoc* doc) = 0;
  virtual void SetClearFields(bool on) = 0;
  // One value with no old value and no ids (a header field to row 1).
  virtual void SubmitValue(const std::string& FieldName, const std::string& Value) = 0;
  // "" or the error text, which also stays in ErrorStr.
  virtual std::string ValidateData() = 0;
  virtual std::string SaveData() = 0;
  virtual std::string ValidateAndSave() = 0;
  virtual const std::string& ErrorStr() const = 0;
  virtual double LastSavedId() const = 0;
  virtual const std::string& AutoGenString() const = 0;
  // The record id of the primary-table row whose field equals the value; 0 when none.
  virtual double GetRecordId(const std::string& FieldName, const std::string& FieldValue) = 0;
  virtual void LoadData(double RecordId) = 0;
  virtual void LoadDataForWeb(double RecordId) = 0;
  virtual void CancelTransaction(double RecordId, const std::string& Rem) = 0;
  virtual void DeleteData(double RecordId) = 0;

  // ---- What the unattended jobs use --------------------------------------------------------
  // The posting maps and the generation-map poster, made once; the poster lives as long as
  // the session.
  virtual TProvideLink* CreateMapObjects() = 0;
  // Off: a load skips its load-time data validation.
  virtual void SetDataVal(bool on) = 0;
  // SaveData as the save a workflow step asked for (the session knows it is inside one).
  virtual std::string SaveDataInWFAction() = 0;
  // Posts the generation and posting maps of the loaded record again.
  virtual void MapData() = 0;
  // The session's approval workflow. A form without one decides nothing and asks no save.
  virtual void SetWorkflowUser(const std::string& user) = 0;
  virtual void SetWorkflowGroups(const std::string& groups) = 0;
  // The evaluator's save function asks the workflow for a save after its step.
  virtual void BindWorkflowSaveTrans() = 0;
  // The acting user's level on the approval bar of the loaded record.
  virtual int WorkflowEnblAppLevel() const = 0;
  // One decision on the record; "" or the reason it was not applied.
  virtual std::string WorkflowSetAction(const std::string& Actname, const std::string& Ptabname,
                                        const std::string& Transid, const std::string& Recordid,
                                        const std::string& Comments, int lno, int elno, bool DlgUsr) = 0;
  // The decision asked for the record to be saved again.
  virtual bool WorkflowToBeSaved() const = 0;
};

using TTransSessionFactory =
    std::function<std::unique_ptr<ITransSession>(TZnProvider* ZnPro, const std::string& transid)>;

// Filled by RegisterDbCallSessions, src/transaction/uDbCallSession.cpp.
inline TSlot<TTransSessionFactory> gTransSessionSlot("transaction session");
inline TSlot<TTransSessionFactory>& TransSessionSlot() { return gTransSessionSlot; }

// An empty factory empties the slot.
inline void RegisterTransSessionFactory(TTransSessionFactory factory) { TransSessionSlot().Set(std::move(factory)); }

// A session on form `transid` over the provider (borrowed); raises when the slot is empty.
inline std::unique_ptr<ITransSession> CreateTransSession(TZnProvider* ZnPro, const std::string& transid) {
  TTransSessionFactory f = TransSessionSlot().Get();
  if (!f) throw std::logic_error("No transaction session is registered");
  return f(ZnPro, transid);
}

// Saves one transaction sent as JSON and answers the save's status text.
using TJsonSave = std::function<std::string(TZnProvider* ZnPro, const std::string& jsonStr)>;

// Filled by RegisterDbCallSessions, src/transaction/uDbCallSession.cpp.
inline TSlot<TJsonSave> gJsonSaveSlot("JSON save");
inline TSlot<TJsonSave>& JsonSaveSlot() { return gJsonSaveSlot; }

inline void RegisterJsonSave(TJsonSave save) { JsonSaveSlot().Set(std::move(save)); }

// Raises when the slot is empty.
inline std::string SaveJsonData(TZnProvider* ZnPro, const std::string& jsonStr) {
  TJsonSave f = JsonSaveSlot().Get();
  if (!f) throw std::logic_error("No JSON save is registered");
  return f(ZnPro, jsonStr);
}

}  // namespace qrv
