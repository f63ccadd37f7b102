// The structure tables writer on PostgreSQL, in tables made by the update steps: the rows of
// every kind of definition object, the log file, and what a failing form keeps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "update/DefinitionsPgEnv.h"
#include "update/uStructInTable.h"

namespace qrv {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// The bytes come back unchanged, which the comparisons with \r\n need. A missing file also reads
// as an empty string, so a test that must tell a missing log from an empty one asks LogExists
// first.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Fixture() { return ReadFile(std::string(QRV_FIXTURES) + "/definitions/structs.xml"); }

// The name serves as the element's tag, its a1 and its a2, so it has to be a valid XML name. The
// inner text goes in as the last child, which lets a caller add a part such as a query without
// writing out the whole field.
std::string Field(const std::string& name, const std::string& inner = "") {
  return "<" + name + " cat=\"field\"><a1>" + name + "</a1><a2>" + name +
         "</a2><a3>Character</a3><a4>10</a4><a5>0</a5><a6>accept</a6><a12>True</a12><a15>True</a15>" + inner + "</" +
         name + ">";
}

// A one-frame form: its header (inner text given), one field, then the rest.
std::string Form(const std::string& name, const std::string& header, const std::string& rest = Field("f1")) {
  // Passing rest replaces the default field instead of adding to it, so a caller that still wants
  // f1 includes Field("f1") itself. The name becomes a tag here and must be valid XML, even where
  // the form is stored under another name.
  return "<root><" + name + " cat=\"tstruct\"><a1>" + name + "</a1><a2>" + name + "</a2>" + header + "</" + name +
         "><dc1 cat=\"dc\"><a1>dc1</a1><a2>Main</a2><a3>1</a3><a5>t1</a5><a6>False</a6></dc1>" + rest + "</root>";
}

// The tests run in a folder of their own: the writer puts its log file where it runs.
class StructStepsPg : public test::DefinitionsPg {
 protected:
  void SetUp() override {
    DefinitionsPg::SetUp();
    // A skip or a fatal failure in the base SetUp returns only from that function. Without this
    // check the rest would run on a fixture that is not ready.
    if (IsSkipped() || HasFatalFailure()) return;
    char dir[] = "/tmp/qrv_structs_XXXXXX";
    // The template is overwritten with the real path. On failure dir_ stays empty, and TearDown
    // leaves the working folder alone.
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    home_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    // Only a folder that was really made is left and removed, in that order.
    if (!dir_.empty()) {
      fs::current_path(home_);
      fs::remove_all(dir_);
    }
  }
  // Reduces the update to the named steps and runs it, with one version given for both of the
  // manager's arguments. The result is the number of failures: 0 for a clean run, 2 where one
  // statement and one form fail.
  int RunSteps(const std::vector<std::string>& steps, const std::string& from = "3.0") {
    auto m = u_->Manager(from, from);
    test::KeepRows(*m, steps);
    return m->execUpdate();
  }
  // The columns of a table, comma-joined in order.
  std::string Columns(const std::string& table) {
    // The name is compared as text with the catalog, where PostgreSQL keeps unquoted names in
    // lower case, so callers pass it in lower case.
    return Scalar("select string_agg(column_name, ',' order by ordinal_position) from information_schema.columns "
                  "where table_name = '" + table + "'");
  }
  std::string LogText() const { return ReadFile(dir_ + "/dataupd.txt"); }
  bool LogExists() const { return fs::exists(dir_ + "/dataupd.txt"); }
  // Splits the log at \r\n without an empty entry at the end: "a\r\nb\r\n" gives a and b, since
  // the position after the last break equals the size and stops the loop. Text after the last
  // break is kept as a line of its own.
  Lines LogLines() const {
    Lines out;
    const std::string text = LogText();
    for (size_t at = 0; at < text.size();) {
      // When no break is left, end is npos and the length end - at runs past the text, so substr
      // takes all that remains.
      const size_t end = text.find("\r\n", at);
      out.push_back(text.substr(at, end - at));
      at = end == std::string::npos ? text.size() : end + 2;
    }
    return out;
  }

  std::string dir_;
  fs::path home_;
};

// Adds the finished structure tables to the folder handling of its base. Tests of the steps
// themselves use the base directly, because they need to start without these tables.
class StructTablesPg : public StructStepsPg {
 protected:
  void SetUp() override {
    StructStepsPg::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    gf().AppVars = std::vector<std::string>{};  // loaded, and no name is one
    RunSteps({"createstructtables", "AlterQrvFldsTable", "CreateQrvCustomTypes", "CreateandAlterTablesForMassUpdate",
              "AddFieldsForTstructProps"});
  }
  // Each call uses a new writer, so no state of the writer object passes from one run to the next
  // within a test.
  std::string Write() {
    TstructInTable w(&qrv());
    return w.saveallstruct();
  }
  // Joins columns by bars and rows by semicolons, so that a whole table is compared as one string.
  // concat_ws drops a null together with its bar, which shifts later values to the left; callers
  // wrap a column in coalesce where null must be seen. The default order, ctid, is the physical
  // place of a row, which in a freshly filled table follows the order of insertion.
  std::string Rows(const std::string& table, const std::string& columns, const std::string& order = "ctid") {
    return Scalar("select string_agg(concat_ws('|', " + columns + "), '; ' order by " + order + ") from " + table);
  }
};

TEST_F(StructTablesPg, AnEmptyFormListWritesNothingAndLeavesAnEmptyLog) {
  EXPECT_EQ(Write(), "Data generated successfully");
  // The existence check comes first because LogText would be empty for a missing file as well.
  ASSERT_TRUE(LogExists());
  EXPECT_EQ(LogText(), "");
}

TEST_F(StructTablesPg, TheFixtureFormFillsEveryStructureTable) {
  // A running number in the frame and pop-grid tables shows which row came first.
  Exec("create sequence seq_rows");
  Exec("alter table qrvdc add column seq bigint default nextval('seq_rows')");
  Exec("alter table qrvpopdc add column seq bigint default nextval('seq_rows')");
  Store("tstructs", "ord", "Orders", Fixture());
  // Every later check reads these rows, so a failed write ends the test here and shows the log.
  ASSERT_EQ(Write(), "Data generated successfully") << LogText();

  EXPECT_EQ(Rows("qrvtstructs", "tstruct, caption, allusers, allflds, trackusers, trackflds, purpose"),
            "ord|Orders|T|F|Managers,bob|qty,rate|Order entry\r\nwith batches\r\n");
  // The time in the structure row is the one stored with the form, not the time of the writing.
  EXPECT_EQ(Scalar("select updatedon from qrvtstructs"), Scalar("select updatedon from tstructs"));

  EXPECT_EQ(Rows("qrvflds", "fname, itype, datatype, datawidth, allowduplicate, coalesce(pwordchar, '-'), dcname, frmno"),
            "docno|Fields|c|40|F|-|dc1|1; notes|Fields|t|99999|T|*|dc1|1; status|Fields|c|10|T|-|dc1|1; "
            "party|Fields|c|40|T|-|dc1|1; batch|Fields|c|10|T|-|dc2|2; qty|Fields|n|10|T|-|dc2|2; "
            "rate|Fields|n|12|T|-|dc2|2; amount|Fields|n|14|T|-|dc2|2");
  const auto col = [&](const std::string& column, const std::string& field) {
    return Scalar("select " + column + " from qrvflds where fname = '" + field + "'");
  };
  // Two numbering records are joined by ~#@~, each with six parts between bars. The second has no
  // second part, and its place stays as an empty slot: p2||c2.
  EXPECT_EQ(col("autogendet", "docno"), "p1|b1|c1|d1|e1|f1~#@~p2||c2|d2|e2|f2");
  EXPECT_EQ(col("autogendet", "notes"), "<null>");
  EXPECT_EQ(col("purpose", "docno"), "Numbered\r\n");
  EXPECT_EQ(col("purpose", "notes"), "<null>");  // only blanks
  EXPECT_EQ(col("listvalues", "status"), "A|B|C");
  EXPECT_EQ(col("listvalues", "party"), "<null>");
  EXPECT_EQ(col("fldsql", "party"), "select pname from party\r\nwhere active = 'T'\r\n");
  EXPECT_EQ(col("fldsql", "status"), "<null>");
  EXPECT_EQ(col("searchsql", "party"), "<null>");
  // The link between the two fields is stored from both ends: qty names amount as depending on it,
  // and amount names qty as a parent. Only the presence of the name is checked, so other names may
  // stand beside it.
  EXPECT_NE(col("depflds", "qty").find("amount"), std::string::npos);
  EXPECT_NE(col("parentflds", "amount").find("qty"), std::string::npos);

  // dc2 shows five values for six columns because its purpose is null and concat_ws leaves it out.
  EXPECT_EQ(Rows("qrvdc", "dname, dcno, caption, tablename, popup, purpose", "dcno"),
            "dc1|1|Header|ordh|F|The header\r\n; dc2|2|Batches|ordb|T");
  EXPECT_EQ(Rows("qrvpopdc", "frameno, dcname, heading, parent, parentfield, popcond, autoshow, firmbind, keycols, "
                             "dispfield, sumformat, delimiter, addrow, showbuttons, autofill"),
            "2|dc2|Batch lines|dc1|docno|qty > 0|t|f|batch|batch|qty|;|t|btn|batch\r\nqty\r\n");
  // The pop-grid row took its number first, so it was inserted before the row of its frame. The
  // values are compared as numbers, since as text "10" would sort before "9".
  EXPECT_LT(std::stol(Scalar("select seq from qrvpopdc")), std::stol(Scalar("select seq from qrvdc where dname = 'dc2'")));

  EXPECT_EQ(Rows("qrvmdmaps", "mname, caption, extended, mdappend, initondel, updatetype, masdec, "
                              "coalesce(purpose, '-'), maptext"),
            "md1|Post stock|T|F|F|Add|0|-|transid = stk\r\nappend=True\r\n");
  // A generation map's blank purpose is kept; the memos of a map named otherwise than its
  // element find no row.
  // (concat_ws leaves out what is null)
  EXPECT_EQ(Rows("qrvgenmaps", "gname, caption, targettstr, active, coalesce(purpose, '-'), coalesce(onpost, '-')"),
            "gm1|Make invoice|inv|T| \r\n|line one\r\n; gm2|Other|F|-|-");
  // Only the rate row shows all ten columns. The other two have six values each, as their null
  // columns drop out.
  EXPECT_EQ(Rows("qrvgenmapdtl", "gname, tarfld, srcfld, trow, srow, control, dgroup, dtype, ord, id"),
            "gm1|qty|qty|1|2|T; gm1|rate|rate|0|0|c|g|t|3|F; gm1|party|docno|0|0|F");

  EXPECT_EQ(Rows("qrvfillgrid", "fgname, caption, tardc, srcdc, addrows, fromiview, fgsql, purpose"),
            "fg1|Pending orders|2|1|1|F|select qty, rate from stock\r\nwhere party = :party\r\n|Fills the batches\r\n");
  EXPECT_EQ(Rows("qrvfgdtl", "fgname, tarfld, srcfld, caption"), "fg1|qty|balqty|Quantity; fg1|rate|rate|Rate");

  // The log fixes the order of the work: the form, its fields, frames, posting maps, generation
  // maps and last the fill grids. A fill grid is logged by its caption, the other objects by name.
  EXPECT_EQ(LogText(),
            "Updating tstruct ord\r\n Updating TStruct :ord\r\n Updating Field :docno\r\n Updating Field :notes\r\n"
            " Updating Field :status\r\n Updating Field :party\r\n Updating Field :batch\r\n Updating Field :qty\r\n"
            " Updating Field :rate\r\n Updating Field :amount\r\n  Updating DC: dc1\r\n  Updating DC: dc2\r\n"
            "  Updating mdmap: md1\r\n  Updating GenMap: gm1\r\n  Updating GenMap: gm2\r\n"
            "  Updating Fillgrid: Pending orders\r\n");
}

TEST_F(StructTablesPg, AFailingFormKeepsItsEarlierRowsAndTheNextFormIsWritten) {
  // The first run puts good rows in place, so that the second has something to lose when the form
  // fails.
  Store("tstructs", "bad", "Bad", Form("bad", "", Field("f1")));
  ASSERT_EQ(Write(), "Data generated successfully");
  // Now its field's caption no longer fits.
  Store("tstructs", "bad", "Bad",
        Form("bad", "", "<f1 cat=\"field\"><a1>f1</a1><a2>" + std::string(150, 'x') +
                            "</a2><a3>Character</a3><a4>10</a4><a5>0</a5><a6>accept</a6></f1>"));
  Store("tstructs", "good", "Good", Form("good", "", Field("g1")));
  EXPECT_EQ(Write(), "Error in data generation. Please refer 'dataupd.txt' file.");
  // The caption f1* of the bad form comes from the first run. The second run's failure therefore
  // also undid the removal of the old rows, while the form after it was still written.
  EXPECT_EQ(Rows("qrvflds", "tstruct, fname, caption", "tstruct"), "bad|f1|f1*; good|g1|g1*");
  EXPECT_EQ(Rows("qrvtstructs", "tstruct", "tstruct"), "bad; good");
  EXPECT_EQ(Rows("qrvdc", "tstruct, dname", "tstruct"), "bad|dc1; good|dc1");
  const Lines lines = LogLines();
  // rfind with position 0 matches only at the start of the line, so this finds the line of the
  // field itself and not the form's line, which repeats the same message.
  const auto at = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("Error in - f1: ", 0) == 0; });
  ASSERT_NE(at, lines.end()) << LogText();
  const std::string message = at->substr(std::string("Error in - f1: ").size());
  EXPECT_NE(message.find("too long"), std::string::npos) << message;
  // Makes sure there is a following line before it is read. The form's line adds the stage, save
  // fields, in front of the field's message.
  ASSERT_NE(at + 1, lines.end());
  EXPECT_EQ(*(at + 1), "Error in - bad: save fields - " + message);
}

TEST_F(StructTablesPg, AFormStoredInTwoPartsIsWrittenTwiceAndKeepsOneSetOfRows) {
  Store("tstructs", "two", "Two", Form("two", "", Field("f1") + Field("f2")));
  // The second part is copied out from character 11 before the first is cut to 10 characters. In
  // the other order the copy would find nothing left to take. Both rows share the name afterwards,
  // so the cut has to ask for blobno 1.
  Exec("insert into tstructs (name, caption, props, blobno, updatedon) select name, caption, substring(props from 11), "
       "2, updatedon from tstructs where name = 'two'");
  Exec("update tstructs set props = substring(props from 1 for 10) where name = 'two' and blobno = 1");
  EXPECT_EQ(Write(), "Data generated successfully") << LogText();
  const Lines lines = LogLines();
  // The form is written once for each stored part, yet the rows below appear once, because the
  // second writing replaces those of the first.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Updating tstruct two"), 2);
  EXPECT_EQ(Rows("qrvflds", "fname", "fname"), "f1; f2");
  EXPECT_EQ(Rows("qrvtstructs", "tstruct"), "two");
}

TEST_F(StructTablesPg, ANameWithAQuoteIsDeletedAndRewritten) {
  // The width of 20 gives the seven characters of O'Brien room in every table.
  for (const char* t : {"qrvtstructs", "qrvflds", "qrvdc", "qrvpopdc", "qrvmdmaps", "qrvgenmaps", "qrvgenmapdtl",
                        "qrvfillgrid", "qrvfgdtl"})
    Exec(std::string("alter table ") + t + " alter column tstruct type varchar(20)");
  // A leftover row under the quoted name, which no frame of the form matches. If the delete missed
  // the name, dc9 would still be listed below.
  Exec("insert into qrvdc (tstruct, dname) values ('O''Brien', 'dc9')");
  const std::string purpose = "<a59><l>Who</l></a59>";
  // An XML tag cannot hold an apostrophe, so the element is O_Brien while the form is stored as
  // O'Brien. The rows must carry the stored name.
  Store("tstructs", "O'Brien", "Irish", Form("O_Brien", purpose, Field("f1", "<a7><a22><l>select 1</l></a22></a7>")));
  ASSERT_EQ(Write(), "Data generated successfully") << LogText();
  // The second run must remove what the first one wrote, or each row would be listed twice.
  ASSERT_EQ(Write(), "Data generated successfully") << LogText();
  EXPECT_EQ(Rows("qrvtstructs", "tstruct, purpose"), "O'Brien|Who\r\n");
  EXPECT_EQ(Rows("qrvdc", "tstruct, dname"), "O'Brien|dc1");
  EXPECT_EQ(Rows("qrvflds", "tstruct, fname, fldsql"), "O'Brien|f1|select 1\r\n");
}

TEST_F(StructTablesPg, TheFormRowsTrackingFlagsAndPurpose) {
  // The cases show that only a lower-case t sets a tracking flag: T and true both give F. In h2
  // the purpose has only blank lines and is stored as null, shown here as a dash.
  struct Case {
    const char* name;
    const char* header;
    const char* row;  // allusers|allflds|trackusers|trackflds|purpose
  } cases[] = {
      {"h1", "", "F|F|-|-|-"},
      {"h2", "<a6 ausers=\"T\" aflds=\"t\"><a21><u>ann</u></a21></a6><a59><l> </l><l></l></a59>", "F|T|ann|-|-"},
      {"h3", "<a6 ausers=\"true\" aflds=\"f\"/>", "F|F|-|-|-"},
      {"h4", "<a6 ausers=\"t\"/><a59><l>Why</l></a59>", "T|F|-|-|Why\r\n"},
  };
  for (const auto& c : cases) Store("tstructs", c.name, c.name, Form(c.name, c.header));
  ASSERT_EQ(Write(), "Data generated successfully") << LogText();
  // The two lists turn an empty string into null and then into a dash, so empty and null count as
  // the same. For the purpose only null becomes a dash.
  for (const auto& c : cases)
    EXPECT_EQ(Scalar(std::string("select concat_ws('|', allusers, allflds, coalesce(nullif(trackusers, ''), '-'), "
                                 "coalesce(nullif(trackflds, ''), '-'), coalesce(purpose, '-')) from qrvtstructs where "
                                 "tstruct = '") + c.name + "'"),
              c.row)
        << c.name;
}

TEST_F(StructTablesPg, APopGridThatFailsLeavesTheFormWrittenWithoutIt) {
  std::string xml = Fixture();
  const std::string heading = "<a18>Batch lines</a18>";
  // Sixty letters take the place of the heading to make the pop-grid row fail. The rest of the
  // fixture stays as it is.
  xml.replace(xml.find(heading), heading.size(), "<a18>" + std::string(60, 'h') + "</a18>");
  Store("tstructs", "ord", "Orders", xml);
  // A pop grid that fails does not fail the form: the result is the success text, frame dc2 keeps
  // its popup flag, and the fill grid details are still written.
  EXPECT_EQ(Write(), "Data generated successfully") << LogText();
  EXPECT_EQ(Scalar("select count(*) from qrvpopdc"), "0");
  EXPECT_EQ(Rows("qrvdc", "dname, popup", "dcno"), "dc1|F; dc2|T");
  EXPECT_EQ(Scalar("select count(*) from qrvfgdtl"), "2");
  const Lines lines = LogLines();
  // The only trace of the failure is one error line under the form's name.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.rfind("Error in - ord: ", 0) == 0; }),
            1)
      << LogText();
}

TEST_F(StructTablesPg, AWriterThatFailsFailsTheFormWithItsPrefix) {
  // Each case breaks one kind of object. In the first, the map has two entries but one caption, so
  // the second entry asks for index 1 in a list that ends at 0. In the second, the frame's tag is
  // frame2 while its a1 says dc2, and the lookup goes by dc2. A null writerLine marks the posting
  // map, for which no line of its own is checked.
  struct Case {
    const char* what;
    std::string rest;
    const char* writerLine;  // the writer's own line, before ": "
    const char* formLine;    // the form's line after "Error in - f: "
  } cases[] = {
      {"a caption list shorter than the map",
       Field("f1") + "<fg1 cat=\"fillgrid\"><a1>fg1</a1><a4>Grid</a4><a6>dc1</a6><a7><f1 cap=\"One\">a</f1><f2>b</f2>"
                     "</a7></fg1>",
       "Error in - Grid", "save fillgrids - List index out of bounds (1)"},
      {"a frame without its element",
       "<frame2 cat=\"dc\"><a1>dc2</a1><a3>2</a3><a5>t2</a5><a6>False</a6></frame2>" + Field("f2"), "Error in - dc2",
       "save dc - The definition has no element dc2"},
      {"a posting map without its map text", Field("f1") + "<md1 cat=\"mdmap\"><a1>md1</a1></md1>", nullptr,
       "The definition has no element a15"},
      {"a generation map without its details", Field("f1") + "<gm1 cat=\"genmap\"><a1>gm1</a1></gm1>",
       "Error in - gm1", "save genmaps - The definition has no element a8"},
  };
  for (const auto& c : cases) {
    // Removes the form of the case before, so that only this one is in the run and its error is
    // the last line of the log.
    Exec("delete from tstructs");
    Store("tstructs", "f", "F", Form("f", "", c.rest));
    EXPECT_EQ(Write(), "Error in data generation. Please refer 'dataupd.txt' file.") << c.what;
    // The form's own row and its fields must be gone as well, even where the failing object comes
    // after them in the order of writing.
    EXPECT_EQ(Scalar("select count(*) from qrvtstructs"), "0") << c.what;
    EXPECT_EQ(Scalar("select count(*) from qrvflds"), "0") << c.what;
    const Lines lines = LogLines();
    ASSERT_FALSE(lines.empty()) << c.what;
    EXPECT_EQ(lines.back(), std::string("Error in - f: ") + c.formLine) << c.what;
    if (c.writerLine) {
      // The line before the last is read next, so there must be at least two.
      ASSERT_GE(lines.size(), 2u);
      EXPECT_EQ(lines[lines.size() - 2].rfind(std::string(c.writerLine) + ": ", 0), 0u) << lines[lines.size() - 2];
    }
  }
}

TEST_F(StructTablesPg, TheDevelopmentModuleModeWritesNoStructureRows) {
  // Without the development module's forms the mode fails the form, and the structure tables
  // stay untouched.
  Store("tstructs", "h1", "h1", Form("h1", ""));
  TstructInTable w(&qrv());
  // The mode belongs to the writer object and has to be set before the run, which is why Write,
  // with its own writer, is not used here.
  w.ForKvd = true;
  EXPECT_EQ(w.saveallstruct(), "Error in data generation. Please refer 'dataupd.txt' file.");
  EXPECT_EQ(w.ErrMsg.rfind("Error in - h1: save tstruct - Error in tstruct - h1: ", 0), 0u) << w.ErrMsg;
  EXPECT_EQ(Scalar("select count(*) from qrvtstructs"), "0");
}

TEST_F(StructStepsPg, AProjectWithFieldsAndFramesOnlyGetsTheOtherFiveTables) {
  // Both tables exist beforehand with a single column, so the step has to leave them out.
  Exec("create table qrvflds (tstruct varchar(5))");
  Exec("create table qrvdc (tstruct varchar(5))");
  u_->ClearTrace();
  EXPECT_EQ(RunSteps({"createstructtables"}), 0);
  const Lines fired = Trace("Firing SQL ");
  // A fatal check, because the loop below reads five entries by index.
  ASSERT_EQ(fired.size(), 5u);
  const char* tables[] = {"qrvmdmaps", "qrvfillgrid", "qrvfgdtl", "qrvgenmaps", "qrvgenmapdtl"};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(fired[i].rfind(std::string("Firing SQL create table if not exists ") + tables[i] + " (", 0), 0u) << fired[i];
    // The mark " <OK>" is exactly five characters long, so the end of the line is compared with
    // it.
    EXPECT_EQ(fired[i].substr(fired[i].size() - 5), " <OK>");
  }
  EXPECT_EQ(Columns("qrvmdmaps"),
            "tstruct,mname,caption,extended,mastrans,masfld,detfld,msrcfld,dtlsrcfld,mastable,updatetype,ctrlfield,"
            "mdappend,initondel,maptext,purpose,onapprove,onreject");
  EXPECT_EQ(Scalar("select data_type from information_schema.columns where table_name = 'qrvmdmaps' and column_name = "
                   "'maptext'"),
            "text");
}

TEST_F(StructStepsPg, ARunFromAboveTheirVersionNeitherCreatesNorRefills) {
  Store("tstructs", "h1", "h1", Form("h1", ""));
  RunSteps({"createstructtables", "updatestructtables", "AlterQrvFldsTable"}, "8.9.0.4");
  // The writer leaves a log file even when it has no forms, so a missing file shows that it did
  // not run at all.
  EXPECT_FALSE(LogExists());
  EXPECT_EQ(Scalar("select count(*) from information_schema.tables where table_name = 'qrvdc'"), "0");
  // Without the step that makes the tables in the same run, the refill does nothing.
  RunSteps({"updatestructtables", "UpdateStructTablesforZantor98"});
  EXPECT_FALSE(LogExists());
}

TEST_F(StructTablesPg, TheRefillOfTheLaterVersionRunsAfterFailedAltersAndCountsFailedForms) {
  // A view of that name is found as a table but takes no column.
  Exec("create view iviewmain as select 1 as x");
  Store("tstructs", "good", "Good", Form("good", ""));
  Store("tstructs", "bad", "Bad", Form("bad", "", "<f1 cat=\"field\"><a1>f1</a1><a2>" + std::string(150, 'x') +
                                                       "</a2><a3>Character</a3><a4>10</a4><a5>0</a5><a6>accept</a6></f1>"));
  // SetUp has already run one of these steps. Clearing the trace keeps its statements out of the
  // counts below.
  u_->ClearTrace();
  // The 2 is one failed alter, on the view, plus one failed form, whose caption of 150 characters
  // does not fit. The refill still runs after the failed alter.
  EXPECT_EQ(RunSteps({"AddFieldsForTstructProps", "UpdateStructTablesforZantor98"}), 2);
  const Lines errors = Trace("Firing SQL alter table IVIEWMAIN add column if not exists viewtype varchar(15) <error> ");
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_EQ(Rows("qrvtstructs", "tstruct"), "good");
  // Every other statement found its column there already.
  EXPECT_EQ(Trace("Firing SQL ").size(), 42u);
  // Commas around both the list and the name force a match on a whole column name. Without them
  // tlhw would also be found inside lbltlhw.
  for (const char* c : {"frmno", "autoselect", "tlhw", "lbltlhw", "depflds", "asgrid"})
    EXPECT_NE(("," + Columns("qrvflds") + ",").find(std::string(",") + c + ","), std::string::npos) << c;
  // A plain search, so no column of this table may even contain the word field.
  EXPECT_EQ(Columns("qrvgenmapdtl").find("field"), std::string::npos);
}

TEST_F(StructStepsPg, AnExistingParameterTableGetsOnlyItsNewColumn) {
  // The table exists with one column only. It must gain dirparam and nothing else, while the
  // tables that do not exist yet are made with all their columns.
  Exec("create table qrv_params (tstruct varchar(5))");
  u_->ClearTrace();
  EXPECT_EQ(RunSteps({"CreateTstructTables"}), 0);
  EXPECT_EQ(Trace("Firing SQL alter table qrv_params add column if not exists dirparam varchar(1) <OK>").size(), 1u);
  EXPECT_EQ(Columns("qrv_params"), "tstruct,dirparam");
  EXPECT_EQ(Columns("qrv_formload"), "tstruct,context,fieldname,fldsql,frmno,active,userdefined");
  EXPECT_EQ(Columns("zn_user_settings"), "username,ir_config,appsettings");
  EXPECT_EQ(Columns("qrv_dependent"), "tstruct,parentfield,childfield,dependenttype,frmno,fldsql,active,userdefined");
}

}  // namespace
}  // namespace qrv
