#pragma once
// TAutoPageCreate: the navigation page that makes a new form or report view reachable from
// the menu: the znpages row with its page document, the access rows of the user's roles, the
// page type, the reset page order, the session's container counter and a znpagedetail row.
// One object serves one page: set Qrv and the strings, call one operation, free it.

#include <memory>
#include <string>

#include "session/uXmlDoc.h"

namespace qrv {

class TXDS;
class TZnProvider;

class TAutoPageCreate {
 public:
  TAutoPageCreate();
  ~TAutoPageCreate();
  TAutoPageCreate(const TAutoPageCreate&) = delete;
  TAutoPageCreate& operator=(const TAutoPageCreate&) = delete;

  // Builds and stores the page of (stype, name, caption) and sets pname. Errors reach the
  // caller; the steps done before stay done. The session's container counter is stored in
  // "app" under a row lock, never below the stored value.
  void SavePageXML();
  // The same page without access rows, parent or counter save; pname is left.
  void CreateDefaultPageForFormStore();
  // Deletes the access rows and the znpages row of pname; failures are logged and traced.
  void RemoveUserAccess();
  // The page document itself.
  XmlDoc& GetPageXML() { return pxml; }

  TZnProvider* Qrv = nullptr;
  XmlNode enode;
  std::string name;
  std::string caption;
  std::string stype;
  std::string pname;
  int dtopint = 0;
  bool InteractiveFlag = false;
  std::string ParentName;

 private:
  struct TPage {
    std::string name;
    std::string caption;
    std::string detail;  // "t" form, "i" report view, "" neither
  };
  // Steps shared by both saves up to the page's names; `known` says whether stype must be
  // "tstruct" or "iview" for the page elements to be made.
  TPage PreparePage(bool knownKindsOnly, std::string& order);
  void AddPageNodes(bool form);
  int NextLocalNum();
  void SavetoUserAccess();
  void UpdatePageType();
  void Exec(const std::string& sql);
  void StoreCounter();
  void ResetPageOrder();
  std::string Q(const std::string& value) const;

  XmlDoc pxml;
  XmlDoc tmpxml;
  XmlNode inode;
  XmlNode xnode;
  std::unique_ptr<TXDS> q;
};

}  // namespace qrv
