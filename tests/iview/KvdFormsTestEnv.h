// The designer forms of report views (tests/fixtures/definitions ad_ia ... ad_ih) stored in
// tstructs with what their tables need beyond sql/postgres/kvd_tables.sql, on either engine.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "iview/KvdTestEnv.h"
#include "iview/uIViewTables.h"
#include "session/uCompress.h"

namespace qrv::test {

// Each entry is the base name of an XML fixture and becomes both name and caption of the stored
// form.
inline constexpr const char* kForms[] = {"ad_ia", "ad_iq", "ad_ip", "ad_ic", "ad_iu", "ad_ib", "ad_is", "ad_ih"};

// Writes two lower-case digits per byte, high half first, so byte 0xAF becomes "af". The unsigned
// loop variable keeps bytes from 0x80 up from giving a negative index.
inline std::string HexText(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

class KvdFormsTest : public KvdEngineTest {
 protected:
  void SetUp() override {
    KvdEngineTest::SetUp();
    // No session means the base setup stopped early, so there is no database to fill.
    if (!Ready()) return;
    Exec("create table tstructs (name varchar(50), caption varchar(250), props " + db().blob + ", blobno numeric(3))");
    Exec("create table transdefmaster (transid varchar(10), transdesc varchar(50))");
    Exec("create table sequence (sequenceid numeric(20), prefix varchar(30), transtype varchar(30), "
         "fieldname varchar(30), activesequence varchar(1), description varchar(100), prefixfield varchar(30), "
         "lastno numeric(15), noofdigits numeric(3))");
    Exec("create table usersequence (transtype varchar(30), fieldname varchar(30), uname varchar(50), "
         "prefix varchar(30))");
    for (const char* form : kForms) StoreForm(form, form, ReadFile(std::string(QRV_FIXTURES) + "/definitions/" + form + ".xml"));
    // Runs last, once the tables and forms exist. The engine name picks the script,
    // kvd_forms_postgre.sql for instance.
    for (const auto& s : SqlStatements(std::string(QRV_FIXTURES) + "/definitions/kvd_forms_" + GetParam() + ".sql"))
      Exec(s);
  }
  void StoreForm(const std::string& name, const std::string& caption, const std::string& xml) {
    // Compressed bytes can hold zeros and quotes, so they travel as hex and each engine turns them
    // back into binary with its own literal form.
    const std::string hex = HexText(TCompress::CompressString(xml));
    Exec("insert into tstructs values (" + Lit(name) + ", " + Lit(caption) + ", " +
         (Pg() ? "decode('" + hex + "', 'hex')" : "x'" + hex + "'") + ", 1)");
  }
  // Writes `view` with the designer flag set; ErrorMsg afterwards.
  std::string Write(ViewBuilder& view) {
    // The writer lives just for this call, so its error log is read into errorFile_ before it
    // goes. The log text is empty when no such file can be opened.
    TIViewTables t(&qrv());
    t.ForKvd = true;
    t.enode = view.doc.Root();
    t.InsertIntoIViewTables();
    errorFile_ = ReadFile(t.ErrorFileName());
    return t.ErrorMsg;
  }
  // Appends under comps, so buttons keep the order of the calls. Button(v, "b1") gets the caption
  // "b1 caption".
  static XmlNode Button(ViewBuilder& v, const std::string& name) {
    XmlNode b = AddChild(v.comps, name);
    SetAttr(b, "caption", name + " caption");
    SetAttr(b, "cat", "btn");
    return b;
  }
  // The trace lines of the writers, in order.
  std::vector<std::string> ModuleLines() const {
    // Filters the whole session trace, so lines from earlier writes in the same test are included.
    std::vector<std::string> out;
    for (const auto& l : s_->trace)
      if (l.find(" module ") != std::string::npos) out.push_back(l);
    return out;
  }
  // Log text of the latest Write; the next call overwrites it.
  std::string errorFile_;
};
}  // namespace qrv::test
