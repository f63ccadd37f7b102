// The field node reader and the header, frame and fill-grid settings, case by case.

#include <gtest/gtest.h>

#include "StructTestSupport.h"
#include "support/MemoryCap.h"

namespace qrv {
namespace {

using test::DocFromText;
using test::MemoryStructureSource;

// A form with one frame (grid or not) holding the given field nodes.
std::string Form(const std::string& fields, bool grid = false, const std::string& header = "") {
  // The header text lands inside the f node, and the fields follow dc1 as its siblings. Position
  // decides the frame: a field belongs to the dc node that precedes it, so dc1 must come before
  // the fields.
  return "<root><f cat=\"tstruct\"><a1>f</a1><a2>F</a2>" + header +
         "</f><dc1 cat=\"dc\"><a3>1</a3><a5>t1</a5><a6>" + (grid ? "True" : "False") +
         "</a6></dc1>" + fields + "</root>";
}

// The tag and a1 carry the same name, and a4 and a5 are preset to valid integers. A test that
// needs other values there writes its node by hand instead of adding a second a4 or a5 through the
// settings.
std::string Field(const std::string& name, const std::string& settings) {
  return "<" + name + " cat=\"field\"><a1>" + name + "</a1><a4>10</a4><a5>0</a5>" + settings +
         "</" + name + ">";
}

// The definition is built on a pointer to src, so src is declared first: members are destroyed in
// reverse order, and the source outlives the definition. The service flag is set before
// construction because the document is parsed there.
struct Parsed {
  MemoryStructureSource src;
  std::unique_ptr<TStructDef> def;
  explicit Parsed(const std::string& xml, bool service = true) {
    src.session.IsService = service;
    def = std::make_unique<TStructDef>(&src, "f", "F", "", DocFromText(xml));
  }
  pFld operator[](const char* name) const { return def->GetField(name); }
};

TEST(StructDefField, CaptionAndEmpty) {
  Parsed p(Form(Field("a", "<a2>Qty</a2><a9>False</a9>") + Field("b", "<a9>False</a9>") +
                Field("c", "<a2>Rate</a2><a9>True</a9>")));
  // An a9 of False adds a star to the shown caption, while DefCaption keeps the text as written.
  // Field b has no caption, so it gets no star and its DispName falls back to the field name.
  EXPECT_EQ(p["a"]->Caption, "Qty*");
  EXPECT_EQ(p["a"]->DefCaption, "Qty");
  EXPECT_EQ(p["a"]->DispName, "Qty*");
  EXPECT_EQ(p["b"]->Caption, "");
  EXPECT_EQ(p["b"]->DispName, "b");
  EXPECT_EQ(p["c"]->Caption, "Rate");
}

TEST(StructDefField, DataTypeLetters) {
  // In these cases the type is the first letter of the a3 word in lower case, so Date/Time gives
  // d. An empty a3 gives an empty type, not a default one.
  const std::pair<const char*, const char*> cases[] = {
      {"Numeric", "n"}, {"Date/Time", "d"}, {"Character", "c"}, {"Image", "i"}, {"Text", "t"},
      {"", ""}};
  for (auto [a3, letter] : cases) {
    Parsed p(Form(Field("x", std::string("<a3>") + a3 + "</a3>")));
    EXPECT_EQ(p["x"]->DataType, letter) << a3;
  }
}

TEST(StructDefField, ModeOfEntryNormalised) {
  // The phrases match in any letter case. "From " followed by a name means fill, except that From
  // List means select, and fromx without the space passes through unchanged. An a17 of exactly
  // True forces select even over accept, whereas true in lower case does not.
  struct Case {
    const char* a6;
    const char* a17;
    const char* mode;
  } cases[] = {
      {"To Be Entered", "", "accept"},   {"TO BE ENTERED", "", "accept"},
      {"To be calculated", "", "calculate"}, {"From List", "", "select"},
      {"from list", "True", "select"},   {"accept", "True", "select"},
      {"From customers", "", "fill"},    {"fill", "", "fill"},
      {"AutoGenerate", "", "autogenerate"}, {"fromx", "", "fromx"},
      {"accept", "true", "accept"},
  };
  for (const Case& c : cases) {
    Parsed p(Form(Field("x", std::string("<a6>") + c.a6 + "</a6><a17>" + c.a17 + "</a17>")));
    EXPECT_EQ(p["x"]->ModeofEntry, c.mode) << c.a6 << " / " << c.a17;
  }
}

TEST(StructDefField, NoDuplicateAndPrimaryFields) {
  // The flag is the reverse of a15 and is cleared by the exact text True. False, lower-case true
  // and a missing node all leave it set, and PrimaryFields collects those fields in document
  // order.
  Parsed p(Form(Field("a", "<a15>True</a15>") + Field("b", "<a15>False</a15>") +
                Field("c", "<a15>true</a15>") + Field("d", "")));
  EXPECT_FALSE(p["a"]->NoDuplicate);
  EXPECT_TRUE(p["b"]->NoDuplicate);
  EXPECT_TRUE(p["c"]->NoDuplicate);
  EXPECT_TRUE(p["d"]->NoDuplicate);
  EXPECT_EQ(p.def->PrimaryFields, "b,c,d");
}

TEST(StructDefField, TabstopAndPattern) {
  Parsed p(Form(Field("a", "<a67>FALSE</a67>") + Field("b", "<a67>True</a67>") +
                Field("c", "<a10>True</a10>") + Field("d", "") + Field("e", "<a67>yes</a67>") +
                Field("f", "<a49>IsEmail</a49>") + Field("g", "<a49>[0-9]+</a49>") +
                Field("h", "<a49>ISURL</a49>")));
  // An a67 setting decides by itself: True in any case would read as a yes here, but the word yes
  // does not. Without a67 the field is a tab stop unless a10 is True, as c and d show.
  EXPECT_FALSE(p["a"]->Tabstop);
  EXPECT_TRUE(p["b"]->Tabstop);
  EXPECT_FALSE(p["c"]->Tabstop);
  EXPECT_TRUE(p["d"]->Tabstop);
  EXPECT_FALSE(p["e"]->Tabstop);
  // IsEmail and ISURL are recognised in any case as named checks and leave Pattern empty; other
  // text, as in g, is kept as the pattern itself.
  EXPECT_EQ(p["f"]->Pattern, "");
  EXPECT_EQ(p["g"]->Pattern, "[0-9]+");
  EXPECT_EQ(p["h"]->Pattern, "");
}

TEST(StructDefField, SelectionKinds) {
  // The kind comes from the stype of a26, and a26 without one gives an empty kind. A value list in
  // a25 wins over an SQL a26 even though it stands after it, and txt="t" on a22 marks a pick list.
  struct Case {
    const char* a7;
    const char* seltype;
  } cases[] = {
      {"<a26 stype=\"SQL\">x</a26>", "s"},
      {"<a26 stype=\"sql\">x</a26>", "s"},
      {"<a26 stype=\"iview\">x</a26>", "t"},
      {"<a26>x</a26>", ""},
      {"<a26 stype=\"sql\">x</a26><a25><v>a</v></a25>", "l"},
      {"<a22 txt=\"t\"><l>select a from t</l></a22>", "p"},
  };
  for (const Case& c : cases) {
    Parsed p(Form(Field("x", std::string("<a6>select</a6><a7>") + c.a7 + "</a7>")));
    EXPECT_EQ(p["x"]->SelType, c.seltype) << c.a7;
  }
  // A pick list whose SQL has no filter marker keeps the kind but is no pick list.
  Parsed p(Form(Field("x", "<a6>select</a6><a7><a22 txt=\"t\"><l>select a from t</l></a22></a7>")));
  EXPECT_FALSE(p["x"]->txtSelection);
  EXPECT_TRUE(p.def->HasPickListFlds);
  // The column list stays null here, so it must be tested before use. A query with a
  // DynamicFilterWord marker fills it, as PickListWordSearch shows.
  EXPECT_EQ(p["x"]->pickfields, nullptr);
}

TEST(StructDefField, ChoiceSqlParameters) {
  // A name in braces or in the form (:b) counts as a dynamic parameter, and a bare :b as an
  // ordinary one. A colon inside quotes and the double colon of a cast are neither, so the fourth
  // query has no parameters.
  struct Case {
    const char* sql;
    bool has, dynamic;
  } cases[] = {
      {"select a from t where b = {b}", true, true},
      {"select a from t where b = (:b)", true, true},
      {"select a from t where b = :b", true, false},
      {"select a from t where b = 'x:y' and c::text = 'z'", false, false},
      {"select a from t", false, false},
  };
  for (const Case& c : cases) {
    Parsed p(Form(Field("x", std::string("<a6>select</a6><a7><a22>") + c.sql + "</a22></a7>")));
    EXPECT_EQ(p["x"]->HasParams, c.has) << c.sql;
    EXPECT_EQ(p["x"]->DynamicParams, c.dynamic) << c.sql;
    ASSERT_TRUE(p["x"]->QSelect);
    // The SQL is held as lines, each closed by a line break, so even a one-line query ends in CR
    // LF.
    EXPECT_EQ(p["x"]->QSelect->CommandText, std::string(c.sql) + "\r\n");
  }
  // No SQL at all leaves the lists nil.
  Parsed none(Form(Field("x", "<a6>accept</a6><a7><a22>  </a22></a7>")));
  // An a22 of blanks counts as no SQL. These members then stay null and not empty, so code that
  // reads them has to check first.
  EXPECT_EQ(none["x"]->SQL, nullptr);
  EXPECT_EQ(none["x"]->QSelect, nullptr);
  EXPECT_EQ(none["x"]->SearchSQL, nullptr);
  EXPECT_EQ(none["x"]->displaydetail, nullptr);
  EXPECT_EQ(none["x"]->deps, nullptr);
}

TEST(StructDefField, ValueListReplacesNothingButSqlReplacesValueList) {
  Parsed p(Form(Field("x", "<a6>select</a6><a7><a25><v>a</v><v>b</v></a25>"
                           "<a22>select v from vals</a22></a7>")));
  // When a field has both, the query takes over QSelect and no list rows remain. FromList and the
  // kind l still come from the value list, so neither of them tells that QSelect holds rows.
  ASSERT_TRUE(p["x"]->QSelect);
  EXPECT_TRUE(p["x"]->QSelect->Rows.empty());
  EXPECT_EQ(p["x"]->QSelect->CommandText, "select v from vals\r\n");
  EXPECT_TRUE(p["x"]->FromList);
  EXPECT_EQ(p["x"]->SelType, "l");
}

TEST(StructDefField, AutogenFieldIndexAndDynamicLabels) {
  Parsed p(Form(Field("a", "<a2>A {x}</a2>") + Field("b", "") + Field("c", "<a2>{y} C</a2>") +
                Field("d", "") + Field("e", "<a6>autogenerate</a6>")));
  // The number is the field's index counted from zero, so e, the fifth field, gives 4. A caption
  // with a part in braces adds lbl plus the field name to DynamicLabels, and adding a label
  // already there changes nothing.
  EXPECT_EQ(p.def->AutogenFields, TStrings{"e=4"});
  EXPECT_EQ(p.def->DynamicLabels, "lbla,lblc");
  p.def->AddToDynamicLabel("lbla");
  EXPECT_EQ(p.def->DynamicLabels, "lbla,lblc");
}

TEST(StructDefField, FrameReadOnlyAndLastFieldNo) {
  Parsed p(Form(Field("a", "<a10>True</a10>") + Field("b", "") + Field("c", "<a10>True</a10>") +
                Field("d", "<a3>Image</a3>") + Field("e", "<a8>True</a8>")));
  // One writable field, b, is enough to keep the frame writable. The image field d and the field e
  // with a8 set do not raise the last field number past b.
  EXPECT_FALSE(p.def->frames[0]->ReadOnly);
  EXPECT_EQ(p.def->LastFieldNo, 2);  // a count: b was the second field
  EXPECT_EQ(p.def->frames[0]->LastFieldNo, 2);
  p.def->SetLastEnabledFieldNo();
  // The same field b is 2 as a count and 1 as an index. The meaning of LastFieldNo therefore
  // depends on whether SetLastEnabledFieldNo has run.
  EXPECT_EQ(p.def->LastFieldNo, 1);  // an index, skipping the image field
  Parsed ro(Form(Field("a", "<a10>True</a10>") + Field("b", "<a10>True</a10>")));
  EXPECT_TRUE(ro.def->frames[0]->ReadOnly);
  EXPECT_EQ(ro.def->LastFieldNo, 0);
}

TEST(StructDefField, DcnoWrittenOnlyInServiceMode) {
  // The replace swaps the first two characters, <b, for a tag start that already carries dcno 7.
  // Since b follows dc2, the reader must overwrite that stale number with 2.
  const std::string xml = Form(Field("a", "") + "<dc2 cat=\"dc\"><a3>2</a3><a5>t2</a5></dc2>" +
                               Field("b", "<dummy/>").replace(0, 2, "<b dcno=\"7\""));
  Parsed service(xml);
  EXPECT_EQ(Attr(ChildNode(service.def->XML()->Root(), "a"), "dcno"), "1");
  EXPECT_EQ(Attr(ChildNode(service.def->XML()->Root(), "b"), "dcno"), "2");
  Parsed desk(Form(Field("a", "")), false);
  EXPECT_FALSE(HasAttr(ChildNode(desk.def->XML()->Root(), "a"), "dcno"));
}

TEST(StructDefField, DisplayHyperlink) {
  // The link text is split over two l nodes in the middle of its parameter list, so the lines have
  // to be joined before parsing. The closing tag is in upper case, and the blanks around branch
  // and br must be trimmed away.
  const std::string detail =
      "<a65><l>Orders &lt;h&gt;type=tstruct,name=orders,</l><l>param=cust=custname~ "
      "branch = br,popup=no&lt;/H&gt;</l></a65>";
  Parsed p(Form(Field("cust", detail) + "<hyperlinks cat=\"hyperlinks\"><dhl__cust sname=\"old\"/>"
                                        "</hyperlinks>"));
  XmlNode links = ChildNode(p.def->XML()->Root(), "hyperlinks");
  ASSERT_TRUE(links);
  int count = 0;
  for (XmlNode c = links.first_child(); c; c = c.next_sibling()) ++count;
  EXPECT_EQ(count, 1);  // the old entry was replaced
  XmlNode link = ChildNode(links, "dhl__cust");
  // The target name gets a letter for its type in front: t for a tstruct, and i for an iview, as
  // istock shows below.
  EXPECT_EQ(Attr(link, "sname"), "torders");
  EXPECT_EQ(Attr(link, "source"), "cust");
  EXPECT_EQ(Attr(link, "pop"), "False");
  EXPECT_EQ(Attr(link, "refresh"), "False");
  EXPECT_EQ(Attr(link, "load"), "False");
  EXPECT_EQ(Attr(ChildNode(link, "p1"), "n"), "cust");
  EXPECT_EQ(Attr(ChildNode(link, "p1"), "v"), "custname");
  EXPECT_EQ(Attr(ChildNode(link, "p2"), "n"), "branch");
  EXPECT_EQ(Attr(ChildNode(link, "p2"), "v"), "br");

  // Without a hyperlinks node one is made; defaults apply.
  Parsed q(Form(Field("x", "<a65><l>&lt;h&gt;type=iview,name=stock,param=a=1~b=2&lt;/h&gt;</l></a65>")));
  XmlNode made = ChildNode(q.def->XML()->Root(), "hyperlinks");
  ASSERT_TRUE(made);
  EXPECT_EQ(Attr(made, "cat"), "hyperlinks");
  XmlNode l2 = ChildNode(made, "dhl__x");
  EXPECT_EQ(Attr(l2, "sname"), "istock");
  // With no popup setting pop is True; popup=no turned it to False above.
  EXPECT_EQ(Attr(l2, "pop"), "True");
  EXPECT_TRUE(ChildNode(l2, "p2"));
  // The parameters a=1~b=2 are split at the tilde and numbered from p1, so two of them must not
  // leave a p3 behind.
  EXPECT_FALSE(ChildNode(l2, "p3"));
}

TEST(StructDefField, ValidationExpressionStoredAsElements) {
  MemoryStructureSource src;
  src.session.IsService = true;
  src.session.IsRapidPost = true;  // the error log is written during a rapid post
  std::string log = "defs_field_log.txt";  // in the run's own working folder
  // The test reads just the first line of the log, so a file left by an earlier run has to go
  // first. A missing file is no problem, as the result of remove is ignored.
  std::remove(log.c_str());
  src.session.DoDebug->Qrv_logfname = log;
  src.session.DoDebug->isservice = true;
  src.session.DoDebug->IsRapidPost = true;
  // The memory source raises for a table it has no columns for, so the frame's table t1 is given
  // an entry.
  src.columns["t1"] = {"t1id"};
  TStructDef def(&src, "f", "F", "",
                 DocFromText(Form(Field("a", "<a14 expr=\"a > 0\"><x>1</x></a14>") +
                                  Field("b", "<a14>b &lt; 5</a14>"))));
  // An a14 that holds an element gives its expression through the expr attribute, while a plain
  // one gives its text with &lt; decoded. The element in field a is also what leads to the log
  // line checked below.
  EXPECT_EQ(def.GetField("a")->cvalexp, "a > 0");
  EXPECT_EQ(def.GetField("b")->cvalexp, "b < 5");
  std::ifstream in(log);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "\\uStructDef\\xloadfield - Element does not contain a single text node");
}

TEST(StructDefField, LookAndFeel) {
  Parsed p(Form(
      Field("a", "<a31 ctype=\"Check list\" sep=\";\" font=\",,,\" color=\"red\" tlhw=\"1,2,3,4\"/>") +
      Field("b", "<a31 ctype=\"Radio group\" type=\"h\"/>") + Field("c", "<a31 font=\"Arial\"/>") +
      Field("d", "<a31 ctype=\"Check box\"/>") + Field("e", "<a50>*x</a50>")));
  // Each component name is shortened to two letters, such as cl for Check list. A separator that
  // is given is kept; the radio group without one gets a comma, and c, which names no component,
  // gets none. A font of bare commas counts as no font.
  EXPECT_EQ(p["a"]->ComponentType, "cl");
  EXPECT_EQ(p["a"]->Separator, ";");
  EXPECT_TRUE(p["a"]->CommaSelection);
  EXPECT_EQ(p["a"]->FontStr, "");
  EXPECT_EQ(p["a"]->ColorStr, "red");
  EXPECT_EQ(p["a"]->tlhw, "1,2,3,4");
  EXPECT_EQ(p["b"]->ComponentType, "rg");
  EXPECT_EQ(p["b"]->Kind, "h");
  EXPECT_EQ(p["b"]->Separator, ",");
  EXPECT_FALSE(p["b"]->CommaSelection);
  EXPECT_EQ(p["c"]->ComponentType, "");
  EXPECT_EQ(p["c"]->Separator, "");
  EXPECT_EQ(p["c"]->FontStr, "Arial");
  EXPECT_EQ(p["d"]->ComponentType, "cb");
  // Just the first character of a50 is taken, so *x gives a star, and a field without a50 holds
  // the zero character.
  EXPECT_EQ(p["e"]->pwchar, '*');
  EXPECT_EQ(p["d"]->pwchar, '\0');
}

TEST(StructDefField, SelectColumnsInFastDataMode) {
  struct Case {
    const char* sql;
    const char* column;
  } cases[] = {
      {"select  custname, custid from customers", "custname"},
      {"SELECT distinct c.name as cname, id from t", "c.name"},
      {"select code from t", "code"},
  };
  for (const Case& c : cases) {
    // Parsed sets no flag but the service one, and FastDataFlag must be on before the constructor
    // parses, so each case builds its own source and definition.
    MemoryStructureSource src;
    src.session.IsService = true;
    src.session.FastDataFlag = true;
    TStructDef def(&src, "f", "F", "",
                   DocFromText(Form(Field("x", std::string("<a6>select</a6><a7><a22>") + c.sql +
                                                   "</a22></a7>"))));
    pFld f = def.GetField("x");
    ASSERT_TRUE(f->pickfields) << c.sql;
    // The column is cut from the query text: distinct and extra blanks are skipped, and it ends at
    // the comma, the alias or from. So "c.name as cname" gives c.name. The caption list exists but
    // is empty.
    EXPECT_EQ(*f->pickfields, TStrings{c.column}) << c.sql;
    EXPECT_TRUE(f->pickcaptions->empty());
  }
}

TEST(StructDefField, PickListWordSearch) {
  Parsed p(Form(Field("x", "<a6>select</a6><a7><a22 txt=\"t\">select a from t where "
                           "{DynamicFilterWord a, b~First}</a22></a7>")));
  EXPECT_TRUE(p["x"]->WordSearch);
  // The text before the tilde stays one entry, while the captions go by column: First stands for
  // a, and the column without a caption keeps its own text with the leading blank.
  EXPECT_EQ(*p["x"]->pickfields, TStrings{"a, b"});
  EXPECT_EQ(*p["x"]->pickcaptions, (TStrings{"First", " b"}));
}

TEST(StructDefField, DetailStructureAndImages) {
  Parsed p(Form(
      Field("a", "<a60><a61> orders </a61><a62 cond=\"x=1\"><c1 tfld=\" t1 \"/><c2 tfld=\"t2\"/></a62></a60>") +
          Field("b", "<a60><a61>more</a61></a60>") + Field("pic", "<a3>Image</a3><a9>False</a9>") +
          Field("dc1_image", "") + Field("DC1_ImagePath", ""),
      true));
  EXPECT_EQ(p["a"]->DetTransid, "orders");
  EXPECT_EQ(p["a"]->DetCondition, "x=1");
  // Each entry pairs the child's tag with its trimmed tfld. Field b has no a62, so its map stays
  // null, and the two fields share frame 1, which MastFrameNos lists once.
  EXPECT_EQ(*p["a"]->detmap, (TStrings{"c1=t1", "c2=t2"}));
  EXPECT_EQ(p["b"]->detmap, nullptr);
  EXPECT_TRUE(p.def->HasDetStruct);
  EXPECT_EQ(p.def->MastFrameNos, "1");
  // Entries are a field name and a type letter. The field pic is there for its Image type and
  // dc1_image for its name; DC1_ImagePath is not listed but sets HasImgPath.
  EXPECT_EQ(p.def->ImgFldList, (TStrings{"pic=i", "dc1_image=c"}));
  EXPECT_EQ(p.def->NoEmptyImgFlds, "pic");
  EXPECT_TRUE(p.def->HasImage);
  EXPECT_TRUE(p.def->HasViewImgFlds);
  EXPECT_TRUE(p.def->HasImgPath);
}

TEST(StructDefField, HyperLinkOfGridSelectField) {
  const std::string f = Field("x", "<a6>select</a6><a7><a26 cap=\"items\">item</a26></a7>");
  // The same field has a link in a grid frame and none outside one. The temporary Parsed lives to
  // the end of the full expression, so the field is still valid when its flag is read.
  EXPECT_TRUE(Parsed(Form(f, true))["x"]->HasHyperLink);
  EXPECT_FALSE(Parsed(Form(f, false))["x"]->HasHyperLink);
}

TEST(StructDefField, BadIntegerNamesTheField) {
  MemoryStructureSource src;
  const std::string xml = Form("<q cat=\"field\"><a1>q</a1><a4>ten</a4><a5>0</a5></q>");
  // The message has to be compared, which EXPECT_THROW cannot do, so the exception is caught by
  // hand and FAIL covers a constructor that returns normally.
  try {
    TStructDef def(&src, "f", "F", "", DocFromText(xml));
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Field q a4: 'ten' is not a valid integer value");
  }
  EXPECT_THROW(TStructDef(&src, "f", "F", "",
                          DocFromText("<root><h/><dc1 cat=\"dc\"><a3>x</a3></dc1></root>")),
               EConvertError);
}

// A field's decimals make the zeros its values are written with: past the limit the definition
// is refused before a value is formatted.
TEST(StructDefField, DecimalsPastTheLimitNameTheField) {
  MemoryStructureSource src;
  const auto field = [](const std::string& dec) {
    return Form("<q cat=\"field\"><a1>q</a1><a3>Numeric</a3><a4>10</a4><a5>" + dec + "</a5></q>");
  };
  EXPECT_EQ(TStructDef(&src, "f", "F", "", DocFromText(field("1000"))).GetField("q")->Dec, 1000);
  // The text loaded is returned just when the constructor completes. A refusal must arrive as
  // Raised with the exception's message in Text, not as some other end of the capped run.
  const test::TCappedRun run = test::RunUnderMemoryCap(2ull << 30, [&]() -> std::string {
    TStructDef def(&src, "f", "F", "", DocFromText(field("1000000000")));
    return "loaded";
  }, 60);
  EXPECT_EQ(run.Outcome, test::TCappedRun::EOutcome::Raised) << run.Why();
  EXPECT_EQ(run.Text, "Field q a5 asks for 1000000000 decimals, more than the limit 1000");
}

// ---- Header, frames and fill grids ----------------------------------------------------------

TEST(StructDefHeader, TrackingByUserOrGroup) {
  const std::string a6 =
      "<a6 track=\"t\" aflds=\"t\"><a21><u>Sales</u><u>alice</u></a21></a6>";
  // The names in a21 are compared with both the user and the group, ignoring case: bob is tracked
  // through sales, but not through hr. Although aflds is set, TrackAllFields stays off for a user
  // who is not tracked.
  struct Case {
    const char* user;
    const char* group;
    bool track;
  } cases[] = {{"alice", "x", true}, {"ALICE", "", true}, {"bob", "sales", true},
               {"bob", "hr", false}};
  for (const Case& c : cases) {
    MemoryStructureSource src;
    src.session.username = c.user;
    src.session.usergroup = c.group;
    TStructDef def(&src, "f", "F", "", DocFromText(Form("", false, a6)));
    EXPECT_EQ(def.track, c.track) << c.user << "/" << c.group;
    EXPECT_EQ(def.TrackAllFields, c.track);
  }
  MemoryStructureSource src;
  // With ausers set no user list is needed, so the session's name and group are left as they are.
  // The fields to track come from a22.
  TStructDef all(&src, "f", "F", "",
                 DocFromText(Form("", false, "<a6 track=\"t\" ausers=\"t\"><a22><x>f1</x></a22></a6>")));
  EXPECT_TRUE(all.track);
  EXPECT_EQ(all.TrackFieldsList, TStrings{"f1"});
}

TEST(StructDefHeader, QuickDataFlagFromWsflds) {
  MemoryStructureSource src;
  std::string xml = Form("");
  // The six characters replaced are exactly <f cat, which puts wsflds on the header node and
  // leaves the rest of the document intact.
  xml.replace(xml.find("<f cat"), 6, "<f wsflds=\"a,b\" cat");
  TStructDef with(&src, "f", "F", "", DocFromText(xml));
  EXPECT_TRUE(with.QuickDataFlag);
  src.definitions["f"] = xml;
  // No document is passed, so the same text is fetched from the source by name, and then wsflds
  // does not set the flag.
  TStructDef loaded(&src, "f", "F", "");
  EXPECT_FALSE(loaded.QuickDataFlag);
  TStructDef without(&src, "f", "F", "", DocFromText(Form("")));
  EXPECT_FALSE(without.QuickDataFlag);
}

TEST(StructDefHeader, FillGridAddRows) {
  // Blanks around the text are ignored, and an empty or unknown text falls back to 1. In every
  // case the target dc12 is read as frame number 12.
  const std::pair<const char*, int> cases[] = {
      {"", 1},
      {"Add only when grid is empty", 1},
      {"Initialize grid and add", 2},
      {"Append rows to grid", 3},
      {" Append selected rows to grid ", 3},
      {"something", 1}};
  for (auto [a18, rows] : cases) {
    MemoryStructureSource src;
    TStructDef def(&src, "f", "F", "",
                   DocFromText(Form(std::string("<g cat=\"fillgrid\"><a18>") + a18 +
                                    "</a18><a6>dc12</a6></g>")));
    ASSERT_EQ(def.fgs.size(), 1u);
    EXPECT_EQ(def.fgs[0]->AddRows, rows) << a18;
    EXPECT_EQ(def.fgs[0]->TargetFrame, 12);
    EXPECT_EQ(def.fgs[0]->q, nullptr);
  }
}

TEST(StructDefHeader, PopupGrid) {
  MemoryStructureSource src;
  TStructDef def(&src, "pops", "", "", DocFromText(test::ReadFixture("popup.xml")));
  ASSERT_EQ(def.popgrids.size(), 1u);
  const TPopgrid& p = *def.popgrids[0];
  EXPECT_EQ(p.popname, "a9");
  EXPECT_EQ(p.FrameNo, 2);
  EXPECT_EQ(p.ParentFrameNo, 1);
  EXPECT_EQ(p.Heading, "Batches");
  EXPECT_EQ(p.Popcond, "qty > 0");
  EXPECT_EQ(p.PopAt, 3);
  EXPECT_TRUE(p.AutoShow && p.FirmBind && p.AutoFillFld);
  EXPECT_EQ(p.keyCols, "batch");
  ASSERT_TRUE(p.AutoFill);
  EXPECT_EQ(*p.AutoFill, (TStrings{"batch", "qty"}));
  EXPECT_EQ(p.DispField, "disp");
  EXPECT_EQ(p.SumFormat, "sum");
  EXPECT_EQ(p.Delimiter, ";");
  // Frame numbers count from one and the frames list from zero, so the popup's FrameNo 2 is
  // frames[1]. PopIndex is a position in popgrids, with -1 for no popup.
  EXPECT_TRUE(def.frames[1]->Popup);
  EXPECT_EQ(def.frames[1]->PopIndex, 0);
  EXPECT_EQ(def.frames[0]->PopParent, 0);
  EXPECT_EQ(def.frames[0]->PopIndex, -1);
  for (const char* name : {"pf1", "pf2"}) {
    EXPECT_TRUE(def.GetField(name)->IsParentField) << name;
    EXPECT_EQ(def.GetField(name)->PopIndex, 0) << name;
  }
  EXPECT_TRUE(def.GetField("btn")->IsBtnField);
  EXPECT_TRUE(def.GetField("disp")->DispField);
  // The field batch is a key column of the popup, but that alone gives it no PopIndex, unlike the
  // parent fields pf1 and pf2.
  EXPECT_EQ(def.GetField("batch")->PopIndex, -1);
}

}  // namespace
}  // namespace qrv
