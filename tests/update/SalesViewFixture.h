#pragma once
// A report view over a small sales table, stored as the designer stores it: the tests of a
// project the schema update made run it.

#include <string>
#include <vector>

namespace qrv::test {

// The table the view reads and its three rows.
inline std::vector<std::string> SalesTableStatements() {
  return {"create table sales (recordid numeric(16), city varchar(20), amount numeric(12,2))",
          "insert into sales values (1, 'North', 10), (2, 'North', 20), (3, 'South', 5)"};
}

// The view "salesview": id, city and amount by city; with `amountTotalled` the amount column
// has a total.
inline std::string SalesViewDocument(bool amountTotalled) {
  return std::string(
             "<root name=\"salesview\" caption=\"Sales by city\"><salesview cat=\"iview\"><a0>salesview</a0><a2>Sales "
             "by city</a2><a3>ordr</a3><a51>-1</a51><a11>true</a11><a32>1</a32></salesview><q1 "
             "cat=\"sql\"><a1>q1</a1><a2>select recordid, city, amount from sales order by city, "
             "amount</a2><a4>reportsql</a4></q1><recordid "
             "cat=\"querycol\"><a1>q1</a1><a2>recordid</a2><a3>Id</a3><a4>n</a4><a17>40</a17><a5>0</a5></recordid><city "
             "cat=\"querycol\"><a1>q1</a1><a2>city</a2><a3>City</a3><a4>c</a4><a17>100</a17><a5>0</a5></city><amount "
             "cat=\"querycol\"><a1>q1</a1><a2>amount</a2><a3>Amount</a3><a4>n</a4><a17>80</a17><a5>2</a5>") +
         (amountTotalled ? "<a8>true</a8>" : "") + "</amount></root>";
}

}  // namespace qrv::test
