#pragma once
// What a report-view mail reads of the report-view engine, and the writers that turn the
// view's result grid into an HTML file or a Word document. The engine and the writers live
// in higher layers and register here at program start; until a writer is registered, its
// attachment kind raises "<entry> is not available in this program".

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/uSlot.h"

namespace qrv {

class TFennicEVAL;
class TStringGrid;
class TZnProvider;
struct TColData;

// The engine that ran the view of a report-view mail.
class IMailReportView {
 public:
  virtual ~IMailReportView() = default;
  // The text of a setting of the view's definition node (b9, b10, b11: the headings).
  virtual std::string Setting(const std::string& code) = 0;
  // The caption with its placeholders filled; kind as "headercaption".
  virtual std::string RePlaceCaption(const std::string& text, const std::string& kind) = 0;
  virtual std::string QueryCaption() = 0;
};

// A report-view engine made for a mail definition's report-view mail: it runs one view into a
// grid of the runner and tells what the mail object needs of the result.
class IMailReportEngine : public IMailReportView {
 public:
  // The engine's own evaluator: report parameters are registered in it, and the runner binds
  // its OnGetCell.
  virtual TFennicEVAL& Evaluator() = 0;
  // Opens the view `name` (parameters given, no parameter window, the service's paging) with
  // `parent` as parent evaluator and runs it into `grid`.
  virtual void Run(const std::string& name, TFennicEVAL* parent, TStringGrid& grid) = 0;
  // The grid column of a report column, -1 for a column the report does not know.
  virtual int GetColNo(const std::string& column) = 0;
  virtual const std::vector<TColData>* Cols() = 0;
  virtual int Pivot() = 0;
  virtual std::vector<std::string> ColNames() = 0;
  virtual std::vector<std::string> AlignmentList() = 0;
};

using TMailReportEngineFactory = std::function<std::unique_ptr<IMailReportEngine>(TZnProvider& provider)>;
// Registered by the report-view engine at program start; without it report-view mails raise
// "Report-view mails are not available in this program".
// Filled by RegisterIviewMailEngine, src/iview/uIviewMailEngine.cpp.
TSlot<TMailReportEngineFactory>& MailReportEngineSlot();
void RegisterMailReportEngine(TMailReportEngineFactory factory);
TMailReportEngineFactory MailReportEngineFactory();

struct TGridHtmlJob {
  std::string Heading1, Heading2, Heading3;
  IMailReportView* iview = nullptr;
  TZnProvider* ZnProvider = nullptr;
  const TStringGrid* Grid = nullptr;  // the converted copy (one row per logical data row)
  int BorderSize = 0;
  std::string QueryCaption;
  int pivot = -1;
  std::string ColumnsDatatype;
  bool ForMail = true;
  std::string QName;     // the report's name
  std::string FileName;  // the HTML file to write
};

struct TGridWordJob {
  const TStringGrid* SG = nullptr;
  TZnProvider* ZnProvider = nullptr;  // the mail's provider: its session logs the writer's errors
  std::string Head1, Head2, Head3;
  std::string TransDesc;
  std::vector<std::string> AlignList;
  std::vector<std::string> ColNames;
  bool ForMail = true;
  std::string SaveFile;  // without extension; the writer adds ".doc"
};

using TGridToHtml = std::function<void(const TGridHtmlJob&)>;
using TGridToWord = std::function<void(const TGridWordJob&)>;

// Filled by RegisterGridToHtmlWriter, src/iview/UConvSGridToHtml.cpp, and
// RegisterGridToWordWriter, src/print/uMSWord.cpp.
TSlot<TGridToHtml>& GridToHtmlSlot();
TSlot<TGridToWord>& GridToWordSlot();
// Registration (an empty function removes the writer). Safe from any thread.
void RegisterGridToHtml(TGridToHtml writer);
void RegisterGridToWord(TGridToWord writer);
TGridToHtml GridToHtmlWriter();
TGridToWord GridToWordWriter();

}  // namespace qrv
