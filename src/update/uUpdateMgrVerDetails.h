#pragma once
// The version table of the schema update manager: one row per update step, in the order the
// steps run, each naming the platform version it belongs to. Versions are compared as the
// numbers of TGeneralFunctions::GetNumericVerNo.

#include <memory>
#include <string>
#include <vector>

namespace qrv {

class TZnProvider;
class TGeneralFunctions;

// One row: the version, the step the dispatcher runs, and a statement run after the step
// (empty in every built-in row).
struct Tverupd {
  std::string verno;
  std::string progname;
  std::string sql;
};

class TUpdateMgrVerDetails {
 public:
  // Keeps znpro (borrowed), traces the start line; the table stays empty until addRecord.
  explicit TUpdateMgrVerDetails(TZnProvider* znpro);
  virtual ~TUpdateMgrVerDetails() = default;
  TUpdateMgrVerDetails(const TUpdateMgrVerDetails&) = delete;
  TUpdateMgrVerDetails& operator=(const TUpdateMgrVerDetails&) = delete;

  void AddRec(const std::string& vno, const std::string& progname, const std::string& sql);
  // Appends the built-in rows (151 rows, 132 step names) in their order.
  void addRecord();
  // The versions that have patch script files: "10.1", "10.2".
  static void addpatchrecord(std::vector<std::string>& sl);
  // Traces the two version lines; sets updateavailable when the program is newer than the
  // project and a row lies at or above fileverno and above appverno. Never clears it. A
  // version text that is not digits and dots raises EConvertError.
  void CheckForUpdate();

  Tverupd* v = nullptr;                   // the row added last
  std::vector<std::unique_ptr<Tverupd>> tv;  // rows in insertion order
  bool updateavailable = false;

  // The distinct step names of the built-in table, in order of first appearance.
  static std::vector<std::string> BuiltInStepNames();

 private:
  TGeneralFunctions& gf() const;
  TZnProvider* qrv;
};

}  // namespace qrv
