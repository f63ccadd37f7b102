// Construction, destruction, field order and the name index.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "StructTestSupport.h"

namespace qrv {
namespace {

using test::DocFromText;
using test::MemoryStructureSource;
using test::ReadFixture;
using test::TStructDefProbe;

IStructureSource* const kNoSource = nullptr;  // a document parsed without a session

// Copies the names in the current order of flds, so a list taken before a sort can be compared
// with the order after it.
std::vector<std::string> Names(const TStructDef& d) {
  std::vector<std::string> out;
  for (auto& f : d.flds) out.push_back(f->FieldName);
  return out;
}

TEST(StructDefModel, ConstructorsAndTheirSources) {
  MemoryStructureSource src;
  src.definitions["sales"] = ReadFixture("sales.xml");

  TStructDefProbe loaded(&src, "sales", "cap", "import");
  EXPECT_EQ(loaded.rPurpose, "import");
  // A definition that is found costs a single read. The missing one below costs two.
  EXPECT_EQ(src.reads, 1);
  EXPECT_EQ(loaded.fcount, 13);
  // The created lists stay null after this constructor and are set on the on-demand object below,
  // so code that uses them must allow for null.
  EXPECT_EQ(loaded.CeatedFlds, nullptr);

  // A missing definition is asked for once more by the document constructor.
  src.reads = 0;
  TStructDef missing(&src, "none", "", "", nullptr);
  EXPECT_EQ(src.reads, 2);
  EXPECT_TRUE(missing.flds.empty());

  // The third constructor parses the document and prepares on-demand creation.
  auto doc = DocFromText(ReadFixture("sales.xml"));
  TStructDefProbe ondemand(&src, "sales-x", doc);
  EXPECT_EQ(ondemand.fcount, 13);
  EXPECT_EQ(ondemand.Transid, "sales-x");
  // Pointer equality: the definition keeps the caller's document itself, not a copy of it.
  EXPECT_EQ(ondemand.fXML, doc);
  ASSERT_TRUE(ondemand.CeatedFlds && ondemand.CreatedDcs && ondemand.FldCreaedOrder);
  // What the parse read counts as created: on-demand creation never makes it a second time.
  EXPECT_EQ(ondemand.CeatedFlds->size(), 13u);
  EXPECT_EQ(ondemand.FldCreaedOrder->size(), 13u);
  EXPECT_EQ(ondemand.CreatedDcs->size(), ondemand.frames.size());
  EXPECT_FALSE(ondemand.quickload);

  // Without a provider a document still parses (no session: no service mode).
  TStructDef bare(kNoSource, "sales", "", "", DocFromText(ReadFixture("sales.xml")));
  EXPECT_EQ(bare.fcount, 13);
  EXPECT_FALSE(HasAttr(ChildNode(bare.XML()->Root(), "qty"), "dcno"));
}

TEST(StructDefModel, StartingValues) {
  // The document holds nothing but an empty header, so these values stand without any frame or
  // field. ActiveFrame is 1 even though no frame exists.
  TStructDef def(kNoSource, "x", "", "", DocFromText("<root><h/></root>"));
  EXPECT_EQ(def.ActiveFrame, 1);
  EXPECT_EQ(def.ActiveField, 0);
  EXPECT_TRUE(def.GetDependants);
  EXPECT_TRUE(def.FldLoadedDuringStructLoad);
  EXPECT_EQ(def.ChildDoc, "F");
  EXPECT_FALSE(def.quickload);
  EXPECT_EQ(def.Parser, nullptr);
  EXPECT_EQ(def.fcount, 0);
  EXPECT_TRUE(def.TableList.empty());
  EXPECT_EQ(def.PrimaryFields, "");
}

TEST(StructDefModel, FieldRecordStartingValues) {
  MemoryStructureSource src;
  TStructDef def(&src, "sales", "", "", DocFromText(ReadFixture("sales.xml")));
  const TFld& f = *def.GetField("docdate");
  // -1 means no index has been assigned. 0 cannot serve for that, because it is a usable position.
  EXPECT_EQ(f.Exprn, -1);
  EXPECT_EQ(f.ValExprn, -1);
  EXPECT_EQ(f.PopIndex, -1);
  EXPECT_EQ(f.Parser_Idx, -1);
  EXPECT_EQ(f.RapidQSelectCDSIndex, -1);
  EXPECT_EQ(f.PickListMode, plmNone);
  // The order number counts from 1 within the frame: docdate is third in frame 1, while notes,
  // checked below, is 1 again in its own frame.
  EXPECT_EQ(f.orderno, 3);
  EXPECT_EQ(f.CurDec, f.Dec);
  EXPECT_EQ(f.FrameNo, 1);
  EXPECT_EQ(f.QSelect, nullptr);
  for (const auto& cds : f.QSelectCDS) EXPECT_EQ(cds, nullptr);
  EXPECT_FALSE(f.EnterFieldProc);
  EXPECT_EQ(def.GetField("notes")->orderno, 1);  // restarts in every frame
}

TEST(StructDefModel, SortingByTableAndBackRestoresDefinitionOrder) {
  MemoryStructureSource src;
  TStructDef def(&src, "sales", "", "", DocFromText(ReadFixture("sales.xml")));
  const auto original = Names(def);
  // Put an unsaved field of frame 1 on another "table" so that the table order moves it.
  def.GetField("custname")->Tablename = "";
  // An empty table name compares lower than any other, so custname goes to index 0 and docno,
  // which was first, moves to 1. The index lookups must give the new positions.
  def.SortFlds(TStructDef::CompareFrameTableOrder);
  EXPECT_EQ(def.flds[0]->FieldName, "custname");
  EXPECT_EQ(def.GetFieldIndex("custname"), 0);
  EXPECT_EQ(def.GetFieldIndex("docno"), 1);
  // Going back works because a sort only moves the records. Each keeps its FrameNo and orderno,
  // and these alone give the definition order.
  def.SortFlds(TStructDef::CompareFrameOrder);
  EXPECT_EQ(Names(def), original);
  EXPECT_EQ(def.GetFieldIndex("docno"), 0);

  // The values fall as the position rises: 100 for the first field, 88 for the last of the 13. An
  // ascending sort therefore reverses the list and brings amount to the front.
  for (size_t i = 0; i < def.flds.size(); ++i) def.flds[i]->DepOrdNo = 100.0 - i;
  def.SortFlds(TStructDef::CompareDepOrder);
  EXPECT_EQ(def.flds[0]->FieldName, "amount");
  def.SortFlds(TStructDef::CompareFrameOrder);
  EXPECT_EQ(Names(def), original);
}

// flds can be reordered from outside without the class being told, so a lookup must not return a
// position remembered from before the shuffle.
TEST(StructDefModel, NameIndexFollowsSortsDoneOutsideTheClass) {
  MemoryStructureSource src;
  TStructDef def(&src, "sales", "", "", DocFromText(ReadFixture("sales.xml")));
  std::mt19937 rng(7);
  std::shuffle(def.flds.begin(), def.flds.end(), rng);
  for (size_t i = 0; i < def.flds.size(); ++i) {
    const std::string name = def.flds[i]->FieldName;
    EXPECT_EQ(def.GetFieldIndex(name), static_cast<int>(i)) << name;
    EXPECT_EQ(def.GetField(name), def.flds[i].get());
  }
}

// The comparators return a negative, zero or positive number rather than a true/false "less than",
// so swapping the arguments must flip the sign and equal keys must give 0.
TEST(StructDefModel, ComparatorsReturnSignedOrder) {
  TFld a, b;
  a.FrameNo = 1;
  b.FrameNo = 2;
  EXPECT_LT(TStructDef::CompareFrameOrder(&a, &b), 0);
  EXPECT_GT(TStructDef::CompareFrameOrder(&b, &a), 0);
  b.FrameNo = 1;
  a.orderno = 3;
  b.orderno = 3;
  EXPECT_EQ(TStructDef::CompareFrameOrder(&a, &b), 0);
  // Both records now share frame 1 and order 3, so the table name decides. By character code B
  // (66) comes before a (97); a comparison that ignores case would give the opposite sign.
  a.Tablename = "B";
  b.Tablename = "a";  // ordinal: upper case first
  EXPECT_LT(TStructDef::CompareFrameTableOrder(&a, &b), 0);
  a.DepOrdNo = 2;
  b.DepOrdNo = 1;
  EXPECT_GT(TStructDef::CompareDepOrder(&a, &b), 0);
}

TEST(StructDefModel, DestructionWithAndWithoutOptionalLists) {
  MemoryStructureSource src;
  src.session.IsService = true;
  // Held by pointer so that the destructor runs at the reset below, inside the test body.
  auto def = std::make_unique<TStructDef>(&src, "sales", "", "",
                                          DocFromText(ReadFixture("sales.xml")));
  // Fields with nil SQL, SearchSQL and QSelect next to fields that have them; a buffer in use.
  ASSERT_EQ(def->GetField("docdate")->SQL, nullptr);
  ASSERT_NE(def->GetField("custname")->QSelect, nullptr);
  def->SetFieldValue("qty", 1, "1", "", 0, 0, 0);
  def.reset();  // AddressSanitizer reports any leak or double free

  TStructDef empty(&src, "none", "", "");
  // Clearing a definition that never had fields must do no harm, and the destructor still runs
  // afterwards on the cleared object.
  empty.ClearFields();
  EXPECT_TRUE(empty.flds.empty());
}

TEST(StructDefModel, FailedParseFreesThePartlyBuiltObject) {
  MemoryStructureSource src;
  std::string xml = ReadFixture("sales.xml");
  // The search text includes a5 to find the right field, but the 11 characters replaced are just
  // the a4 element. Its new value ends in the letter O, so it is not a number. If the fixture no
  // longer holds this text, replace throws out_of_range and the test fails instead of passing
  // unnoticed.
  xml.replace(xml.find("<a4>10</a4><a5>2</a5>"), 11, "<a4>1O</a4>");  // qty, after 10 fields
  src.definitions["sales"] = xml;
  // C++ does not run the destructor of an object whose constructor throws, so the fields read
  // before qty must be released by the members that own them.
  EXPECT_THROW(TStructDef(&src, "sales", "", ""), EConvertError);  // leaks show under ASan
}

TEST(StructDefModel, DocumentIsSharedWithTheCaller) {
  MemoryStructureSource src;
  auto doc = DocFromText(ReadFixture("sales.xml"));
  // A weak pointer does not keep the document alive. Once doc is reset, the definition's own
  // reference is what keeps it from expiring, and it must expire when def leaves the scope.
  std::weak_ptr<XmlDoc> weak = doc;
  {
    TStructDef def(&src, "sales", "", "", doc);
    doc.reset();
    EXPECT_FALSE(weak.expired());
    EXPECT_EQ(def.XML(), weak.lock());
  }
  EXPECT_TRUE(weak.expired());
}

TEST(StructDefModel, KeyFieldLookups) {
  auto form = [](const std::string& fields) {
    return "<root><h><a1>k</a1></h><dc1 cat=\"dc\"><a3>1</a3></dc1>" + fields + "</root>";
  };
  auto field = [](const std::string& name, const std::string& s) {
    return "<" + name + " cat=\"field\"><a1>" + name + "</a1><a4>1</a4><a5>0</a5>" + s + "</" +
           name + ">";
  };
  const std::string dup = "<a15>True</a15>";
  // Without any a15 field the answer is b: a is passed over for its a8, and b precedes c. Among
  // a15 fields, h wins through LDSAUTOGEN despite its a8, and an AutoGenerate field wins over an
  // earlier plain one. Two plain ones give the first. A lone a15 field with a8 set leaves the
  // result empty.
  struct Case {
    std::string fields;
    const char* unique;
  } cases[] = {
      {field("a", "<a8>True</a8>") + field("b", "") + field("c", ""), "b"},
      {field("a", dup) + field("h", dup + "<a8>True</a8><a69>LDSAUTOGEN</a69>") +
           field("b", dup), "h"},
      {field("a", dup) + field("b", dup + "<a6>AutoGenerate</a6>") + field("c", dup), "b"},
      {field("a", dup) + field("b", dup), "a"},
      {field("a", dup + "<a8>True</a8>"), ""},
  };
  for (const Case& c : cases) {
    TStructDef def(kNoSource, "k", "", "", DocFromText(form(c.fields)));
    EXPECT_EQ(def.LDSUniqueFld, c.unique) << c.fields;
  }
  // The a69 words are written in mixed and lower case because they must match whatever their case.
  TStructDef def(kNoSource, "k", "", "",
                 DocFromText(form(field("a", "<a69>LdsPrefix</a69>") +
                                  field("b", "<a69>ldsautogendigits</a69>"))));
  EXPECT_EQ(def.LDSPrefixFld, "a");
  EXPECT_EQ(def.LDSAutoGenDigitFld, "b");
  // Changing the member shows that LDSGetField answers from its current value, not from the
  // document. An unknown key gives an empty string.
  def.LDSPrefixFld = "z";
  EXPECT_EQ(def.LDSGetField("k", "LDSPREFIX"), "z");
  EXPECT_EQ(def.LDSGetField("k", "other"), "");
}

TEST(StructDefModel, TableListOrderForFramesSharingATable) {
  const std::string xml =
      "<root><h/>"
      "<dc1 cat=\"dc\"><a3>1</a3><a5>t</a5></dc1>"
      "<dc2 cat=\"dc\"><a3>2</a3><a5>g</a5><a6>True</a6></dc2>"
      "<dc3 cat=\"dc\"><a3>3</a3><a5>t</a5></dc3>"
      "<dc4 cat=\"dc\"><a3>4</a3><a5>T</a5></dc4>"
      "<dc5 cat=\"dc\"><a3>5</a3><a5>u</a5></dc5></root>";
  TStructDef def(kNoSource, "x", "", "", DocFromText(xml));
  // Frames with a6 True are marked G and listed last, the others N. Table names match without
  // regard to case but keep their spelling. A further frame of a listed table goes straight after
  // that table's first entry: 3 is placed after 1, then 4 between them, giving 1, 4, 3.
  EXPECT_EQ(def.TableList, (TStrings{"t=N,1,-1,-2", "T=N,4,-1,-2", "t=N,3,-1,-2",
                                     "u=N,5,-1,-2", "g=G,2,-1,-2"}));
}

}  // namespace
}  // namespace qrv

namespace qrv {
namespace {

TEST(StructDefModel, ProperStartIndexesFollowTheFieldCounts) {
  test::MemoryStructureSource source;
  TStructDef def(&source, "none", "", "");
  for (int count : {3, 4, 2}) {
    auto f = std::make_unique<TFrm>();
    f->FieldCount = count;
    // 9 is a marker that no sum of the counts 3, 4 and 2 in order produces for a later frame, so
    // an untouched start is easy to tell from a computed one.
    f->StartIndex = 9;
    def.frames.push_back(std::move(f));
  }
  def.MakeProperStartIndex();
  // The first frame's start is left alone and does not shift the others. Each later start is the
  // sum of the counts before it: 3, then 3 + 4 = 7.
  EXPECT_EQ(def.frames[0]->StartIndex, 9);
  EXPECT_EQ(def.frames[1]->StartIndex, 3);
  EXPECT_EQ(def.frames[2]->StartIndex, 7);
}

}  // namespace
}  // namespace qrv
