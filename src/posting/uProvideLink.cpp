// The generation-map poster's shared half: loading the maps and their chains, the posting loop,
// the control and schema gates, chained maps, expression sections and event tasks.
#include "posting/uProvideLink.h"

#include <algorithm>

#include "database/uDBManager.h"
#include "database/uDriver.h"
#include "database/uSqlLiteral.h"
#include "database/uXDS.h"
#include "definitions/uStructDef.h"
#include "definitions/uMDMap.h"
#include "definitions/uStructDefAccess.h"
#include "definitions/uStructExprSets.h"
#include "definitions/uStructUtil.h"
#include "evaluator/UFennicEVAL.h"
#include "platform/uFormatSettings.h"
#include "posting/uFillStruct.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "store/uStoreData.h"
#include "store/uValidate.h"

namespace qrv {

// The schema prefix of a company: it comes from a data value and stands where an identifier
// stands.
std::string TProvideLink::CompanyPrefix(const std::string& company) {
  if (company.empty()) return company;
  // Both spellings give the same prefix: "acme" and "acme." each send "acme" to the identifier
  // check and return "acme.". The dot is cut off first because it belongs to the prefix and not to
  // the identifier. An empty company stays empty, so no schema is put in front of the names.
  const bool dotted = company.back() == '.';
  CheckSqlIdentifier(dotted ? company.substr(0, company.size() - 1) : company, "schema");
  return dotted ? company : company + ".";
}

using structutil::IEquals;
using structutil::Trim;

// Builds the prefix and then asks the catalogue whether the schema exists and holds the tables of
// the current target's frames. PostTarget calls it before anything is saved, so a wrong company
// raises a message naming the map's target. MakeCurrent must have run, since the frames come from
// StoreDataRec.
std::string TProvideLink::CheckedCompany(const std::string& company) {
  const std::string prefix = CompanyPrefix(company);
  if (prefix.empty() || !qrv || !qrv->dbm) return prefix;
  const std::string db = LowerCase(qrv->dbm->DbType());
  // The engines whose catalogue this asks; elsewhere the statements meet a missing schema.
  if (db != "postgre" && db != "mysql" && db != "mariadb" && db != "ms sql") return prefix;
  TStoreDataRec& rec = *StoreDataRec;
  const std::string schema = LowerCase(prefix.substr(0, prefix.size() - 1));
  // One entry per schema and target form: company "Acme" and target "inv" give "acme|inv". The
  // target is part of the key because another form brings other tables, which have to be looked up
  // even when the schema is already known.
  const std::string key = schema + "|" + LowerCase(rec.TargetTransId);
  if (checkedCompanies_.count(key)) return prefix;
  std::unique_ptr<TXDS> q = qrv->dbm->GetXDS();
  q->Setbuffered(true);
  q->SetSqlText("select count(*) as n from information_schema.schemata where lower(schema_name) = :s");
  q->parambyname("s").SetAsString(schema);
  q->open();
  const bool found = q->fieldbyname("n").AsInteger() > 0;
  q->close();
  if (!found)
    throw EDatabaseError("The company " + company + " of the map to " + rec.TargetTransId +
                         " is no schema of the project");
  q->SetSqlText("select lower(table_name) as t from information_schema.tables where lower(table_schema) = :s");
  q->parambyname("s").SetAsString(schema);
  q->open();
  std::set<std::string> tables;
  for (q->first(); !q->eof(); q->next()) tables.insert(q->fieldbyname("t").AsString());
  q->close();
  for (const auto& frame : rec.Struct->frames) {
    // Both sides are lower case here, the catalogue names through lower() in the query. A frame
    // without a table name has nothing to look up and passes.
    const std::string table = LowerCase(Trim(frame->TableName));
    if (!table.empty() && !tables.count(table))
      throw EDatabaseError("The company " + company + " of the map to " + rec.TargetTransId + " has no table " +
                           table);
  }
  // Reached when both checks have passed. A failure raises earlier and leaves no entry, so the
  // next posting asks the catalogue again.
  checkedCompanies_.insert(key);
  return prefix;
}
namespace {
// A type of its own so that LoadGenMap can let it through. Its general handler traces an exception
// and goes on with the next map, which would turn the limit into a silently shortened list.
class ETargetLimit : public EDatabaseError {
 public:
  using EDatabaseError::EDatabaseError;
};
}  // namespace

// Loads the form's own maps and then, round by round, the maps of the targets found so far. With
// maps to B and C the first round covers indexes 0 and 1; if B maps on to D the list grows to 3
// and the next round looks at index 2 alone. A round that adds nothing ends the loop. Targets
// therefore stand behind the target they are posted from, which PostChildMaps relies on.
TProvideLink::TProvideLink(TStructDef* pstruct, TZnProvider* provider, TLinkPath path,
                           TImpProcessMode mode)
    : qrv(provider), Struct(pstruct), Path(path), LoadMode(mode) {
  XmlNode root = Struct->XML() ? Struct->XML()->Root() : XmlNode();
  LoadGenMap(root);
  fTransId = ChildText(root.first_child(), "a1");
  WorkFlow.clear();
  Trace("Loading genmaps");
  size_t start = 0;
  while (true) {
    // The size is taken once per round because LoadGenMap appends to StoreDataList while the inner
    // loop runs.
    const size_t n = StoreDataList.size();
    for (size_t i = start; i < n; ++i) {
      if (TargetRepeatsChain(static_cast<int>(i))) {
        Trace("LoadGenMap " + StoreDataList[i]->TargetTransId +
              " is already on the chain of map " + StoreDataList[i]->MapName);
        continue;
      }
      // AddGenMap takes the origin of a new record from these two members, so they must be set
      // before the call. A non-empty SourceMapName also marks the record as chained for SkipsMap
      // and SourceDef.
      SourceMapName = StoreDataList[i]->MapName;
      SourceIndex = static_cast<int>(i);
      // This reference survives the growth of the list: the vector may move its pointers, but the
      // definition itself stays where it is on the heap.
      TStructDef& target = *StoreDataList[i]->Struct;
      LoadGenMap(target.XML() ? target.XML()->Root() : XmlNode());
    }
    if (StoreDataList.size() == n) break;
    start = n;
  }
  SourceMapName.clear();
  SourceIndex = -1;
}

TProvideLink::~TProvideLink() = default;

TGeneralFunctions& TProvideLink::gf() const { return *qrv->dbm->gf; }

void TProvideLink::Trace(const std::string& s) const {
  TGeneralFunctions& g = gf();
  if (g.DoDebug && g.DoDebug->Active() && g.DoDebug->Msg) g.DoDebug->Msg(s);
}

void TProvideLink::LogError(const std::string& text) const {
  gf().DoDebug->LogQuietly(gf().Qrv_logstr, text, "");
}

std::string TProvideLink::Num(double v) const { return FloatToStr(v, gf().ShortDateFormat); }

// The parser belongs to the current target, so the result changes with each MakeCurrent and needs
// a StoreDataRec.
TFennicEVAL& TProvideLink::MapParser() const { return *StoreDataRec->Validate->Parser; }

// Walks from a target back through SourceIndex until -1. For a chain A to B to C to B, the second
// B meets the first one two steps up and answers true. The repeated record stays in the list; the
// constructor merely loads no maps from it, which keeps a cycle of forms finite. The same form on
// two separate branches is no repeat.
bool TProvideLink::TargetRepeatsChain(int index) const {
  const std::string& target = StoreDataList[index]->TargetTransId;
  if (IEquals(target, Struct->Transid)) return true;
  for (int j = StoreDataList[index]->SourceIndex; j >= 0; j = StoreDataList[j]->SourceIndex)
    if (IEquals(StoreDataList[j]->TargetTransId, target)) return true;
  return false;
}

// ---- Loading -----------------------------------------------------------------------------------

void TProvideLink::LoadGenMap(XmlNode root) {
  if (!root) return;
  const std::string transid = ChildText(root.first_child(), "a1");
  for (XmlNode child = root.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element || Attr(child, "cat") != "genmap") continue;
    // The handler sits inside the loop, so one malformed map is traced and left out while its
    // siblings still load.
    try {
      const std::string id = ChildText(child, "a1");
      if (SelectedList &&
          std::find(SelectedList->begin(), SelectedList->end(), id) == SelectedList->end())
        continue;
      if (!ExcludeMapIds.empty() && ExcludeMapIds.find(id) != std::string::npos) continue;
      // Maps whose a6 is not "True" are let in on the store path during a repost, and then just
      // for the posting form's own maps: for chained ones SourceMapName is filled and the test
      // fails.
      const bool anyActivity =
          Path == TLinkPath::Store && gf().ForRepostGenMaps && SourceMapName.empty();
      if (!anyActivity && ChildText(child, "a6") != "True") continue;
      AddGenMap(transid, child);
    } catch (const ETargetLimit&) {
      throw;
    } catch (const std::exception& e) {
      Trace(std::string("LoadGenMap ") + e.what());
    }
  }
}

// Builds one complete record and appends it as the last step, so a map that raises halfway leaves
// StoreDataList as it was. The members SourceMapName and SourceIndex must already describe where
// the map comes from.
void TProvideLink::AddGenMap(const std::string& transid, XmlNode node) {
  const std::string targetName = ChildText(node, "a3");
  // Maps that fan out along a chain multiply their targets: they are counted before each loads.
  if (StoreDataList.size() >= kMaxTargets)
    throw ETargetLimit("The generation map " + ChildText(node, "a1") + " of form " + transid + " posts past the limit of " +
                       std::to_string(kMaxTargets) + " targets for one posting of form " + Struct->Transid);
  // Maps to the same form share one loaded document, found by the lower case form name, but each
  // record gets a TStructDef of its own, because values and rows of different postings must not
  // mix.
  TLoadedTarget& loaded = LoadedTargets[LowerCase(targetName)];
  auto target = loaded.Doc ? std::make_unique<TStructDef>(qrv, targetName, "", "", loaded.Doc)
                           : std::make_unique<TStructDef>(qrv, targetName, "", "");
  // A form that is not stored loads as an empty definition.
  if (target->Transid.empty()) throw EDatabaseError("Structure " + targetName + " not found");
  // The flag is remembered beside the document at the first load and set by hand on definitions
  // built from the remembered document.
  if (loaded.Doc) {
    target->QuickDataFlag = loaded.QuickData;
  } else {
    loaded.Doc = target->XML();
    loaded.QuickData = target->QuickDataFlag;
  }
  LoadExprSets(*target);

  auto rec = std::make_unique<TStoreDataRec>();
  // The plain pointer is taken before the move below, which empties target; the rest of the method
  // works through def while the record owns the object.
  TStructDef* def = target.get();
  rec->Struct = std::move(target);
  rec->node = ChildNode(node, "a8");
  Trace("Post on approve = " + ChildText(node, "a17"));
  rec->PostOnApprove = LowerCase(ChildText(node, "a17")) == "true";
  rec->PostOnReject = LowerCase(ChildText(node, "a18")) == "true";
  rec->MapName = ChildText(node, "a1");

  rec->StoreData = std::make_unique<TStoreData>(def, def->Transid, qrv->dbm);
  TStoreData& store = *rec->StoreData;
  store.ControlField = def->savecontrol;
  store.SetPrimaryTableName(def->PrimaryTable);
  store.UserName = gf().username;
  store.Setsiteno(gf().SiteNo);
  store.SetCompanyName(def->SchemaName);

  rec->TargetTransId = def->Transid;
  rec->SourceTransId = transid;
  rec->SourceMapName = SourceMapName;
  rec->SourceIndex = SourceIndex;
  // This is the position the record will have after the push_back at the end. Nothing may be
  // appended in between, since SourceIndex of later records and mlist in PostChildMaps treat it as
  // an index into the list.
  rec->MapIndex = static_cast<int>(StoreDataList.size());

  TStructDef* source =
      transid == Struct->Transid || SourceIndex < 0 ? Struct : StoreDataList[SourceIndex]->Struct.get();
  std::string frameName = ChildText(node, "a4");
  // Without a frame name in a4, the element following the first child of the source's root
  // supplies it through its a1. If that is empty too, the map is refused.
  if (frameName.empty()) {
    XmlNode sroot = source->XML() ? source->XML()->Root() : XmlNode();
    XmlNode firstFrame = sroot ? sroot.first_child().next_sibling() : XmlNode();
    frameName = ChildText(firstFrame, "a1");
  }
  if (frameName.empty())
    throw EDatabaseError("Source DC not specified in genmap definition " + rec->MapName);
  pfrm frame = source->GetFrame(frameName);
  if (!frame) throw EDatabaseError("Invalid source DC " + frameName + " in genmap " + rec->MapName);
  // Kept counted from zero: FrameNo 1 becomes 0 and FrameNo 3 becomes 2. The posting loops take 0
  // as one posting for the whole document and anything above as one posting per row, adding the 1
  // back before they ask for rows.
  rec->SourceFrame = frame->FrameNo - 1;
  rec->SourcePopIndex = frame->PopIndex;
  rec->PopParentFrameNo = -1;
  // An index outside popgrids leaves PopParentFrameNo at -1.
  if (rec->SourcePopIndex >= 0 && rec->SourcePopIndex < static_cast<int>(source->popgrids.size()))
    rec->PopParentFrameNo = source->popgrids[rec->SourcePopIndex]->ParentFrameNo;

  rec->ControlFieldName = ChildText(node, "a5");
  rec->CompanyFieldName = ChildText(node, "a7");
  rec->MaxRowList.assign(def->frames.size(), "0");
  rec->Posted = false;

  rec->Validate = std::make_unique<TValidate>(qrv);
  TValidate& v = *rec->Validate;
  v.sdef = def;
  v.FromMap = true;
  v.SetStoreData(&store);
  v.SubTypeField = rec->SubTypeField;
  v.ImpProcessMode = LoadMode;
  // A target's number refreshes its dependants by the rules of the path its store belongs to.
  if (Path == TLinkPath::Import) {
    // The capture refers to the validator object owned by the record, not to a local variable, so
    // the callback stays usable after rec has been moved into the list. Store and validator must
    // keep living in the same record.
    store.RefreshAutoGen = [&v](TXDS* t, const std::string& f, const std::string& n) {
      return v.RapidRefreshAutoGen(t, f, n);
    };
  } else {
    store.RefreshAutoGen = [&v](TXDS* t, const std::string& f, const std::string& n) {
      return v.RefreshAutoGen(t, f, n);
    };
  }
  RegisterMapVariables(*rec);
  v.Parser->OnInitGrid = [this](int frameNo) { InitTargetGrid(frameNo); };
  rec->UpdatePosted = ' ';
  if (Path == TLinkPath::Import) {
    // StoreDataRec is read when the callback runs, not when it is set up. It therefore serves
    // whichever target is current at that moment, and does nothing while there is none or the
    // target has no MDMap.
    def->SubmitMDMap = [this] {
      if (StoreDataRec) {
        // The target's posting maps read its buffer; the object is the owner's (shared).
        if (TMDMap* md = StoreDataRec->MDMap) {
          TStructDef* t = StoreDataRec->Struct.get();
          md->GetFieldData = [t](const std::string& n, int r, pFieldData d) { t->GetFieldData(n, r, d); };
          md->GetRowCount = [t](int f) { return t->GetRowCount(f); };
          md->NewTrans = t->NewTrans;
          md->ForRapidImport = true;
          md->Submit(t->Transid, false);
        }
      }
    };
    // No deferred number placeholder may survive an import: numbers are drawn for real.
    store.ForRapidImport = true;
    // The parser is handed a plain pointer, so the record holds the access object for as long as
    // it holds the parser.
    rec->TargetAccess = std::make_unique<TStructDefAccess>(def);
    v.Parser->SetStructDef(rec->TargetAccess.get());
    PrepareTargetFields(*rec);
  } else {
    PrepareTargetExpressions(*rec);
  }
  LoadMapExpressions(*rec, ChildNode(node, "a9"));
  StoreDataList.push_back(std::move(rec));
}

// The values are copied as text when the map is loaded. SaveTarget registers recordid again for a
// new target, so the 0 here is a starting value.
void TProvideLink::RegisterMapVariables(TStoreDataRec& rec) {
  TFennicEVAL& p = *rec.Validate->Parser;
  TGeneralFunctions& g = gf();
  const FormatSettings& fs = g.ShortDateFormat;
  p.RegisterVar("ApprovalNo", 'n', std::to_string(rec.StoreData->ApprovalNo));
  p.RegisterVar("UserName", 'c', g.username);
  p.RegisterVar("UserCategory", 'c', g.usercategory);
  p.RegisterVar("UserDepartment", 'c', g.userdepartment);
  p.RegisterVar("finyrst", 'd', DateToStr(g.finyrst, fs));
  p.RegisterVar("finyred", 'd', DateToStr(g.finyred, fs));
  p.RegisterVar("afinyrst", 'd', DateToStr(g.afinyrst, fs));
  p.RegisterVar("afinyred", 'd', DateToStr(g.afinyred, fs));
  p.RegisterVar("recordid", 'n', "0");
  p.RegisterVar("dbrep", 'c', g.dbrep);
  p.RegisterVar("crrep", 'c', g.crrep);
}

void TProvideLink::PrepareTargetExpressions(TStoreDataRec& rec) {
  TFennicEVAL& p = *rec.Validate->Parser;
  for (auto& f : rec.Struct->flds) {
    if (!f->cexp.empty()) f->Exprn = p.Prepare(f->cexp);
    if (!f->cvalexp.empty()) f->ValExprn = p.Prepare(f->cvalexp);
  }
}

// The import path's counterpart of PrepareTargetExpressions. Besides preparing the expressions it
// registers variables: a field whose type starts with n gets "0", another one gets an empty value
// if it has an expression. Each variable is registered before its own field's expression is
// prepared.
void TProvideLink::PrepareTargetFields(TStoreDataRec& rec) {
  TFennicEVAL& p = *rec.Validate->Parser;
  for (auto& f : rec.Struct->flds) {
    const bool numeric = !f->DataType.empty() && LowerCase(f->DataType.substr(0, 1)) == "n";
    if (numeric) {
      p.RegisterVar(f->FieldName, 'n', "0");
    } else if (!f->cexp.empty()) {
      p.RegisterVar(f->FieldName, f->DataType.empty() ? 'c' : f->DataType[0], "");
    }
    if (!f->cexp.empty()) f->Exprn = p.Prepare(f->cexp);
    if (!f->cvalexp.empty()) f->ValExprn = p.Prepare(f->cvalexp);
  }
  BindEnterFieldProc(*rec.Struct, *rec.Validate);
}

void TProvideLink::LoadMapExpressions(TStoreDataRec& rec, XmlNode node) {
  rec.Expr.clear();
  if (!node) return;
  for (XmlNode line = node.first_child(); line; line = line.next_sibling())
    if (line.type() == pugi::node_element) rec.Expr.push_back(NodeText(line));
  // Puts the section header in front when the map's text lacks it, since EvalExprSection finds its
  // lines by header. Two bare lines become three, the header at index 0, and evaluation starts at
  // index 1.
  if (!rec.Expr.empty() && rec.Expr.front() != "{onpostgenmap}")
    rec.Expr.insert(rec.Expr.begin(), "{onpostgenmap}");
}

// ---- The posting loop --------------------------------------------------------------------------

void TProvideLink::MakeCurrent(int index) {
  // The two pointers must change together: the source lookups, the parser and the target steps all
  // work on the current record and take no index.
  StoreDataRec = StoreDataList[index].get();
  StoreData = StoreDataRec->StoreData.get();
}

// Finds the definition the current map reads from: the posting form for its own maps, otherwise
// the target one step up the chain, whose values were filled by its own posting. The answer is
// null when no map is current or a chained record has no source index.
TStructDef* TProvideLink::SourceDef() const {
  if (!StoreDataRec) return nullptr;
  if (IEquals(StoreDataRec->SourceTransId, fTransId) && StoreDataRec->SourceMapName.empty())
    return Struct;
  if (StoreDataRec->SourceIndex < 0) return nullptr;
  return StoreDataList[StoreDataRec->SourceIndex]->Struct.get();
}

std::string TProvideLink::SourceTransId() const {
  TStructDef* source = SourceDef();
  return source ? source->Transid : std::string();
}

bool TProvideLink::SaveLinkTrans(double ParentTableId) { return PostMaps(ParentTableId, false); }
bool TProvideLink::SaveLinkTransForRepost(double ParentTableId) { return PostMaps(ParentTableId, true); }
bool TProvideLink::DeleteLinkTrans(double ParentTableId) { return DeleteMaps(ParentTableId, false); }
bool TProvideLink::DeleteLinkTransForRepost(double ParentTableId) { return DeleteMaps(ParentTableId, true); }

// Chained maps are skipped in the outer loops because PostChildMaps and DeleteChildMaps reach them
// behind their parent. In a repost a non-empty GenMapsForRepost narrows the rest by name, ignoring
// case; an empty list lets them all through.
bool TProvideLink::SkipsMap(const TStoreDataRec& rec, bool repost) const {
  if (!rec.SourceMapName.empty()) return true;
  if (!repost || GenMapsForRepost.empty()) return false;
  return std::none_of(GenMapsForRepost.begin(), GenMapsForRepost.end(),
                      [&](const std::string& n) { return IEquals(Trim(n), rec.MapName); });
}

// Runs the form's own maps in list order, each with its chain directly behind every target it
// posts. ParentDocId and the parent row must be set before PostTarget, which links the target to
// the source through them.
bool TProvideLink::PostMaps(double ParentTableId, bool repost) {
  Trace(">>Executing genmaps");
  ParentRecordId = ParentTableId;
  EndSave();
  BeginPosting();
  TGeneralFunctions& g = gf();
  g.FillAllFields = true;
  // Cleared on every exit, also when a target fails.
  struct ClearFill {
    TGeneralFunctions& g;
    ~ClearFill() { g.FillAllFields = false; }
  } clearFill{g};
  // A normal posting follows the chain; a repost does so when PostChildGenMaps asks for it.
  const bool chained = !repost || PostChildGenMaps;
  // Called when PostTarget answered true, which covers a save as well as a deletion by the control
  // field or after it. The chain follows suit: children of a deleted target are deleted, those of
  // a saved one posted.
  auto afterTarget = [&](int row) {
    if (!chained) return;
    if (TargetDeleted()) DeleteChildMaps(row);
    else PostChildMaps(row);
  };
  for (int i = 0; i < static_cast<int>(StoreDataList.size()); ++i) {
    if (SkipsMap(*StoreDataList[i], repost)) continue;
    MakeCurrent(i);
    ParentPrimaryId = SourceDocumentId();
    const std::string route =
        ">>Posting from " + StoreDataRec->SourceTransId + " to " + StoreDataRec->TargetTransId;
    if (StoreDataRec->SourceFrame <= 0) {
      Trace(route);
      ParentDocId = SourceDocumentId();
      SetTargetParentRowRecordId(0, 0);
      if (PostTarget(1)) afterTarget(1);
      continue;
    }
    // Targets of rows that have left the source grid go first, because the loop below visits just
    // the rows that are still there.
    if (!DeleteRemovedRowTargets()) return false;
    const int frame = StoreDataRec->SourceFrame + 1;
    const int rows = SourceRowCount(frame);
    for (int r = 1; r <= rows; ++r) {
      Trace(route + " from row " + std::to_string(r));
      ParentDocId = SourceFrameRecordId(frame, r);
      SetTargetParentRowRecordId(frame, r);
      if (PostTarget(r)) afterTarget(r);
    }
  }
  EndSave();
  return true;
}

bool TProvideLink::DeleteMaps(double ParentTableId, bool repost) {
  ParentRecordId = ParentTableId;
  const bool chained = !repost || PostChildGenMaps;
  for (int i = 0; i < static_cast<int>(StoreDataList.size()); ++i) {
    if (SkipsMap(*StoreDataList[i], repost)) continue;
    MakeCurrent(i);
    const std::string& company = StoreDataRec->CompanyFieldName;
    if (StoreDataRec->SourceFrame <= 0) {
      if (!company.empty()) SetTargetCompany(CompanyPrefix(GetSourceValue(company, 1)));
      ParentDocId = SourceDocumentId();
      if (!DeleteTrans()) return false;
      if (chained && !DeleteChildMaps(1)) return false;
      continue;
    }
    if (!DeleteRemovedRowTargets()) return false;
    const int frame = StoreDataRec->SourceFrame + 1;
    const int rows = SourceRowCount(frame);
    for (int r = 1; r <= rows; ++r) {
      if (!company.empty()) {
        // Called for what it leaves in OldFieldValue. The earlier target lies under the company
        // the row was saved with, so the deletion follows the old value, and an empty one falls
        // back to row 1.
        GetSourceValue(company, r);
        if (OldFieldValue.empty()) GetSourceValue(company, 1);
        SetTargetCompany(CompanyPrefix(OldFieldValue));
      }
      ParentDocId = SourceFrameRecordId(frame, r);
      if (!DeleteTrans()) return false;
      if (chained && !DeleteChildMaps(r)) return false;
    }
  }
  for (auto& rec : StoreDataList) rec->StoreData->EndSave();
  return true;
}

// Brings each target back to its unposted state: flag, contents, open queries and highest row
// numbers. PostMaps calls it before the loop to drop leftovers and again after it.
void TProvideLink::EndSave() {
  for (auto& rec : StoreDataList) {
    rec->Posted = false;
    ClearTarget(*rec);
    CloseTargetQueries(*rec);
    ResetMaxRows(*rec);
  }
}

void TProvideLink::CloseTargetQueries(TStoreDataRec& rec) {
  for (auto& f : rec.Struct->flds)
    if (f->QSelect && f->Refresh) f->QSelect->Close();
}

void TProvideLink::ResetMaxRows(TStoreDataRec& rec) {
  std::fill(rec.MaxRowList.begin(), rec.MaxRowList.end(), "0");
}

// Decides between saving, deleting and leaving alone. The company is settled first, since a
// deletion by the control field must already look in the right schema. False means that nothing
// was saved or deleted, and the callers then leave the chain alone.
bool TProvideLink::PostTarget(int row) {
  TStoreDataRec& rec = *StoreDataRec;
  if (!rec.CompanyFieldName.empty()) {
    FieldValue = GetSourceValue(rec.CompanyFieldName, row);
    // A row without a value takes the one of row 1, which is where a field outside the grid has
    // its value.
    if (FieldValue.empty()) FieldValue = GetSourceValue(rec.CompanyFieldName, 1);
    // When the company goes from "north" to "south", the prefix is "north." while the old target
    // is deleted, and is switched to "south." afterwards. An empty old value means there is no
    // earlier company to clear.
    if (FieldValue != OldFieldValue && !OldFieldValue.empty()) {
      SetTargetCompany(CompanyPrefix(OldFieldValue));
      Trace("Company name changed from " + OldFieldValue + " to " + FieldValue);
      Trace("Deleting transaction from old company " + OldFieldValue);
      // FieldValue is a member that work underneath DeleteTrans can overwrite, so the new company
      // is held in a local and put back.
      const std::string now = FieldValue;
      if (!DeleteTrans()) return false;
      FieldValue = now;
    }
    SetTargetCompany(CheckedCompany(FieldValue));
  }
  Trace("StoreDataRec.ControlFieldName : " + rec.ControlFieldName);
  if (rec.ControlFieldName.empty()) return SaveTrans(row);
  FieldValue = GetSourceValue(rec.ControlFieldName, row);
  Trace("FieldValue : " + FieldValue);
  if (FieldValue.empty()) FieldValue = GetSourceValue(rec.ControlFieldName, 1);
  // A current value of T saves. Otherwise an old value of T deletes what was posted under it: T to
  // F deletes, F to F returns false and touches nothing.
  if (LowerCase(FieldValue) == "t") return SaveTrans(row);
  if (LowerCase(OldFieldValue) == "t") {
    Trace("Deleting transaction as controlField value is changed from " + OldFieldValue + " to " +
          FieldValue);
    return DeleteTrans();
  }
  return false;
}

// Takes the current target through one posting. The order matters: values are mapped before the
// expressions that read them, the source id is set before validation, and the after-save section
// and task run once the target is stored.
bool TProvideLink::SaveTarget(int row) {
  TStoreDataRec& rec = *StoreDataRec;
  TFennicEVAL& p = MapParser();
  ParentRowNo = row;
  MapName = rec.MapName;
  LoadTargetActions();
  ClearTargetForSave();
  CheckPostingTransaction("(1)");
  if (Modify) {
    LoadPostedTarget();
  } else {
    p.RegisterVar("ChildDoc", 'c', "F");
    p.RegisterVar("recordid", 'n', "0");
  }
  bool answer = false;
  // A true result means the gate has settled this posting; its answer is returned and nothing is
  // mapped or stored.
  if (ApprovalGate(answer)) return answer;
  Trace(">>Mapping");
  MapFields();
  p.RegisterVar("onsave", 'c', "s");
  // EvalExprSection searches the target's own ExprSetList, so the map's lines must be in place
  // before the first section is evaluated. The later aftersave section is looked up in the same
  // list.
  rec.Struct->ExprSetList = rec.Expr;
  // Has to be bound before the section runs, because an expression in it may ask for a fill.
  p.OnFill = [this](const std::string& xml) { OnFill(xml); };
  EvalExprSection("onpostgenmap");
  RunEventTask("On post genmap");
  SetTargetSourceId(ParentDocId);
  const bool valid = ValidateTarget();
  p.RegisterVar("onsave", 'c', "f");
  CheckPostingTransaction("(2)");
  BeforeTargetStored();
  RunEventTask("Before save transaction");
  StoreTarget();
  RegisterTargetAfterSave();
  // Set after StoreTarget has returned; a store that raises leaves the flag false.
  rec.Posted = true;
  EvalExprSection("aftersave");
  RunEventTask("After save transaction");
  TargetSaved(valid);
  return true;
}

// Posts the targets below the current one in a single forward pass. With B at 0, C from B at 1 and
// D from C at 2, mlist starts as {0}, takes 1 because its source is 0, then 2 because its source
// is 1. This works because a source stands before its targets in the list.
bool TProvideLink::PostChildMaps(int row) {
  TStoreDataRec* remembered = StoreDataRec;
  mlist.assign(1, remembered->MapIndex);
  auto inList = [&](int v) { return std::find(mlist.begin(), mlist.end(), v) != mlist.end(); };
  for (int i = 0; i < static_cast<int>(StoreDataList.size()); ++i) {
    if (!inList(StoreDataList[i]->SourceIndex)) continue;
    // Entered before posting so that deeper maps find their source. For a map posted once, the
    // entry is taken out again when PostTarget answers false, which leaves its own children out.
    mlist.push_back(StoreDataList[i]->MapIndex);
    MakeCurrent(i);
    if (StoreDataRec->SourceFrame < 1) {
      ParentDocId = SourceDocumentId();
      if (!PostTarget(row)) mlist.erase(std::find(mlist.begin(), mlist.end(), StoreDataRec->MapIndex));
      continue;
    }
    if (!DeleteRemovedRowTargets()) return false;
    const int frame = StoreDataRec->SourceFrame + 1;
    const int rows = SourceRowCount(frame);
    for (int r = 1; r <= rows; ++r) {
      Trace(">>Posting from " + StoreDataRec->SourceTransId + " to " + StoreDataRec->TargetTransId +
            " from row " + std::to_string(r));
      ParentDocId = SourceFrameRecordId(frame, r);
      SetTargetParentRowRecordId(frame, r);
      PostTarget(r);
    }
  }
  // The caller is in the middle of its row loop for this map and goes on reading the current
  // record, so the pointers have to return to it.
  StoreDataRec = remembered;
  StoreData = remembered->StoreData.get();
  return true;
}

// ---- Actions, expressions, events ---------------------------------------------------------------

void TProvideLink::LoadTargetActions() {
  // Collects the events of the current target afresh for each posting. An entry keeps the
  // element's name, by which RunEventTask finds the action under ActNode later; elements without
  // an apply attribute react to no event.
  TStructDef& target = *StoreDataRec->Struct;
  XmlNode root = target.XML() ? target.XML()->Root() : XmlNode();
  ActNode = ChildNode(root, "actions");
  EventList.clear();
  for (XmlNode c = ActNode.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element || Attr(c, "apply").empty()) continue;
    EventList.push_back({Attr(c, "apply"), Attr(c, "applyon"), c.name()});
  }
}

void TProvideLink::EvalExprSection(const std::string& name) {
  TStructDef& target = *StoreDataRec->Struct;
  if (target.ExprSetList.empty()) return;
  const std::string key = "{" + LowerCase(Trim(name)) + "}";
  for (size_t i = 0; i < target.ExprSetList.size(); ++i) {
    // The comparison is exact, so a header is found if the list holds it in lower case. With
    // "{aftersave}" at index 4, evaluation starts at index 5. The first match counts, and a name
    // that is not found does nothing.
    if (target.ExprSetList[i] != key) continue;
    TFennicEVAL& p = MapParser();
    p.ExprSet = &target.ExprSetList;
    Trace("Evaluating - " + key);
    p.EvalExprSet(static_cast<int>(i) + 1);
    return;
  }
}

// Runs the first action registered for the event; an empty element accepts an entry for any
// element. A missing action or another kind of task ends quietly, before BeforeEventProc is
// called. The result is an empty string on all paths.
std::string TProvideLink::RunEventTask(const std::string& event, const std::string& element) {
  const TEventRec* found = nullptr;
  for (const TEventRec& e : EventList) {
    if (!IEquals(e.Event, event)) continue;
    if (!element.empty() && !IEquals(e.Element, element)) continue;
    found = &e;
    break;
  }
  if (!found) return "";
  XmlNode action = ChildNode(ActNode, found->Action);
  if (!action || !action.first_child()) return "";
  XmlNode task = action.first_child();
  if (!task.first_child() || Attr(task, "op") != "5") return "";
  const std::string kind = LowerCase(Attr(task, "task"));
  if (kind != "user defined task" && kind != "scripts") return "";
  XmlNode params = task.first_child();
  if (!params.first_child()) return "";
  XmlNode exprset = params.first_child();
  if (BeforeEventProc) BeforeEventProc(StoreDataRec->Validate.get());
  // The destructor runs AfterEventProc also when the evaluation raises, so each BeforeEventProc
  // that returned gets its counterpart.
  struct After {
    TAfterEventProc& proc;
    ~After() {
      if (proc) proc();
    }
  } after{AfterEventProc};
  TStrings lines;
  for (XmlNode l = exprset.first_child(); l; l = l.next_sibling())
    if (l.type() == pugi::node_element) lines.push_back(NodeText(l));
  TFennicEVAL& p = MapParser();
  p.OnSQLPost = SqlPost;
  p.ExprSet = &lines;
  try {
    // Starts at 0, unlike EvalExprSection, because these lines carry no section header.
    p.EvalExprSet(0);
  } catch (...) {
    // The parser outlives this call while lines is a local, so the pointer must be cleared on the
    // failing path as well as on the normal one.
    p.ExprSet = nullptr;
    throw;
  }
  p.ExprSet = nullptr;
  return "";
}

void TProvideLink::OnFill(const std::string& xmlstring) {
  try {
    XmlDoc doc;
    doc.LoadXml(xmlstring);
    // The nodes handed over point into doc, which ends with this block, so the fill has to be
    // finished when RunFill returns. A failure is logged and raised again, which stops the posting
    // expression that asked for it.
    RunFill(doc.Root());
  } catch (const std::exception& e) {
    LogError(std::string("\\uProvideLink\\OnFill - ") + e.what());
    throw;
  }
}

void TProvideLink::InitTargetGrid(int FrameNo) {
  TStructDef& target = *StoreDataRec->Struct;
  if (FrameNo < 1 || FrameNo > static_cast<int>(target.frames.size())) return;
  if (!target.frames[FrameNo - 1]->AsGrid) return;
  const int rows = TargetRowCount(FrameNo);
  // Deletes row 1 as many times as there were rows, relying on the rest moving up: three rows take
  // three deletions. The count is read beforehand because it shrinks during the loop.
  for (int i = 0; i < rows; ++i) DeleteTargetRow(FrameNo, 1);
}

// Hands the current target to the fill and runs it. The pointers are borrowed, so the record must
// stay in place until Fill returns, and all members must be set before that call.
void TProvideLink::RunFillWith(TFillStruct& fill, XmlNode actionNode) {
  fill.qrv = qrv;
  fill.validate = StoreDataRec->Validate.get();
  fill.StoreData = StoreDataRec->StoreData.get();
  fill.NewTrans = !Modify;
  fill.ActionNode = actionNode;
  fill.Fill();
}

}  // namespace qrv
