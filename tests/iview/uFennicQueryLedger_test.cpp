// getledgerdetails of a report's evaluator: reference and cheque lines, the wrapped narration
// and the voucher's other accounts, on both live engines.
#include <gtest/gtest.h>

#include "IviewTablesTestEnv.h"
#include "iview/uFennicQuery.h"

namespace qrv::test {
namespace {

class Ledger : public IviewEngineTest {
 protected:
  void SetUp() override {
    IviewEngineTest::SetUp();
    if (!Ready()) return;
    Exec("create table trans1 (trans1id numeric(16), narration varchar(200))");
    Exec("create table trans2 (trans1id numeric(16), mid numeric(16), dbamount numeric(12,2), "
         "cramount numeric(12,2), dbcr varchar(2))");
    Exec("create table master (masterid numeric(16), mname varchar(60))");
    Exec("insert into trans1 values (1, 'n'), (2, 'n')");
    // Voucher 1: O'Brien's own line, a bank and a customer; voucher 2 has one line only.
    // One backslash in the stored name (MariaDB reads a backslash in a literal as an escape).
    Exec(std::string("insert into master values (10, 'O''BRIEN'), (11, 'Bank A'), (12, ") +
         (Pg() ? "'Cust\\X'" : "'Cust\\\\X'") + ")");
    Exec("insert into trans2 values (1, 10, 100, 0, 'Db'), (1, 11, 0, 60, 'Cr'), (1, 12, 0, 40, 'cr'), "
         "(2, 10, 5, 0, 'Db')");
    q = std::make_unique<TFennicQuery>(&qrv());
  }
  // The evaluator's function with its eight arguments as texts.
  std::string Details(const std::vector<std::string>& args) {
    TParamArray p;
    for (size_t i = 0; i < args.size(); ++i) p[i + 1] = args[i];
    std::string result = "unset";
    q->parser->CallFunction("getledgerdetails", p, static_cast<int>(args.size()), result);
    return result;
  }
  std::string Direct(const std::string& narration, double id, const std::string& mname) {
    std::string out;
    q->LedgerDetails("", 0, "", 0, "", narration, id, mname, out);
    return out;
  }
  std::unique_ptr<TFennicQuery> q;
};

TEST_P(Ledger, ReferenceAndChequeLinesOnlyWhenGiven) {
  if (!Ready()) return;
  EXPECT_EQ(Direct("", 99, "x"), "");  // nothing given and no counter rows: nothing at all
  std::string out;
  q->LedgerDetails("", 0, "", 0, "City Bank", "", 99, "x", out);
  EXPECT_EQ(out, "Chq. No: " + std::string(15, ' ') + " Chq Dt.:" + " Bank :City Bank~");
  out.clear();
  // 45000 is 15/03/2023 as the evaluator hands dates over (days since 30/12/1899).
  q->LedgerDetails("R-1", 45000, "C-12345678901234567", 45000, "", "", 99, "x", out);
  EXPECT_EQ(out, "Ref. No: R-1" + std::string(12, ' ') + " Ref Dt.:15/03/2023~Chq. No: C-12345678901234567 Chq Dt.:15/03/2023 Bank :~");
}

TEST_P(Ledger, OtherAccountsOfTheVoucherWithoutTheLedgerItself) {
  if (!Ready()) return;
  // The ledger's own line is left out whatever the case of its name.
  for (const char* own : {"O'Brien", "o'brien", "O'BRIEN"})
    EXPECT_EQ(Direct("paid", 1, own), "paid~~Bank A 60 Cr~Cust\\X 40 cr") << own;
  // A name that tries to end the literal, or holds a backslash, stays one literal: every
  // account that is not that name is listed.
  EXPECT_EQ(Direct("", 1, "x' or '1'='1"), "~O'BRIEN 100 Db~Bank A 60 Cr~Cust\\X 40 cr");
  EXPECT_EQ(Direct("", 1, "Cust\\X"), "~O'BRIEN 100 Db~Bank A 60 Cr");
  // No counter rows: the narration is not shown either.
  EXPECT_EQ(Direct("paid", 2, "O'Brien"), "");
}

TEST_P(Ledger, NarrationWrapsAtSixtyFiveWithTilde) {
  if (!Ready()) return;
  const std::string words =
      "payment for the goods delivered in march under the order of the second week and more words";
  ASSERT_GT(words.size(), 65u);
  const std::string wrapped = Direct(words, 1, "Bank A").substr(0, words.size() + 2);
  const size_t cut = wrapped.find('~');
  ASSERT_NE(cut, std::string::npos);
  EXPECT_LE(cut, 65u);
  EXPECT_EQ(wrapped.substr(0, cut) + wrapped.substr(cut + 1, words.size() - cut), words);
  EXPECT_EQ(wrapped[cut - 1], ' ');  // broken after a blank

  const std::string one(100, 'x');
  EXPECT_EQ(Direct(one, 1, "Bank A").substr(0, 102), one + "~~");

  const std::string hyphens = std::string(60, 'a') + "-" + std::string(39, 'b');
  EXPECT_EQ(Direct(hyphens, 1, "Bank A").substr(0, 103), std::string(60, 'a') + "-~" + std::string(39, 'b') + "~~");
}

TEST_P(Ledger, TheEvaluatorFunctionReachesTheEngine) {
  if (!Ready()) return;
  EXPECT_EQ(Details({"", "", "", "", "B", "paid", "1", "o'brien"}),
            "Chq. No: " + std::string(15, ' ') + " Chq Dt.: Bank :B~paid~~Bank A 60 Cr~Cust\\X 40 cr");
}

QRV_ON_EVERY_ENGINE(Ledger);

}  // namespace
}  // namespace qrv::test
