/*
 * Adapts the view workers to the IIviewEngine interface. RegisterIviewEngine hands the factory a
 * maker, and an engine it makes keeps just the provider pointer. Each method builds the worker for
 * its task, passes the arguments in, runs it and gives back its text, if it has one.
 */
#include "iview/uIviewEngine.h"

#include "actions/uIviewFactory.h"
#include "iview/uAutoPageCreate.h"
#include "iview/uCreateIview.h"
#include "iview/uCreateIviewStructure.h"
#include "iview/uIViewTables.h"

namespace qrv {

namespace {

class TIviewEngine final : public IIviewEngine {
 public:
  explicit TIviewEngine(TZnProvider* pro) : pro_(pro) {}

  std::string CreateIview(const std::string& ivName, const std::string& ivCap, const std::string& sqltext,
                          const std::string& paramtext) override {
    TCreateIview c(pro_);
    return c.CreateIview(ivName, ivCap, sqltext, paramtext);
  }

  std::string SaveIview(const TSaveIviewRequest& r) override {
    TCreateIviewStructure s(pro_);
    s.actnode = r.actnode;
    s.dtasknode = r.dtasknode;
    s.servicename = r.servicename;
    s.TblPrefix = r.TblPrefix;
    // The worker takes its input from the fields set above, so they are filled before this call,
    // and errormsg is read after it.
    s.CreateAndSaveIviewStructure(r.ivname, r.defaultPage);
    return s.errormsg;
  }

  void DeleteRecordsInIviewTables(const std::string& ivName) override {
    TIViewTables t(pro_);
    t.iname = ivName;
    t.DeleteRecordsInIviewTables();
  }

  void RemoveUserAccess(int dtopint, const std::string& stype, const std::string& pageName) override {
    TAutoPageCreate page;
    page.Qrv = pro_;
    page.dtopint = dtopint;
    page.stype = stype;
    page.pname = pageName;
    page.RemoveUserAccess();
  }

 private:
  // Borrowed: the engine does not free it, so the provider must outlive the engine.
  TZnProvider* pro_;
};

}  // namespace

void RegisterIviewEngine() {
  RegisterIviewFactory([](TZnProvider* pro) -> std::unique_ptr<IIviewEngine> {
    return std::make_unique<TIviewEngine>(pro);
  });
}

}  // namespace qrv
