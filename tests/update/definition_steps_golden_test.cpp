// The statements the conversion steps send to the engines without a server here.
#include <gtest/gtest.h>

#include <filesystem>

#include "update/UpdateTestEnv.h"

namespace qrv {
namespace {

using test::CaptureUpdateSession;

// The statements of one step on the engine, in order, without the reads.
std::vector<std::string> Sent(const std::string& engine, const std::string& step,
                              const std::function<void(test::UpdateSession&)>& prepare = {}) {
  // The session has no server behind it, so prepare must load its answers and failures before the
  // manager is built and the step runs.
  auto u = CaptureUpdateSession(engine);
  if (prepare) prepare(*u);
  auto m = u->Manager("3.0", "3.0");
  // The image-table conversion runs inside CreatelViewTable only: its statements are kept.
  const bool images = step == "ImageUpdate";
  test::KeepRows(*m, {images ? "CreatelViewTable" : step});
  m->VerDetails().tv.resize(1);
  // Both hooks are emptied so that nothing they would do can mix statements into the captured
  // list.
  m->InboxUpgrade = [] {};
  m->DefinitionUpgrade = [] {};
  // The result is dropped because the call is made for its effect: what was sent before the run
  // stays out of the list read after execUpdate.
  u->Sent();
  m->execUpdate();
  std::vector<std::string> out;
  // A text starting with lower-case select counts as a read unless it holds " into ", because SQL
  // Server's select into creates a table. For ImageUpdate the word images must also stand between
  // blanks: "alter table images add img blob" passes, while a statement of the same row on another
  // table is dropped.
  for (const auto& s : u->Sent())
    if ((s.rfind("select", 0) != 0 || s.find(" into ") != std::string::npos) &&
        (!images || s.find(" images ") != std::string::npos))
      out.push_back(s);
  return out;
}

TEST(DefinitionStepsGolden, PageTypeAndPageDetailTablesPerEngine) {
  EXPECT_EQ(Sent("oracle", "UpdPageType"), std::vector<std::string>{"alter table znpages add pagetype varchar2(15)"});
  EXPECT_EQ(Sent("ms sql", "UpdPageType"), std::vector<std::string>{"alter table znpages add pagetype varchar(15)"});
  EXPECT_EQ(Sent("oracle", "Createznpagedetail"),
            std::vector<std::string>{"create table znpagedetail (name varchar2(15),sname varchar2(15),stype varchar2(1))"});
  // MySQL has no varchar2 type, so the test asks that the word be gone and leaves open what
  // replaces it.
  const auto my = Sent("mysql", "Createznpagedetail");
  ASSERT_EQ(my.size(), 1u);
  EXPECT_EQ(my[0].find("varchar2"), std::string::npos) << my[0];
}

TEST(DefinitionStepsGolden, WorkflowTablesDifferOnMsSqlAndMySql) {
  // Gives the step one user to work on; the tenth statement checked below is the insert made from
  // this row.
  auto users = [](test::UpdateSession& u) {
    u.capture->Answer("from Znusers", TCaptureCatalogue::Row({"username", "usergroup"},
                                                             {std::string("ann"), std::string("sales")}));
  };
  // The positions are part of the check. The delete at 8 has to come before the insert at 9, or it
  // would remove the row just written.
  const auto ora = Sent("oracle", "Workflowrelated", users);
  ASSERT_EQ(ora.size(), 10u);
  EXPECT_EQ(ora[0],
            "create table ZnWorkflow (name varchar2(10),caption varchar2(25),rname varchar2(15),props Nclob,blobno "
            "number(3),updatedon varchar2(25),readonly varchar2(1),updusername varchar2(25),wno number(4),primary "
            "key(name))");
  EXPECT_EQ(ora[5], "alter table connections modify usergroup varchar2(250)");
  EXPECT_EQ(ora[6], "alter table connections add appvars Nclob");
  EXPECT_EQ(ora[8], "delete from znuserlevelgroups");
  // The comparison stops at the opening quote of startdate, since the value after it changes from
  // run to run.
  EXPECT_EQ(ora[9].rfind("insert into znuserlevelgroups(username,usergroup,startdate) values('ann','sales','", 0), 0u)
      << ora[9];
  const auto ms = Sent("ms sql", "Workflowrelated", users);
  ASSERT_EQ(ms.size(), 10u);
  EXPECT_EQ(ms[5], "alter table connections alter column usergroup varchar(250)");
  EXPECT_EQ(ms[6], "alter table connections add appvars varchar(MAX)");
  const auto my = Sent("mysql", "Workflowrelated", users);
  ASSERT_EQ(my.size(), 10u);
  // condition is a reserved word in MySQL, so the create fails there unless the column name is in
  // backquotes.
  EXPECT_NE(my[1].find("`condition`"), std::string::npos) << my[1];
  EXPECT_EQ(my[6], "alter table connections add appvars Text");
  for (const auto& s : my) EXPECT_EQ(s.find("varchar2"), std::string::npos) << s;
}

TEST(DefinitionStepsGolden, ThePageColumnsDropPerEngine) {
  struct Case {
    const char* engine;
    const char* drop;
  };
  // Oracle takes a list in brackets, SQL Server a list after one DROP COLUMN, and MySQL wants DROP
  // COLUMN repeated for every column.
  const Case cases[] = {{"oracle", "ALTER TABLE ZNPAGES DROP (IMG,VISIBLE,ORDNO)"},
                        {"ms sql", "ALTER TABLE ZNPAGES DROP COLUMN IMG,VISIBLE,ORDNO"},
                        {"mysql", "ALTER TABLE ZNPAGES DROP COLUMN IMG, DROP COLUMN VISIBLE, DROP COLUMN ORDNO"}};
  for (const Case& c : cases) {
    const auto sent = Sent(c.engine, "createpageOrder");
    // Must stop the test here, because back() on an empty vector is undefined.
    ASSERT_FALSE(sent.empty()) << c.engine;
    // The drop has to be the last statement: the step first carries the values of these columns
    // into the definitions.
    EXPECT_EQ(sent.back(), c.drop);
  }
  // The step writes this file into the working directory; remove does not mind if it is absent.
  std::filesystem::remove("pageorder.xml");
}

TEST(DefinitionStepsGolden, TheFirstInboxKeepsItsTextsOnOracle) {
  const auto sent = Sent("oracle", "update733");
  ASSERT_EQ(sent.size(), 3u);
  // Start and end of the long text are compared; the closing tags at the end show that the
  // definition was not cut off.
  EXPECT_EQ(sent[0].rfind("insert into znpages (name,caption,props,blobno) values('inbox','inbox','<root img=\"send.bmp\"", 0),
            0u);
  EXPECT_TRUE(sent[0].ends_with("</relations></root>','1')")) << sent[0];
  EXPECT_EQ(sent[1], "insert into iviews (name,caption,blobno) values('inbox','Inbox','1')");
  EXPECT_EQ(sent[2], "create table msgs2(msgtime date, msg Nclob, msgfrom varchar2(30),msgto varchar2(30),sname "
                     "varchar2(5),recordid numeric(15))");
  EXPECT_EQ(Sent("ms sql", "update733")[2].find("Nclob"), std::string::npos);
}

TEST(DefinitionStepsGolden, UnreferencedImagesGoByEachEnginesNullTest) {
  // A null count is treated as 0, so an image that was never counted is deleted like one with no
  // references.
  EXPECT_EQ(Sent("oracle", "updateimgtable").back(), "delete from images where nvl(imgcount,0)=0");
  for (const char* e : {"ms sql", "mysql"})
    EXPECT_EQ(Sent(e, "updateimgtable").back(), "delete from images where coalesce(imgcount,0)=0") << e;
}

TEST(DefinitionStepsGolden, TheImageColumnTurnsBinaryAndAFailedCopyKeepsTheImages) {
  const auto ora = Sent("oracle", "ImageUpdate");
  EXPECT_EQ(ora, (std::vector<std::string>{"alter table images add imgtmp Nclob", "update images set imgtmp = img",
                                           "alter table images drop column img", "alter table images add img blob",
                                           "alter table images drop column imgtmp"}));
  const auto ms = Sent("ms sql", "ImageUpdate");
  ASSERT_EQ(ms.size(), 5u);
  EXPECT_EQ(ms[3], "alter table images add img image");
  // The copy fails: nothing dropped after it.
  const auto failed = Sent("oracle", "ImageUpdate", [](test::UpdateSession& u) {
    // One image has to be there, otherwise no imgtmp would be read and the failure set on the next
    // line would never be met.
    u.capture->Answer("select name from images", TCaptureCatalogue::Row({"name"}, {std::string("logo")}));
    u.capture->Fail("select imgtmp from images", "ORA-00904");
  });
  // By now the old img column is gone and the new one has not been filled, so imgtmp holds the
  // last copy of the images and must not be dropped.
  EXPECT_EQ(failed.back(), "alter table images add img blob");
  // Nor when the column cannot be copied at all.
  const auto stopped = Sent("oracle", "ImageUpdate",
                            [](test::UpdateSession& u) { u.capture->Fail("set imgtmp = img", "ORA-00932"); });
  EXPECT_EQ(stopped, (std::vector<std::string>{"alter table images add imgtmp Nclob", "update images set imgtmp = img"}));
}

TEST(DefinitionStepsGolden, ThePdfBackupIsASelectIntoOnMsSql) {
  const auto ms = Sent("ms sql", "updatepdfformat");
  ASSERT_EQ(ms.size(), 1u);
  // The name between this start and the end checked next is left out, because it is built from the
  // current date and time.
  EXPECT_EQ(ms[0].rfind("select *  into pdfprops", 0), 0u) << ms[0];
  EXPECT_TRUE(ms[0].ends_with(" from pdfprops ")) << ms[0];
  const auto ora = Sent("oracle", "updatepdfformat");
  ASSERT_EQ(ora.size(), 1u);
  EXPECT_EQ(ora[0].rfind("create table pdfprops", 0), 0u);
  EXPECT_TRUE(ora[0].ends_with(" as select * from pdfprops")) << ora[0];
}

}  // namespace
}  // namespace qrv
