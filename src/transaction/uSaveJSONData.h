#pragma once
// TSaveJSONData: saves one transaction that arrives as JSON text. The request
//   {"savedata":{"transid":..,"recordid":..,"recdata":[{"<frame>":[{"rowno":..,"text":..,
//    "columns":{..}}]}], "delrows":{..}, "changedrows":{..}, "globalvars":{..}, "qrvapp":..}}
// becomes an XML document, a transaction session of its form is loaded from it, and the record
// is validated and saved in one database transaction with its image fields, provided the
// sender may save the form. One object serves one request.
//
// Answers: on success the form's caption + " Saved" (+ " (" auto numbers ")") + ",recordid=" +
// id; a refusal for lack of rights; otherwise a JSON error description (every value escaped).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "session/uXmlDoc.h"

namespace qrv {

class TDbCall;
class TZnProvider;
struct TFld;

class TSaveJSONData {
 public:
  explicit TSaveJSONData(TZnProvider* Znpro);
  ~TSaveJSONData();
  TSaveJSONData(const TSaveJSONData&) = delete;
  TSaveJSONData& operator=(const TSaveJSONData&) = delete;

  // Saves the request's transaction; catches every ordinary failure and answers it.
  std::string SaveJsOnData(const std::string& jsonStr);

  // The message without "<error>" tags as {"error":{"status":"Failed","msg":...}}.
  static std::string ErrorJSON(const std::string& m);
  // The text helper of the request's answers; an unknown mode leaves `out` as it was.
  static void FormatJSONText(const std::string& s, const std::string& mode, std::string& out);

  // The most members one object of the request may have, and the most comparisons of keys the
  // objects of one request may take to find their members (one object at the member limit
  // takes about as many).
  static constexpr std::size_t kMaxObjectMembers = 10'000;
  static constexpr std::uint64_t kMaxMemberComparisons = 50'000'000;

  bool FastDataFlag = false;
  TDbCall* Session() const { return dbcall.get(); }

 private:
  using Json = nlohmann::ordered_json;

  void CreateDbCall(const std::string& transid);
  // The approval's re-save after the commit; raises the failure's message.
  std::string SaveTrans();
  void SaveImages(const std::string& transid);
  std::string ImageTable(const std::string& transid, const TFld& f) const;
  double SavedRecordId();

  // ---- The request document ----------------------------------------------------------------
  // The text at the end of the member path (up to five names, the first '' ends it); '' when
  // a member is missing, is an array, or on any error.
  static std::string GetJSONValue(const Json& obj, const std::string& p1, const std::string& p2 = "",
                                  const std::string& p3 = "", const std::string& p4 = "",
                                  const std::string& p5 = "");
  std::unique_ptr<XmlDoc> JSONToXML(const Json& obj);
  void SetDeletedRows();
  void RegisterGlobalVars();
  void SubmitRows();
  void SetChangedRows();

  void Trace(const std::string& s) const;

  TZnProvider* qrv = nullptr;  // not owned
  std::unique_ptr<Json> JsonObject;
  std::unique_ptr<TDbCall> dbcall;
  std::unique_ptr<XmlDoc> XMLDoc;
  XmlNode xnode;
};

}  // namespace qrv
