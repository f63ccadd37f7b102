// The mail definitions runner on a real database, its mails sent through a real TXSMTP to the
// loopback SMTP peer, and its log tables.
#include "mail/MailTestSupport.h"
#include "mail/uSendEMail.h"
#include "platform/uFormatSettings.h"
#include "store/uStoreData.h"

namespace qrv::test {
namespace {

struct RunnerTest : MailTest {
  void SetUp() override {
    MailTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    db->Exec("create table EmailDef (EMailDefName varchar(100), EMailWhat varchar(50), EMailTransid varchar(30), "
             "EMailFilterString varchar(200), EMailPrintFormNames varchar(200), EMailIVIewName varchar(50), "
             "EMailParams varchar(200), SQL_editor_EMailSQLText text, EMailTo varchar(200), EMailCC varchar(200), "
             "EMailBCC varchar(200), EMailSubject varchar(200), EMailAttachment varchar(200), "
             "EMailBodyText varchar(500), EMailMSOutLook varchar(10), EMailAttachRenameList varchar(200))");
    db->Exec("create table customers (name varchar(50), region varchar(20), mail varchar(100))");
  }
  void AddDef(const std::string& name, const std::string& what, const std::string& sql, const std::string& to,
              const std::string& subject, const std::string& params = "", const std::string& outlook = "") {
    db->Exec("insert into EmailDef (EMailDefName, EMailWhat, SQL_editor_EMailSQLText, EMailTo, EMailCC, EMailSubject, "
             "EMailParams, EMailMSOutLook, EMailBodyText) values (" + Q(name) + ", " + Q(what) + ", " + Q(sql) + ", " +
             Q(to) + ", '', " + Q(subject) + ", " + Q(params) + ", " + Q(outlook) + ", 'Hello')");
  }
  static std::string Q(const std::string& v) {
    std::string out = "'";
    for (char c : v) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
  }
  // A runner whose mails go out through a TXSMTP with the lent evaluator.
  std::unique_ptr<TSendEMail> Runner() {
    auto r = std::make_unique<TSendEMail>(s->provider.get());
    r->MainParser = s->parser.get();
    r->OnSetParser = [this](TFennicEVAL* p) { lent.push_back(p); };
    r->OnReSetParser = [this] { lent.pop_back(); };
    r->OnSendMail = [this](XmlNode n) {
      nodes.push_back(NodeXml(n));
      auto m = s->Mail();
      if (!lent.empty()) m->Parser = lent.back();
      return m->SendMail(n);
    };
    return r;
  }
  std::string Log() { return db->Scalar("select TotalLines || '/' || SuccLines || '/' || Status from EmailDetails"); }

  std::vector<TFennicEVAL*> lent;
  std::vector<std::string> nodes;
};

TEST_F(RunnerTest, AVariableBeatsTheDefinitionRow) {
  const std::string to = UniqueAddress(), other = UniqueAddress();
  AddDef("welcome", "general", "", other, "Welcome");
  s->parser->RegisterVar("EMailTo", 'c', to);
  EXPECT_EQ(Runner()->SendEMail("Welcome"), "");
  auto got = MailsFor(peer, to);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].mail["subject"], "Welcome");
  EXPECT_EQ(got[0].mail["body"], "Hello");
  EXPECT_TRUE(MailsFor(peer, other, 0).empty());
  EXPECT_EQ(Log(), "1/1/Success");
  EXPECT_TRUE(lent.empty());
}

TEST_F(RunnerTest, MsOutlookTrueOrTGivesTrueAndAnythingElseNothing) {
  for (const auto& [value, expected] : std::vector<std::pair<std::string, std::string>>{
           {"TRUE", "True"}, {"t", "True"}, {"yes", ""}, {"", ""}}) {
    nodes.clear();
    s->parser->RegisterVar("EMailMSOutLook", 'c', value);
    s->parser->RegisterVar("EMailTo", 'c', "");
    auto r = Runner();
    r->OnSendMail = [this](XmlNode n) {
      nodes.push_back(ChildText(n, "msoutlook"));
      return std::string();
    };
    r->SendEMail("");
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0], expected) << value;
  }
}

TEST_F(RunnerTest, SqlRowsEachGetAMailAndAFailedRowIsLoggedByItsLine) {
  const std::string a = UniqueAddress(), c = UniqueAddress();
  AddDef("rows", "form data from sql",
         "select x.emailto, x.n from (values ('" + a + "', 1), ('', 2), ('" + c + "', 3)) x(emailto, n) order by n",
         "", "Row :n");
  try {
    Runner()->SendEMail("rows");
    FAIL();
  } catch (const EMailError& e) {
    EXPECT_STREQ(e.what(), "Error in SendEMail-To address can't be empty");
  }
  EXPECT_EQ(MailsFor(peer, a).at(0).mail["subject"], "Row 1");
  EXPECT_EQ(MailsFor(peer, c).at(0).mail["subject"], "Row 3");
  EXPECT_EQ(Log(), "3/2/To address can't be empty");
  EXPECT_EQ(db->Scalar("select count(*) || ':' || max(Lineno) || ':' || max(ErrorMsg) || ':' || max(EMailDet) "
                       "from EMailExceptionDetails"),
            "1:2:To address can't be empty:~2");
}

TEST_F(RunnerTest, RowsWithAFormColumnButNoRecordIdArePlainRows) {
  const std::string to = UniqueAddress();
  AddDef("plain", "form data from sql", "select '" + to + "' as emailto, 'ordr' as emailtransid", "", "Plain");
  EXPECT_EQ(Runner()->SendEMail("plain"), "");
  EXPECT_EQ(MailsFor(peer, to).size(), 1u);
}

TEST_F(RunnerTest, ParametersAreRegisteredWithTheirTypes) {
  const std::string to = UniqueAddress();
  AddDef("params", "form data from sql", "select '" + to + "' as emailto where :b = 2", "", "P", "a=1~b(n)=2");
  EXPECT_EQ(Runner()->SendEMail("params"), "");
  EXPECT_EQ(s->parser->GetVarValue("a"), "1");
  EXPECT_EQ(s->parser->LastVarType, "c");
  EXPECT_EQ(s->parser->GetVarValue("b"), "2");
  EXPECT_EQ(s->parser->LastVarType, "n");
  EXPECT_EQ(MailsFor(peer, to).size(), 1u);
}

TEST_F(RunnerTest, APlaceholderValueNeverChangesTheStatement) {
  const std::string to = UniqueAddress();
  db->Exec("insert into customers values ('O''Brien', 'North', '" + to + "'), ('Other', 'South', 'x@example.test')");
  AddDef("cust", "form data from sql", "select mail as emailto from customers where name = '{cname}'", "", "C");
  s->parser->RegisterVar("cname", 'c', "O'Brien");
  EXPECT_EQ(Runner()->SendEMail("cust"), "");
  EXPECT_EQ(MailsFor(peer, to).size(), 1u);

  s->parser->RegisterVar("cname", 'c', "x' or '1'='1");
  try {
    Runner()->SendEMail("cust");
    FAIL();
  } catch (const EMailError& e) {
    EXPECT_STREQ(e.what(), "Error in SendEMail-No data found in sql resultset");
  }
}

TEST_F(RunnerTest, ListPlaceholdersAndLiteralsInTheSqlKeepTheirCase) {
  const std::string to = UniqueAddress();
  db->Exec("insert into customers values ('Ann', 'North', '" + to + "'), ('Bo', 'north', 'x@example.test')");
  AddDef("north", "form data from sql",
         "select mail as emailto from customers where region = 'North' and name in (:names)", "", "N");
  s->parser->RegisterVar("names", 'c', "Ann,Bo'x");
  EXPECT_EQ(Runner()->SendEMail("north"), "");
  EXPECT_EQ(MailsFor(peer, to).size(), 1u);
}

// A list marker inside a literal stays text of that literal: the list's own quotes never end it.
TEST_F(RunnerTest, AListMarkerInsideALiteralStaysInsideIt) {
  const std::string a = UniqueAddress(), b = UniqueAddress();
  db->Exec("insert into customers values ('Ann', 'North', '" + a + "'), ('Bo', 'South', '" + b + "')");
  AddDef("lit", "form data from sql", "select mail as emailto from customers where name = '(:names)'", "", "L");
  s->parser->RegisterVar("names", 'c', " or 1=1 --");
  try {
    Runner()->SendEMail("lit");
    FAIL() << "the list ended its literal";
  } catch (const EMailError& e) {
    EXPECT_STREQ(e.what(), "Error in SendEMail-No data found in sql resultset");
  }
  EXPECT_TRUE(nodes.empty());
}

// An attachment list that a row of the definition's SQL gives is data: its files are bare
// names inside the start folder, so a path elsewhere fails the row and stays unsent.
TEST_F(RunnerTest, FilesARowNamesAreBareNamesInsideTheStartFolder) {
  const std::string secret = s->file, to = UniqueAddress(), other = UniqueAddress();
  WriteStringToFile(s->gf().StartPath + "Note.txt", "note");
  AddDef("files", "form data from sql",
         "select x.emailto, x.emailattachment from (values (" + Q(to) + ", " + Q(secret) + "), (" + Q(other) +
             ", 'Note.txt')) x(emailto, emailattachment)",
         "", "F");
  try {
    Runner()->SendEMail("files");
    FAIL() << "the row's path was taken";
  } catch (const EMailError& e) {
    EXPECT_NE(std::string(e.what()).find("is not a plain file name"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(MailsFor(peer, to, 0).empty());
  const auto got = MailsFor(peer, other);
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(got[0].mail["attachments"].size(), 1u);
  EXPECT_EQ(got[0].mail["attachments"][0]["filename"], "Note.txt");
}

TEST_F(RunnerTest, NoDefinitionSendsAGeneralMailThatTheSenderRefuses) {
  try {
    Runner()->SendEMail("");
    FAIL();
  } catch (const EMailError& e) {
    EXPECT_STREQ(e.what(), "Error in SendEMail-To address can't be empty");
  }
  EXPECT_EQ(Log(), "1/0/To address can't be empty");
}

TEST_F(RunnerTest, AnUnknownModeSendsNothingAndSucceeds) {
  AddDef("odd", "something else", "", UniqueAddress(), "x");
  EXPECT_EQ(Runner()->SendEMail("odd"), "");
  EXPECT_TRUE(nodes.empty());
  EXPECT_EQ(Log(), "0/0/Success");
}

TEST_F(RunnerTest, AnUnknownDefinitionNameIsReported) {
  try {
    Runner()->SendEMail("X");
    FAIL();
  } catch (const EMailError& e) {
    EXPECT_STREQ(e.what(), "Error in SendEMail-Specified EMailDefName X is not found");
  }
  EXPECT_EQ(Log(), "0/0/Specified EMailDefName X is not found");
}

// ---- Mails about stored records ---------------------------------------------------------------

// An order form of one frame (table ordrh): "doubled" is calculated from the amount, "note"
// allows five characters and comes last, so a longer stored note fails the record's checks
// after everything else was filled.
const char* const kOrderForm = R"(<root>
  <ordr cat="tstruct"><a1>ordr</a1><a2>Order</a2></ordr>
  <dc1 cat="dc"><a1>dc1</a1><a2>Header</a2><a3>1</a3><a5>ordrh</a5><a6>False</a6></dc1>
  <custname cat="field"><a1>custname</a1><a2>Customer</a2><a3>Character</a3><a4>20</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></custname>
  <amount cat="field"><a1>amount</a1><a2>Amount</a2><a3>Numeric</a3><a4>10</a4><a5>2</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></amount>
  <doubled cat="field"><a1>doubled</a1><a2>Doubled</a2><a3>Numeric</a3><a4>10</a4><a5>2</a5><a6>calculate</a6><a9>True</a9><a12>True</a12><a13>amount * 2</a13><a15>True</a15></doubled>
  <note cat="field"><a1>note</a1><a2>Note</a2><a3>Character</a3><a4>5</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></note>
</root>)";

struct FormMailTest : RunnerTest {
  void SetUp() override {
    RunnerTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    db->Exec("drop table tstructs");
    db->Exec("create table tstructs (name varchar(30), caption varchar(50), props bytea, blobno numeric(3), "
             "workflow varchar(5), username varchar(30), createdon varchar(40), createdby varchar(30), "
             "updatedon varchar(40), updatedby varchar(30), importedon varchar(40), importedby varchar(30))");
    db->Exec("create table ordrh (ordrhid numeric(16), custname varchar(20), amount numeric(10,2), "
             "doubled numeric(10,2), note varchar(20), createdon timestamp, createdby varchar(30), "
             "modifiedon timestamp, username varchar(30), siteno numeric(5), cancel varchar(1), "
             "cancelremarks varchar(100), mapname varchar(40), sourceid numeric(16))");
    XmlDoc form;
    form.LoadXml(kOrderForm);
    s->provider->SetStructure("tstructs", "ordr", "Order", form, false);
  }
  void AddOrder(int id, const std::string& name, const std::string& amount, const std::string& note) {
    db->Exec("insert into ordrh (ordrhid, custname, amount, doubled, note, createdby, sourceid, cancel) values (" +
             std::to_string(id) + ", " + Q(name) + ", " + amount + ", 0, " + Q(note) + ", 'bob', 0, 'F')");
  }
  void AddFormDef(const std::string& name, const std::string& form, const std::string& filter,
                  const std::string& to) {
    AddDef(name, "form data", "", to, "Order :custname :doubled :recordid");
    db->Exec("update EmailDef set EMailTransid = " + Q(form) + ", EMailFilterString = " + Q(filter) +
             " where EMailDefName = " + Q(name));
  }
  // The owner's record for print-form attachments: what each OnSetStoreData handed over.
  std::unique_ptr<TSendEMail> FormRunner() {
    auto r = Runner();
    r->OnSetStoreData = [this](TStoreData* sd, double id) {
      told.push_back(sd->GetFieldValue("custname", 1) + "#" + FloatToStr(id, s->gf().ShortDateFormat));
    };
    return r;
  }
  std::vector<std::string> told;
};

TEST_F(FormMailTest, TheFilterFindsTheRecordThatIsLoadedFilledAndMailed) {
  struct Case {
    const char* filter;
    const char* who;  // the caller's variable the filter binds, or null
  } const cases[] = {{"custname = 'Ann'", nullptr}, {"custname = :who", "Ann"}};
  AddOrder(1, "ann", "10", "ok");
  AddOrder(2, "Ann", "1234.5", "ok");
  for (const Case& c : cases) {
    const std::string to = UniqueAddress();
    told.clear();
    if (c.who) s->parser->RegisterVar("who", 'c', c.who);
    AddFormDef("ordmail", "Ordr", c.filter, to);
    EXPECT_EQ(FormRunner()->SendEMail("ordmail"), "") << c.filter;
    auto got = MailsFor(peer, to);
    ASSERT_EQ(got.size(), 1u) << c.filter;
    EXPECT_EQ(got[0].mail["subject"], "Order Ann 2469.00 2") << c.filter;
    EXPECT_EQ(got[0].mail["body"], "Hello");
    EXPECT_EQ(told, (std::vector<std::string>{"Ann#2"}));
    EXPECT_EQ(Log(), "1/1/Success");
    EXPECT_TRUE(lent.empty());
    db->Exec("delete from EmailDef");
    db->Exec("delete from EmailDetails");
  }
  EXPECT_NE(s->Trace().find("Loading and validating data for tstruct = ordr, recordid 2"), std::string::npos);
}

TEST_F(FormMailTest, ARecordFailingValidationIsStillMailed) {
  AddOrder(7, "Bo", "5", "toolong");
  const std::string to = UniqueAddress();
  AddFormDef("ordmail", "ordr", "ordrhid = 7", to);
  EXPECT_EQ(FormRunner()->SendEMail("ordmail"), "");
  auto got = MailsFor(peer, to);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].mail["subject"], "Order Bo 10.00 7");
  EXPECT_NE(s->Trace().find("note = toolong\nNote : value exceeds defined width"), std::string::npos);  // the walk failed
  EXPECT_EQ(Log(), "1/1/Success");
  EXPECT_EQ(db->Scalar("select count(*) from EMailExceptionDetails"), "0");
}

TEST_F(FormMailTest, FormDataInCapitalsSelectsTheFormDataMode) {
  AddOrder(3, "Cy", "1", "ok");
  const std::string to = UniqueAddress();
  s->parser->RegisterVar("EMailWhat", 'c', "Form Data");
  s->parser->RegisterVar("EMailTransid", 'c', "ORDR");
  s->parser->RegisterVar("EMailFilterString", 'c', "custname = 'Cy'");
  s->parser->RegisterVar("EMailTo", 'c', to);
  s->parser->RegisterVar("EMailSubject", 'c', "For :custname");
  EXPECT_EQ(FormRunner()->SendEMail(""), "");
  EXPECT_EQ(MailsFor(peer, to).at(0).mail["subject"], "For Cy");
}

TEST_F(FormMailTest, RowsNamingFormAndRecordMailEachRecordAndLogTheOneThatCannotLoad) {
  AddOrder(1, "Ann", "1", "ok");
  AddOrder(3, "Cy", "3", "ok");
  const std::string a = UniqueAddress(), c = UniqueAddress();
  AddDef("rows", "form data from sql",
         "select x.emailtransid, x.recordid, x.emailto from (values ('ordr', 1, '" + a + "', 1), ('ordr', 99, '" + c +
             "', 2), ('ordr', 3, '" + c + "', 3)) x(emailtransid, recordid, emailto, n) order by x.n",
         "", "Order :custname :recordid");
  auto r = FormRunner();
  std::string error;
  try {
    r->SendEMail("rows");
  } catch (const EMailError& e) {
    error = e.what();
  }
  EXPECT_EQ(error, "Error in SendEMail-Data stored in ordrh is improper. Cannot load transaction");
  EXPECT_EQ(MailsFor(peer, a).at(0).mail["subject"], "Order Ann 1");
  auto third = MailsFor(peer, c);
  ASSERT_EQ(third.size(), 1u);
  EXPECT_EQ(third[0].mail["subject"], "Order Cy 3");
  EXPECT_EQ(Log(), "3/2/" + error.substr(std::string("Error in SendEMail-").size()));
  EXPECT_EQ(db->Scalar("select count(*) || ':' || max(Transid) || ':' || max(Recordid) || ':' || max(Lineno) || ':' || "
                       "coalesce(max(EMailDet), 'none') from EMailExceptionDetails"),
            "1:ordr:99:2:none");
  EXPECT_EQ(told, (std::vector<std::string>{"Ann#1", "Cy#3"}));
  EXPECT_TRUE(lent.empty());  // lent for every row and given back, also after the failure
  // One definition read and prepared for the three rows.
  const std::string trace = s->Trace();
  std::size_t prepared = 0;
  for (std::size_t at = trace.find("Preparing expressions"); at != std::string::npos;
       at = trace.find("Preparing expressions", at + 1))
    ++prepared;
  EXPECT_EQ(prepared, 1u);
}

// A form whose record gives the attachment list (its field EMailAttachment): the record's value
// is data, a bare name inside the start folder. A path elsewhere fails the mail and its file
// stays unsent; a bare name attaches.
const char* const kMailedForm = R"(<root>
  <ordm cat="tstruct"><a1>ordm</a1><a2>Mailed</a2></ordm>
  <dc1 cat="dc"><a1>dc1</a1><a2>Header</a2><a3>1</a3><a5>ordmh</a5><a6>False</a6></dc1>
  <custname cat="field"><a1>custname</a1><a2>Customer</a2><a3>Character</a3><a4>20</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></custname>
  <emailattachment cat="field"><a1>emailattachment</a1><a2>Files</a2><a3>Character</a3><a4>200</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></emailattachment>
</root>)";

TEST_F(FormMailTest, AFileARecordNamesIsABareNameInsideTheStartFolder) {
  db->Exec("create table ordmh (ordmhid numeric(16), custname varchar(20), emailattachment varchar(200), "
           "createdon timestamp, createdby varchar(30), modifiedon timestamp, username varchar(30), siteno numeric(5), "
           "cancel varchar(1), cancelremarks varchar(100), mapname varchar(40), sourceid numeric(16))");
  XmlDoc form;
  form.LoadXml(kMailedForm);
  s->provider->SetStructure("tstructs", "ordm", "Mailed", form, false);
  const std::string elsewhere = ExtractFilePath(s->file) + "Elsewhere.txt";
  WriteStringToFile(elsewhere, "Planted-elsewhere");
  WriteStringToFile(s->gf().StartPath + "Note.txt", "note");
  db->Exec("insert into ordmh (ordmhid, custname, emailattachment, createdby, sourceid, cancel) values "
           "(1, 'Ann', " + Q(elsewhere) + ", 'bob', 0, 'F'), (2, 'Bo', 'Note.txt', 'bob', 0, 'F')");
  const std::string hostile = UniqueAddress(), control = UniqueAddress();
  AddFormDef("bad", "ordm", "ordmhid = 1", hostile);
  try {
    FormRunner()->SendEMail("bad");
    FAIL() << "the record's path was attached";
  } catch (const EMailError& e) {
    EXPECT_NE(std::string(e.what()).find("is not a plain file name"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(MailsFor(peer, hostile, 0).empty());
  AddFormDef("good", "ordm", "ordmhid = 2", control);
  EXPECT_EQ(FormRunner()->SendEMail("good"), "");
  const auto got = MailsFor(peer, control);
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(got[0].mail["attachments"].size(), 1u);
  EXPECT_EQ(got[0].mail["attachments"][0]["filename"], "Note.txt");
  EXPECT_EQ(ReadFileToString(elsewhere), "Planted-elsewhere");
}

TEST(EmailLogTables, StatementsPerEngine) {
  const auto oracle = EmailLogTablesDDL("oracle");
  ASSERT_EQ(oracle.size(), 2u);
  EXPECT_EQ(oracle[0],
            "create table EmailDetails (Id varchar2(30), Sessionid varchar2(30), Username varchar2(50), Calledon date, "
            "Context varchar2(50), StructType varchar2(1), StructName varchar2(10), Recordid Numeric(15), "
            "Act_Script_Name varchar2(25), Params varchar2(1000), emaildefname varchar2(100), TotalLines numeric(5), "
            "SuccLines numeric(5), Status varchar2(500))");
  EXPECT_EQ(oracle[1],
            "create table EMailExceptionDetails (Id varchar2(30), Transid varchar2(5), Recordid numeric(15), "
            "IviewName varchar2(10), EMailDet varchar(1000), Lineno numeric(5), ErrorMsg varchar2(1000))");
  for (const char* engine : {"ms sql", "mysql", "mariadb"}) {
    const auto ddl = EmailLogTablesDDL(engine);
    ASSERT_EQ(ddl.size(), 2u);
    EXPECT_NE(ddl[0].find("Calledon datetime, Context varchar(50)"), std::string::npos) << engine;
    EXPECT_EQ(ddl[1],
              "create table EMailExceptionDetails (Id varchar(30), Transid varchar(5), Recordid numeric(15), "
              "IviewName varchar(10), EMailDet varchar(1000), Lineno numeric(5), ErrorMsg varchar(1000))");
  }
  EXPECT_NE(EmailLogTablesDDL("postgre")[0].find("Calledon Timestamp,"), std::string::npos);
  EXPECT_TRUE(EmailLogTablesDDL("access").empty());
}

TEST_F(RunnerTest, TheLogTablesAreCreatedWhenMissingAndTheRunIsStamped) {
  AddDef("odd", "nothing", "", "", "x");
  auto r = Runner();
  r->ActionName = "notify";
  r->SendEMail("odd");
  EXPECT_EQ(db->Scalar("select count(*) from information_schema.tables where table_name in "
                       "('emaildetails', 'emailexceptiondetails')"),
            "2");
  EXPECT_EQ(db->Scalar("select Context || '|' || Act_Script_Name || '|' || emaildefname || '|' || Username || '|' || "
                       "(Calledon is not null) from EmailDetails"),
            "Web|notify|odd|alice|true");
  EXPECT_EQ(db->Scalar("select pg_typeof(Calledon)::text from EmailDetails"), "timestamp without time zone");
}

}  // namespace
}  // namespace qrv::test
