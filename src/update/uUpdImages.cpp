// Update steps of the image table: the reference count of each image (the unreferenced ones
// deleted) and the image column turned from long text into binary.

#include <algorithm>
#include <exception>

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"
#include "update/uUpdateMgr.h"

namespace qrv {
namespace {

// The image names a definition of `kind` refers to, in document order.
void CollectImages(const std::string& kind, XmlNode root, std::vector<std::string>& names) {
  auto add = [&](const std::string& n) {
    if (!n.empty()) names.push_back(n);
  };
  if (kind == "znpages") {
    // empty names too: the count skips them
    for (XmlNode c = FirstElement(root); c; c = NextElement(c))
      if (Attr(c, "cat") == "img") names.push_back(Attr(c, "file"));
  } else if (kind == "qrvtree") {
    add(Attr(root, "gimage"));
    add(Attr(root, "iimage"));
    for (XmlNode c = FirstElement(root); c; c = NextElement(c)) add(Attr(c, "image"));
  } else if (XmlNode comps = ChildNode(root, "comps")) {
    for (XmlNode c = FirstElement(comps); c; c = NextElement(c)) add(Attr(c, "img"));
  }
}

}  // namespace

void TupdateMgr::updateimgtable(bool Recount) {
  const TUpdEngine e = Engine();
  try {
    qrv->ExecSQL(UpdOpSql(UpdAdd("images", {"imgcount", "numeric(3)"}, "alter table images add imgcount numeric(3)"), e),
                 "", "", false);
  } catch (const std::exception&) {
    // the column is there from an earlier run
  }
  std::vector<std::string> names;
  for (const char* kind : {"znpages", "tstructs", "iviews", "qrvtree"}) {
    StepProgress();
    auto ds = OpenQuery(std::string("select name from ") + kind + " where blobno=1");
    for (; !ds->eof(); ds->next()) {
      StepProgress();
      XmlDocPtr doc = qrv->GetStructure(kind, ds->fieldbyname("name").AsString(), "", "");
      if (doc && doc->Root()) CollectImages(kind, doc->Root(), names);
    }
  }
  if (Recount) {
    qrv->ExecSQL("update images set imgcount = 0", "", "", false);
    for (const std::string& n : names) {
      StepProgress();
      if (!n.empty()) qrv->ExecSQL("update images set imgcount = imgcount+1 where name=" + Quote(n), "", "", false);
    }
  }
  qrv->ExecSQL(e == TUpdEngine::Oracle ? "delete from images where nvl(imgcount,0)=0"
                                       : "delete from images where coalesce(imgcount,0)=0",
               "", "", false);
}

void TupdateMgr::ImageUpdate() {
  if (ImageUpgrade) {
    ImageUpgrade();
    return;
  }
  gf().DoDebug->Msg("Executing ImageUpdate");
  if (!qrv->TableFound("images")) return;
  const TUpdEngine e = Engine();
  // PostgreSQL would take a binary img into the text column as its hex form: a table whose
  // images are binary already is converted.
  if (e == TUpdEngine::Postgre &&
      qrv->ExecSQL("select data_type from information_schema.columns where table_schema = current_schema() and "
                   "table_name = 'images' and column_name = 'img' and data_type = 'bytea'",
                   "", "", true)
          ->Root()
          .child("data")
          .first_child())
    return;
  auto step = [&](const std::string& sql) {
    StepProgress();
    return RunGuarded(sql, TTrace::B2);
  };
  step(UpdOpSql(UpdAdd("images", {"imgtmp", "Nclob"}, "alter table images add imgtmp Nclob"), e));
  if (!step("update images set imgtmp = img")) return;  // nothing dropped, no image lost
  step(UpdOpSql(UpdDrop("images", "img"), e));
  step(UpdOpSql(UpdAdd("images", {"img", "blob"}, "alter table images add img blob"), e));
  try {
    // Each image moves in memory, all its parts together.
    auto ds = OpenQuery("select name from images");
    std::vector<std::string> done;
    for (; !ds->eof(); ds->next()) {
      const std::string name = ds->fieldbyname("name").AsString();
      if (std::find(done.begin(), done.end(), name) != done.end()) continue;
      done.push_back(name);
      const std::string where = "name=" + Quote(name);
      std::string bytes;
      qrv->dbm->ReadMemo("imgtmp", "images", where, "", "", bytes);
      qrv->dbm->WriteParts("img", "images", where, bytes, true);
    }
  } catch (const std::exception& ex) {
    gf().DoDebug->Msg(ex.what());
    CountFailureOf(ex);
    return;
  }
  step(UpdOpSql(UpdDrop("images", "imgtmp"), e));
}

}  // namespace qrv
