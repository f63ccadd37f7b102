#pragma once
// TCreateIviewStructure: the definition document of one report view rebuilt from the rows
// that describe it in the relational tables, then stored. The table names are TblPrefix
// followed by the base names: "kvd_" reads the designer tables, an empty prefix the IVIEW*
// tables (whose parameter value column is VALUE and which have no PTYPE or BCOLOR: those read
// as empty). The columns are those the writers of both layouts write, read back.
//
// A stored view keeps its actions and design tasks (actnode, dtasknode, appended as copies);
// a new one also gets access rows for the session's roles and, when asked, a navigation page.
// With a prefix and any service name but "CreateStruct" the stored document is then copied to
// the IVIEW* tables. One object serves one run.

#include <memory>
#include <string>

#include "session/uXmlDoc.h"

namespace qrv {

class TXDS;
class TZnProvider;

class TCreateIviewStructure {
 public:
  explicit TCreateIviewStructure(TZnProvider* provider);
  ~TCreateIviewStructure();
  TCreateIviewStructure(const TCreateIviewStructure&) = delete;
  TCreateIviewStructure& operator=(const TCreateIviewStructure&) = delete;

  // Builds and stores the definition of sName. A failure of a section is logged and the run
  // goes on; any other failure ends the run with its message in errormsg. A failure while the
  // blank template is built raises.
  void CreateAndSaveIviewStructure(const std::string& sName, const std::string& DefPg);

  // The document built by the run.
  const XmlDoc& Definition() const { return ivxml; }

  XmlNode actnode;
  XmlNode dtasknode;
  std::string errormsg;
  std::string servicename;
  std::string TblPrefix;

 private:
  void LoadIViewPropsXML();
  void AddDefProps(const std::string& section, XmlNode node);
  // Runs the section query of `base` on vxds (no order clause when `ordered` is false).
  void OpenSection(const std::string& base, bool ordered);
  // A section's row loop inside its guard: failures are logged under `routine`.
  template <class F>
  void Guarded(const char* routine, F&& body);
  void AddIViewNode();
  void LoadIViewProps(XmlNode view);
  void AddButtonNodes();
  void LoadCompAttr(XmlNode comps);
  void LoadButtonProps(XmlNode comp);
  void AddSQLNodes();
  void LoadSQLProps(XmlNode sql);
  void AddParamNodes();
  void LoadParamProps(XmlNode param);
  void AddColumnNodes();
  void LoadColProps(XmlNode col);
  void AddSubTotalNodes();
  void LoadSobTotalProps(XmlNode st);
  void AddHyperLinkNodes();
  void LoadHLinkProps(XmlNode link);
  void LoadHLinkParams(XmlNode link);
  void SaveIview(const std::string& DefPg);
  // The current row's text of `column` (found ignoring case; raises when missing).
  std::string Col(TXDS& ds, const std::string& column) const;
  void Trace(const std::string& line) const;
  std::string Q(const std::string& value) const;

  TZnProvider* Znpro;
  XmlDoc pxml;
  XmlDoc ivxml;
  XmlNode xenode;
  XmlNode enode;
  std::string iviewname;
  std::string iviewCap;
  std::unique_ptr<TXDS> vxds;
  std::unique_ptr<TXDS> dxds;
  std::string TblName;
};

}  // namespace qrv
