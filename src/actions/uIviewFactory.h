#pragma once
// How the action engine reaches the report-view definition side, which lives in a higher
// layer: the program fills the slot at start, and each evaluator callback creates one
// engine for its call through it and frees it at the end.

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/uSlot.h"
#include "session/uXmlDoc.h"

namespace qrv {

class TZnProvider;

// What a rebuild from the relational tables is given.
struct TSaveIviewRequest {
  std::string ivname;
  std::string defaultPage;
  XmlNode actnode;    // the stored definition's "actions" element, or null
  XmlNode dtasknode;  // its "dtasks" element, or null
  std::string servicename = "CreateStruct_kvd";
  std::string TblPrefix = "kvd_";
};

class IIviewEngine {
 public:
  virtual ~IIviewEngine() = default;
  // Generates the view from the SQL and parameter texts into the designer tables, in one
  // transaction: "" on success, else the message of the failure (everything rolled back).
  virtual std::string CreateIview(const std::string& ivName, const std::string& ivCap,
                                  const std::string& sqltext, const std::string& paramtext) = 0;
  // Rebuilds the definition from the tables and stores it: "" or the message that ended the
  // run. A failure while the blank template is built raises.
  virtual std::string SaveIview(const TSaveIviewRequest& r) = 0;
  // Deletes the view's rows from the relational tables (failures are logged, not raised).
  virtual void DeleteRecordsInIviewTables(const std::string& ivName) = 0;
  // Removes the access rows and the page row of the navigation page `pageName`.
  virtual void RemoveUserAccess(int dtopint, const std::string& stype, const std::string& pageName) = 0;
};

using TIviewFactory = std::function<std::unique_ptr<IIviewEngine>(TZnProvider* ZnPro)>;

// Filled by RegisterIviewEngine, src/iview/uIviewEngine.cpp.
inline TSlot<TIviewFactory> gIviewEngineSlot("report-view engine");
inline TSlot<TIviewFactory>& IviewEngineSlot() { return gIviewEngineSlot; }

// An empty factory empties the slot.
inline void RegisterIviewFactory(TIviewFactory factory) { IviewEngineSlot().Set(std::move(factory)); }

// A new engine on the provider (borrowed); raises when the slot is empty.
inline std::unique_ptr<IIviewEngine> CreateIviewEngine(TZnProvider* ZnPro) {
  TIviewFactory f = IviewEngineSlot().Get();
  if (!f) throw std::logic_error("No report-view engine is registered");
  return f(ZnPro);
}

}  // namespace qrv
