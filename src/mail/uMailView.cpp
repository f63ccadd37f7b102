#include "mail/uMailView.h"

namespace qrv {

TSlot<TGridToHtml>& GridToHtmlSlot() {
  static TSlot<TGridToHtml> s("grid to HTML");
  return s;
}

TSlot<TGridToWord>& GridToWordSlot() {
  static TSlot<TGridToWord> s("grid to Word");
  return s;
}

TSlot<TMailReportEngineFactory>& MailReportEngineSlot() {
  static TSlot<TMailReportEngineFactory> s("report view of a mail definition");
  return s;
}

void RegisterGridToHtml(TGridToHtml writer) { GridToHtmlSlot().Set(std::move(writer)); }

void RegisterGridToWord(TGridToWord writer) { GridToWordSlot().Set(std::move(writer)); }

TGridToHtml GridToHtmlWriter() { return GridToHtmlSlot().Get(); }

TGridToWord GridToWordWriter() { return GridToWordSlot().Get(); }

void RegisterMailReportEngine(TMailReportEngineFactory factory) { MailReportEngineSlot().Set(std::move(factory)); }

TMailReportEngineFactory MailReportEngineFactory() { return MailReportEngineSlot().Get(); }

}  // namespace qrv
