// Submitting, validating and saving through the transaction session on real PostgreSQL, with a
// recording workflow runtime and tree keeper in place of the higher layers.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "DbCallSaveSupport.h"
#include "database/uDBManager.h"
#include "database/uDriver.h"
#include "database/uXDS.h"
#include "definitions/uMDMap.h"
#include "definitions/uStructDef.h"
#include "evaluator/UFennicEVAL.h"
#include "platform/uFormatSettings.h"
#include "session/uDoDebug.h"
#include "store/uStoreData.h"
#include "store/uValidate.h"

namespace qrv {
namespace {

using test::kInvoice;
using test::Note;
using test::SaveSessionTest;
using test::Variant;
using test::WithSets;


// ---- Submitting ---------------------------------------------------------------------------

TEST_F(SaveSessionTest, RowsAreNumberedByArrival) {
  auto call = Make(kInvoice);
  TStoreData& store = *call->StoreData;
  // The session's SubmitValue takes no row, so the row follows from the order of the calls.
  // custname is a header field: the second call stays on row 1 and replaces Acme with Zed, while
  // fnames still notes both arrivals.
  call->SubmitValue("custname", "Acme", "", 0, 0, 0);
  call->SubmitValue("custname", "Zed", "", 0, 0, 0);
  EXPECT_EQ(call->LastRowNo, 1);
  EXPECT_EQ(std::count(call->fnames.begin(), call->fnames.end(), "custname"), 2);
  EXPECT_EQ(store.GetFieldValue("custname", 1), "Zed");
  EXPECT_EQ(call->Parser->GetVarValue("custname"), "Zed");
  EXPECT_EQ(store.GetFieldIndex("custname", 2), -1);

  // A grid field counts its own arrivals. Three qty values land on rows 1 to 3, and the first
  // price starts again at row 1, so LastRowNo drops from 3 to 1 while the qty rows stay as they
  // were.
  for (const char* q : {"1", "2", "3"}) call->SubmitValue("qty", q, "", 0, 0, 0);
  EXPECT_EQ(call->LastRowNo, 3);
  call->SubmitValue("price", "9", "", 0, 0, 0);
  EXPECT_EQ(call->LastRowNo, 1);
  for (int r = 1; r <= 3; ++r) EXPECT_EQ(store.GetFieldValue("qty", r), std::to_string(r)) << r;
  EXPECT_EQ(store.GetFieldValue("price", 1), "9");

  // A name the form lacks (a grid table's record id) is numbered by arrival and gets no variable.
  call->SubmitValue("sinvlid", "11", "", 0, 0, 0);
  call->SubmitValue("sinvlid", "12", "", 0, 0, 0);
  EXPECT_EQ(call->LastRowNo, 2);
  EXPECT_EQ(store.GetFieldValue("sinvlid", 2), "12");
  EXPECT_EQ(call->Parser->VarIndexOf("sinvlid"), -1);
}

TEST_F(SaveSessionTest, ALoadedGridLosesTheRowsNotSubmittedAgain) {
  struct Case {
    int submitted;
    int rowsLeft;
  };
  // Five rows are loaded in each case. With three submitted, rows 4 and 5 are trimmed; with none
  // submitted the grid ends empty; with five nothing is lost.
  for (const Case& c : {Case{3, 3}, Case{0, 0}, Case{5, 5}}) {
    auto call = Make(kInvoice);
    TStoreData& store = *call->StoreData;
    // As a load leaves it: five grid rows, the grid's count noted.
    for (int r = 1; r <= 5; ++r) store.SubmitValue(call->Struct->GetField("qty"), "qty", r, std::to_string(r), "", 0, 0, 0);
    // Entry 1 of both lists belongs to frame 2, the grid, and entry 0 holds a "*" that submitting
    // leaves alone. maxrows has the loaded count of 5, while NewMaxRows starts at 0 and grows with
    // the submitted rows.
    call->maxrows = {"*", "5"};
    call->NewMaxRows = {"*", "0"};
    // Values are ten times the row number, so a submitted row (30 in row 3) can be told from the
    // loaded one (3) it replaces.
    for (int r = 1; r <= c.submitted; ++r) call->SubmitValue("qty", std::to_string(10 * r), "", 0, 0, 0);
    EXPECT_EQ(call->NewMaxRows[1], std::to_string(c.submitted)) << c.submitted;
    EXPECT_EQ(call->NewMaxRows[0], "*");
    // Trimming also empties both count lists, so the counts serve one submission and have to be
    // set again before the next.
    call->TrimExtraRows();
    EXPECT_EQ(store.GetRowCount(2), c.rowsLeft) << c.submitted;
    EXPECT_TRUE(call->maxrows.empty());
    EXPECT_TRUE(call->NewMaxRows.empty());
    if (c.rowsLeft > 0) EXPECT_EQ(store.GetFieldValue("qty", c.rowsLeft), std::to_string(10 * c.rowsLeft));
  }
}

TEST_F(SaveSessionTest, DetailTextFromTheDisplayListOrTheVisibleHeader) {
  auto call = Make(kInvoice);
  Header(*call, "A1", "O'Brien");
  call->SubmitValue("note", "hidden", "", 0, 0, 0);
  call->SubmitValue("qty", "4", "", 0, 0, 0);
  // With ErrorDisplay set, the text lists just the named fields as quoted pairs, with transid
  // allowed among them and the quote in O'Brien doubled. ErrorDisplay itself comes back in lower
  // case.
  call->ErrorDisplay = "TransId,CustName";
  call->MakeDetailStr();
  EXPECT_EQ(call->TransDetails, ">>transid='sinv', custname='O''Brien'");
  EXPECT_EQ(call->ErrorDisplay, "transid,custname");

  // With no display list the text is built from the visible header fields: the note and the grid's
  // qty stay out, but the empty refno is still shown with nothing behind its equals sign.
  call->ErrorDisplay.clear();
  call->MakeDetailStr();
  EXPECT_EQ(call->TransDetails, "invno = A1  refno =   custname = O'Brien  amount = 5  ");
  // TLines has one line for the transaction, then two for each cell: name, row and two numbers,
  // then the value. N cells give 1 + 2N lines, and here the note and the grid's qty are counted
  // too.
  ASSERT_GE(call->TLines.size(), 3u);
  EXPECT_EQ(call->TLines[0], "sinv,alice,0,0");
  EXPECT_EQ(call->TLines[1], "invno,1,0,0");
  EXPECT_EQ(call->TLines[2], "A1");
  EXPECT_EQ(call->TLines.size(), 1 + 2 * call->StoreData->FieldList.size());
}

TEST_F(SaveSessionTest, FailedValidationClearsTheSessionAndRaisesNothing) {
  Begin();
  auto call = Make(kInvoice);
  // An amount of -1 fails the form's check, and the message comes back as the returned text and in
  // ErrorStr, not as an exception. The cells and fnames are emptied, but TransDetails still names
  // invno A1, so it has to be built before the cells go.
  Header(*call, "A1", "Acme", "-1");
  // sqlpostkeyfld goes in as a field name and comes out as a text holding that name and the
  // field's value.
  call->sqlpostkeyfld = "invno";
  std::string result;
  ASSERT_NO_THROW(result = call->ValidateAndSave());
  EXPECT_NE(result, "");
  EXPECT_NE(result.find("Amount"), std::string::npos) << result;
  EXPECT_EQ(call->ErrorStr, result);
  EXPECT_EQ(call->sqlpostkeyfld, "key field : invno = A1");
  EXPECT_NE(call->TransDetails.find("invno = A1"), std::string::npos);
  EXPECT_TRUE(call->StoreData->FieldList.empty());
  EXPECT_TRUE(call->fnames.empty());
  EXPECT_EQ(Scalar("select count(*) from sinvh"), "0");
  // The caller sets the key field anew per transaction; left alone, it builds on the text.
  Header(*call, "A2", "Acme", "-1");
  // This run takes "key field : invno = A1" for the name of a field. No value is found for it, so
  // the new text ends in an equals sign with nothing after it.
  call->ValidateAndSave();
  EXPECT_EQ(call->sqlpostkeyfld, "key field : key field : invno = A1 = ");

  // The same for a validation alone and for a map run.
  Header(*call, "A3", "Acme", "-1");
  // The message names the field and not the record, which is why the runs for A3 and A4 must give
  // the very text that A1 gave.
  EXPECT_EQ(call->ValidateData(), result);
  EXPECT_TRUE(call->StoreData->FieldList.empty());
  Header(*call, "A4", "Acme", "-1");
  ASSERT_NO_THROW(call->ValidateAndMap());
  EXPECT_EQ(call->ErrorStr, result);
  EXPECT_TRUE(call->StoreData->FieldList.empty());
  EXPECT_FALSE(call->TransDetails.empty());

  // A validation that passes keeps the cells for the step that follows, unlike the failing runs
  // above, and onsave reads "f" once it is over.
  Header(*call, "A5", "Acme", "3");
  EXPECT_EQ(call->ValidateData(), "");
  EXPECT_EQ(call->Parser->GetVarValue("onsave"), "f");
  EXPECT_FALSE(call->StoreData->FieldList.empty());
}

TEST_F(SaveSessionTest, ExpressionSetsRunByEventAndComponent) {
  auto call = Make(WithSets(kInvoice, {"{aftersave}", "x := {saved}", "{onscroll dc2}", "y := {scrolled}",
                                       "{other}", "x := {other}"}));
  // " AfterSave " finds {aftersave} in spite of its capitals and outer blanks. The run ends at the
  // next header in braces: had it gone on through the later sets, x would be "other" and y
  // "scrolled".
  call->DoEvalExprSet("", " AfterSave ");
  EXPECT_EQ(call->Parser->GetVarValue("x"), "saved");
  EXPECT_EQ(call->Parser->GetVarValue("y"), "");
  // The component is passed as the bare number 2 and matches the header {onscroll dc2}. The set
  // for {aftersave} is not run again.
  call->DoEvalExprSet("2", "onscroll");
  EXPECT_EQ(call->Parser->GetVarValue("y"), "scrolled");
  EXPECT_EQ(call->Parser->GetVarValue("x"), "saved");
  // An event without a set of its own does nothing and raises nothing, so x keeps its value.
  call->DoEvalExprSet("", "afterdelete");
  EXPECT_EQ(call->Parser->GetVarValue("x"), "saved");
}

TEST_F(SaveSessionTest, AStoredFormsSetsRunAtSaveAndItsTextMapPosts) {
  db->Exec("create table custt (custtid numeric(16), custcode varchar(30), balance numeric(14,2))");
  db->Exec("insert into custt values (1, 'Acme', 10)");
  // The row for sinv goes first, so that the form stored next is the one definition that
  // SetTransid can find under this name.
  db->Exec("delete from tstructs where name = 'sinv'");
  test::StoreForm(*db, "sinv",
                  WithSets(kInvoice, {"{AfterSave}", "marker := {saved}", "{mdmap", "transid=sinv",
                                      "sourceframe=1", "tablename=custt", "@custcode=custname",
                                      "+balance=amount"}));
  Begin();
  // The session is put together by hand because it must read its form from the database. Dbm and
  // znprovider are therefore set before SetTransid.
  auto call = std::make_unique<TDbCall>();
  call->Dbm = ctx->dbm.get();
  call->znprovider = ctx->provider.get();
  call->SetTransid("sinv");
  ASSERT_FALSE(call->Struct->ExprSetList.empty());
  // The header was stored as {AfterSave} and comes out of the loading in lower case.
  EXPECT_EQ(call->Struct->ExprSetList.front(), "{aftersave}");
  Header(*call, "A1", "Acme", "7");
  call->ValidateAndSave();
  EXPECT_EQ(call->Parser->GetVarValue("marker"), "saved");
  // The map finds the custt row whose custcode equals custname and adds amount to its balance: 10
  // + 7 = 17. The query sees this inside the transaction that is still open.
  EXPECT_EQ(Scalar("select balance from custt where custcode = 'Acme'"), "17");
  ctx->dbm->RollBack("pg");
}

// ---- Saving -------------------------------------------------------------------------------

// A grid field that allows no duplicates, checked by the save's own walk over many lines: each
// line's number is checked with its decimals and written back so before the next line is
// checked. A last line of "7" is "7" while line 7 is checked (no match) and meets line 7's
// written-back "7.00" when its own turn comes (the last line named); a last line of "7.00"
// already matches when line 7 is checked (line 7 named, the first of the two).
TEST_F(SaveSessionTest, ANoDuplicatesGridFieldOverManyLinesNamesTheRepeatedLine) {
  constexpr int kLines = 3000;
  std::string form = kInvoice;
  // The new field goes in front of qty, which puts it in the grid frame. Its a5 of 2 gives the two
  // decimals that turn "7" into "7.00". Should the qty element be renamed in the form, find
  // returns npos and insert throws std::out_of_range.
  form.insert(form.find("<qty cat="),
              R"(<lineno cat="field"><a1>lineno</a1><a2>Line</a2><a3>Numeric</a3><a4>10</a4><a5>2</a5>)"
              R"(<a6>accept</a6><a9>True</a9><a12>True</a12><a15>False</a15></lineno>)");
  db->Exec("alter table sinvl add column lineno numeric(10,2)");
  struct TCase {
    std::string last;  // the last line's number
    std::string result;
    std::string rowsSaved;
  } cases[] = {
      {std::to_string(kLines), "", std::to_string(kLines)},
      {"7", "Duplicate values are not allowed in Line Row " + std::to_string(kLines) + " ", "0"},
      {"7.00", "Duplicate values are not allowed in Line Row 7 ", "0"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.last);
    Begin();
    auto call = Make(form);
    Header(*call, "A1", "Acme");
    // Both fields are submitted in each pass, so pass r fills row r of both. Line r carries the
    // number r, which leaves the last line as the one possible repeat.
    for (int r = 1; r <= kLines; ++r) {
      call->SubmitValue("lineno", r == kLines ? c.last : std::to_string(r), "", 0, 0, 0);
      call->SubmitValue("qty", "1", "", 0, 0, 0);
    }
    // A single repeated number keeps the whole record out: the two failing cases count 0 rows in
    // sinvl, not 2999.
    EXPECT_EQ(call->ValidateAndSave(), c.result);
    EXPECT_EQ(Scalar("select count(*) from sinvl"), c.rowsSaved);
    ctx->dbm->RollBack("pg");
  }
}

TEST_F(SaveSessionTest, SaveStepsRunInOrderAndNothingCommits) {
  Begin();
  auto call = MakeRecorded(WithSets(Variant(R"(<root tree="acc" primaryfield="custname">)", "<a25>True</a25>"),
                                    {"{aftersave}", "marker := {x}"}));
  ASSERT_NE(wf, nullptr);
  ASSERT_NE(tree, nullptr);
  XmlDoc request;
  request.LoadXml("<root><att/><img/></root>");
  call->attNode = request.Root().child("att");
  call->imgNode = request.Root().child("img");
  call->SaveAttach = [] { Note("SaveAttach"); };
  call->SaveImages = [] { Note("SaveImages"); };
  Header(*call, "A1", "Acme");
  call->SubmitValue("qty", "2", "", 0, 0, 0);
  // Tracing starts after the values are submitted, so the log begins with the validation.
  TraceSteps();
  EXPECT_EQ(call->ValidateAndSave(), "");
  const double id = call->LastSavedId;
  ASSERT_GT(id, 0);
  const std::string idText = call->Parser->GetVarValue("recordid");
  EXPECT_EQ(idText, FloatToStr(id, ctx->gf().ShortDateFormat));
  // The log is compared as a whole, so a step that is added, dropped or moved fails the test.
  // UpdatePrimaryTable has to follow the insert because it is given the new record's id; the maps,
  // {aftersave}, the tree node, the history and the files come after it in that order.
  const std::vector<std::string> expected = {
      "Time elapsed for validate",
      "time zone difference ",
      "Time elapsed for insert/update",
      "UpdatePrimaryTable sinv sinvh " + idText,
      ">>Executing genmaps",
      "Time elapsed for Gen Map",
      "Time elapsed for MD Map",
      ">>Executing {aftersave}",
      "duplicate Acme 0",
      "TreeAdd Acme i sinv sinvh custname 0 1",
      "Time elapsed for Save History",
      "SaveAttach",
      "SaveImages",
      "Time elapsed for Save Attachment",
      "Time elapsed for After Save WF Exec",
      "Time elapsed for Save",
  };
  EXPECT_EQ(log, expected);
  EXPECT_TRUE(call->WorkFlowProcessed);
  EXPECT_FALSE(call->CallWorkFlowApproval);
  // The record and its line are written in the caller's transaction, still open.
  EXPECT_TRUE(ctx->dbm->InTransaction());
  EXPECT_EQ(Scalar("select custname || ':' || amount from sinvh"), "Acme:5");
  EXPECT_EQ(Scalar("select count(*) from sinvl"), "1");
  EXPECT_TRUE(call->StoreData->FieldList.empty());
  EXPECT_TRUE(call->MDMap->DataList().empty());
  // The count of 0 after the rollback shows that no step on the way committed by itself.
  ctx->dbm->RollBack("pg");
  EXPECT_EQ(Scalar("select count(*) from sinvh"), "0");
}

TEST_F(SaveSessionTest, AnApprovedRecordToBeSavedAgainKeepsItsCells) {
  Begin();
  auto call = MakeRecorded(Variant("<root>", "<a25>True</a25>"));
  // The runtime is set to ask for a save during its own step and to report Approved afterwards.
  // The save then ends with CallWorkFlowApproval on and the cells kept, where the save in the test
  // before ends with the flag off and the cells gone.
  wf->callSaveTrans = true;
  wf->statusAfterUpdate = "Approved";
  bool sessionSave = false;
  call->SaveTrans = [&sessionSave] {
    sessionSave = true;
    return std::string();
  };
  Header(*call, "A1", "Acme");
  EXPECT_EQ(call->ValidateAndSave(), "");
  // During the workflow step the evaluator's save request is the workflow's own; afterwards
  // the session's again.
  EXPECT_NE(std::find(log.begin(), log.end(), "SaveTrans"), log.end());
  EXPECT_FALSE(sessionSave);
  // Calling the evaluator's hook by hand shows whose handler it now holds. sessionSave has to be
  // false up to here, or the call would prove nothing.
  ASSERT_TRUE(call->Parser->OnSaveTrans);
  call->Parser->OnSaveTrans();
  EXPECT_TRUE(sessionSave);
  EXPECT_TRUE(call->CallWorkFlowApproval);
  EXPECT_FALSE(call->StoreData->FieldList.empty());
  EXPECT_EQ(call->StoreData->LastSavedRecordId, call->LastSavedId);
}

TEST_F(SaveSessionTest, AnEditEntersTheWorkflowAsTheRuntimeDecides) {
  struct Case {
    const char* name;
    bool processAgain;
    std::string wkid;
    bool reapprove;
    std::string status;
    bool fromWorkflowJob;
    std::vector<std::string> hooks;  // after the first save's
  };
  const std::string R = "#";  // stands for the record id
  // An edit first asks DoWorkflowProcess. CheckOptionsAfterApproval follows if the record has a
  // workflow id, and a reset follows that if re-approval is allowed. UpdatePrimaryTable comes
  // last, when the runtime wants the record processed again or it was reset, but not when a
  // workflow job is saving: the last case resets and stops there.
  const Case cases[] = {
      {"approved, re-approval allowed: reset before the maps", false, "WK1", true, "Approved", false,
       {"DoWorkflowProcess sinv sinvh #", "CheckOptionsAfterApproval sinv WK1", "ResetWorkFlowProcess sinvh sinv #",
        "UpdatePrimaryTable sinv sinvh #", "Time elapsed for Gen Map"}},
      {"approved without re-approval", false, "WK1", false, "Approved", false,
       {"DoWorkflowProcess sinv sinvh #", "CheckOptionsAfterApproval sinv WK1", "Time elapsed for Gen Map"}},
      {"no workflow on the record", false, "", true, "Approved", false,
       {"DoWorkflowProcess sinv sinvh #", "Time elapsed for Gen Map"}},
      {"edited at its start level", true, "WK1", false, "Review", false,
       {"DoWorkflowProcess sinv sinvh #", "CheckOptionsAfterApproval sinv WK1", "UpdatePrimaryTable sinv sinvh #",
        "Time elapsed for Gen Map"}},
      {"saved by a workflow job", true, "WK1", true, "Approved", true,
       {"DoWorkflowProcess sinv sinvh #", "CheckOptionsAfterApproval sinv WK1", "ResetWorkFlowProcess sinvh sinv #",
        "Time elapsed for Gen Map"}},
  };
  for (const Case& c : cases) {
    Begin();
    auto call = MakeRecorded(Variant("<root>", "<a25>True</a25>"));
    Header(*call, "A1", "Acme");
    ASSERT_EQ(call->ValidateAndSave(), "") << c.name;
    const double id = call->LastSavedId;
    const std::string idText = FloatToStr(id, ctx->gf().ShortDateFormat);
    // The runtime's answers are set after the first save, so they steer the edit and not the
    // insert.
    wf->processAgain = c.processAgain;
    wf->wkid = c.wkid;
    wf->reapprove = c.reapprove;
    wf->status = c.status;
    call->CallFromSaveDataInWFAction = c.fromWorkflowJob;
    // The first save emptied the cells, so the record is loaded again before amount is changed
    // from 5 to 7.
    call->StoreData->LoadTrans(id);
    call->StoreData->SetRecid(id);
    call->SubmitValue("amount", "7", "5", 0, 0, 0);
    log.clear();
    TraceSteps();
    ASSERT_EQ(call->SaveData(), "") << c.name;
    // The hooks, and where the generation maps run among them.
    std::vector<std::string> hooks;
    for (const auto& line : log)
      if (line == "Time elapsed for Gen Map" || (line.rfind("Time elapsed", 0) != 0 && line.rfind("time zone", 0) != 0 &&
                                                 line.rfind(">>", 0) != 0))
        hooks.push_back(line);
    // The expected lines are copied because the id is known only after the first save. One "#" is
    // replaced in each line, which is as many as a hook line holds.
    std::vector<std::string> expected = c.hooks;
    for (auto& e : expected)
      if (auto p = e.find(R); p != std::string::npos) e.replace(p, 1, idText);
    EXPECT_EQ(hooks, expected) << c.name;
    // The start-level case gives true through processAgain alone. The case without a workflow
    // gives false although re-approval is allowed, as its wkid is empty, and the workflow job
    // gives false whatever the rest says.
    EXPECT_EQ(call->WorkFlowProcessed, !c.fromWorkflowJob && (c.processAgain || (c.reapprove && !c.wkid.empty())))
        << c.name;
    EXPECT_EQ(Scalar("select amount from sinvh"), "7") << c.name;
    ctx->dbm->RollBack("pg");
  }
}

TEST_F(SaveSessionTest, AfterSaveStatusAndDisplayFieldChooseTheResult) {
  struct Case {
    std::string status, display;
    std::string result;
    std::string error;  // the save raises this instead
  };
  // A status with a leading underscore is returned without it, so "_x" gives "x". A "t" in either
  // case means success and gives an empty result. Other text, such as "bad", is raised as the
  // error. A display field wins over the underscore text: "_x" with custname gives Acme.
  const Case cases[] = {
      {"_x", "", "x", ""},          {"t", "", "", ""},        {"T", "", "", ""},
      {"bad", "", "", "bad"},       {"", "custname", "Acme", ""},
      {"_x", "custname", "Acme", ""},
  };
  for (const Case& c : cases) {
    Begin();
    auto call = Make(WithSets(kInvoice, {"{aftersave}", "aftersavestatus := {" + c.status + "}",
                                         "displayfieldname := {" + c.display + "}"}));
    Header(*call, "A1", "Acme");
    if (c.error.empty()) {
      EXPECT_EQ(call->ValidateAndSave(), c.result) << c.status << "/" << c.display;
    } else {
      try {
        call->ValidateAndSave();
        ADD_FAILURE() << c.status << " saved";
      } catch (const EDatabaseError& e) {
        EXPECT_EQ(std::string(e.what()), c.error);
      }
      // The refused save left its cells for the caller, who rolls back.
      EXPECT_FALSE(call->StoreData->FieldList.empty());
    }
    ctx->dbm->RollBack("pg");
  }
}

TEST_F(SaveSessionTest, WithoutAnOpenTransactionTheSaveAsksForAResave) {
  auto call = Make(kInvoice);
  // No transaction was begun. The save then raises an error and does not open one of its own.
  // ADD_FAILURE is needed below because a save that simply returned would otherwise pass the test.
  Header(*call, "A1", "Acme");
  try {
    call->ValidateAndSave();
    ADD_FAILURE() << "saved outside a transaction";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(std::string(e.what()), "Database issue. Please resave the transaction.");
  }
}

TEST_F(SaveSessionTest, AutoNumberedValuesAreListedAfterTheSave) {
  std::string form = kInvoice;
  for (const char* f : {"invno", "refno"}) {
    const std::string open = std::string("<") + f + " cat=\"field\">";
    // The search for the a6 element starts at the field's own opening tag, so the mode of an
    // earlier field is not hit. 15 is the length of the element being replaced, tags included.
    const size_t at = form.find("<a6>accept</a6>", form.find(open));
    form.replace(at, 15, "<a6>AutoGenerate</a6>");
  }
  struct Case {
    std::string display, list, fields;
  };
  // Without a display field each numbered field is listed with its caption and its own value. With
  // one, the display field's value stands in for each number, so two numbered fields give Acme
  // twice.
  const Case cases[] = {
      {"", "Invoice No-17,Ref-R9", "invno=17,refno=R9"},
      {"custname", "Invoice No-Acme,Ref-Acme", "custname=Acme,custname=Acme"},
  };
  for (const Case& c : cases) {
    Begin();
    auto call = Make(WithSets(form, {"{aftersave}", "displayfieldname := {" + c.display + "}"}));
    Header(*call, "17", "Acme");
    call->SubmitValue("refno", "R9", "", 0, 0, 0);
    // NoAutoGen keeps the submitted 17 and R9 from being replaced by generated numbers, which
    // gives the lists known values.
    call->StoreData->NoAutoGen("invno");
    call->StoreData->NoAutoGen("refno");
    call->ValidateAndSave();
    EXPECT_EQ(call->AutoGenString, c.list) << c.display;
    EXPECT_EQ(call->AutoGenFldStr, c.fields) << c.display;
    ctx->dbm->RollBack("pg");
  }
  // A form without auto numbers lists the display field's value alone.
  Begin();
  auto call = Make(WithSets(kInvoice, {"{aftersave}", "displayfieldname := {custname}"}));
  Header(*call, "A1", "Acme");
  EXPECT_EQ(call->ValidateAndSave(), "Acme");
  EXPECT_EQ(call->AutoGenString, "Acme");
  EXPECT_EQ(call->AutoGenFldStr, "Acme");
}

TEST_F(SaveSessionTest, ADuplicateTreeNameIsRefusedAfterTheRowIsWritten) {
  Begin();
  auto call = MakeRecorded(Variant(R"(<root tree="acc" primaryfield="custname">)"));
  tree->dup = true;
  Header(*call, "A1", "Acme");
  // The parent id submitted here reaches the duplicate check as 12; in the recorded save without
  // one it is 0.
  call->SubmitValue("treeparentid", "12", "", 0, 0, 0);
  try {
    call->ValidateAndSave();
    ADD_FAILURE() << "saved a duplicate node";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to Create Node");
  }
  EXPECT_NE(std::find(log.begin(), log.end(), "duplicate Acme 12"), log.end());
  // The row is already in sinvh when the tree refuses the node, so it is up to the caller to roll
  // back: the count goes from 1 to 0.
  EXPECT_EQ(Scalar("select count(*) from sinvh"), "1");
  ctx->dbm->RollBack("pg");
  EXPECT_EQ(Scalar("select count(*) from sinvh"), "0");
}

TEST_F(SaveSessionTest, MapDataPostsTheSavedRecordAgain) {
  Begin();
  auto call = Make(kInvoice);
  Header(*call, "A1", "Acme");
  ASSERT_EQ(call->ValidateAndSave(), "");
  const double id = call->LastSavedId;
  call->StoreData->LoadTrans(id);
  call->SubmitValue("amount", "9", "5", 0, 0, 0);
  // ValidateAndMap reports through ErrorStr. Unlike ValidateData, it empties the cells even when
  // the validation passes.
  call->ValidateAndMap();
  EXPECT_EQ(call->ErrorStr, "");
  EXPECT_TRUE(call->StoreData->FieldList.empty());
  EXPECT_TRUE(call->MDMap->DataList().empty());
}

}  // namespace
}  // namespace qrv
