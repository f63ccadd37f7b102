// A small invoice form (header table sinvh: customer and output name) and a report-designer
// template that lists the record's customer's orders under a title.
#pragma once

#include <string>

namespace qrv::test {

inline constexpr const char* kInvoiceForm = R"(<root>
  <sinv cat="tstruct"><a1>sinv</a1><a2>Invoice</a2></sinv>
  <dc1 cat="dc"><a1>dc1</a1><a2>Header</a2><a3>1</a3><a5>sinvh</a5><a6>False</a6></dc1>
  <custid cat="field"><a1>custid</a1><a2>Customer</a2><a3>Numeric</a3><a4>10</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></custid>
  <outname cat="field"><a1>outname</a1><a2>Output</a2><a3>Character</a3><a4>40</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></outname>
</root>)";

// A template whose title band shows `title` above the items of `table` for the record's custid.
inline std::string InvoiceTemplate(const std::string& title, const std::string& table = "zorders") {
  return "<report><query kind=\"dbx\" name=\"q1\" username=\"Orders\"><sql>select item from " + table +
         " where custid = {custid} order by item</sql></query><page name=\"Page1\"><band kind=\"title\" "
         "name=\"t1\"><memo name=\"mt\">" + title + "</memo></band><band kind=\"masterdata\" name=\"b1\" "
         "dataset=\"q1\"><memo name=\"m1\" dataset=\"q1\" datafield=\"item\">[Orders.\"item\"]</memo></band>"
         "</page></report>";
}

}  // namespace qrv::test
