// The invoice form of the submit, save and detail tests on real PostgreSQL, with a recording
// workflow runtime and tree keeper in place of the higher layers.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "DbCallTestSupport.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "evaluator/UFennicEVAL.h"
#include "session/uDoDebug.h"
#include "transaction/uDbCall.h"

namespace qrv::test {

// An invoice: a header with a checked amount and a hidden note, a grid of lines.
inline const char* const kInvoice = R"(<root>
  <sinv cat="tstruct"><a1>sinv</a1><a2>Invoice</a2></sinv>
  <dc1 cat="dc"><a1>dc1</a1><a2>Header</a2><a3>1</a3><a5>sinvh</a5><a6>False</a6></dc1>
  <invno cat="field"><a1>invno</a1><a2>Invoice No</a2><a3>Character</a3><a4>20</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></invno>
  <refno cat="field"><a1>refno</a1><a2>Ref</a2><a3>Character</a3><a4>20</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></refno>
  <custname cat="field"><a1>custname</a1><a2>Customer</a2><a3>Character</a3><a4>30</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></custname>
  <amount cat="field"><a1>amount</a1><a2>Amount</a2><a3>Numeric</a3><a4>10</a4><a5>0</a5><a6>accept</a6><a14>iif(amount &lt; 0, {F}, {T})</a14><a9>True</a9><a12>True</a12><a15>True</a15></amount>
  <note cat="field"><a1>note</a1><a2>Note</a2><a3>Character</a3><a4>20</a4><a5>0</a5><a6>accept</a6><a8>True</a8><a9>True</a9><a12>True</a12><a15>True</a15></note>
  <treeparentid cat="field"><a1>treeparentid</a1><a2>Parent</a2><a3>Numeric</a3><a4>16</a4><a5>0</a5><a6>accept</a6><a8>True</a8><a9>True</a9><a12>True</a12><a15>True</a15></treeparentid>
  <dc2 cat="dc"><a1>dc2</a1><a2>Lines</a2><a3>2</a3><a5>sinvl</a5><a6>True</a6><a17>True</a17></dc2>
  <qty cat="field"><a1>qty</a1><a2>Qty</a2><a3>Numeric</a3><a4>10</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></qty>
  <price cat="field"><a1>price</a1><a2>Price</a2><a3>Numeric</a3><a4>10</a4><a5>0</a5><a6>accept</a6><a9>True</a9><a12>True</a12><a15>True</a15></price>
</root>)";

// The counts 6 and 16 are the lengths of the two texts being replaced, so each text and its count
// must change together. The root argument has to be an opening root tag, since the closing one
// stays, and header lands inside the sinv node right after its caption. If the invoice lost either
// text, find would return npos and replace would throw std::out_of_range.
inline std::string Variant(const std::string& root, const std::string& header = "") {
  std::string xml = kInvoice;
  xml.replace(xml.find("<root>"), 6, root);
  xml.replace(xml.find("<a2>Invoice</a2>"), 16, "<a2>Invoice</a2>" + header);
  return xml;
}

// The form with its expression sets in its document, one line per child of an "exprset" node.
inline std::string WithSets(std::string form, const std::vector<std::string>& lines) {
  std::string node = "<sets cat=\"exprset\">";
  for (const std::string& line : lines) {
    std::string text;
    // Only the less-than sign and the ampersand are escaped, as neither can stand bare in XML
    // text. The loop goes character by character, so the ampersand of an escape just written is
    // not escaped again.
    for (char c : line) text += c == '<' ? std::string("&lt;") : c == '&' ? std::string("&amp;") : std::string(1, c);
    node += "<l>" + text + "</l>";
  }
  // The search runs from the end, so the node becomes the last child of the root. With no lines an
  // empty exprset node is still added.
  form.insert(form.rfind("</root>"), node + "</sets>");
  return form;
}

// The recorders have no link to the running test, so they reach its log through this pointer.
// SaveSessionTest sets it in SetUp and clears it in TearDown; while it is null, Note drops the
// text, so a late hook cannot write into a log that is gone.
inline std::vector<std::string>* gLog = nullptr;
inline void Note(const std::string& s) {
  if (gLog) gLog->push_back(s);
}

// The workflow runtime as the save sees it: every hook noted, its answers set by the test.
struct RecordingWorkflow : IWorkflowRuntime {
  void SetTransid(const std::string&) override { active = true; }
  bool Active() const override { return active; }
  void SetParser(TFennicEVAL* p) override { parser = p; }
  void SetSchema(const std::string&) override {}
  std::string SaveTrans() override {
    Note("SaveTrans");
    // Nothing sets this back, so ToBeSaved answers true for the rest of the runtime's life unless
    // a test resets the field.
    toBeSaved = true;
    return "";
  }
  bool ToBeSaved() const override { return toBeSaved; }
  bool UpdatePrimaryTable(const std::string& t, const std::string& p, const std::string& r) override {
    // The call is noted before anything can throw, so the log shows a step that failed as well. A
    // raised error leaves status as it was, and the save callback still sees the old status,
    // because statusAfterUpdate is taken over only after it returns.
    Note("UpdatePrimaryTable " + t + " " + p + " " + r);
    if (raiseInUpdate) throw std::runtime_error("the workflow step failed");
    if (parser && callSaveTrans && parser->OnSaveTrans) parser->OnSaveTrans();
    status = statusAfterUpdate;
    return true;
  }
  bool DoWorkflowProcess(const std::string& t, const std::string& tbl, const std::string& r) override {
    Note("DoWorkflowProcess " + t + " " + tbl + " " + r);
    return processAgain;
  }
  bool ResetWorkFlowProcess(const std::string& p, const std::string& t, const std::string& r) override {
    Note("ResetWorkFlowProcess " + p + " " + t + " " + r);
    status.clear();
    return true;
  }
  void CheckOptionsAfterApproval(const std::string& t, const std::string& w) override {
    Note("CheckOptionsAfterApproval " + t + " " + w);
  }
  std::string RecordWorkflowId() const override { return wkid; }
  bool ReApprovalAllowed() const override { return reapprove; }
  std::string ApprovalStatus() const override { return status; }
  bool MailContentSet() const override { return mails; }

  bool active = false, toBeSaved = false, processAgain = false, reapprove = false, mails = false;
  bool callSaveTrans = false;
  bool raiseInUpdate = false;
  std::string wkid, status, statusAfterUpdate;
  TFennicEVAL* parser = nullptr;
};

struct RecordingTree : ITreeKeeper {
  void TreeAdd(const std::string& Name, const std::string& gori, const std::string& transid,
               const std::string& ptable, const std::string& pfield, double Parent, double, double recid) override {
    // The parent is cut to a whole number, so 12.0 is noted as 12 and not as 12.000000. The record
    // id is noted only as 1 or 0, for above zero or not, so an expected line need not know the id
    // a save was given.
    Note("TreeAdd " + Name + " " + gori + " " + transid + " " + ptable + " " + pfield + " " +
         std::to_string(static_cast<long long>(Parent)) + " " + std::to_string(recid > 0));
  }
  void TreeEdit(double, const std::string&) override {}
  void TreeDel(double, double, double) override {}
  void SortN(const std::string&, const std::string&, double, double, const std::string&,
             const std::string&) override {}
  std::string FixTreeLink() override { return ""; }
  double GetPRecordid(double) override { return 0; }
  void UpdateParentid(double, double, const std::string&, const std::string&) override {}
  bool duplicate(const std::string& nm, double pid) override {
    Note("duplicate " + nm + " " + std::to_string(static_cast<long long>(pid)));
    return dup;
  }
  bool isChildExists(double, double) override { return false; }
  bool dup = false;
};

struct SaveSessionTest : SessionTest {
  void SetUp() override {
    SessionTest::SetUp();
    // A skip or failure in the base SetUp returns from that function only, so this one still runs.
    // A null ctx tells that there is no database to create tables in.
    if (!ctx) return;
    db->Exec("create table sinvh (sinvhid numeric(16), invno varchar(20), refno varchar(20), custname varchar(30), "
             "amount numeric(10), note varchar(20), treeparentid numeric(16), sourceid numeric(16), cancel varchar(1), "
             "cancelremarks varchar(100))");
    db->Exec("create table sinvl (sinvlid numeric(16), sinvhid numeric(16), sinvlrow integer, qty numeric(10), "
             "price numeric(10))");
    db->Exec("create table sinvattach (recordid varchar(20), recid varchar(200), filename varchar(100), "
             "template bytea, blobno numeric(3))");
    StoreForm(*db, "sinv", kInvoice);
    gLog = &log;
  }
  void TearDown() override {
    // The log and the workflow factory are reached from outside the test object, so both are reset
    // here for the next test. TearDown also runs after a skipped SetUp, which is why ctx is
    // checked before it is used.
    gLog = nullptr;
    RegisterWorkflowFactory({});
    if (ctx && ctx->dbm->InTransaction()) ctx->dbm->RollBack("pg");
  }
  std::unique_ptr<TDbCall> Make(const std::string& xml) {
    auto call = Unbuilt(xml);
    call->SetTransid("sinv");
    return call;
  }
  // A session before its objects are built.
  std::unique_ptr<TDbCall> Unbuilt(const std::string& xml) {
    // The manager and provider are lent by ctx, so the session must not outlive it. The form
    // document is set here and SetTransid is left to the caller, which can still add its own
    // factories before the objects are built.
    auto call = std::make_unique<TDbCall>();
    call->Dbm = ctx->dbm.get();
    call->znprovider = ctx->provider.get();
    call->sxml = DocFromText(xml);
    return call;
  }
  // A session whose workflow and tree are the recording ones.
  std::unique_ptr<TDbCall> MakeRecorded(const std::string& xml) {
    // The factory has to be registered before SetTransid, and it is withdrawn right after, so
    // sessions made later do not get a recording runtime. wf and tree only point at objects handed
    // over to the session: each stays null until its factory runs, and must not be used once the
    // session is gone.
    RegisterWorkflowFactory([this](TZnProvider*) {
      auto w = std::make_unique<RecordingWorkflow>();
      wf = w.get();
      return w;
    });
    auto call = Unbuilt(xml);
    call->TreeKeeperFactory = [this](const TTreeKeeperSettings&) {
      auto t = std::make_unique<RecordingTree>();
      tree = t.get();
      return t;
    };
    call->SetTransid("sinv");
    RegisterWorkflowFactory({});
    return call;
  }
  // The save's own trace lines join the log.
  void TraceSteps() {
    TDoDebug& d = *ctx->gf().DoDebug;
    d.isservice = false;
    d.SetActive(true);
    // A line is kept if it starts with one of the three texts, and is cut at its first " = ", so
    // that varying values stay out of the log. For example "Time elapsed for x = 12" is noted as
    // "Time elapsed for x".
    d.Msg = [](const std::string& s) {
      for (const char* p : {"time zone", "Time elapsed for", ">>Executing"})
        if (s.rfind(p, 0) == 0) Note(s.substr(0, s.find(" = ") == std::string::npos ? s.size() : s.find(" = ")));
    };
  }
  void Header(TDbCall& call, const std::string& invno, const std::string& cust, const std::string& amount = "5") {
    call.SubmitValue("invno", invno, "", 0, 0, 0);
    call.SubmitValue("custname", cust, "", 0, 0, 0);
    call.SubmitValue("amount", amount, "", 0, 0, 0);
  }
  // The query goes through the session's own manager, so it sees the rows of a transaction that is
  // still open. No row at all gives an empty string.
  std::string Scalar(const std::string& sql) {
    auto x = ctx->dbm->GetXDS();
    x->SetSqlText(sql);
    x->open();
    return x->isempty() ? "" : x->Fields()[0].AsString();
  }
  void Begin() { ctx->dbm->StartTransaction("pg"); }

  std::vector<std::string> log;
  RecordingWorkflow* wf = nullptr;
  RecordingTree* tree = nullptr;
};

}  // namespace qrv::test
