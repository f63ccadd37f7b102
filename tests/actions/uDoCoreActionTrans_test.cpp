// Transaction tasks of scripts on real PostgreSQL: the invoice form saved, posted, loaded and
// deleted through sessions of the action engine, with the access gate, the error table and
// the answer fragments for the client.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "actions/uDoCoreAction.h"
#include "actions/uTransSessionFactory.h"
#include "definitions/uStructDef.h"
#include "session/uDoDebug.h"
#include "transaction/DbCallSaveSupport.h"
#include "transaction/uDbCallSession.h"

namespace qrv {
namespace {

// Fixture that gives each test a TDoCoreAction on a live PostgreSQL session, with the forms sinv
// and vinv to work on. Tests put input into the evaluator through Var(), call a task, then read
// three things back: the answer fragments, the trace lines and the tables themselves.
class TransTaskTest : public test::SaveSessionTest {
 protected:
  void SetUp() override {
    SaveSessionTest::SetUp();
    // Without a ctx from the base class there is nothing to prepare. act then stays null, which
    // TearDown's reset() accepts.
    if (!ctx) return;
    RegisterDbCallSessions();
    db->Exec("create table znerrorlog (username varchar(15), eventdate timestamp, sname varchar(15), "
             "actname varchar(15), errormsg varchar(250))");
    db->Exec("create table znuseraccess (rname varchar(30), sname varchar(30), stype varchar(1), props text, "
             "blobno numeric(3), actflag varchar(5), updatedon varchar(30))");
    // The invoice whose amount must be above 0: an empty record fails its check.
    std::string strict = test::kInvoice;
    Replace(strict, "<sinv cat=\"tstruct\"><a1>sinv</a1>", "<vinv cat=\"tstruct\"><a1>vinv</a1>");
    // Opening and closing tag have to change together, or the stored definition is no longer
    // well-formed XML.
    Replace(strict, "</sinv>", "</vinv>");
    // Turns the check around for amount 0: 0 < 0 is false and gave T, while 0 > 0 is false and
    // gives F. A negative amount fails in both forms.
    Replace(strict, "iif(amount &lt; 0, {F}, {T})", "iif(amount &gt; 0, {T}, {F})");
    test::StoreForm(*db, "vinv", strict);
    ctx->gf().userroles = "default";
    ctx->gf().DoDebug->Msg = [this](const std::string& l) { trace.push_back(l); };
    act = std::make_unique<TDoCoreAction>(ctx->provider.get());
  }
  void TearDown() override {
    // act was built on a raw pointer to ctx->provider, so it goes before the base class takes the
    // session down.
    act.reset();
    SaveSessionTest::TearDown();
  }
  // Changes the first match only. If the text is absent, find() returns npos and replace() throws
  // std::out_of_range, so a reworded kInvoice stops SetUp instead of storing an unchanged form.
  static void Replace(std::string& s, const std::string& from, const std::string& to) {
    s.replace(s.find(from), from.size(), to);
  }
  // Returns the text of a std::exception, or "" when nothing was raised; exceptions of other types
  // pass through.
  std::string Raised(const std::function<void()>& run) {
    try {
      run();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
  // Compares whole lines, so a trace line with anything before or after the wanted text does not
  // count.
  bool Traced(const std::string& line) const {
    for (const auto& l : trace)
      if (l == line) return true;
    return false;
  }
  // cmdnode is an open fragment whose entries each end in a comma. The last comma is dropped and
  // the array and object are closed on a copy, so act can go on appending to its own.
  nlohmann::json Commands() {
    std::string c = act->cmdnode;
    if (c.back() == ',') c.pop_back();
    return nlohmann::json::parse(c + "]}")["command"];
  }
  // msgnode stops inside the string of its last msg, so the closing text starts with a quote.
  nlohmann::json Messages() { return nlohmann::json::parse(act->msgnode + "\"}]}")["message"]; }
  // Sets a variable that tasks read as :name. Registering a name again replaces its value, as the
  // tests do with r and rid.
  void Var(const std::string& name, char type, const std::string& value) {
    act->CoreParser->RegisterVar(name, type, value);
  }

  std::unique_ptr<TDoCoreAction> act;
  std::vector<std::string> trace;
};

TEST_F(TransTaskTest, ASaveWithTheViewLetterIsRefusedBeforeValidating) {
  ctx->gf().userroles = "clerk";
  // The condition in props is met, as 5 is above 0, so clerk gets the letter v for this record,
  // and that does not allow a save.
  db->Exec("insert into znuseraccess (rname, sname, stype, props, blobno) values ('clerk', 'vinv', 't', "
           "'<a><tc><c1 f=\"amount\" d=\"n\" op=\"gt\" a=\"v\">0</c1></tc></a>', 1)");
  Var("amount", 'n', "5");
  EXPECT_EQ(Raised([&] { act->DoSave("vinv"); }), "Access denied for saving this transaction");
  // The missing trace line shows that the gate comes ahead of validation. A refusal also writes no
  // error row and leaves errorinactionsave false, unlike the failed validation in the next test.
  EXPECT_FALSE(Traced("DB Call Validate and save"));
  EXPECT_EQ(Scalar("select count(*) from znerrorlog"), "0");
  EXPECT_FALSE(act->errorinactionsave);
}

TEST_F(TransTaskTest, AFailedValidationOpensNoTransactionAndNamesTheField) {
  // No variable is set, so the record is empty and fails vinv's check on amount.
  const std::string message = Raised([&] { act->DoSave("vinv"); });
  ASSERT_NE(message, "");
  EXPECT_NE(message.find("Amount"), std::string::npos) << message;
  // Two separate claims: the trace shows that no transaction was started, InTransaction() that
  // none is left open.
  EXPECT_FALSE(Traced("Starting Transaction"));
  EXPECT_FALSE(ctx->dbm->InTransaction());
  EXPECT_TRUE(act->errorinactionsave);
  // The stored text is expected cut to 249 characters, within the 250 of the column, so a longer
  // message still gets its row.
  EXPECT_EQ(Scalar("select sname || '|' || errormsg from znerrorlog"), "vinv|" + message.substr(0, 249));
  // The failing field is a member of the message object, the text stays a plain text.
  const nlohmann::json m = Messages();
  ASSERT_EQ(m.size(), 3u) << act->msgnode;
  EXPECT_EQ(m[1]["msg"], message);
  EXPECT_EQ(m[1]["errfld"], "amount,1");
  EXPECT_EQ(message.find("errfld"), std::string::npos);
  EXPECT_EQ(Scalar("select count(*) from sinvh"), "0");
}

TEST_F(TransTaskTest, ASavedRecordAnswersItsIdWithTheCommands) {
  // An empty record passes here, because sinv refuses only an amount below 0.
  const std::string result = act->DoSave("sinv");
  const std::string id = Scalar("select sinvhid from sinvh");
  ASSERT_NE(id, "");
  // Id and text are joined without a separator: id 12 would give "12Transaction commited". The
  // spelling is part of the compared answer.
  EXPECT_EQ(result, id + "Transaction commited");
  EXPECT_FALSE(ctx->dbm->InTransaction()) << "committed";
  EXPECT_TRUE(act->SavedFromAction);
  EXPECT_EQ(Commands(), nlohmann::json::parse(R"([{"cmd":"action","cmdval":"save"},{"cmd":"recid","cmdval":")" +
                                              id + R"("}])"));
  EXPECT_EQ(Messages()[0]["msg"], "Invoice Saved,recordid=" + id + ",");
}

TEST_F(TransTaskTest, APostSubmitsTheVariablesAndReportsAFailure) {
  Var("q", 'c', "Acme");
  Var("r", 'n', "7");
  // Pairs of field and :variable are separated by |. With no transaction open, the post starts and
  // commits its own.
  EXPECT_EQ(act->DoPost("sinv", "", "custname=:q|amount=:r"), "done");
  EXPECT_FALSE(ctx->dbm->InTransaction());
  EXPECT_EQ(Scalar("select custname || ':' || amount from sinvh"), "Acme:7");
  EXPECT_EQ(Messages()[0]["msg"], "Transaction commited,");

  // Inside the caller's transaction a failing post undoes only itself and leaves it open.
  Begin();
  Var("r", 'n', "-3");
  // -3 is not above 0, so vinv refuses it. The blanks around | do not disturb the field names.
  const std::string failed = act->DoPost("vinv", "", "custname=:q | amount=:r");
  // A failing post answers with text instead of raising. rfind with position 0 matches at the
  // start only, so this is a prefix test.
  EXPECT_EQ(failed.rfind("@error*", 0), 0u) << failed;
  EXPECT_NE(failed.find("Amount"), std::string::npos) << failed;
  EXPECT_TRUE(ctx->dbm->InTransaction());
  Var("r", 'n', "9");
  EXPECT_EQ(act->DoPost("sinv", "", "custname=:q|amount=:r"), "done");
  EXPECT_TRUE(ctx->dbm->InTransaction()) << "the caller ends its own transaction";
  // 9 is not committed yet but shows within its own transaction; the rollback below takes it away
  // and leaves 7, which was committed before Begin().
  EXPECT_EQ(Scalar("select string_agg(amount::text, ',' order by amount) from sinvh"), "7,9");
  // Undoing the failed post did not take its error row along.
  EXPECT_EQ(Scalar("select count(*) from znerrorlog where sname = 'vinv'"), "1");
  ctx->dbm->RollBack("pg");
  EXPECT_EQ(Scalar("select string_agg(amount::text, ',') from sinvh"), "7");
}

TEST_F(TransTaskTest, ALoadFindsTheRecordByBoundValues) {
  // The name in row 13 is itself a piece of SQL. Bound as a value it finds exactly that row;
  // pasted into the statement it would match every row.
  db->Exec("insert into sinvh (sinvhid, invno, custname, amount) values (12, 'A1', 'Acme', 5), "
           "(13, 'A2', 'x'' or ''1''=''1', 6)");
  Var("rid", 'n', "12");
  // The part with the prefix other. belongs to a different form and is left out, so the traced
  // statement has a single condition. recordid stands for the key column sinvhid.
  EXPECT_EQ(act->FindRecordToLoad("sinv", "recordid=:rid|other.amount=6"), "12");
  EXPECT_TRUE(Traced("SQL : select sinvhid from sinvh where sinvhid = :p1"));
  Var("c", 'c', "x' or '1'='1");
  EXPECT_EQ(act->FindRecordToLoad("sinv", "sinv.custname=:c"), "13");
  // No row has this name, so any id returned here would mean that the quote had ended the string
  // in the statement.
  Var("c", 'c', "nobody' or '1'='1");
  EXPECT_EQ(act->FindRecordToLoad("sinv", "custname=:c"), "");
  // A field name cannot be bound, so it must be a field of the form. The second part is split at
  // its first =, which leaves "1" as the name.
  EXPECT_EQ(Raised([&] { act->FindRecordToLoad("sinv", "custname=:c|1=1 or amount=:rid"); }),
            "1 is not a field of sinv");
  EXPECT_EQ(act->FindRecordToLoad("sinv", ""), "");

  act->act = "load";
  EXPECT_EQ(act->DoLoadTransaction("sinv", "", "popup", "false", "recordid=:rid"), "load,sinv,,recordid=12");
  EXPECT_EQ(act->CoreParser->GetVarValue("recordid"), "12");
  EXPECT_EQ(Commands(), nlohmann::json::parse(
                            R"([{"cmd":"loadtstruct","cmdval":"sinv","showin":"","pname":"recordid","pvalue":"12"}])"));
  // No row has the id 99: the answer keeps its shape with an empty recordid, and the reason goes
  // to the message fragment, not into an exception.
  Var("rid", 'n', "99");
  EXPECT_EQ(act->DoLoadTransaction("sinv", "", "default", "", "recordid=:rid"), "load,sinv,default,recordid=");
  EXPECT_NE(act->msgnode.find("Recordid not available to load the transaction."), std::string::npos);
}

TEST_F(TransTaskTest, DeleteAndCancelNeedTheActionsForm) {
  EXPECT_EQ(Raised([&] { act->DoDeleteTransaction("sinv", "12"); }), "Structure Name not defined for this action");
  EXPECT_EQ(Raised([&] { act->DoCancelTransaction("sinv", "12", ""); }),
            "Structure Name not defined for this action");
  act->transid = "sinv";
  act->stype = "tstructs";
  // Id 0 deletes nothing and adds no refreshpage. This has to be checked before the cancel below,
  // which adds one even for an empty id.
  EXPECT_EQ(act->DoDeleteTransaction("sinv", "0"), "");
  EXPECT_EQ(act->cmdnode.find("refreshpage"), std::string::npos);
  EXPECT_EQ(act->DoCancelTransaction("sinv", "", ""), "");
  EXPECT_EQ(Commands(), nlohmann::json::parse(R"([{"cmd":"refreshpage","cmdval":""}])"));
}

TEST_F(TransTaskTest, FormFieldsBecomeVariablesWithTheirCompiledChecks) {
  // Kept in a variable for the whole test, because sd and its fields are reached through it.
  std::unique_ptr<ITransSession> session = CreateTransSession(ctx->provider.get(), "sinv");
  TStructDef& sd = *session->Struct();
  TFennicEVAL& ev = *act->CoreParser;
  act->RegisterStructFields(sd, ev);
  for (const char* f : {"invno", "custname", "amount", "qty"}) EXPECT_GE(ev.VarIndexOf(f), 0) << f;
  EXPECT_EQ(ev.GetVarValue("custname"), "");
  ev.RegisterVar("amount", 'n', "-1");
  // The field's compiled check runs against the variable's current value: -1 < 0 gives F, and
  // after amount is registered again as 4 the same expression gives T.
  ASSERT_TRUE(ev.EvalPrepared(sd.GetField("amount")->ValExprn));
  EXPECT_EQ(ev.Value, "F");
  ev.RegisterVar("amount", 'n', "4");
  ASSERT_TRUE(ev.EvalPrepared(sd.GetField("amount")->ValExprn));
  EXPECT_EQ(ev.Value, "T");
}

}  // namespace
}  // namespace qrv
