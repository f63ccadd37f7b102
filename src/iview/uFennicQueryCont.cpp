// The continued row loop of a report that CopyToGrid stopped after its first rows, and the
// completion of the HTML document at the end of the data.
#include <chrono>
#include <stdexcept>

#include "iview/uFennicQuery.h"
#include "platform/uDataFiles.h"
#include "platform/uPaths.h"
#include "platform/uText.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

void TFennicQuery::CopyToGridCont() {
  Trace("Copying result to grid in CopyToGridCont");
  TGeneralFunctions& g = gf();
  if (Endoffile) {
    if (org_pagesize != -1) g.pagination_pagesize = org_pagesize;
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  int valid = 0;
  while (!Endoffile && valid < 100) {
    Trace("Row " + std::to_string(DbRow));
    EvaluateFilter();
    if (!ValidRowFlag) {
      if (!GroupQuery) NextReportRow();
      continue;
    }
    ++valid;
    CopyValidRow();
  }
  // A pivot line may go on in the next call: its values are kept until the data ends.
  if (Endoffile) {
    ResetValues(NewValues, true);
    FinishReportData();
    if (purpose.empty() && pivot < 0 && g.IViewSQLPagination) StoreSubtotals();
    if (ShowAsHtml) CompleteHtmlDocument(false);
    CompleteDocument(true);
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  Trace("Time elapsed = " + std::to_string(ms.count()));
}

void TFennicQuery::CompleteHtmlDocument(bool groupHeading) {
  EndHtmlPage();
  if (pivot >= 0) ReportColHtml.push_back("</tr>");
  HTML.insert(HTML.begin(), HtmlText(ReportColHtml));
  if (groupHeading && pivot >= 0 && rfixedrow > 1) {
    AddGroupHeadingHtml();
    HTML.insert(HTML.begin(), HtmlText(ReportGrpHeadHtml));
  }
  HTML.insert(HTML.begin(), HtmlText(ReportHeaderHtml));
  if (ToSaveHtmlInTable) SaveHtmlCodeInTable();
  else SaveHtmlFile();
}

void TFennicQuery::SaveHtmlFile() const {
  // The document declares no encoding; the byte-order mark tells a reader it is UTF-8.
  const TFd out = OpenDataFileToWriteIn(htmlFilePath, htmlPlaces, TWriteMode::kTruncate, 0644, true);
  WriteAllToFd(out.get(), "\xEF\xBB\xBF" + HtmlText(HTML), htmlFilePath);
}

}  // namespace qrv
