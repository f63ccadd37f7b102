// The definition reader over definitions stored in a real tstructs table.

#include <gtest/gtest.h>

#include "StructTestSupport.h"
#include "support/TestServers.h"

namespace qrv {
namespace {

using test::PgStructureSource;
using test::ReadFixture;

// Keeps the order of flds, so one comparison checks the names and their positions together.
std::vector<std::string> Names(const TStructDef& d) {
  std::vector<std::string> out;
  for (auto& f : d.flds) out.push_back(f->FieldName);
  return out;
}

TEST(StructDefReader, SalesFormFromTstructs) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  PgStructureSource src(server, db);
  src.session.IsService = true;
  src.session.usergroup = "managers";
  src.Store("sales", "Sales Order", ReadFixture("sales.xml"));

  // The name matches in any case.
  TStructDef def(&src, "SALES", "", "");
  EXPECT_EQ(def.Transid, "sales");
  EXPECT_EQ(def.Caption, "Sales Order");

  // Frames, fields and start indexes; iframes, genmap, mdmap and actions are not read.
  EXPECT_EQ(def.framecount, 5);
  ASSERT_EQ(def.frames.size(), 5u);
  EXPECT_EQ(def.fcount, 13);
  EXPECT_EQ(Names(def),
            (std::vector<std::string>{"docno", "custname", "docdate", "status", "branch", "notes",
                                      "oldnotes", "oldxyz", "terms", "item", "qty", "rate",
                                      "amount"}));
  // A start index points into def.flds, and the fields of a frame lie side by side there. Each
  // start is the sum of the earlier counts: 0, then 5, 5+3=8 and 8+1=9; the last four fields bring
  // the total to 13, which is fcount. A frame without fields has start -1 and count 0.
  const int starts[] = {0, 5, 8, 9, -1};
  const int counts[] = {5, 3, 1, 4, 0};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(def.frames[i]->FrameNo, i + 1);
    EXPECT_EQ(def.frames[i]->StartIndex, starts[i]) << "frame " << i + 1;
    EXPECT_EQ(def.frames[i]->FieldCount, counts[i]) << "frame " << i + 1;
  }
  // Each entry reads table=kind, frame number, first field index, last field index, with G for the
  // grid frames and N for the others. The last index is start + count - 1, so frame 4 gives
  // 9+4-1=12, and the empty frame 5 gives -1+0-1=-2. A loop from first to last thus does nothing
  // for an empty frame. There is one entry per frame, so salesh appears twice.
  EXPECT_EQ(def.TableList, (TStrings{"salesh=N,1,0,4", "salesh=N,3,8,8", "salesx=N,2,5,7",
                                     "salesd=G,4,9,12", "salese=G,5,-1,-2"}));
  EXPECT_EQ(def.framenames, "dc1,dc2,dc3,dc4,dc5");
  // The list starts with a comma and repeats a table for each frame on it, so the position of a
  // name matches the frame number once the empty first part is counted as zero.
  EXPECT_EQ(def.tables, ",salesh,salesx,salesh,salesd,salese");
  // One letter per frame: frames 4 and 5 are the grids.
  EXPECT_EQ(def.gridstring, "ffftt");
  EXPECT_EQ(def.PrimaryTable, "salesh");
  EXPECT_EQ(def.tree, "f");
  EXPECT_EQ(def.primaryfield, "docno");

  // Modes of entry after normalisation.
  const std::pair<const char*, const char*> modes[] = {
      {"docno", "autogenerate"}, {"custname", "select"}, {"docdate", "accept"},
      {"status", "select"},      {"branch", "fill"},     {"amount", "calculate"},
      {"item", "select"}};
  for (auto [name, mode] : modes) EXPECT_EQ(def.GetField(name)->ModeofEntry, mode) << name;

  // NoDuplicate unless a15 is exactly "True".
  EXPECT_EQ(def.PrimaryFields, "docno,qty,rate");
  EXPECT_TRUE(def.GetField("docno")->NoDuplicate);
  EXPECT_FALSE(def.GetField("custname")->NoDuplicate);

  // Value list.
  pFld status = def.GetField("status");
  EXPECT_EQ(status->SelType, "l");
  EXPECT_TRUE(status->FromList);
  EXPECT_TRUE(status->Autoselect);
  EXPECT_EQ(status->searchcol, 0);
  // ASSERT rather than EXPECT, because the next lines dereference the pointer and the test has to
  // stop if it is null.
  ASSERT_TRUE(status->QSelect);
  EXPECT_EQ(status->QSelect->Rows, (TStrings{"open", "closed"}));
  // The dataset name joins form and field: sales and status give sales_status.
  EXPECT_EQ(status->QSelect->CDSName, "sales_status");
  EXPECT_TRUE(status->QSelect->Buffered);

  // Choice SQL with a placeholder in braces.
  pFld cust = def.GetField("custname");
  EXPECT_EQ(cust->SelType, "s");
  EXPECT_TRUE(cust->HasParams);
  EXPECT_TRUE(cust->DynamicParams);
  EXPECT_TRUE(cust->Refresh);
  ASSERT_TRUE(cust->SQL);
  EXPECT_EQ(cust->SQL->size(), 2u);
  EXPECT_EQ(cust->SourceTransid, "customers");
  EXPECT_EQ(cust->searchcol, 2);
  EXPECT_EQ(cust->sgwidth, "120");
  EXPECT_EQ(cust->sgheight, 8);
  EXPECT_FALSE(cust->HasHyperLink);  // not in a grid frame

  // Pick list.
  pFld item = def.GetField("item");
  EXPECT_EQ(item->SelType, "p");
  EXPECT_TRUE(item->txtSelection);
  EXPECT_TRUE(def.HasPickListFlds);
  ASSERT_TRUE(item->pickfields && item->pickcaptions);
  // The two lists do not pair up by index: "item,descr" stays together as one entry of pickfields,
  // while its captions are an entry each in pickcaptions.
  EXPECT_EQ(*item->pickfields, (TStrings{"item,descr", "grp"}));
  EXPECT_EQ(*item->pickcaptions, (TStrings{"Item Code", "Description"}));
  EXPECT_FALSE(item->WordSearch);

  // Autogenerate and fill.
  EXPECT_EQ(def.AutogenFields, TStrings{"docno=0"});
  EXPECT_TRUE(def.HasAutoGenFields);
  ASSERT_TRUE(def.GetField("docno")->prefixflds);
  EXPECT_EQ(*def.GetField("docno")->prefixflds, TStrings{"branch"});
  pFld branch = def.GetField("branch");
  EXPECT_EQ(branch->LinkField, "custname");
  EXPECT_EQ(branch->SourceField, "branch");
  // This is the same name as the SourceTransid of custname, the field that branch is linked to.
  EXPECT_EQ(branch->Sourcetable, "customers");
  EXPECT_TRUE(branch->Suggestive);

  // Captions, types, tab stops.
  pFld qty = def.GetField("qty");
  // The star belongs to the shown caption only; DefCaption keeps the plain text. Code that
  // compares captions has to know which of the two it holds.
  EXPECT_EQ(qty->Caption, "Qty*");
  EXPECT_EQ(qty->DefCaption, "Qty");
  EXPECT_EQ(qty->DispName, "Qty*");
  EXPECT_EQ(qty->DataType, "n");
  EXPECT_EQ(qty->Dec, 2);
  EXPECT_TRUE(qty->AsGrid);
  EXPECT_TRUE(qty->DisplayTotal);
  EXPECT_EQ(qty->Tablename, "salesd");
  EXPECT_EQ(def.GetField("docdate")->DataType, "d");
  EXPECT_EQ(def.GetField("docdate")->Caption, "Date");
  // Here the display name is the field name itself.
  EXPECT_EQ(def.GetField("oldnotes")->DispName, "oldnotes");
  EXPECT_FALSE(def.GetField("notes")->Tabstop);
  EXPECT_TRUE(def.GetField("docdate")->Tabstop);
  EXPECT_FALSE(def.GetField("oldnotes")->Tabstop);

  // Frame flags.
  EXPECT_TRUE(def.frames[0]->AllowAddRow);     // blank a26
  EXPECT_FALSE(def.frames[0]->AllowDeleteRow);  // "False"
  EXPECT_FALSE(def.frames[1]->AllowAddRow);     // "False"
  EXPECT_FALSE(def.frames[1]->AllowDeleteRow);  // "true" is not "True"
  EXPECT_TRUE(def.frames[2]->ReadOnly);         // all its fields read-only
  EXPECT_FALSE(def.frames[0]->ReadOnly);
  EXPECT_TRUE(def.frames[3]->AsGrid);
  EXPECT_TRUE(def.frames[3]->AllowEmpty);
  EXPECT_EQ(def.frames[1]->ActRowDeps, "notes");

  // Header.
  EXPECT_TRUE(def.track);  // the session's group is listed
  EXPECT_TRUE(def.track_chng);
  EXPECT_FALSE(def.TrackAllFields);
  EXPECT_EQ(def.TrackFieldsList, (TStrings{"qty", "rate"}));
  EXPECT_EQ(def.SearchCond, "status = 'open'");
  EXPECT_EQ(def.treetables, "sales,custname");
  EXPECT_EQ(def.savecontrol, "savectl");
  EXPECT_EQ(def.delcontrol, "delctl");
  EXPECT_EQ(def.DocDateField, "docdate");
  EXPECT_TRUE(def.attach);
  EXPECT_TRUE(def.ListView);
  EXPECT_TRUE(def.WorkFlow);
  EXPECT_TRUE(def.HasWorkFlow);
  EXPECT_FALSE(def.sdraft);
  EXPECT_TRUE(def.Traceability);

  // Fill grids.
  ASSERT_EQ(def.fgs.size(), 2u);
  const TFg& fg1 = *def.fgs[0];
  EXPECT_EQ(fg1.fname, "fg1");
  EXPECT_EQ(fg1.name, "Stock");
  EXPECT_TRUE(fg1.HasParams);  // ":branch"
  EXPECT_FALSE(fg1.DynamicParams);
  // The text is kept only for the grid with dynamic parameters: fg1 has a parameter but an empty
  // SQLText, while fg2 below holds the same text as its dataset's command.
  EXPECT_EQ(fg1.SQLText, "");
  ASSERT_TRUE(fg1.q);
  // The name is built from a fixed prefix, the form and the grid's fname, not its display name
  // "Stock".
  EXPECT_EQ(fg1.q->CDSName, "nolds_sales_fg1");
  EXPECT_EQ(fg1.TargetFrame, 4);
  EXPECT_EQ(fg1.SourceFrame, 1);
  EXPECT_EQ(fg1.AddRows, 3);
  EXPECT_EQ(fg1.FooterStr, "");
  EXPECT_EQ(fg1.VExp, "qty > 0");
  EXPECT_EQ(*fg1.Map, (TStrings{"item=item", "qty=qty"}));
  EXPECT_EQ(*fg1.Caps, TStrings{"item=Item Code"});
  EXPECT_EQ(fg1.colwidths, "80,80,");
  EXPECT_EQ(fg1.Groupfield, "grp");
  EXPECT_TRUE(fg1.MultiSelect && fg1.AutoShow && fg1.SelectAllRows);
  const TFg& fg2 = *def.fgs[1];
  EXPECT_TRUE(fg2.HasParams);
  EXPECT_TRUE(fg2.DynamicParams);
  EXPECT_EQ(fg2.SQLText, fg2.q->CommandText);
  EXPECT_EQ(fg2.ParamNames, "item");
  EXPECT_EQ(fg2.cAddRows, "Add only when grid is empty");
  // The wording stays in cAddRows and its numeric code goes to AddRows; this phrase gives 1, where
  // fg1 has 3.
  EXPECT_EQ(fg2.AddRows, 1);
  EXPECT_EQ(fg2.FooterStr, "Total");
  EXPECT_EQ(fg2.SourceFrame, 0);

  // Old fields, key fields, service-mode frame numbers in the document.
  EXPECT_EQ(def.oldfields, TStrings{"oldnotes"});
  EXPECT_EQ(def.LDSUniqueFld, "docno");
  // The parsed document itself is changed: the node of qty receives the number of its frame, 4.
  // The iframes node is not read as a frame, so it gets no number and the attribute comes back
  // empty.
  EXPECT_EQ(Attr(ChildNode(def.XML()->Root(), "qty"), "dcno"), "4");
  EXPECT_EQ(Attr(ChildNode(def.XML()->Root(), "iframes"), "dcno"), "");

  // Lookups.
  EXPECT_EQ(def.GetField("QTY"), qty);
  EXPECT_EQ(def.GetFieldIndex("Amount"), 12);
  EXPECT_EQ(def.GetField("nothere"), nullptr);
  EXPECT_EQ(def.GetFieldIndex("nothere"), -1);
  EXPECT_EQ(def.GetFrame("dc2"), def.frames[1].get());
  // A well-formed name with no frame behind it gives null, but a name whose tail is not a number
  // raises. Callers that take frame names from outside have both outcomes to handle.
  EXPECT_EQ(def.GetFrame("dc9"), nullptr);
  EXPECT_THROW(def.GetFrame("dcx"), EConvertError);
  EXPECT_EQ(def.GetLastFieldIndex(5), -1);
  EXPECT_EQ(def.GetLastFieldIndex(4), 12);
  EXPECT_EQ(def.GetFirstFieldIndex(2), 5);
  EXPECT_EQ(def.GetFrameNo("rate"), 4);
  // The only field of frame 3 is read-only, so there is no enabled field to name and the result is
  // empty.
  EXPECT_EQ(def.GetFirstEnabledFldName(3), "");
  EXPECT_EQ(def.GetFirstEnabledFldName(1), "docno");
  EXPECT_EQ(def.SearchDisplayName("qty*"), qty);

  // Work datasets owned by the definition are closed and freed with it.
  cust->QSelectCDS[10] = src.NewDataset();
  cust->QSelectCDS[10]->SetSqlText("select 1 as one");
  cust->QSelectCDS[10]->open();
  cust->RapidQuery = src.NewDataset();
}

TEST(StructDefReader, MissingDefinitionGivesEmptyObject) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  PgStructureSource src(server, db);
  // A missing form is not an error for the constructor. The caller recognises it by the empty
  // Transid, and the lookups below answer with null or -1 instead of failing, although XML() is
  // null.
  TStructDef def(&src, "nosuchform", "", "");
  EXPECT_TRUE(def.flds.empty());
  EXPECT_TRUE(def.frames.empty());
  EXPECT_TRUE(def.fgs.empty());
  EXPECT_TRUE(def.popgrids.empty());
  EXPECT_EQ(def.Transid, "");
  EXPECT_EQ(def.XML(), nullptr);
  EXPECT_EQ(def.GetField("x"), nullptr);
  EXPECT_EQ(def.GetFieldIndex("x"), -1);
  EXPECT_EQ(def.GetFrame("dc1"), nullptr);
  EXPECT_EQ(def.GetFirstFieldIndex(1), -1);
  EXPECT_FALSE(def.QuickDataFlag);
}

// The standard columns of the primary table are read from the database during a rapid post.
TEST(StructDefReader, StandardColumnsOfThePrimaryTable) {
  QRV_REQUIRE_PG(server);
  test::PgTestDatabase db(server);
  PgStructureSource src(server, db);
  src.session.IsService = true;
  src.session.IsRapidPost = true;
  // PostgreSQL folds the unquoted CreatedBy to lower case. Apart from the id, this table and
  // acme.salesh share no column, so the flags tell which of the two was read.
  src.Exec("create table salesh (saleshid numeric(16), createdon timestamp, CreatedBy text, "
           "modifiedon timestamp, username text, siteno integer, cancel char(1))");
  src.Exec("create schema acme");
  src.Exec("create table acme.salesh (saleshid numeric(16), mapname text, app_desc text)");
  std::string xml = ReadFixture("sales.xml");
  src.Store("sales", "Sales Order", xml);
  {
    TStructDef def(&src, "sales", "", "");
    EXPECT_EQ(def.companyname, "");
    EXPECT_TRUE(def.IsCreatedOnDefined);
    EXPECT_TRUE(def.IsModifiedOnDefined);
    EXPECT_TRUE(def.IsUserNameDefined);
    EXPECT_TRUE(def.IsSiteNoDefined);
    EXPECT_TRUE(def.IsCancelDefined);
    EXPECT_FALSE(def.IsMapNameDefined);
    EXPECT_FALSE(def.IsAppDescDefined);
    EXPECT_FALSE(def.IsTransIdDefined);
  }
  // With a schema in the header the schema's table is read.
  std::string withSchema = xml;
  // 11 is the length of "<a24></a24>". The blanks around acme are there to show that the schema
  // name is trimmed. If the fixture lacked this text, replace would throw instead of leaving the
  // header unchanged.
  withSchema.replace(withSchema.find("<a24></a24>"), 11, "<a24> acme </a24>");
  src.Store("sales2", "Sales in acme", withSchema);
  {
    TStructDef def(&src, "sales2", "", "");
    EXPECT_EQ(def.SchemaName, "acme");
    // The dot is part of companyname, so it can be put straight before a table name; without a
    // schema it is empty.
    EXPECT_EQ(def.companyname, "acme.");
    EXPECT_EQ(def.tables, ",acme.salesh,acme.salesx,acme.salesh,acme.salesd,acme.salese");
    EXPECT_FALSE(def.IsCreatedOnDefined);
    EXPECT_TRUE(def.IsMapNameDefined);
    EXPECT_TRUE(def.IsAppDescDefined);
  }
  // A primary table that does not exist fails the parse.
  src.Exec("drop table salesh");
  EXPECT_ANY_THROW(TStructDef(&src, "sales", "", ""));
  // Outside a rapid post the table is not looked at.
  src.session.IsRapidPost = false;
  EXPECT_NO_THROW(TStructDef(&src, "sales", "", ""));
}

TEST(StructDefReader, TableNameThatIsNoIdentifierIsRefused) {
  test::MemoryStructureSource src;
  src.session.IsRapidPost = true;
  std::string xml = ReadFixture("sales.xml");
  // 15 is the length of "<a5>salesh</a5>". The definition comes from memory, so the refusal is
  // checked without a server.
  xml.replace(xml.find("<a5>salesh</a5>"), 15, "<a5>salesh;drop table x</a5>");
  src.definitions["sales"] = xml;
  try {
    TStructDef def(&src, "sales", "", "");
    FAIL() << "parsed";
  } catch (const std::exception& e) {
    // The full message is compared so that another exception from the parse cannot pass for this
    // refusal.
    EXPECT_STREQ(e.what(), "Invalid table name 'salesh;drop table x' in form sales");
  }
}

}  // namespace
}  // namespace qrv
