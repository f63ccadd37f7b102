// On-demand creation of frames, fields and fill grids from a kept definition document, with the
// form's evaluator on a real PostgreSQL session.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "definitions/StructTestSupport.h"
#include "definitions/uStructDef.h"
#include "evaluator/UFennicEVAL.h"
#include "evaluator/uEvalDBProvider.h"
#include "platform/uText.h"
#include "provider/ProviderTestEnv.h"
#include "support/TestServers.h"

namespace qrv {
namespace {

using test::DocFromText;
using test::ReadFixture;

class OnDemandProbe : public TStructDef {
 public:
  using TStructDef::TStructDef;
  using TStructDef::CeatedFlds;
  using TStructDef::CreateDcOnDemand;
  using TStructDef::CreatedDcs;
  using TStructDef::CreateFldOnDemand;
  using TStructDef::FldCreaedOrder;
  using TStructDef::ForDep;
  using TStructDef::fXML;
  using TStructDef::oldfieldslist;
  using TStructDef::SelectCreatedDc;
  pfrm CurrentFrame() const { return frm; }
  pfg CurrentGrid() const { return fg; }
  XmlNode Node(const std::string& name) const { return ChildNode(fXML->Root(), name); }
  // The node's frame selected, then the field created from it.
  pFld Create(const std::string& name) {
    XmlNode n = Node(name);
    SelectCreatedDc(Attr(n, "dcno"));
    CreateFldOnDemand(n);
    return fld;
  }
  std::vector<std::string> FieldNames() const {
    std::vector<std::string> names;
    for (const auto& f : flds) names.push_back(f->FieldName);
    return names;
  }
};

class OnDemandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QRV_REQUIRE_PG(server);
    db_ = std::make_unique<test::PgTestDatabase>(server);
    s_ = test::OpenPgSession(*db_);
    s_->gf().IsService = true;
    evalProvider_ = std::make_unique<TDBEvalProvider>(s_->dbm.get());
    parser_ = std::make_unique<TFennicEVAL>(evalProvider_.get(), s_->dbm.get());
  }

  // An on-demand definition whose constructor read the header only; the frames, fields and
  // fill grids of the fixture join the kept document afterwards, so each is made on demand.
  std::unique_ptr<OnDemandProbe> Unread() {
    auto full = DocFromText(ReadFixture("ondemand.xml"));
    XmlNode header = FirstElement(full->Root());
    auto doc = DocFromText("<root>" + NodeXml(header) + "</root>");
    auto d = std::make_unique<OnDemandProbe>(s_->qrv.get(), "od", doc);
    for (XmlNode n = NextElement(header); n; n = NextElement(n)) doc->Root().append_copy(n);
    d->Parser = parser_.get();
    return d;
  }
  // An on-demand definition whose constructor read the whole fixture.
  std::unique_ptr<OnDemandProbe> Read() {
    auto d = std::make_unique<OnDemandProbe>(s_->qrv.get(), "od",
                                             DocFromText(ReadFixture("ondemand.xml")));
    d->Parser = parser_.get();
    return d;
  }
  static void CreateFrames(OnDemandProbe& d) {
    for (const char* dc : {"dc1", "dc2", "dc3"}) d.CreateDcOnDemand(d.Node(dc));
  }

  std::unique_ptr<test::PgTestDatabase> db_;
  std::unique_ptr<test::ProviderSession> s_;
  std::unique_ptr<TDBEvalProvider> evalProvider_;
  std::unique_ptr<TFennicEVAL> parser_;
};

TEST_F(OnDemandTest, OneNodeCreatedTwiceGivesOneRecord) {
  auto d = Unread();
  CreateFrames(*d);
  ASSERT_EQ(d->frames.size(), 3u);
  EXPECT_EQ(*d->CreatedDcs, (TStrings{"1", "2", "3"}));
  d->CreateDcOnDemand(d->Node("dc2"));  // a created frame is only selected again
  EXPECT_EQ(d->frames.size(), 3u);
  EXPECT_EQ(d->CurrentFrame(), d->frames[1].get());

  pFld first = d->Create("party");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(d->fcount, 1);
  pFld second = d->Create("party");
  EXPECT_EQ(second, first);
  EXPECT_EQ(d->fcount, 1);
  EXPECT_EQ(d->flds.size(), 1u);
  EXPECT_EQ(*d->CeatedFlds, (TStrings{"party"}));
  EXPECT_EQ(d->frames[0]->FieldCount, 1);
  // Nodes that are not fields create nothing and leave no current field.
  d->CreateFldOnDemand(d->Node("G"));
  EXPECT_EQ(d->fld, nullptr);
  EXPECT_EQ(d->flds.size(), 1u);
}

TEST_F(OnDemandTest, FieldsKeepDocumentOrderWhateverTheCreationOrder) {
  auto d = Unread();
  CreateFrames(*d);
  for (const char* name : {"paid", "remark", "amount"}) ASSERT_NE(d->Create(name), nullptr) << name;
  EXPECT_EQ(d->FieldNames(), (std::vector<std::string>{"remark", "amount", "paid"}));
  EXPECT_EQ(*d->FldCreaedOrder, (TStrings{"5", "9", "12"}));
  EXPECT_EQ(*d->CeatedFlds, (TStrings{"remark", "amount", "paid"}));
  // The name index follows the insertions.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(d->GetFieldIndex(d->FieldNames()[i]), i);
  // Each field joins its own frame, and every frame starts after the fields before it.
  EXPECT_EQ(d->GetField("remark")->FrameNo, 1);
  EXPECT_EQ(d->GetField("amount")->FrameNo, 2);
  EXPECT_EQ(d->GetField("paid")->FrameNo, 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(d->frames[i]->FieldCount, 1);
    EXPECT_EQ(d->frames[i]->StartIndex, i);
  }
  // The position in the document is the field's order number.
  EXPECT_EQ(d->GetField("paid")->orderno, 12);
  // One more field of the first frame moves the later frames' starts.
  ASSERT_NE(d->Create("docno"), nullptr);
  EXPECT_EQ(d->FieldNames(), (std::vector<std::string>{"docno", "remark", "amount", "paid"}));
  EXPECT_EQ(d->frames[1]->StartIndex, 2);
  EXPECT_EQ(d->frames[2]->StartIndex, 3);
}

TEST_F(OnDemandTest, CreatedFieldReadsTheNodeWithTheOnDemandDifferences) {
  auto full = Read();
  auto d = Unread();
  CreateFrames(*d);
  pFld party = d->Create("party");
  pFld docno = d->Create("docno");
  ASSERT_NE(party, nullptr);
  ASSERT_NE(docno, nullptr);
  const TFld& readParty = *full->GetField("party");
  // Read the same way.
  EXPECT_EQ(party->Caption, readParty.Caption);
  EXPECT_EQ(party->ModeofEntry, "select");
  EXPECT_EQ(party->ComponentType, "cb");
  ASSERT_NE(party->QSelect, nullptr);
  EXPECT_EQ(party->QSelect->Rows, (TStrings{"Acme", "Zenith"}));
  EXPECT_EQ(party->SelType, "l");
  // The differences: no dynamic label, no layout, no auto-number line, the node's position.
  EXPECT_EQ(full->DynamicLabels, "lblparty");
  EXPECT_EQ(d->DynamicLabels, "");
  EXPECT_EQ(readParty.tlhw, "1,2,3,4");
  EXPECT_EQ(party->tlhw, "");
  EXPECT_EQ(party->lbltlhw, "");
  EXPECT_FALSE(readParty.Tabstop);
  EXPECT_TRUE(party->Tabstop);
  EXPECT_EQ(party->QSelect->CDSName, "od_party");
  EXPECT_EQ(readParty.orderno, 2);
  EXPECT_EQ(party->orderno, 3);
  EXPECT_EQ(full->AutogenFields, (TStrings{"docno=0"}));
  EXPECT_TRUE(d->HasAutoGenFields);
  EXPECT_TRUE(d->AutogenFields.empty());
  // The node keeps its frame attribute as it was.
  EXPECT_EQ(Attr(d->Node("party"), "dcno"), "1");
}

TEST_F(OnDemandTest, CreatedFieldsAreEvaluatorVariablesWithPreparedExpressions) {
  auto d = Unread();
  CreateFrames(*d);
  parser_->RegisterVar("rate", 'n', "7");  // a variable the session holds keeps its value
  pFld rate = d->Create("rate");
  pFld amount = d->Create("amount");
  ASSERT_NE(amount, nullptr);
  EXPECT_GE(parser_->VarIndexOf("amount"), 0);
  EXPECT_EQ(parser_->GetVarValue("rate"), "7");
  EXPECT_EQ(rate->Exprn, -1);
  EXPECT_GE(amount->Exprn, 0);
  EXPECT_GE(amount->ValExprn, 0);
  parser_->RegisterVar("qty", 'n', "3");
  ASSERT_TRUE(parser_->EvalPrepared(amount->Exprn));
  EXPECT_EQ(parser_->Value, "21");
}

TEST_F(OnDemandTest, DcloadMakesFramesFirstFieldsTheFillGridFrameAndTheGridsMap) {
  auto d = Unread();
  d->CreateSelectedFlds("dcload", "od", "remark", "", "dc3`G", "dc3");
  EXPECT_TRUE(d->quickload);
  EXPECT_FALSE(d->GetDependants);
  ASSERT_EQ(d->frames.size(), 3u);
  // Every frame's first field, frame 3's fields, the listed field and the grid's map, in
  // document order.
  EXPECT_EQ(d->FieldNames(), (std::vector<std::string>{"docno", "remark", "rate", "qty", "amount",
                                                       "paymode", "paid", "note"}));
  ASSERT_EQ(d->fgs.size(), 1u);
  EXPECT_EQ(d->fgs[0]->fname, "G");
  EXPECT_EQ(d->fgs[0]->TargetFrame, 2);
  // The map's fields are fields of the grid's frame.
  EXPECT_EQ(d->GetFieldIndex("qty"), 3);
  EXPECT_EQ(d->flds[3]->FrameNo, 2);
  EXPECT_EQ(d->flds[4]->FrameNo, 2);
  const int counts[] = {2, 3, 3}, starts[] = {0, 2, 5};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(d->frames[i]->FieldCount, counts[i]);
    EXPECT_EQ(d->frames[i]->StartIndex, starts[i]);
  }
  EXPECT_EQ(d->fcount, 8);
  EXPECT_EQ(d->Caption, "Orders on demand");
}

TEST_F(OnDemandTest, FloadAddsListedOldFieldsAndTheirFrames) {
  auto d = Unread();
  d->CreateSelectedFlds("fload", "od", "oldqty,paid", "", "", "");
  EXPECT_TRUE(d->ForDep);
  EXPECT_TRUE(d->GetPList);
  EXPECT_EQ(d->FieldNames(),
            (std::vector<std::string>{"docno", "oldqty", "rate", "paymode", "paid"}));
  EXPECT_EQ(d->oldfieldslist, "oldqty,");
}

TEST_F(OnDemandTest, AnyOtherKindMakesOnlyFramesAndFirstFields) {
  auto d = Unread();
  d->CreateSelectedFlds("", "no-such-header", "remark", "", "dc3`G", "dc3");
  EXPECT_EQ(d->FieldNames(), (std::vector<std::string>{"docno", "rate", "paymode"}));
  EXPECT_TRUE(d->fgs.empty());
  EXPECT_TRUE(d->quickload);
}

TEST_F(OnDemandTest, QuickloadLookupCreatesAMissingFieldOnce) {
  auto d = Unread();
  d->CreateSelectedFlds("", "od", "", "", "", "");
  const int before = d->fcount;
  EXPECT_EQ(d->GetFieldIndex("qty"), -1);
  pFld qty = d->GetField("QTY");
  ASSERT_NE(qty, nullptr);
  EXPECT_EQ(qty->FieldName, "qty");
  EXPECT_EQ(qty->FrameNo, 2);
  EXPECT_EQ(d->fcount, before + 1);
  EXPECT_EQ(d->GetField("QTY"), qty);
  EXPECT_EQ(d->fcount, before + 1);
  int entries = 0;
  for (const auto& n : *d->CeatedFlds) entries += n == "qty";
  EXPECT_EQ(entries, 1);
  EXPECT_GE(parser_->VarIndexOf("qty"), 0);
  // A node named in another case is found through the lower-cased copy of the document.
  pFld disc = d->GetField("DISC");
  ASSERT_NE(disc, nullptr);
  EXPECT_EQ(disc->FieldName, "Disc");
  EXPECT_EQ(d->GetField("nosuchfield"), nullptr);
  EXPECT_EQ(d->GetFieldIndex("nosuchfield"), -1);
}

TEST_F(OnDemandTest, FillGridInActionsOfAMissingNameChangesNothing) {
  auto d = Unread();
  d->CreateSelectedFlds("", "od", "", "", "", "");
  const auto names = d->FieldNames();
  const int count = d->fcount;
  pFld current = d->fld;
  EXPECT_EQ(d->CreateFgsInActions("nosuchgrid"), nullptr);
  EXPECT_EQ(d->CreateFgsInActions(""), nullptr);
  EXPECT_TRUE(d->fgs.empty());
  EXPECT_EQ(d->CurrentGrid(), nullptr);
  EXPECT_EQ(d->FieldNames(), names);
  EXPECT_EQ(d->fcount, count);
  EXPECT_EQ(d->fld, current);
  // A present one is read with the fields of its map, in the grid's frame.
  pfg g = d->CreateFgsInActions("G");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->name, "Lines from stock");
  ASSERT_NE(d->GetField("amount"), nullptr);
  EXPECT_EQ(d->GetField("amount")->FrameNo, 2);
  EXPECT_EQ(d->CreateFgsInActions("G"), g);
  EXPECT_EQ(d->fgs.size(), 1u);
  // A node that is not a fill grid fails to read: nil, and the current grid stays.
  EXPECT_EQ(d->CreateFgsInActions("dc1"), nullptr);
  EXPECT_EQ(d->fgs.size(), 1u);
  EXPECT_EQ(d->CurrentGrid(), g);
}

TEST_F(OnDemandTest, AFillGridThatDoesNotReadIsTracedWithItsReason) {
  auto d = Unread();
  d->CreateSelectedFlds("", "od", "", "", "", "");
  test::TraceLog trace;
  trace.Attach(s_->gf());
  EXPECT_EQ(d->CreateFgsInActions("dc1"), nullptr);
  const std::string head = "CreateFgsInActions - fill grid dc1 not made: ";
  const auto line = std::find_if(trace.lines.begin(), trace.lines.end(),
                                 [&](const std::string& l) { return l.rfind(head, 0) == 0; });
  ASSERT_NE(line, trace.lines.end());
  EXPECT_GT(line->size(), head.size()) << *line;
}

TEST_F(OnDemandTest, WhatTheConstructorReadIsNeverCreatedTwice) {
  auto d = Read();
  ASSERT_EQ(d->flds.size(), 11u);
  EXPECT_EQ(*d->CreatedDcs, (TStrings{"1", "2", "3"}));
  EXPECT_EQ(d->CeatedFlds->size(), 11u);
  EXPECT_EQ((*d->FldCreaedOrder)[0], "2");
  EXPECT_EQ(d->FldCreaedOrder->back(), "15");
  const int count = d->fcount;
  d->CreateSelectedFlds("dcload", "od", "remark", "", "dc3`G", "dc3");
  EXPECT_EQ(d->flds.size(), 11u);
  EXPECT_EQ(d->fcount, count);
  EXPECT_EQ(d->frames.size(), 3u);
  EXPECT_EQ(d->fgs.size(), 1u);
  EXPECT_EQ(d->CreateFgsInActions("G"), d->fgs[0].get());
  // The header read again leaves its lists as the header says.
  EXPECT_EQ(d->TrackFieldsList, (TStrings{"qty"}));
  // The fields the load named are now known to the evaluator; the others are not.
  EXPECT_GE(parser_->VarIndexOf("remark"), 0);
  EXPECT_GE(parser_->VarIndexOf("paid"), 0);
  EXPECT_EQ(parser_->VarIndexOf("party"), -1);
  EXPECT_GE(d->GetField("amount")->Exprn, 0);
  EXPECT_EQ(d->GetField("amount"), d->flds[6].get());
}

TEST_F(OnDemandTest, SortingKeepsTheCreatedListsParallel) {
  auto d = Read();
  d->SortFlds(&TStructDef::CompareDepOrder);  // all equal: no move
  for (auto& f : d->flds) f->orderno = -f->orderno;
  d->SortFlds(&TStructDef::CompareFrameOrder);
  for (size_t i = 0; i < d->flds.size(); ++i)
    EXPECT_EQ((*d->CeatedFlds)[i], LowerCase(d->flds[i]->FieldName)) << i;
  EXPECT_EQ((*d->CeatedFlds)[0], "remark");
}

TEST_F(OnDemandTest, ADependentsCycleCreatesEachFieldOnce) {
  const std::string xml =
      "<root><cy cat=\"tstruct\"><a1>cy</a1></cy>"
      "<dc1 cat=\"dc\"><a3>1</a3><a5>cy_t</a5><a6>False</a6></dc1>"
      "<z cat=\"field\" dcno=\"1\"><a1>z</a1><a3>n</a3><a4>5</a4><a5>0</a5><a6>accept</a6></z>"
      "<x cat=\"field\" dcno=\"1\"><a1>x</a1><a3>n</a3><a4>5</a4><a5>0</a5><a6>accept</a6><a58>ey</a58></x>"
      "<y cat=\"field\" dcno=\"1\"><a1>y</a1><a3>n</a3><a4>5</a4><a5>0</a5><a6>calculate</a6><a58>ex</a58></y>"
      "</root>";
  auto doc = DocFromText("<root><cy cat=\"tstruct\"><a1>cy</a1></cy></root>");
  OnDemandProbe d(s_->qrv.get(), "cy", doc);
  auto full = DocFromText(xml);
  for (XmlNode n = NextElement(FirstElement(full->Root())); n; n = NextElement(n))
    doc->Root().append_copy(n);
  d.CreateSelectedFlds("", "cy", "", "", "", "");  // frame 1 with z; switches lookups on
  // y's dependent x is looked up (and so created) while y is read; x's dependent y is y.
  d.CreateSelectedFlds("dep", "cy", "y", "", "", "");
  EXPECT_EQ(d.FieldNames(), (std::vector<std::string>{"z", "x", "y"}));
  EXPECT_EQ(d.fcount, 3);
  EXPECT_EQ(d.frames[0]->FieldCount, 3);
}

TEST_F(OnDemandTest, QuickloadFieldOfAFrameNotCreatedRaises) {
  auto d = Unread();
  d->CreateSelectedFlds("", "od", "", "", "", "");
  XmlNode stray = AddChild(d->fXML->Root(), "stray");
  SetAttr(stray, "cat", "field");
  SetAttr(stray, "dcno", "7");
  AddChild(stray, "a1", "stray");
  EXPECT_THROW(d->GetField("stray"), std::runtime_error);
  SetAttr(stray, "dcno", "x");
  EXPECT_THROW(d->GetField("stray"), std::exception);
  EXPECT_EQ(d->GetFieldIndex("stray"), -1);
}

}  // namespace
}  // namespace qrv

namespace qrv {
namespace {

TEST(OnDemandDefinition, WithoutADocumentKeepsTheStoredOne) {
  test::MemoryStructureSource source;
  source.definitions["od"] = test::ReadFixture("ondemand.xml");
  OnDemandProbe d(&source, "od", nullptr);
  ASSERT_NE(d.XML(), nullptr);
  EXPECT_EQ(d.flds.size(), 11u);
  EXPECT_EQ(d.CeatedFlds->size(), 11u);
  d.CreateSelectedFlds("dcload", "od", "", "", "dc3`G", "dc3");
  EXPECT_TRUE(d.quickload);
  EXPECT_EQ(d.flds.size(), 11u);
  EXPECT_NE(d.CreateFgsInActions("G"), nullptr);
}

}  // namespace
}  // namespace qrv
