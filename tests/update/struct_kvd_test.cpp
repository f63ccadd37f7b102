// The development-module mode of the structure writer on PostgreSQL and MariaDB: a stored form
// copied into records of the seven development-module forms (test definitions under
// tests/fixtures/definitions/kvd_*.xml, tables from sql/<engine>/kvd_tstruct_tables.sql), each
// saved through a transaction session of its form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "database/LiveDb.h"
#include "provider/ProviderTestEnv.h"
#include "session/uXmlDoc.h"
#include "update/UpdateTestEnv.h"
#include "update/uStructInTable.h"

namespace qrv {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string rather than an error, so a wrong fixture path
// only shows up later, for example as a text that Replace cannot find. Binary mode keeps the CR LF
// pairs that the log checks compare.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Definition(const std::string& file) {
  return ReadFile(std::string(QRV_FIXTURES) + "/definitions/" + file);
}

// The copied form of the structure-table tests without its save-control field.
std::string OrderForm() {
  // The erased text is exactly 14 characters: 4 for the opening tag, 5 for docno and 5 for the
  // closing tag. If the fixture stops containing it, find gives npos and erase throws
  // std::out_of_range, so the test fails instead of running on an unchanged form.
  std::string xml = Definition("structs.xml");
  xml.erase(xml.find("<a4>docno</a4>"), 14);
  return xml;
}

// Changes the first occurrence only. The function returns void because ASSERT_NE needs that; a
// failed assertion leaves Replace but not the calling test, which carries on with the unchanged
// text and is already marked as failed.
void Replace(std::string& text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
}

// The name serves as tag, a1 and a2 at once, so it must be a valid XML tag. The inner text is put
// in unescaped after a15 and must be well-formed nodes, such as an a7 block.
std::string Field(const std::string& name, const std::string& type, const std::string& inner = "") {
  return "<" + name + " cat=\"field\"><a1>" + name + "</a1><a2>" + name + "</a2><a3>" + type +
         "</a3><a4>10</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15>" + inner + "</" +
         name + ">";
}

// A form of the given frames (caption per frame) and extra nodes after the first frame.
std::string Frames(const std::string& name, const std::vector<std::string>& captions, const std::string& rest = "") {
  // Caption number i, counted from 0, becomes frame dc(i+1) on table t(i+1), followed by one
  // Character field f(i+1). With captions One and Two and some extra nodes the order is dc1, f1,
  // extra nodes, dc2, f2, so extra fields stand among those of the first frame. With no captions
  // at all the extra nodes are dropped.
  std::string xml = "<root><hdr cat=\"tstruct\"><a1>hdr</a1><a2>" + name + "</a2></hdr>";
  for (size_t i = 0; i < captions.size(); ++i) {
    const std::string dc = "dc" + std::to_string(i + 1);
    xml += "<" + dc + " cat=\"dc\"><a1>" + dc + "</a1><a2>" + captions[i] + "</a2><a3>" + std::to_string(i + 1) +
           "</a3><a5>t" + std::to_string(i + 1) + "</a5><a6>False</a6></" + dc + ">" +
           Field("f" + std::to_string(i + 1), "Character");
    if (i == 0) xml += rest;
  }
  return xml + "</root>";
}

// Each test gets fresh tables, the seven stored definitions and a working directory of its own. A
// test stores a form with Store, runs the writer on it with Copy, then reads the result through
// Rows, Of or Scalar and the log through LogText.
class StructKvd : public test::OnEveryEngine {
 protected:
  void SetUp() override {
    OnEveryEngine::SetUp();
    // A skip or a fatal failure in the base SetUp only returns from that function, so it has to be
    // asked for here. Without this check the statements below would run without a usable database.
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string stamps =
        "createdon varchar(40), createdby varchar(30), updatedon varchar(40), updatedby varchar(30), "
        "importedon varchar(40), importedby varchar(30)";
    Exec("create table tstructs (name varchar(30), caption varchar(50), props " + db().blob +
         ", blobno numeric(3), workflow varchar(5), username varchar(30), " + stamps + ")");
    Exec("create table znprops (name varchar(30), caption varchar(50), props " + db().memo +
         ", blobno numeric(3), " + stamps + ")");
    // mkdtemp writes the final name into this array, so it cannot be a string literal. The
    // directory becomes the current one because the writer puts dataupd.txt there under a relative
    // name, and LogText reads it from dir_. dir_ is set only once the directory exists, which is
    // what TearDown goes by.
    char dir[] = "/tmp/qrv_kvd_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    home_ = fs::current_path();
    fs::current_path(dir_);
    Exec("create table transdefmaster (transid varchar(10), transdesc varchar(50))");
    // The field checks of the development-module forms run the copied SQL texts.
    Exec("create table party (pname varchar(20), active varchar(1))");
    Exec("create table stock (qty numeric(10), rate numeric(10), party varchar(20))");
    const std::string ddl =
        ReadFile(std::string(QRV_FIXTURES) + "/../../sql/" + (Pg() ? "postgres" : "mariadb") + "/kvd_tstruct_tables.sql");
    // Sends the script one statement at a time, cutting at a semicolon followed by a line feed; a
    // last piece without that ending runs to the end of the text. Pieces without the lower-case
    // word create, such as trailing blank lines, are skipped, so other kinds of statement in the
    // script would not be run.
    for (size_t at = 0; at < ddl.size();) {
      const size_t end = ddl.find(";\n", at);
      const std::string stmt = ddl.substr(at, end == std::string::npos ? std::string::npos : end - at);
      if (stmt.find("create") != std::string::npos) Exec(stmt);
      at = end == std::string::npos ? ddl.size() : end + 2;
    }
    u_ = std::make_unique<test::UpdateSession>();
    u_->s = test::OpenSession(GetParam(), db().dbcon, nullptr, db().user, Pg() ? "unused" : "");
    gf().AppName = "proj";
    gf().username = "admin";
    gf().userroles = "default";
    // The definitions must be stored before the first Copy, since every record is saved through
    // the form it belongs to. Each name is also its caption, and the fixture file is the name with
    // kvd_ in front.
    for (const char* form : {"ad__t", "ad__d", "NF_AG", "mntss", "ad_md", "ad_ge", "ad_fg"})
      Store("tstructs", form, form, Definition(std::string("kvd_") + form + ".xml"));
  }
  bool Pg() const { return GetParam() == "postgre"; }
  void Exec(const std::string& sql) const { db().Exec(sql); }
  std::string Scalar(const std::string& sql) const { return db().Scalar(sql); }
  TGeneralFunctions& gf() { return u_->gf(); }
  TZnProvider& qrv() { return *u_->s->qrv; }
  // Tests that store a changed form under a name already used delete its row from tstructs first,
  // as the rejected-frame test does.
  void Store(const std::string& kind, const std::string& name, const std::string& caption, const std::string& xml) {
    XmlDoc d;
    d.LoadXml(xml);
    qrv().SetStructure(kind, name, caption, d, false);
  }
  // A column's value as text.
  std::string Text(const std::string& column) const {
    // The cast lets coalesce mix any column with the text '<null>'; PostgreSQL refuses to combine
    // a numeric column with such a text. An expression such as length(purpose) works as well as a
    // plain column name.
    return Pg() ? column + "::text" : "cast(" + column + " as char)";
  }
  void TearDown() override {
    // An empty dir_ means SetUp stopped before changing the directory, so there is nothing to
    // undo. Otherwise the old directory is restored first, so that the process is not left
    // standing in a deleted one.
    if (!dir_.empty()) {
      fs::current_path(home_);
      fs::remove_all(dir_);
    }
  }
  // Copies one form; ErrMsg of the writer.
  std::string Copy(const std::string& name) {
    // Every call uses a new writer, so the error text and the list of failed forms concern this
    // one form. The list is copied to failed_ because the writer is gone when the function
    // returns; an empty result means the form was copied.
    TstructInTable w(&qrv());
    w.ForKvd = true;
    w.Structwise(name);
    failed_ = w.FailedForms;
    return w.ErrMsg;
  }
  // Puts a whole table into one string, columns parted by bars and rows by "; ", so one comparison
  // checks values, row count and order. There is no where clause: rows of any other form would
  // show up too. Callers pass "1" as the order where a single row is expected.
  std::string Rows(const std::string& table, const std::string& columns, const std::string& order) {
    // concat_ws leaves out null arguments together with their separator: 'a', null, 'b' gives a|b,
    // not a||b. Columns that may be null are therefore wrapped in coalesce by the callers, or the
    // later values would seem to move to the left.
    const std::string row = "concat_ws('|', " + columns + ")";
    return Scalar("select " +
                  (Pg() ? "string_agg(" + row + ", '; ' order by " + order + ")"
                        : "group_concat(" + row + " order by " + order + " separator '; ')") +
                  " from " + table);
  }
  std::string Of(const std::string& table, const std::string& column, const std::string& where) {
    return Scalar("select " + column + " from " + table + " where " + where);
  }
  std::string LogText() const { return ReadFile(dir_ + "/dataupd.txt"); }

  // Empty until SetUp has created and recorded the directory.
  std::string dir_;
  fs::path home_;
  std::vector<std::string> failed_;
  std::unique_ptr<test::UpdateSession> u_;
};

TEST_P(StructKvd, TheFormRecordWithTrackingAndPurpose) {
  // Without the save-control field, savecontrolfield stays null and shows as '-'.
  // ControlFieldsUpdateTheFormRecordSavedFirst covers the form that has one.
  Store("tstructs", "ord", "Orders", OrderForm());
  ASSERT_EQ(Copy("ord"), "") << LogText();
  EXPECT_TRUE(failed_.empty());
  EXPECT_EQ(Rows("qrvdef_tstruct",
                 "ntransid, caption, ttrackchanges, trackchangesmadeby, trackchangesfield, tattachment, "
                 "tworkflow, purpose, triggergmap, coalesce(savecontrolfield, '-')",
                 "ntransid"),
            "ord|Orders|T|All Users|Selected Fields|F|F|Order entry\r\nwith batches\r\n|F|-");
  EXPECT_EQ(Rows("tstruct_mst_details", "tstruct_mst_detailsrow, selected_user, fields, mastertransid",
                 "tstruct_mst_detailsrow"),
            "1|Managers|qty|ord; 2|bob|rate|ord");
  EXPECT_NE(LogText().find(" Updating TStruct :ord\r\n"), std::string::npos);
}

TEST_P(StructKvd, TrackingOffStillWritesTheListsAndPurposesAreCut) {
  std::string xml = OrderForm();
  Replace(xml, "tchng=\"Y\"", "tchng=\"N\"");
  // With tracking off, changing ausers has no effect on the record: it still says All Users, and
  // the fields fall back from Selected Fields to All Fields. The two detail rows are written all
  // the same.
  Replace(xml, "ausers=\"t\"", "ausers=\"f\"");
  // Both texts are longer than what is kept, with different limits: the form's purpose goes from
  // 1200 letters plus line end to 1000 characters, the frame's from 600 to 500.
  Replace(xml, "<l>Order entry</l><l>with batches</l>", "<l>" + std::string(1200, 'h') + "</l>");
  Replace(xml, "<l>The header</l>", "<l>" + std::string(600, 'd') + "</l>");
  Store("tstructs", "ord", "Orders", xml);
  ASSERT_EQ(Copy("ord"), "") << LogText();
  EXPECT_EQ(Rows("qrvdef_tstruct", "ttrackchanges, trackchangesmadeby, trackchangesfield", "1"),
            "F|All Users|All Fields");
  EXPECT_EQ(Scalar("select count(*) from tstruct_mst_details where selected_user is not null"), "2");
  EXPECT_EQ(Scalar("select length(purpose) from qrvdef_tstruct"), "1000");
  EXPECT_EQ(Of("qrvdef_dc", "length(purpose)", "name = 'dc1'"), "500");
}

TEST_P(StructKvd, FramesListTheFramesWrittenBeforeThem) {
  Store("tstructs", "fr3", "Three", Frames("fr3", {"One", "Two", "Three"}));
  ASSERT_EQ(Copy("fr3"), "") << LogText();
  // tdcs lists the frames before the record's own and alldcs adds the frame itself. For dc3 that
  // is dc1,dc2 against dc1,dc2,dc3; for dc1 the first list has no entries, and coalesce keeps its
  // place in the row.
  EXPECT_EQ(Rows("qrvdef_dc", "ctdc, name, caption, coalesce(tdcs, ''), alldcs, asgrid, popup", "ctdc"),
            "1|dc1|One||dc1|F|F; 2|dc2|Two|dc1|dc1,dc2|F|F; 3|dc3|Three|dc1,dc2|dc1,dc2,dc3|F|F");
  // No maps, no fill grids: those writers still succeed.
  EXPECT_EQ(Scalar("select count(*) from qrvdef_mdmap") + Scalar("select count(*) from qrvdef_genmap") +
                Scalar("select count(*) from qrvdef_fillgrid"),
            "000");
}

TEST_P(StructKvd, ARejectedFrameRollsBackTheFormWhichKeepsItsEarlierRecords) {
  Store("tstructs", "fr3", "Three", Frames("fr3", {"One", "Two"}));
  ASSERT_EQ(Copy("fr3"), "") << LogText();
  // The record ids are taken along with the captions, so the later comparison would also notice
  // rows that had been deleted and written anew.
  const std::string before = Rows("qrvdef_dc", "qrvdef_dcid, caption", "ctdc");
  Exec("delete from tstructs where name = 'fr3'");
  // Uno is an acceptable frame and comes before the refused one, so the failure happens when the
  // purge and part of the new records are already done. The rollback has to cover both for the
  // earlier rows to reappear.
  Store("tstructs", "fr3", "Three", Frames("fr3", {"Uno", "Refused", "Tres"}));
  const std::string err = Copy("fr3");
  // The message nests from the form through the writer step to the frame. Only the beginning is
  // compared, as the reason at the end depends on the save; the next check requires that some
  // reason follows.
  EXPECT_EQ(err.rfind("Error in - fr3: save dc - Error in - dc2: ", 0), 0u) << err;
  EXPECT_GT(err.size(), std::string("Error in - fr3: save dc - Error in - dc2: ").size());
  EXPECT_EQ(failed_, std::vector<std::string>{"fr3"});
  EXPECT_EQ(Rows("qrvdef_dc", "qrvdef_dcid, caption", "ctdc"), before);
  EXPECT_EQ(Scalar("select count(*) from qrvdef_tstruct where ntransid = 'fr3'"), "1");
  EXPECT_NE(LogText().find(err + "\r\n"), std::string::npos);
  // The next form is written normally.
  Store("tstructs", "fr1", "One", Frames("fr1", {"Solo"}));
  // A successful copy straight after the failure shows that the rollback left the session usable
  // and that the error text does not carry over.
  EXPECT_EQ(Copy("fr1"), "");
  EXPECT_EQ(Of("qrvdef_dc", "caption", "stransid = 'fr1'"), "Solo");
}

TEST_P(StructKvd, AMissingPurgeTableIsLoggedAndTheOtherDeletesRun) {
  Store("tstructs", "fr1", "One", Frames("fr1", {"Solo"}));
  ASSERT_EQ(Copy("fr1"), "");
  // A grid table of a form with no record here: only the purge reads it.
  Exec("drop table qrvdef_genmaprowctrl");
  // Drops the trace of the first copy, so the start and end markers found below belong to the
  // second one, which runs without the table.
  u_->ClearTrace();
  ASSERT_EQ(Copy("fr1"), "") << LogText();
  const std::vector<std::string> trace = u_->s->trace;
  // The second search begins where the first ended. If the start marker is missing, both iterators
  // are at the end of the trace, so the single assertion on ends covers both markers.
  const auto starts = std::find(trace.begin(), trace.end(), "DeleteFromKvdTbl module starts");
  const auto ends = std::find(starts, trace.end(), "DeleteFromKvdTbl module ends");
  ASSERT_NE(ends, trace.end());
  // PostgreSQL names the bare table and the line must begin with its ERROR prefix. MariaDB puts
  // the database name before the table inside the quotes, so the text starts at the table name and
  // is searched for anywhere in the line.
  const std::string missing =
      Pg() ? "relation \"qrvdef_genmaprowctrl\" does not exist" : "qrvdef_genmaprowctrl' doesn't exist";
  EXPECT_TRUE(std::any_of(starts, ends, [&](const std::string& l) {
    return Pg() ? l.rfind("ERROR:  " + missing, 0) == 0 : l.find(missing) != std::string::npos;
  }));
  // One row in each table after two copies means that the old records were deleted despite the
  // failed statement. On PostgreSQL this matters most, because an error inside a transaction
  // blocks further statements until it is rolled back.
  EXPECT_EQ(Scalar("select count(*) from qrvdef_dc"), "1");
  EXPECT_EQ(Scalar("select count(*) from qrvdef_tstruct"), "1");
  EXPECT_NE(LogText().find(missing), std::string::npos) << LogText();
}

TEST_P(StructKvd, ANameWithAQuoteIsPurgedAndWritten) {
  Store("tstructs", "O'Brien", "Quoted", Frames("O'Brien", {"Solo"}));
  ASSERT_EQ(Copy("O'Brien"), "") << LogText();
  // The second copy is the one that tests the purge. If its condition did not match the quoted
  // name, the first copy's records would remain and the counts below would be 2.
  ASSERT_EQ(Copy("O'Brien"), "") << LogText();
  EXPECT_EQ(Scalar("select count(*) from qrvdef_dc where stransid = 'O''Brien'"), "1");
  EXPECT_EQ(Scalar("select count(*) from qrvdef_tstruct where ntransid = 'O''Brien'"), "1");
}

TEST_P(StructKvd, ControlFieldsUpdateTheFormRecordSavedFirst) {
  std::string xml = Definition("structs.xml");
  // docno stays as a4 this time and status is added as a5; they end up in savecontrolfield and
  // deletecontrolfield.
  Replace(xml, "<a4>docno</a4>", "<a4>docno</a4><a5>status</a5>");
  Store("tstructs", "ord", "Orders", xml);
  ASSERT_EQ(Copy("ord"), "") << LogText();
  EXPECT_EQ(Rows("qrvdef_tstruct", "ntransid, caption, savecontrolfield, deletecontrolfield, ttrackchanges", "1"),
            "ord|Orders|docno|status|T");
  // The tracking rows stay as the first save wrote them.
  EXPECT_EQ(Rows("tstruct_mst_details", "tstruct_mst_detailsrow, selected_user, fields", "tstruct_mst_detailsrow"),
            "1|Managers|qty; 2|bob|rate");
  // The form record is written in two steps, and each leaves the same line in the log. Searching
  // again from one character after the first hit proves that there is a second line.
  const std::string log = LogText();
  const size_t first = log.find(" Updating TStruct :ord\r\n");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(log.find(" Updating TStruct :ord\r\n", first + 1), std::string::npos) << log;
}

// Nine fields, each for another branch of the field writer. Unlike Field, the local helper also
// varies the decimals (a5) and the mode of entry (a6), and gives captions that differ from the
// names. The two SQL fields differ in their window size: 40% and 0 for sq, 300 and 200 for fm.
std::string FieldsForm() {
  const auto f = [](const std::string& name, const std::string& type, const std::string& dec, const std::string& moe,
                    const std::string& inner) {
    return "<" + name + " cat=\"field\"><a1>" + name + "</a1><a2>Cap " + name + "</a2><a3>" + type +
           "</a3><a4>12</a4><a5>" + dec + "</a5><a6>" + moe + "</a6><a9>True</a9><a12>True</a12><a15>True</a15>" +
           inner + "</" + name + ">";
  };
  return "<root><fl cat=\"tstruct\"><a1>fl</a1><a2>Fields</a2></fl>"
         "<dc1 cat=\"dc\"><a1>dc1</a1><a2>Head</a2><a3>1</a3><a5>flh</a5><a6>False</a6></dc1>" +
         f("x", "Character", "0", "accept", "<a59><l>" + std::string(150, 'p') + "</l></a59>") +
         f("n0", "Numeric", "0", "accept", "") + f("n2", "Numeric", "2", "accept", "") +
         f("memo", "Text", "0", "accept", "<a59><l>   </l></a59>") +
         f("filled", "Character", "0", "fill", "<a7><a27>x</a27><a28>pname</a28><a29>party</a29><a30>True</a30></a7>") +
         f("seq", "Character", "0", "autogenerate", "") +
         f("lst", "Character", "0", "select", "<a7><a25><v>A</v><v>B</v><v>C</v></a25></a7>") +
         f("sq", "Character", "0", "select",
           "<a7><a26 stype=\"SQL\">pname</a26><a20>40%</a20><a21>0</a21><a22><l>select pname from party</l></a22></a7>") +
         f("fm", "Character", "0", "select",
           "<a7><a26 stype=\"Form\" cap=\"party\">pname</a26><a40>party</a40><a20>300</a20><a21>200</a21>"
           "<a22><l>select pname from party</l></a22></a7>") +
         "</root>";
}

TEST_P(StructKvd, FieldRecordsOfBothFieldForms) {
  Store("tstructs", "fl", "Fields", FieldsForm());
  ASSERT_EQ(Copy("fl"), "") << LogText();
  struct Case {
    const char* field;
    const char* column;
    const char* value;
  };
  // Every entry is field, column expression and expected text, with <null> for a database null, so
  // null and empty string stay distinct. Some pairs to note: n0 and n2 differ only in decimals and
  // become Whole Number and Decimal Number; the 150 letters of x are cut to 100; the blank purpose
  // of memo is stored as null; the sizes 40% and 0 give null while 300 and 200 are kept.
  const Case cases[] = {
      {"x", "customdatatype", "Simple Text"},   {"x", "datatype", "Character"},
      {"x", "length(purpose)", "100"},          {"x", "dcselect", "Head(dc1)"},
      {"x", "suggestive", "F"},                 {"x", "modeofentry", "accept"},
      {"n0", "customdatatype", "Whole Number"}, {"n2", "customdatatype", "Decimal Number"},
      {"n2", "datatype", "Numeric"},            {"n2", "fdecimal", "2"},
      {"memo", "datawidth", "99999"},           {"memo", "componenttype", "Memo"},
      {"memo", "customdatatype", "Rich Text"},  {"memo", "purpose", "<null>"},
      {"filled", "suggstive_fill", "T"},        {"filled", "master", "x"},
      {"filled", "source", "pname"},            {"filled", "sourcetable", "party"},
      {"filled", "suggestive", "<null>"},       {"seq", "customdatatype", "Auto Generate"},
      {"seq", "def_sequence", "<null>"},        {"lst", "customdatatype", "DropDown"},
      {"lst", "modeofentry", "Select From List"}, {"lst", "def_list", "A,B,C"},
      {"lst", "sql_editor_test", "<null>"},     {"lst", "sql_editor_sqltextform", "<null>"},
      {"sq", "modeofentry", "Select From Sql"}, {"sq", "sql_editor_test", "select pname from party\r\n"},
      {"sq", "combobox_sql", "T"},              {"sq", "windowwidth", "<null>"},
      {"sq", "windowheight", "<null>"},         {"fm", "modeofentry", "Select From Form"},
      {"fm", "selectform", "party"},            {"fm", "windowwidth_form", "300"},
      {"fm", "windowheight_form", "200"},       {"fm", "combobox_form", "T"},
      {"fm", "sql_editor_test", "<null>"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Of("coretstructhdr", "coalesce(" + Text(c.column) + ", '<null>')",
                 std::string("stransid = 'fl' and name = '") + c.field + "'"),
              c.value)
        << c.field << " " << c.column;
  // The whole table is read, so this also shows that only lst wrote detail rows: one per value,
  // numbered from 1, beside the joined A,B,C in its own record.
  EXPECT_EQ(Rows("coretstructdtls", "coretstructdtlsrow, listofvalues", "coretstructdtlsrow"), "1|A; 2|B; 3|C");
}

TEST_P(StructKvd, TheSequenceOfAnAutoGeneratedFieldIsItsLastRow) {
  Store("tstructs", "ord", "Orders", OrderForm());
  ASSERT_EQ(Copy("ord"), "") << LogText();
  // The parts of the sequence are joined with bars and an empty part keeps its place, hence the
  // two bars after p2.
  EXPECT_EQ(Of("coretstructhdr", "def_sequence", "name = 'docno'"), "p2||d2|e2|f2");
  EXPECT_EQ(Of("coretstructhdr", "pwdchar", "name = 'notes'"), "*");
  EXPECT_EQ(Of("coretstructhdr", "dcselect", "name = 'qty'"), "Batches(dc2)");
}


// Holds pairs of full and sparse nodes: two posting maps, two generation maps and two fill grids,
// plus a node of an unknown category that must not disturb the copy. The flags are spelled both
// True and true on purpose of the checks: a16 of mdmap12 and a6 of genmap4 in lower case are
// stored as F.
std::string MapsForm() {
  return "<root><mp cat=\"tstruct\"><a1>mp</a1><a2>Maps</a2></mp>"
         "<dc1 cat=\"dc\"><a1>dc1</a1><a2>Head</a2><a3>1</a3><a5>mph</a5><a6>False</a6></dc1>" +
         Field("qty", "Numeric") + Field("rate", "Numeric") + Field("amount", "Numeric") +
         "<mdmap12 cat=\"mdmap\"><a1>mdmap12</a1><a2>Post</a2><a3>sales</a3><a16>true</a16><a12>True</a12>"
         "<a15><l>transid = stk</l><l>append=True</l></a15><a59><l> </l></a59></mdmap12>"
         "<mdmap3 cat=\"mdmap\"><a1>mdmap3</a1><a2>Other</a2><a3>nosuch</a3><a16>True</a16><a15/>"
         "<a59><l>Why</l></a59></mdmap3>"
         "<g1 cat=\"genmap\"><a1>genmap3</a1><a2>Gen</a2><a3>sales</a3><a4>dc1</a4><a6>True</a6>"
         "<a59><l>x</l><l></l><l>y</l></a59><a9><l>p</l></a9><a8>"
         "<qty trow=\"1\" srow=\"0\" control=\"Ctl\" ord=\"1\" type=\"VALUE\">5</qty>"
         "<rate trow=\"2\" srow=\"1\" control=\"ctl\" ord=\"2\">rate</rate>"
         "<amount type=\"field\" group=\"grp\">amt</amount></a8></g1>"
         "<g2 cat=\"genmap\"><a1>genmap4</a1><a2>None</a2><a6>true</a6></g2>"
         "<fg1 cat=\"fillgrid\"><a1>fg1</a1><a4>Pending</a4><a5><l>select qty, rate</l><l>from stock</l></a5>"
         "<a6>dc1</a6><a7><qty>qty</qty><rate>rate</rate><amount>rate</amount></a7><a10>dc1</a10>"
         "<a59><l>Fills</l></a59></fg1>"
         "<fg2 cat=\"fillgrid\"><a1>fg2</a1><a4>Plain</a4><a6>dc1</a6><a10>dc1</a10></fg2>"
         "<xx cat=\"other\"><a1>xx</a1></xx></root>";
}

TEST_P(StructKvd, PostingMapRecords) {
  // The target form is stored so that its caption can be found: sales becomes Sales Order-(sales),
  // while nosuch, which has no stored form, keeps its bare name. The numbers 12 and 3 in ctmd are
  // the digits of the map names, and a purpose of blanks only becomes null.
  Store("tstructs", "sales", "Sales Order", Frames("sales", {"Solo"}));
  Store("tstructs", "mp", "Maps", MapsForm());
  ASSERT_EQ(Copy("mp"), "") << LogText();
  EXPECT_EQ(Rows("qrvdef_mdmap",
                 "name, ctmd, caption, mastertransaction, extended, append, initondel, "
                 "coalesce(maptext, '<null>'), coalesce(purpose, '<null>')",
                 "name"),
            "mdmap12|12|Post|Sales Order-(sales)|F|T|F|transid = stk\r\nappend=True\r\n|<null>; "
            "mdmap3|3|Other|nosuch|T|F|F|<null>|Why\r\n");
}

TEST_P(StructKvd, GenerationMapRecordsWithLinksAndRowControls) {
  Store("tstructs", "sales", "Sales Order", Frames("sales", {"Solo"}));
  Store("tstructs", "mp", "Maps", MapsForm());
  ASSERT_EQ(Copy("mp"), "") << LogText();
  EXPECT_EQ(Rows("qrvdef_genmap",
                 "name, ctgm, caption, targettstruct, active, coalesce(purpose, ''), coalesce(onpost, ''), "
                 "coalesce(groupfield, '')",
                 "name"),
            "genmap3|3|Gen|Sales Order-(sales)|T|x\r\ny\r\n|p\r\n|grp; genmap4|4|None|F|||");
  // The type decides where the node's text goes: a field source fills fsource, the other two fill
  // source. VALUE and field are recognised in either case, and rate, which has no type, counts as
  // Id. Only qty, the entry with srow 0, gets Yes in sourcedcasgridui.
  EXPECT_EQ(Rows("qrvdef_genmapdtl",
                 "qrvdef_genmapdtlrow, sourcefrom, coalesce(fsource, ''), coalesce(source, ''), targetfield, "
                 "sourcedcasgridui, coalesce(targetrow, '')",
                 "qrvdef_genmapdtlrow"),
            "1|Value||5|qty|Yes|1; 2|Id||rate|rate|No|2; 3|Field|amt||amount|No|");
  // Ctl and ctl count as the same row control, so one row is written, with the spelling and target
  // row of the first entry.
  EXPECT_EQ(Rows("qrvdef_genmaprowctrl", "rowcontrolfield, rtargetrow", "1"), "Ctl|1");
}

TEST_P(StructKvd, FillGridRecordsWithTheirMaps) {
  Store("tstructs", "mp", "Maps", MapsForm());
  ASSERT_EQ(Copy("mp"), "") << LogText();
  EXPECT_EQ(Rows("qrvdef_fillgrid", "name, caption, coalesce(sql_editor_sql, '<null>'), coalesce(purpose, '')", "name"),
            "fg1|Pending|select qty, rate\r\nfrom stock\r\n|Fills\r\n; fg2|Plain|<null>|");
  // The tag of a map entry is the target and its text the source, so rate may feed both rate and
  // amount. All three rows come from fg1; fg2 has no map and adds none.
  EXPECT_EQ(Rows("qrvdef_fillgriddtl", "qrvdef_fillgriddtlrow, sourcefield, coalesce(sourcecaption, ''), targetfield",
                 "qrvdef_fillgriddtlrow"),
            "1|qty||qty; 2|rate||rate; 3|rate||amount");
}

TEST_P(StructKvd, AMissingNodeFailsItsWriterByName) {
  // Each case breaks another writer step, and the expected text names the form, the step, the
  // record and the node not found. In the first case the frame's node is called main, yet the
  // writer looks for dc1.
  struct Case {
    const char* what;
    std::string xml;
    const char* err;
  } cases[] = {
      {"frame node", "<root><h cat=\"tstruct\"><a1>h</a1><a2>m</a2></h><main cat=\"dc\"><a1>main</a1><a2>M</a2>"
                     "<a3>1</a3><a5>t1</a5><a6>False</a6></main>" + Field("f1", "Character") + "</root>",
       "Error in - m: save dc - Error in - dc1: Node dc1 is missing in m"},
      {"select field without a7",
       Frames("m", {"One"}, "<s cat=\"field\"><a1>s</a1><a2>S</a2><a3>Character</a3><a4>10</a4><a5>0</a5>"
                            "<a6>select</a6><a9>True</a9><a12>True</a12><a15>True</a15></s>"),
       "Error in - m: save fields - Error in - s: Node a7 is missing in m"},
      {"posting map without a15", Frames("m", {"One"}, "<mdmap1 cat=\"mdmap\"><a1>mdmap1</a1><a2>P</a2></mdmap1>"),
       "Error in - m: save mdmaps - Error in - mdmap1: Node a15 is missing in m"},
  };
  for (const Case& c : cases) {
    // All cases use the name m, so the form of the previous case has to go before the next is
    // stored.
    Exec("delete from tstructs where name = 'm'");
    Store("tstructs", "m", "m", c.xml);
    EXPECT_EQ(Copy("m"), c.err) << c.what;
    EXPECT_EQ(failed_, std::vector<std::string>{"m"}) << c.what;
  }
}

TEST_P(StructKvd, ACaptionListShorterThanTheMapGivesEmptyCaptions) {
  // The first map entry carries a cap attribute and the second has none. The second row must still
  // be written, with its source and target intact.
  Store("tstructs", "cp", "Caps",
        Frames("cp", {"One"},
               "<fg1 cat=\"fillgrid\"><a1>fg1</a1><a4>Short</a4><a6>dc1</a6><a7><f1 cap=\"First\">f1</f1>"
               "<f2>f2</f2></a7><a10>dc1</a10></fg1>"));
  ASSERT_EQ(Copy("cp"), "") << LogText();
  EXPECT_EQ(Rows("qrvdef_fillgriddtl", "qrvdef_fillgriddtlrow, sourcefield, coalesce(sourcecaption, ''), targetfield",
                 "qrvdef_fillgriddtlrow"),
            "1|f1|First|f1; 2|f2||f2");
}

// The field form's check of a copied field's SQL knows the copied form's fields before that
// field, by their types, up to the first field of a type it has no value to try with.
TEST_P(StructKvd, TheSqlOfACopiedFieldKnowsTheFieldsBeforeIt) {
  // The fields stand in the order f1, x, y, z, later, and z holds the SQL. x comes before z and is
  // known; y is an Image, where the list of known fields stops; later comes after z. So only the
  // SQL using {x} passes the check.
  struct Case {
    const char* name;
    bool saved;
  } cases[] = {{"x", true}, {"y", false}, {"later", false}};
  for (const Case& c : cases) {
    Exec("delete from tstructs where name = 'ex'");
    const std::string sql = std::string("select pname from party where pname = {") + c.name + "}";
    Store("tstructs", "ex", "Ex",
          Frames("ex", {"One"},
                 Field("x", "Character") + Field("y", "Image") +
                     Field("z", "Numeric", "<a7><a22><l>" + sql + "</l></a22></a7>") + Field("later", "Character")));
    const std::string err = Copy("ex");
    EXPECT_EQ(err.empty(), c.saved) << c.name << ": " << err;
    if (!c.saved) EXPECT_EQ(err.rfind("Error in - ex: save fields - Error in - z: ", 0), 0u) << err;
  }
}

// googletest runs no TEST_P body until its suite is instantiated with parameter values; here these
// are the engine names that GetParam returns.
QRV_ON_EVERY_ENGINE(StructKvd);

}  // namespace
}  // namespace qrv
