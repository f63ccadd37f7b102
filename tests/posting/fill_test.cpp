// Fill tasks on both backends, the definition buffer of the import path and the record store of a
// form session, with their SQL results from a real PostgreSQL database.

#include <gtest/gtest.h>

#include "PostingTestSupport.h"
#include "definitions/uStructDefAccess.h"
#include "evaluator/UFennicEVAL.h"
#include "posting/uRapidFillStruct.h"
#include "posting/uStoreFillStruct.h"
#include "store/uStoreData.h"
#include "store/uValidate.h"

namespace qrv {
namespace {

using test::ImportSession;

struct Row {
  std::string part, qty, note;
};

enum class Backend { Buffer, Store };

class FillTest : public ::testing::TestWithParam<Backend> {
 protected:
  bool OnStore() const { return GetParam() == Backend::Store; }
  virtual std::string FormXml() const { return test::ReadPostingFixture("fl.xml"); }
  void SetUp() override {
    QRV_REQUIRE_PG(server);
    db_ = std::make_unique<test::PgTestDatabase>(server);
    test::CreatePostingTables(*db_);
    db_->Exec("insert into parts values ('i1','p1',5,'x'), ('i1','p2',6,'y'), ('O''Brien','q1',1,'o')");
    s_ = std::make_unique<ImportSession>(*db_);
    def_ = s_->FormFromText("fl", FormXml());
    store_ = std::make_unique<TStoreData>(def_.get(), "fl", s_->dbm.get());
    v_ = std::make_unique<TValidate>(s_->qrv.get());
    v_->sdef = def_.get();
    v_->SetStoreData(store_.get());
    access_ = std::make_unique<TStructDefAccess>(def_.get());
    v_->Parser->SetStructDef(access_.get());
    BindEnterFieldProc(*def_, *v_);
  }
  void Set(const std::string& name, int row, const std::string& value) {
    if (OnStore()) store_->SubmitValue(name, row, value, "", 0, 0, 0);
    else def_->SetFieldValue(name, row, value, "", 0, 0, 0);
  }
  std::string Get(const std::string& name, int row) {
    return OnStore() ? store_->GetFieldValue(name, row) : def_->GetFieldValue(name, row);
  }
  int RowCount(int frame) { return OnStore() ? store_->GetRowCount(frame) : def_->GetRowCount(frame); }
  void Rows(const std::vector<Row>& rows) {
    def_->ClearList();
    store_->ClearFieldList();
    store_->ins_del_rows.clear();
    Set("item", 1, "i1");
    v_->Parser->RegisterVar("item", 'c', "i1");
    for (size_t i = 0; i < rows.size(); ++i) {
      const int r = static_cast<int>(i) + 1;
      Set("part", r, rows[i].part);
      Set("qty", r, rows[i].qty);
      Set("note", r, rows[i].note);
    }
  }
  std::string Fill(const std::string& steps, bool newTrans) {
    XmlDoc doc;
    doc.LoadXml("<fill>" + steps + "</fill>");
    std::unique_ptr<TFillStruct> f;
    if (OnStore()) f = std::make_unique<TStoreFillStruct>();
    else f = std::make_unique<TRapidFillStruct>();
    f->qrv = s_->qrv.get();
    f->validate = v_.get();
    f->StoreData = store_.get();
    f->NewTrans = newTrans;
    f->ActionNode = doc.Root();
    f->Fill();
    return f->DCNames();
  }
  std::string Grid() {
    std::string s;
    for (int r = 1; r <= RowCount(2); ++r) {
      if (!s.empty()) s += ",";
      s += Get("part", r) + ":" + Get("qty", r) + ":" + Get("note", r);
    }
    return s;
  }

  std::unique_ptr<test::PgTestDatabase> db_;
  std::unique_ptr<ImportSession> s_;
  std::unique_ptr<TStructDef> def_;
  std::unique_ptr<TStoreData> store_;
  std::unique_ptr<TValidate> v_;
  std::unique_ptr<TStructDefAccess> access_;
};

const char* kParts = "<sql>select part, qty, note from parts where item = :item order by part</sql>";

TEST_P(FillTest, FillOnNewAndModify) {
  struct Case {
    std::string fillon;
    bool newTrans;
    std::string grid;
  };
  for (const Case& c : std::vector<Case>{{" New ", true, "p1:5:x,p2:6:y"},
                                        {"new", false, ""},
                                        {"MODIFY", false, "p1:5:x,p2:6:y"},
                                        {"modify", true, ""},
                                        {"always", false, "p1:5:x,p2:6:y"}}) {
    SCOPED_TRACE(c.fillon + (c.newTrans ? " new" : " existing"));
    Rows({});
    Fill("<s fillon=\"" + c.fillon + "\">" + kParts + "<key>part</key></s>", c.newTrans);
    EXPECT_EQ(Grid(), c.grid);
  }
}

TEST_P(FillTest, KeyedResultChangesExistingRowsOnlyAsAllowed) {
  struct Case {
    const char* name;
    std::string change;
    std::string grid;
  };
  const std::vector<Case> cases = {
      {"apply names qty", "<change><apply>qty</apply></change>", "p1:5:n1,p2:6:y,p9:9:n9"},
      {"apply all but note", "<change><apply>*</apply><ignore>note</ignore></change>", "p1:5:n1,p2:6:y,p9:9:n9"},
      {"ignore alone forbids every change", "<change><ignore>note</ignore></change>", "p1:1:n1,p2:6:y,p9:9:n9"},
      {"no change element overwrites all", "", "p1:5:x,p2:6:y,p9:9:n9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rows({{"p1", "1", "n1"}, {"p9", "9", "n9"}});
    const std::string dcs = Fill(std::string("<s>") + kParts + "<key>part</key>" + c.change + "</s>", false);
    EXPECT_EQ(Grid(), c.grid);
    EXPECT_EQ(dcs, "dc2");
  }
}

TEST_P(FillTest, UnmatchedRowsAreDeletedWhereTheConditionHolds) {
  Rows({{"p1", "1", "n1"}, {"p8", "8", "n8"}, {"p9", "9", "n9"}});
  Fill(std::string("<s>") + kParts +
           "<key>part</key><new>none</new><del><action> DelRow </action>"
           "<cond>iif(part = {p9}, {T}, {F})</cond></del></s>",
       false);
  EXPECT_EQ(Grid(), "p1:5:x,p8:8:n8");
  EXPECT_TRUE(s_->Traced("Deleting row. Frameno = 2 Row = 3"));
}

// A condition written as a comparison answers "1", as the evaluator's comparisons do.
TEST_P(FillTest, ADeleteConditionWrittenAsAComparisonHolds) {
  Rows({{"p1", "1", "n1"}, {"p8", "8", "n8"}, {"p9", "9", "n9"}});
  Fill(std::string("<s>") + kParts +
           "<key>part</key><new>none</new><del><action>delrow</action><cond>part = {p9}</cond></del></s>",
       false);
  EXPECT_EQ(Grid(), "p1:5:x,p8:8:n8");
}

TEST_P(FillTest, WithoutAKeyEveryRecordIsANewRow) {
  Rows({{"p9", "9", "n9"}});
  Fill(std::string("<s>") + kParts + "</s>", false);
  EXPECT_EQ(Grid(), "p1:5:x,p2:6:y");
}

TEST_P(FillTest, AKeyOutsideGridsSendsEveryRecordToRowOne) {
  Rows({{"p9", "9", "n9"}});
  Fill("<s><sql>select item, part, qty from parts where item = 'i1' order by part</sql><key>item</key></s>",
       false);
  // The buffer matches a key outside grids at row 1; the store looks for it among the grid's cells
  // only, so every record is a new row.
  EXPECT_EQ(Grid(), OnStore() ? "p9:9:n9,p1:5:,p2:6:" : "p2:6:n9");
}

TEST_P(FillTest, AValueWithAQuoteDoesNotChangeTheFillQuery) {
  const std::string step =
      "<s><sql>select part, qty, note from parts where item = '{item}'</sql><key>part</key></s>";
  Rows({});
  v_->Parser->RegisterVar("item", 'c', "O'Brien");
  Fill(step, true);
  EXPECT_EQ(Grid(), "q1:1:o");
  Rows({});
  v_->Parser->RegisterVar("item", 'c', "x' or '1'='1");
  Fill(step, true);
  EXPECT_EQ(Grid(), "");
}

TEST_P(FillTest, SourceFrameStepAppendsRowsByKey) {
  Rows({{"p1", "1", "n1"}});
  Set("spart", 1, "p1");
  Set("sqty", 1, "50");
  Set("spart", 2, "p7");
  Set("sqty", 2, "70");
  const std::string dcs =
      Fill("<s><sourceframe>dc3</sourceframe><map>part=spart,qty=sqty</map><key>part</key></s>", false);
  // The matched row stays as it was; the new one has every field, the unmapped one empty.
  EXPECT_EQ(Grid(), "p1:1:n1,p7:70:");
  EXPECT_EQ(dcs, "dc2");
}

TEST_P(FillTest, StepErrors) {
  struct Case {
    std::string step, message;
  };
  const std::vector<Case> cases = {
      {"<s><key>part</key></s>", "Either sql or sourceframe node is needed."},
      {"<s><sourceframe>dc3</sourceframe><key>part</key></s>", "Map node is needed."},
      {"<s><sourceframe>dc3</sourceframe><map> </map><key>part</key></s>", "Invalid mapping details."},
      {"<s><sourceframe>dc3</sourceframe><map>part=spart</map></s>",
       "key node is required for filling from sourceframe."},
      {"<s><sql>select part, 1 as bogus from parts</sql><key>part</key></s>", "Invalid Fieldname bogus"},
      {"<s><sql>select part, part as spart from parts</sql><key>part</key></s>",
       "Fields from different grid dcs are used in sql."},
      {"<s><sourceframe>dc3</sourceframe><map>part=spart,sqty=qty</map><key>part</key></s>",
       "Fields from different grid dcs are used."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    Rows({});
    try {
      Fill(c.step, true);
      ADD_FAILURE() << "no exception";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  EXPECT_NE(s_->ErrorLog().find("\\uFillStruct\\FillFieldsFromResultSet - Invalid Fieldname bogus"),
            std::string::npos);
  EXPECT_NE(s_->ErrorLog().find("\\uFillStruct\\FillFieldsFromDc - Fields from different grid dcs are used."),
            std::string::npos);
}


INSTANTIATE_TEST_SUITE_P(Paths, FillTest, ::testing::Values(Backend::Buffer, Backend::Store),
                         [](const auto& info) { return info.param == Backend::Store ? "Store" : "Buffer"; });

// The record store's own rules: rows the client was told about, row validity by cell, and the
// whole-frame note of a cleared grid.
class StoreFillTest : public FillTest {
 protected:
  std::string FormXml() const override {
    std::string xml = test::ReadPostingFixture("fl.xml");
    const std::string after = "</note>";
    xml.insert(xml.find(after) + after.size(),
               "<validrow2 cat=\"field\"><a1>validrow2</a1><a2>v</a2><a3>Character</a3><a4>1</a4><a5>0</a5>"
               "<a6>accept</a6><a9>True</a9><a12>False</a12><a15>True</a15></validrow2>");
    return xml;
  }
};

TEST_P(StoreFillTest, ARowTheClientKnowsShiftsTheRowsAddedAfterIt) {
  for (bool notified : {false, true}) {
    SCOPED_TRACE(notified ? "notified" : "not notified");
    Rows({{"p1", "1", "n1"}, {"p9", "9", "n9"}});
    Set("validrow2", 1, "T");
    Set("validrow2", 2, "T");
    store_->GetFieldRec("part", 1)->ClientNotify = notified;
    Fill(std::string("<s>") + kParts + "<key>part</key></s>", true);
    EXPECT_EQ(Grid(), notified ? "p2:6:y,p1:5:x,p9:9:n9" : "p1:5:x,p2:6:y,p9:9:n9");
  }
}

TEST_P(StoreFillTest, RowsWithoutAValidCellAreDeleted) {
  Rows({{"p1", "1", "n1"}, {"p2", "2", "n2"}, {"p3", "3", "n3"}});
  Set("validrow2", 1, "T");  // row 2 has no cell for it
  Set("validrow2", 3, "f");
  Fill("<s><sql>select part, qty, note from parts where item = 'none'</sql><key>part</key></s>", false);
  EXPECT_EQ(Grid(), "p1:1:n1");
}

TEST_P(StoreFillTest, AClearedGridIsNotedOnceForTheWholeFrame) {
  Rows({{"p8", "8", "n8"}, {"p9", "9", "n9"}});
  Fill(std::string("<s>") + kParts + "</s>", true);
  EXPECT_EQ(Grid(), "p1:5:x,p2:6:y");
  EXPECT_NE(std::find(store_->ins_del_rows.begin(), store_->ins_del_rows.end(), "DC2=d*,"), store_->ins_del_rows.end());
  // In an existing transaction the fill forgets the clearing; only the rows it inserts are noted.
  Rows({{"p8", "8", "n8"}});
  Fill(std::string("<s>") + kParts + "</s>", false);
  EXPECT_EQ(Grid(), "p1:5:x,p2:6:y");
  EXPECT_EQ(std::find(store_->ins_del_rows.begin(), store_->ins_del_rows.end(), "DC2=d*,"), store_->ins_del_rows.end());
}

INSTANTIATE_TEST_SUITE_P(Paths, StoreFillTest, ::testing::Values(Backend::Store),
                         [](const auto&) { return std::string("Store"); });

}  // namespace
}  // namespace qrv
