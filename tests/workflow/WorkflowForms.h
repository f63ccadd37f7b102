// The purchase form of the workflow tests, the stored workflows' documents and the
// bulk-approval queue table, in forms every engine of the tests takes.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace qrv::test {

inline const char* const kPurchaseForm = R"(<root>
  <pord cat="tstruct"><a1>pord</a1><a2>Purchase</a2></pord>
  <dc1 cat="dc"><a1>dc1</a1><a2>Header</a2><a3>1</a3><a5>pordh</a5><a6>False</a6></dc1>
  <pamt cat="field"><a1>pamt</a1><a2>Amount</a2><a3>Numeric</a3><a4>10</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></pamt>
</root>)";

// A file of tests/fixtures/workflow.
inline std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(QRV_FIXTURES) + "/workflow/" + name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The form with its workflow switched on, every "pord" in it renamed to `name`.
inline std::string FormWithWorkflow(std::string form, const std::string& name) {
  form.replace(form.find("<a2>Purchase</a2>"), 17, "<a2>Purchase</a2><a25>True</a25>");
  for (size_t p = form.find("pord"); p != std::string::npos; p = form.find("pord", p + name.size()))
    form.replace(p, 4, name);
  return form;
}

// The queue of the bulk-approval job.
inline const char* const kBulkApprovalTable =
    "create table qrv_bulkapproval (sname varchar(10), recordid numeric(16), actno numeric(2), pendingwith "
    "varchar(30), app_level numeric(3), status numeric(2), remarks varchar(250), schjobid varchar(30))";

}  // namespace qrv::test
