// A report-view session of either engine with the designer tables of sql/postgres/kvd_tables.sql
// and a small table t (a integer, d date, s text) for the views' SQL.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "iview/IviewTablesTestEnv.h"

namespace qrv::test {

class KvdEngineTest : public IviewEngineTest {
 protected:
  void SetUp() override {
    IviewEngineTest::SetUp();
    if (!Ready()) return;
    for (const auto& s : SqlStatements(std::string(QRV_FIXTURES) + "/../../sql/postgres/kvd_tables.sql")) Exec(s);
    Exec("create table t (a integer, d date, s varchar(20))");
    Exec("insert into t values (1, '2024-01-05', 'x')");
    gf().username = "maker";
    gf().userroles = "sales";
    // The application properties that a new navigation page updates.
    gf().AppName = "demo";
    gf().AppXML.LoadXml("<root><props LocalNum=\"11\"/></root>");
    gf().GlobalProps = FirstElement(gf().AppXML.Root());
  }
  std::string Count(const std::string& table, const std::string& where = "") const {
    return Scalar("select count(*) from " + table + (where.empty() ? "" : " where " + where));
  }
  // The values of `cols` (comma list) of every row of table, one text per row, in key order.
  std::vector<std::string> Rows(const std::string& table, const std::string& cols, const std::string& order) const {
    std::vector<std::string> parts;
    std::string expr = "concat_ws('|'";
    size_t start = 0;
    while (start <= cols.size()) {
      size_t end = cols.find(',', start);
      if (end == std::string::npos) end = cols.size();
      expr += ", coalesce(cast(" + cols.substr(start, end - start) + (Pg() ? " as varchar(250))" : " as char(250))") +
              ", '<null>')";
      start = end + 1;
    }
    expr += ")";
    const std::string agg = Pg() ? "string_agg(" + expr + ", '#' order by " + order + ")"
                                 : "group_concat(" + expr + " order by " + order + " separator '#')";
    const std::string all = Scalar("select " + agg + " from " + table);
    std::vector<std::string> out;
    if (all == "<null>" || all.empty()) return out;
    start = 0;
    while (start <= all.size()) {
      size_t end = all.find('#', start);
      if (end == std::string::npos) end = all.size();
      out.push_back(all.substr(start, end - start));
      start = end + 1;
    }
    return out;
  }
};

}  // namespace qrv::test
