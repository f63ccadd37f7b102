// Numbers and saves through the transaction session and the JSON save, on every engine: a
// number wider than its field is refused naming it, a number of more digits than a double holds
// is loaded and saved as stored, a save compares exactly the cells it writes with the stored
// row, and each record of a session computes from its own values.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "EngineSessionSupport.h"
#include "session/uGeneralFunctions.h"
#include "store/uStoreData.h"
#include "transaction/uDbCall.h"
#include "transaction/uSaveJSONData.h"

namespace qrv {
namespace {

// A field of `type` with its width and decimals, entered as `mode`.
std::string Sized(const std::string& name, const std::string& caption, const std::string& type, int width, int dec,
                  const std::string& mode = "accept", const std::string& extra = "") {
  return "<" + name + " cat=\"field\"><a1>" + name + "</a1><a2>" + caption + "</a2><a3>" + type + "</a3><a4>" +
         std::to_string(width) + "</a4><a5>" + std::to_string(dec) + "</a5><a6>" + mode + "</a6>" + extra +
         "<a9>True</a9><a12>True</a12><a15>True</a15></" + name + ">";
}

// A calculated field `a` reads `b`, which is computed after it.
const std::string kNumbersForm =
    test::Form("nums", test::Frame(1, "numh", false) + Sized("docno", "Doc", "Character", 20, 0) +
                           Sized("ref", "Reference", "Numeric", 20, 0) + Sized("amount", "Amount", "Numeric", 18, 2) +
                           Sized("rate", "Rate", "Numeric", 10, 2) + Sized("note", "Note", "Character", 20, 0) +
                           Sized("word", "Word", "Character", 10, 0) +
                           Sized("a", "A", "Numeric", 10, 0, "calculate", "<a13>b + 1</a13>") +
                           Sized("b", "B", "Numeric", 10, 0, "calculate", "<a13>1000000</a13>"));

// The form of the web saves: what a client sends is all it holds.
const std::string kWebForm =
    test::Form("webf", test::Frame(1, "webh", false) + Sized("docno", "Doc", "Character", 20, 0) +
                           Sized("note", "Note", "Character", 20, 0) + Sized("rate", "Rate", "Numeric", 10, 2));

class NumbersAndSaves : public test::SessionOnEveryEngine {
 protected:
  void SetUp() override {
    SessionOnEveryEngine::SetUp();
    if (!Ready()) return;
    Exec(
        "create table numh (numhid numeric(16), docno varchar(20), ref numeric(20), amount numeric(18,2), "
        "rate numeric(10,2), note varchar(20), word varchar(10), a numeric(10), b numeric(10), sourceid numeric(16), "
        "cancel varchar(1), cancelremarks varchar(100), spare " +
        std::string(Pg() ? "numeric" : "double") + ")");
    s_->gf().username = "alice";
    s_->gf().userroles = "default";
  }
  // Submits the values in order and saves in a transaction of its own: "" or the refusal.
  std::string Save(TDbCall& call, const std::vector<std::pair<std::string, std::string>>& values) {
    for (const auto& [field, value] : values) call.SubmitValue(field, value, "", 0, 0, 0);
    s_->dbm->StartTransaction("proj");
    std::string result;
    try {
      result = call.ValidateAndSave();
    } catch (const std::exception& e) {
      result = e.what();
    }
    if (result.empty())
      s_->dbm->Commit("proj");
    else
      s_->dbm->RollBack("proj");
    return result;
  }
  std::string Id(const std::string& table, const std::string& docno) {
    return Scalar("select " + table + "id from " + table + " where docno = '" + docno + "'");
  }
};

// A rate of more integer digits than its field's width fails the save naming the field, and
// nothing is written: it is never cut to the digits that fit (1.23 was saved for the first).
TEST_P(NumbersAndSaves, ARateWiderThanItsFieldIsRefusedNamingIt) {
  if (!Ready()) return;
  for (const char* rate : {"12345678901.555", "12345678901.5", "1234567890123.5"}) {
    auto call = Session(kNumbersForm, "nums");
    EXPECT_EQ(Save(*call, {{"docno", "R1"}, {"rate", rate}}), "Rate : value exceeds defined width") << rate;
    EXPECT_EQ(Scalar("select count(*) from numh"), "0") << rate;
  }
  auto call = Session(kNumbersForm, "nums");
  ASSERT_EQ(Save(*call, {{"docno", "R2"}, {"rate", "12345678.555"}}), "");
  EXPECT_EQ(Scalar("select rate from numh"), "12345678.56");
}

// A 16-digit reference and an amount of 16 significant digits are loaded with every digit and
// saved by the only session that loaded them: as they were when another field changed, as
// changed when they did (both were refused "changed by another user" and the reference's
// width check failed on its exponent form).
TEST_P(NumbersAndSaves, NumbersWiderThanADoubleHoldsAreLoadedAndSavedAsStored) {
  if (!Ready()) return;
  {
    auto first = Session(kNumbersForm, "nums");
    ASSERT_EQ(Save(*first, {{"docno", "W1"}, {"ref", "1234567890123456"}, {"amount", "12345678901234.56"}}), "");
  }
  const double id = std::stod(Id("numh", "W1"));
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> changes;
    const char* stored;
  } cases[] = {
      {"another field", {{"note", "seen"}}, "1234567890123456|12345678901234.56|seen"},
      {"the wide ones",
       {{"ref", "1234567890123457"}, {"amount", "12345678901234.57"}},
       "1234567890123457|12345678901234.57|seen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto call = Session(kNumbersForm, "nums");
    call->LoadData(id);
    TStoreData& st = *call->StoreData;
    EXPECT_EQ(st.GetFieldValue("ref", 1) + "|" + st.GetFieldValue("amount", 1),
              Scalar("select concat(ref, '|', amount) from numh"));
    EXPECT_EQ(Save(*call, c.changes), "");
    EXPECT_EQ(Scalar("select concat(ref, '|', amount, '|', note) from numh"), c.stored);
  }
}

// The stored row holds NaN in a column the form does not have: the save reads only the columns
// it writes, so it goes through (it failed on reading that column as a number). MariaDB's
// columns cannot hold NaN.
TEST_P(NumbersAndSaves, ANaNInAColumnTheFormLacksStopsNoSave) {
  if (!Ready()) return;
  if (!Pg()) return;  // a MariaDB column cannot hold NaN
  {
    auto first = Session(kNumbersForm, "nums");
    ASSERT_EQ(Save(*first, {{"docno", "N1"}, {"note", "before"}}), "");
  }
  Exec("update numh set spare = 'NaN'");
  auto call = Session(kNumbersForm, "nums");
  call->LoadData(std::stod(Id("numh", "N1")));
  EXPECT_EQ(Save(*call, {{"note", "after"}}), "");
  EXPECT_EQ(Scalar("select note || '|' || spare from numh"), "after|NaN");
}

// Two records saved one after the other by one session: the calculated field that reads a
// field computed after it sees its own record's value, never the record before (the second
// stored 1000001).
TEST_P(NumbersAndSaves, EachRecordOfASessionComputesFromItsOwnValues) {
  if (!Ready()) return;
  auto call = Session(kNumbersForm, "nums");
  ASSERT_EQ(Save(*call, {{"docno", "C1"}}), "");
  ASSERT_EQ(Save(*call, {{"docno", "C2"}}), "");
  EXPECT_EQ(
      Scalar("select concat(min(concat(docno, ':', a, ':', b)), ',', max(concat(docno, ':', a, ':', b))) from numh"),
      "C1:1:1000000,C2:1:1000000");
  // A record loaded into the session starts from its own values too.
  call->LoadData(std::stod(Id("numh", "C1")));
  call->NewTrans();
  ASSERT_EQ(Save(*call, {{"docno", "C3"}}), "");
  EXPECT_EQ(Scalar("select a from numh where docno = 'C3'"), "1");
}

// A placeholder's word typed into a field is a text like any other: checked, and refused when
// it is wider than the field. Only a generation map's mark makes a placeholder.
TEST_P(NumbersAndSaves, APlaceholderWordTypedInAFieldIsCheckedLikeAnyText) {
  if (!Ready()) return;
  for (const char* word : {"sourcerecordid", "ParentRecordId", "PRIMARYRECORDID"}) {
    auto call = Session(kNumbersForm, "nums");
    EXPECT_EQ(Save(*call, {{"docno", "P1"}, {"word", word}}), "Word : value exceeds defined width") << word;
  }
  EXPECT_EQ(Scalar("select count(*) from numh"), "0");
}

// Web clients that loaded one record save it one after the other. A cell sent with its old
// value ("ov") is compared with the stored row: a change the second client did not see is kept
// and its own change to that cell refused, naming it; a cell it leaves as it loaded it is not
// written, so changes to other cells are both kept. A cell sent without its old value is taken
// as unchanged by the request and written as sent.
TEST_P(NumbersAndSaves, WebSavesCompareWhatEachClientLoaded) {
  if (!Ready()) return;
  Exec("create table webh (webhid numeric(16), docno varchar(20), note varchar(20), rate numeric(10,2))");
  Exec("create table znuseraccess (rname varchar(30), sname varchar(30), stype varchar(1), props " + Memo() +
       ", blobno numeric(3), actflag varchar(5), updatedon varchar(30))");
  Exec("create table znerrorlog (username varchar(15), eventdate " + Timestamp() +
       ", sname varchar(15), actname varchar(15), errormsg varchar(250))");
  StoreForm("webf", kWebForm);
  // A cell: its value, and its old value when the client sends one.
  auto cell = [](const std::string& name, const std::string& value, const char* ov) {
    return "\"" + name + "\":" + (ov ? "{\"text\":\"" + value + "\",\"ov\":\"" + ov + "\"}" : "\"" + value + "\"");
  };
  auto request = [&](const std::string& id, const std::vector<std::string>& cells) {
    std::string columns = "\"qrv_recid\":\"" + id + "\"";
    for (const std::string& c : cells) columns += "," + c;
    return R"({"savedata":{"transid":"webf","recordid":")" + id +
           R"(","recdata":[{"dc1":[{"rowno":"1","text":"","columns":{)" + columns + "}}]}]}}";
  };
  auto save = [&](const std::string& json) {
    TSaveJSONData r(s_->qrv.get());
    return r.SaveJsOnData(json);
  };
  struct Case {
    const char* name;
    std::vector<std::string> first, second;
    bool secondRefused;
    const char* stored;
  } cases[] = {
      {"stale",
       {cell("note", "first", "orig"), cell("rate", "5.00", "5.00")},
       {cell("note", "second", "orig"), cell("rate", "5.00", "5.00")},
       true,
       "first|5.00"},
      {"disjoint",
       {cell("note", "first", "orig"), cell("rate", "5.00", "5.00")},
       {cell("note", "orig", "orig"), cell("rate", "7.00", "5.00")},
       false,
       "first|7.00"},
      {"sent without its old value",
       {cell("note", "first", "orig"), cell("rate", "5.00", "5.00")},
       {cell("note", "second", nullptr), cell("rate", "5.00", "5.00")},
       false,
       "second|5.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Exec("delete from webh");
    const std::string made = save(R"({"savedata":{"transid":"webf","recordid":"0","recdata":[{"dc1":[{"rowno":"1",)"
                                  R"("text":"","columns":{"docno":"D1","note":"orig","rate":"5"}}]}]}})");
    ASSERT_EQ(made.rfind("webf Saved", 0), 0u) << made;
    const std::string id = Id("webh", "D1");
    EXPECT_EQ(save(request(id, c.first)).rfind("webf Saved", 0), 0u);
    const std::string second = save(request(id, c.second));
    if (c.secondRefused)
      EXPECT_NE(second.find("was changed by another user since it was loaded (note)"), std::string::npos) << second;
    else
      EXPECT_EQ(second.rfind("webf Saved", 0), 0u) << second;
    EXPECT_EQ(Scalar("select concat(note, '|', rate) from webh"), c.stored);
  }
}

QRV_ON_EVERY_ENGINE(NumbersAndSaves);

}  // namespace
}  // namespace qrv
