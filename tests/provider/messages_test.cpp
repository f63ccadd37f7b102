// Internal messages on real PostgreSQL and MariaDB servers: sending, the boxes of each side,
// deleting towards the archive and reading one message.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "provider/ProviderTestEnv.h"
#include "session/uXmlDoc.h"

namespace qrv {
namespace {

// The sender is an argument of MessageSent, while reading and deleting act for the session user,
// so the tests switch sides with As between calls. Paging is off unless a test turns it on.
class MessageTest : public test::ProviderEngineTest {
 protected:
  void SetUp() override {
    ProviderEngineTest::SetUp();
    if (!Ready()) return;
    // Archive and live table have the same columns, so Stored can read either of them.
    for (const char* table : {"znmessage", "znmessage_archive"}) {
      Exec(std::string("create table ") + table +
           " (msgid numeric(20), groupid numeric(20), fromwhom varchar(50), towhom varchar(50), "
           "towhoms varchar(500), message varchar(2000), upddatetime " + Timestamp() +
           " null, fromstatus numeric(2), tostatus numeric(2), readstatus numeric(2))");
    }
    Page(0, 0);
  }
  // Page 0 of size 0 means no paging, and total_rows is then 0 even when rows are returned. With a
  // size set it is the number of rows in the whole box.
  void Page(int no, int size) {
    s_->gf().pagination_pageno = no;
    s_->gf().pagination_pagesize = size;
  }
  void As(const std::string& user) { s_->gf().username = user; }
  // "from>to:message" per row of the box, then " #" and total_rows.
  // With `sorted` the rows are given in name order (rows of one time have no order of their own).
  std::string Box(const std::string& loc, const std::string& fs = "", bool sorted = false) {
    auto doc = qrv().GetAllMessages(loc, fs);
    // A failed read is reported in the error attribute of the root and not by an exception, so it
    // has to be checked before the rows mean anything.
    EXPECT_EQ(Attr(doc->Root(), "error"), "") << loc;
    std::vector<std::string> rows;
    for (XmlNode row = FirstElement(doc->Root()); row; row = NextElement(row)) {
      EXPECT_EQ(std::string(row.name()), "row_" + loc);
      rows.push_back(ChildText(row, "fromwhom") + ">" + ChildText(row, "towhom") + ":" + ChildText(row, "message"));
    }
    if (sorted) std::sort(rows.begin(), rows.end());
    std::string r;
    for (const auto& row : rows) r += (r.empty() ? "" : " | ") + row;
    return r + " #" + Attr(doc->Root(), "total_rows");
  }
  // Takes the first row of the box. The calls below are made when the box holds a single row, so
  // the id is certain.
  std::string FirstId(const std::string& loc) {
    auto doc = qrv().GetAllMessages(loc, "");
    return ChildText(FirstElement(doc->Root()), "msgid");
  }
  // Gives one item per row in msgid order: recipient, full list, group, then the sender's, the
  // recipient's and the read status. A null list shows as "-", and a group number other than 0 as
  // "g", since its value changes from run to run. An empty table gives "<null>", because the
  // aggregate over no rows is null.
  std::string Stored(const std::string& table = "znmessage") {
    return Scalar("select " +
                  Agg(Join(":", {"coalesce(towhom, '')", "coalesce(towhoms, '-')", "case when groupid = 0 then '0' else 'g' end",
                                 "fromstatus", "tostatus", "readstatus"}),
                      " ", "msgid") +
                  " from " + table);
  }
};
QRV_ON_EVERY_ENGINE(MessageTest);

// The recipients are split at ";" and trimmed. The first row also keeps the whole list, with its
// inner blanks, and the others have null there. One recipient gets group 0 and no list, and an
// empty recipient still stores one row.
TEST_P(MessageTest, OneRowPerRecipient) {
  struct Case {
    const char* towhom;
    const char* rows;
  } cases[] = {
      {" Anna ; carl", "Anna :Anna ; carl:g:0:0:0 carl:-:g:0:0:0"},
      {"anna", "anna:-:0:0:0:0"},
      {"", ":-:0:0:0:0"},
  };
  for (const auto& c : cases) {
    Exec("delete from znmessage");
    EXPECT_EQ(qrv().MessageSent("Bob", c.towhom, "Hello"), "done") << c.towhom;
    EXPECT_EQ(Stored(), c.rows) << c.towhom;
  }
  Exec("delete from znmessage");
  qrv().MessageSent("Bob", "a;b;c", "Hi");
  // The three rows share one group number but have an id each. The sender's side works on the
  // group, the recipient's on the single row.
  EXPECT_EQ(Scalar("select count(distinct groupid) from znmessage"), "1");
  EXPECT_EQ(Scalar("select count(distinct msgid) from znmessage"), "3");
  EXPECT_EQ(Scalar("select count(*) from znmessage where upddatetime is null"), "0");
}

TEST_P(MessageTest, BoxesOfEachSide) {
  EXPECT_EQ(qrv().MessageSent("Bob", "Anna;carl", "Hello Team"), "done");
  EXPECT_EQ(qrv().MessageSent("anna", "bob", "Hi bob"), "done");
  // Moves the first message back a day, so that it differs in time from the message sent to the
  // same box later and the newest-first order is certain.
  Exec("update znmessage set upddatetime = " + std::string(Pg() ? "localtimestamp" : "now()") +
       " - interval '1' day where message = 'Hello Team'");
  // User names are matched without regard to case: "ANNA" finds rows sent to "Anna" and from
  // "anna".
  As("ANNA");
  EXPECT_EQ(Box("R"), "Bob>Anna:Hello Team #0");
  EXPECT_EQ(Box("S"), "anna>bob:Hi bob #0");
  As("bob");
  EXPECT_EQ(Box("R"), "anna>bob:Hi bob #0");
  // The sender sees a message to several people as one row with the full list, while each
  // recipient sees a row with only their own name.
  EXPECT_EQ(Box("S"), "Bob>Anna;carl:Hello Team #0");
  // The second argument filters by text, also without regard to case; no match gives an empty box
  // and not an error.
  EXPECT_EQ(Box("S", "TEAM"), "Bob>Anna;carl:Hello Team #0");
  EXPECT_EQ(Box("S", "zzz"), " #0");
  qrv().MessageSent("Bob", "Anna", "Later");
  As("Anna");
  // The count of two further down covers only the two paged reads, so the lines of the earlier
  // reads must go first.
  s_->trace.clear();
  Page(1, 1);
  EXPECT_EQ(Box("R"), "Bob>Anna:Later #2");
  Page(2, 1);
  EXPECT_EQ(Box("R"), "Bob>Anna:Hello Team #2");
  EXPECT_EQ(s_->TraceCount("Open Successfully"), 2);
  auto bad = qrv().GetAllMessages("Q", "");
  EXPECT_NE(Attr(bad->Root(), "error"), "");
}

// Each side has a status of its own that goes from 0 to 1 (in the deleted box) to 2 (gone from
// it). A row moves to the archive when both sides have reached 2. The sender's delete changes all
// rows of the group, the recipient's only their own row.
TEST_P(MessageTest, TwoDeletesPerSideArchive) {
  qrv().MessageSent("Bob", "Anna;carl", "Hello");
  As("Anna");
  const std::string annas = FirstId("R");
  As("BOB");
  const std::string first = FirstId("S");
  EXPECT_EQ(qrv().MessageDelete(first), "done");
  EXPECT_EQ(Stored(), "Anna:Anna;carl:g:1:0:0 carl:-:g:1:0:0");
  // The sender's deleted box shows the group with its full list and also each single row. They
  // have the same time, so the rows are sorted before comparing.
  EXPECT_EQ(Box("D", "", true), "Bob>Anna:Hello | Bob>Anna;carl:Hello | Bob>carl:Hello #0");
  EXPECT_EQ(qrv().MessageDelete(first), "done");
  As("anna");
  EXPECT_EQ(Box("D"), " #0");
  EXPECT_EQ(qrv().MessageDelete(annas), "done");
  EXPECT_EQ(Box("D"), "Bob>Anna:Hello #0");
  EXPECT_EQ(qrv().MessageDelete(annas), "done");
  // Anna's row is now 2 on both sides and has moved. carl has deleted nothing, so his row of the
  // same message stays.
  EXPECT_EQ(Stored(), "carl:-:g:2:0:0");
  EXPECT_EQ(Stored("znmessage_archive"), "Anna:Anna;carl:g:2:2:0");
  // Neither side of the message, or no such message: nothing changes.
  As("carl");
  const std::string carls = FirstId("R");
  As("zoe");
  // "done" is also the answer when nothing was deleted, so only the stored rows show that the call
  // changed nothing.
  EXPECT_EQ(qrv().MessageDelete(carls), "done");
  EXPECT_EQ(qrv().MessageDelete("12345"), "done");
  EXPECT_EQ(Stored(), "carl:-:g:2:0:0");
}

// The status must stop at 2 when a side deletes more often than it needs to. The row is still
// waiting for the other side, and both have to stand at 2 for it to be archived.
TEST_P(MessageTest, ASideThatDeletesAgainStaysFinishedAndTheRowIsStillArchived) {
  qrv().MessageSent("Bob", "Anna", "Hello");
  As("Anna");
  const std::string annas = FirstId("R");
  for (int i = 0; i < 4; ++i) EXPECT_EQ(qrv().MessageDelete(annas), "done");
  EXPECT_EQ(Stored(), "Anna:-:0:0:2:0");
  As("Bob");
  for (int i = 0; i < 2; ++i) EXPECT_EQ(qrv().MessageDelete(annas), "done");
  // The live table is empty now, which the aggregate reports as "<null>".
  EXPECT_EQ(Stored(), "<null>");
  EXPECT_EQ(Stored("znmessage_archive"), "Anna:-:0:2:2:0");

  // A sender's group of rows likewise.
  qrv().MessageSent("Bob", "Anna;carl", "Hi");
  const std::string bobs = FirstId("S");
  // One id is enough for the sender: three deletes take both rows of the group to 2 and no
  // further. After that carl's two deletes archive his row and leave Anna's.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(qrv().MessageDelete(bobs), "done");
  EXPECT_EQ(Stored(), "Anna:Anna;carl:g:2:0:0 carl:-:g:2:0:0");
  As("carl");
  const std::string carls = FirstId("R");
  for (int i = 0; i < 2; ++i) EXPECT_EQ(qrv().MessageDelete(carls), "done");
  EXPECT_EQ(Stored(), "Anna:Anna;carl:g:2:0:0");
}

TEST_P(MessageTest, ReadingOneMessage) {
  qrv().MessageSent("Bob", "Anna;carl", "Hello");
  qrv().MessageSent("Bob", "dora", "Hi");
  As("Anna");
  const std::string annas = FirstId("R");
  As("carl");
  const std::string carls = FirstId("R");
  // Anna's row is the first of the group and carries the full list, which is shown in place of her
  // name. carl's row has no list, so his own name is shown. An unknown id gives an empty root.
  EXPECT_EQ(qrv().GetMessage(annas)->Xml(), "<root><fromwhom>Bob</fromwhom><towhom>Anna;carl</towhom>"
                                            "<message>Hello</message></root>");
  EXPECT_EQ(qrv().GetMessage(carls)->Xml(), "<root><fromwhom>Bob</fromwhom><towhom>carl</towhom>"
                                            "<message>Hello</message></root>");
  EXPECT_EQ(qrv().GetMessage("999")->Xml(), "<root/>");
  EXPECT_EQ(qrv().MessageSetReadStatus(carls), "done");
  // The digits are in msgid order: Anna, carl, dora. Only carl's row is marked, so the group is
  // not marked along with it.
  EXPECT_EQ(Scalar("select " + Agg("cast(readstatus as char(1))", "", "msgid") + " from znmessage"), "010");
  // Without the column the update must fail, and the error has to come back as the result text
  // instead of being raised.
  Exec("alter table znmessage drop column readstatus");
  const std::string refused = qrv().MessageSetReadStatus(carls);
  EXPECT_EQ(refused.rfind("<error>", 0), 0u) << refused;
  EXPECT_EQ(refused.substr(refused.size() - 8), "<\\error>");
}

}  // namespace
}  // namespace qrv
