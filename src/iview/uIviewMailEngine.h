#pragma once
// The report-view engine of a mail definition's report-view mail: one TFennicQuery made on the
// runner's provider, run into the runner's grid with the parameters given and no parameter
// window, the way a service runs a view. The grid-to-HTML writer reaches the engine through
// TFennicQueryMailView. The engine (with its selection tables) lives until the runner frees it.

#include <memory>
#include <string>
#include <vector>

#include "iview/UConvSGridToHtml.h"
#include "iview/uFennicQuery.h"
#include "mail/uMailView.h"

namespace qrv {

class TXDS;

class TFennicQueryMailEngine : public IMailReportEngine, public TFennicQueryMailView {
 public:
  explicit TFennicQueryMailEngine(TZnProvider& provider);
  ~TFennicQueryMailEngine() override;

  std::string Setting(const std::string& code) override;
  std::string RePlaceCaption(const std::string& text, const std::string& kind) override;
  std::string QueryCaption() override { return query_.QueryCaption; }
  TFennicEVAL& Evaluator() override { return *query_.parser; }
  // Opens view `name` and runs it into `grid`: fixed vertical lines always, vertical lines
  // unless the view hides its column lines, horizontal lines when it separates rows, and the
  // view's row height (a50, a whole number) as the grid's default row height.
  void Run(const std::string& name, TFennicEVAL* parent, TStringGrid& grid) override;
  int GetColNo(const std::string& column) override { return query_.GetColNo(column); }
  // The columns as they stood at the end of the last run.
  const std::vector<TColData>* Cols() override { return &cols_; }
  int Pivot() override { return query_.pivot; }
  std::vector<std::string> ColNames() override { return query_.ColNames; }
  std::vector<std::string> AlignmentList() override { return query_.AlignmentList; }
  TFennicQuery& Engine() override { return query_; }

 private:
  TZnProvider& provider_;
  std::unique_ptr<TXDS> fontDs_;  // outlives the query, which borrows it
  TFennicQuery query_;
  std::vector<TColData> cols_;
};

// Makes report-view mails run their views with TFennicQueryMailEngine (program start).
void RegisterIviewMailEngine();

}  // namespace qrv
