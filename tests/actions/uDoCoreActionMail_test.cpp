// Internal messages, shown messages and variables as SQL literals on real PostgreSQL.
#include <gtest/gtest.h>

#include <string>

#include "actions/ActionTestEnv.h"
#include "evaluator/uEvalDBProvider.h"

namespace qrv {
namespace {

// SendMessage returns this text, and the same text is searched for in the error log, so it has to
// match the sender's wording character for character.
const char* const kNoTable = "Message table not found.... cannot send message...";

// The fixture gives the sender users in three groups but message tables for two. A user's groupno
// is the suffix of the table written to: sales (3) goes to msgs3, stores (4) to msgs4. The group
// lost (9) has no msgs9, which is how a test reaches the missing table. The sender's name is
// "boss", as msgfrom shows.
class SendMessageTest : public test::ActionPgTest {
 protected:
  void SetUp() override {
    ActionPgTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so this one has
    // to stop by itself before it uses the database.
    if (IsSkipped() || HasFatalFailure()) return;
    db->Exec("create table znusers (username varchar(30), usergroup varchar(30), groupno numeric(10))");
    db->Exec("insert into znusers values ('ann', 'sales', 3), ('bob', 'sales', 3), ('cy', 'sales', 3), "
             "('dan', 'stores', 4), ('eve', 'lost', 9)");
    for (const char* t : {"msgs3", "msgs4"})
      db->Exec(std::string("create table ") + t +
               " (msgtime timestamp, msg varchar(200), msgfrom varchar(30), msgto varchar(30), sname varchar(30), "
               "recordid numeric(16), msgno numeric(10))");
    gf().username = "boss";
  }
  std::string Send(const std::string& children) { return act->SendMessage(Node("<prm>" + children + "</prm>")); }
  // Gives one text per table, each row as msgto:msgfrom:msgno:sname:recordid:msg, sorted by number
  // and receiver. Null sname and recordid show as "-", because a null in the concatenation would
  // make string_agg drop the whole row. An empty sname shows as nothing, so "1::-" means empty
  // sname and null recordid.
  std::string Rows(const std::string& table) {
    return db->Scalar("select coalesce(string_agg(msgto || ':' || msgfrom || ':' || msgno || ':' || "
                      "coalesce(sname, '-') || ':' || coalesce(recordid::text, '-') || ':' || msg, ',' order by "
                      "msgno, msgto), '') from " + table);
  }
};

TEST_F(SendMessageTest, AGroupGetsOneRowPerUserUnderOneNumber) {
  EXPECT_EQ(Send("<groups>sales</groups><msg>Stock is low</msg>"), "Done");
  EXPECT_EQ(Rows("msgs3"), "ann:boss:1::-:Stock is low,bob:boss:1::-:Stock is low,cy:boss:1::-:Stock is low")
      << "the first message of an empty table is number 1";
  EXPECT_EQ(db->Scalar("select count(distinct msgtime) from msgs3"), "1");

  // A later send takes the next number and leaves the rows already there as they were, also
  // a foreign row written at the same time.
  db->Exec("insert into msgs3 select msgtime, 'foreign', 'zed', 'ann', null, null, 7 from msgs3 limit 1");
  // The foreign row made 7 the highest number in msgs3, so this send takes 8 there. Numbers run
  // per table: dan's row is the first in msgs4 and gets 1 from the same send.
  EXPECT_EQ(Send("<groups>sales</groups><users>dan</users><msg>Again</msg>"), "Done");
  EXPECT_EQ(db->Scalar("select string_agg(msgno::text, ',' order by msgno) from msgs3 where msg = 'Again'"), "8,8,8");
  EXPECT_EQ(db->Scalar("select msgno from msgs3 where msg = 'foreign'"), "7");
  EXPECT_EQ(db->Scalar("select string_agg(msgno::text, ',') from msgs3 where msg = 'Stock is low'"), "1,1,1");
  EXPECT_EQ(Rows("msgs4"), "dan:boss:1::-:Again");
}

TEST_F(SendMessageTest, AMissingMessageTableEndsTheSendWithItsText) {
  EXPECT_EQ(Send("<groups>lost</groups><msg>x</msg>"), kNoTable);
  EXPECT_EQ(Send("<users>nobody</users><msg>x</msg>"), kNoTable) << "an unknown user looks for the table msgs";
  // The groups are handled in turn: the three sales rows are written before msgs9 is found
  // missing, and they remain because the test opened no transaction around the send.
  EXPECT_EQ(Send("<groups>sales,lost</groups><msg>half</msg>"), kNoTable);
  EXPECT_EQ(db->Scalar("select count(*) from msgs3 where msg = 'half'"), "3") << "what was written stays written";
  EXPECT_NE(s->ErrorLog().find("\\uDoCoreAction\\SendMessage - " + std::string(kNoTable)), std::string::npos);
}

TEST_F(SendMessageTest, TheRecordAndTheMessagePieces) {
  act->stype = "tstructs";
  act->transid = "sale";
  act->RecId = "12";
  TDBEvalProvider provider(s->dbm->Connection, s->dbm->gf.get());
  TFennicEVAL other(&provider, s->dbm.get());
  // The token :sales.no is resolved in two steps. The parser returned for "sales" gives "orderno"
  // for no, and the action's own parser then gives "A-7" for orderno.
  other.RegisterVar("no", 'c', "orderno");
  act->OnGetparser = [&](const std::string& f) { return f == "sales" ? &other : nullptr; };
  act->CoreParser->RegisterVar("orderno", 'c', "A-7");
  act->CoreParser->RegisterVar("who", 'c', "dan");
  EXPECT_EQ(Send("<withdata>True</withdata><users>:who</users><msg><p><a>Order</a><b>:sales.no</b></p>"
                 "<p>it's late</p></msg>"),
            "Done");
  // sname is "t" plus the transid, and the pieces of the nested message nodes are joined with a
  // blank before the first one too. The apostrophe in "it's" arrives unchanged in the row.
  EXPECT_EQ(Rows("msgs4"), "dan:boss:1:tsale:12: Order A-7 it's late");
  EXPECT_EQ(Send("<withdata>true</withdata><users>dan</users><msg>plain</msg>"), "Done");
  // An empty sname and a null recordid give a single "-". A null sname would give "--".
  EXPECT_EQ(db->Scalar("select coalesce(sname, '-') || coalesce(recordid::text, '-') from msgs4 where msg = 'plain'"),
            "-")
      << "only \"True\" refers to the record";
}

TEST_F(SendMessageTest, TheNumberIsTakenUnderALockHeldUntilTheRowsAreWritten) {
  // Only this test's database: tests beside it on the same server take advisory locks too.
  const std::string advisory =
      "select count(*) from pg_locks where locktype = 'advisory' and granted and "
      "database = (select oid from pg_database where datname = current_database())";
  const std::string before = db->Scalar(advisory);
  // With the caller's transaction open, the lock and the rows both outlast the call, so they can
  // be looked at before the commit. The count of 0 rows shows that the checks read outside that
  // transaction.
  s->dbm->StartTransaction(gf().connectionname);
  EXPECT_EQ(Send("<groups>sales</groups><msg>inside</msg>"), "Done");
  EXPECT_EQ(std::stoi(db->Scalar(advisory)), std::stoi(before) + 1) << "the caller's transaction holds the number";
  EXPECT_EQ(db->Scalar("select count(*) from msgs3"), "0") << "nothing is committed for the caller";
  s->dbm->Commit(gf().connectionname);
  EXPECT_EQ(db->Scalar(advisory), before);
  EXPECT_EQ(db->Scalar("select string_agg(msgno::text, ',') from msgs3"), "1,1,1");
}

TEST_F(SendMessageTest, TheTaskKeyword) {
  LoadText("<a localnum=\"1\"><d task=\"send\"><p><groups>sales</groups><msg>via task</msg></p></d></a>");
  EXPECT_EQ(act->ExecTask(0), "Done");
  EXPECT_EQ(db->Scalar("select count(*) from msgs3 where msg = 'via task'"), "3");
}

class ShowMessageTest : public test::ActionPgTest {
 protected:
  // Leaves the mtype node out when no type is given, so the untyped message is tested without the
  // node, not with an empty one.
  std::string Show(const std::string& line, const std::string& type = "") {
    return act->showUserMessage(
        Node("<p><list><l0>" + line + "</l0></list>" + (type.empty() ? "" : "<mtype>" + type + "</mtype>") + "</p>"));
  }
};

TEST_F(ShowMessageTest, TokensAreReplacedOnce) {
  act->CoreParser->RegisterVar("name", 'c', "abc");
  act->CoreParser->RegisterVar("no", 'n', "7");
  act->CoreParser->RegisterVar("self", 'c', "still :self here");
  EXPECT_EQ(Show("Dear :name your order :no"), "Dear abc your order 7 ");
  // The token runs up to the next blank, so the name looked up is "name,". It is unknown and
  // becomes empty text, which leaves two blanks in a row.
  EXPECT_EQ(Show("Dear :name, your order :no"), "Dear  your order 7 ") << "a comma is part of the token";
  EXPECT_EQ(Show(":name and :name"), "abc and abc ");
  EXPECT_EQ(Show("loop :self"), "loop still :self here ") << "a value holding its own token ends";
  EXPECT_EQ(Show("plain", "warn"), "warn`plain ");
  EXPECT_EQ(act->showUserMessage(Node("<p><list><l0>one</l0><l1>two :no</l1></list></p>")), "one two 7 ");
}

TEST_F(ShowMessageTest, TheTaskAndTheScriptEventAddTheMessage) {
  act->CoreParser->RegisterVar("name", 'c', "abc");
  LoadText("<a localnum=\"1\"><d task=\"show message\"><p><list><l0>Hi :name</l0></list><mtype>info</mtype></p></d>"
           "</a>");
  EXPECT_EQ(act->ExecTask(0), "info`Hi abc ");
  EXPECT_EQ(act->OnShowMessage("Bye :name", ""), "Bye abc ");
  // Text without a token comes back as it is, while text with tokens is rebuilt word by word and
  // gains a trailing blank, as "Bye abc " shows.
  EXPECT_EQ(act->OnShowMessage("no tokens", ""), "no tokens");
  LoadText(R"(<a localnum="1"><d op="5" task="user defined task"><p><es>
      <l>r := ShowMessage({From :name}, {})</l></es></p></d></a>)");
  act->Execute();
  EXPECT_EQ(act->CoreParser->GetVarValue("r"), "From abc ");
  // The messages are collected in call order, each followed by a comma. The script's call is among
  // them, and its result was also assigned to r.
  EXPECT_EQ(Messages(), "info`Hi abc ,Bye abc ,no tokens,From abc ,");
}

TEST_F(ShowMessageTest, VariablesAsSqlLiterals) {
  gf().ShortDateFormat.ShortDateFormat = "dd/mm/yyyy";
  gf().ShortDateFormat.DateSeparator = '/';
  act->CoreParser->RegisterVar("cust", 'c', "O'Brien");
  act->CoreParser->RegisterVar("qty", 'n', "12.5");
  act->CoreParser->RegisterVar("day", 'd', "05/06/2024");
  EXPECT_EQ(act->GetPValue("cust"), "'O''Brien'");
  EXPECT_EQ(act->GetPValue("qty"), "12.5");
  EXPECT_EQ(act->GetPValue("none"), "''");
  // PostgreSQL itself reads the literal here. With day first, 05/06/2024 is 5 June. Read month
  // first it would come back as 2024-05-06.
  EXPECT_EQ(db->Scalar("select to_char(" + act->GetPValue("day") + ", 'YYYY-MM-DD')"), "2024-06-05");
}

}  // namespace
}  // namespace qrv
