// The load's statements on engines without a server here, as text: SQL Server above 2012 reads
// long texts through a cast, Access quotes the table and names its alias with "as".

#include <gtest/gtest.h>

#include "StoreTestSupport.h"
#include "database/uCaptureDriver.h"

namespace qrv {
namespace {

// Loads one record through a capturing driver and checks the text of the select the store builds
// for different engines. LoadStatement prepares the answer, connects, loads record 5 and returns
// the first captured statement that names the table. The test compares that text for two SQL
// Server settings and for Access.
const char* const kNoteXml = R"(<root>
  <note cat="tstruct"><a1>note</a1><a2>Note</a2></note>
  <dc1 cat="dc"><a1>dc1</a1><a2>Header</a2><a3>1</a3><a5>noteh</a5><a6>False</a6></dc1>
  <title cat="field"><a1>title</a1><a2>Title</a2><a3>Character</a3><a4>20</a4><a5>0</a5><a6>accept</a6><a12>True</a12></title>
  <body cat="field"><a1>body</a1><a2>Body</a2><a3>Text</a3><a4>2000</a4><a5>0</a5><a6>accept</a6><a12>True</a12></body>
</root>)";

std::string LoadStatement(const std::string& engine, const std::string& version) {
  test::CaptureManager m(engine, version);
  // The answer is registered for the bare and for the quoted table name, since the text of one
  // does not occur in a statement that uses the other.
  m.catalogue->Answer("from NOTEH", TCaptureCatalogue::Row({"notehid", "sourceid", "cancel", "cancelremarks", "title",
                                                            "body"},
                                                           {"5", "0", "F", "", "Plan", "long"}));
  m.catalogue->Answer("from \"NOTEH\"", TCaptureCatalogue::Row({"notehid", "sourceid", "cancel", "cancelremarks",
                                                                "title", "body"},
                                                               {"5", "0", "F", "", "Plan", "long"}));
  m.Connect();
  m.dbm->gf->IsService = true;
  test::MemoryStructureSource source;
  auto sdef = std::make_unique<TStructDef>(&source, "note", "", "", test::DocFromText(kNoteXml));
  TStoreData store(sdef.get(), "note", m.dbm.get());
  store.SetPrimaryTableName("noteh");
  // Drops what connecting and setting up the store sent, so the search below sees the load's
  // statements alone.
  m.catalogue->Statements.clear();
  store.LoadTrans(5);
  // Checks that the prepared row reached the store.
  EXPECT_EQ(store.GetFieldValue("body", 1), "long");
  EXPECT_EQ(store.PrimaryTableId, 5);
  for (const auto& s : m.catalogue->Statements)
    if (s.sql.find("NOTEH") != std::string::npos) return s.sql;
  // An empty text matches no expected statement, so a load that sent nothing fails the test.
  return "";
}

TEST(LoadText, EachEngineItsTableAndLongTextForm) {
  // The cast is applied to body, a Text field, and not to title, a Character field. Its "as body"
  // keeps the column's name the same as in the other forms.
  EXPECT_EQ(LoadStatement("ms sql", "Above 2012"),
            "Select a.notehid, a.SourceId , a.cancel, a.cancelremarks , a.title, cast(a.body as text) as body "
            "from NOTEH a where a.notehid = 5");
  EXPECT_EQ(LoadStatement("ms sql", ""),
            "Select a.notehid, a.SourceId , a.cancel, a.cancelremarks , a.title, a.body from NOTEH a "
            "where a.notehid = 5");
  EXPECT_EQ(LoadStatement("access", ""),
            "Select a.notehid, a.SourceId , a.cancel, a.cancelremarks , a.title, a.body from \"NOTEH\" as a "
            "where a.notehid = 5");
}

}  // namespace
}  // namespace qrv
