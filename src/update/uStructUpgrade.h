#pragma once
// TStructUpgrade: brings every stored form definition (tstructs) and report-view definition
// (iviews) in line with the current property templates. Within each object of a category the
// template knows, the properties the template lacks are removed and the missing ones are
// added with the template's default at the template's position; a definition that changed is
// saved again (inside a transaction on MS SQL), one that did not keeps its stamps.
//
// Failures. A definition that fails (no template for its category among them) ends its pass:
// the error log and the trace get its line, the message goes to pb (a service feedback's
// refusal to show it is caught) and the definition is named in FailedDefinitions; the next
// pass still runs. A failure listing definitions or building a template raises. Either way
// gf.userroles, "default" during the run, is given back.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "session/uXmlDoc.h"

namespace qrv {

class IUserFeedback;
class TZnProvider;

class TStructUpgrade {
 public:
  TStructUpgrade() = default;
  ~TStructUpgrade();
  TStructUpgrade(const TStructUpgrade&) = delete;
  TStructUpgrade& operator=(const TStructUpgrade&) = delete;

  void Execute();

  TZnProvider* qrv = nullptr;          // required; not owned
  IUserFeedback* parentform = nullptr; // the form the panel is shown on; optional
  IUserFeedback* pb = nullptr;         // the message box; optional
  // Steps the progress bar by one, once per definition taken up (a failing one too); optional.
  std::function<void()> StepProgress;
  // "<kind> <name>" of every definition that failed, in order.
  std::vector<std::string> FailedDefinitions;

 private:
  void UpgradeTStruct();
  void UpgradeIView();
  // The pass over one kind; it stops at the first definition that fails.
  void UpgradePass(const std::string& kind);
  void UpgradeTStructNodes();
  void UpgradeIViewNodes();
  void LoadTStructTemplate();
  void LoadIViewTemplate();
  XmlNode GetTStructTemplateNode(const std::string& cat) const;
  XmlNode GetIViewTemplateNode(const std::string& cat) const;
  void Save(const std::string& kind, const std::string& name, const std::string& caption);
  void ReportFailure(const std::string& kind, const std::string& name, const std::string& caption,
                     const std::string& message);

  std::shared_ptr<XmlDoc> pxml;
  std::unique_ptr<XmlDoc> xml;
  XmlNode enode, xenode;
  XmlNode tsnode, dcnode, fldnode, fgnode, gennode, mdnode;
  XmlNode ivnode, sqlnode, qcolnode, colnode, paramnode, stnode;
};

}  // namespace qrv
