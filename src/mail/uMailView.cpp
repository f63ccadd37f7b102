/*
 * Keeps three process-wide slots: the grid-to-HTML writer, the grid-to-Word writer and the factory
 * of report-view engines. The Register functions fill a slot and the getters fetch what it holds
 * at that moment; RunIview fetches the factory anew for each report-view mail and tests it before
 * calling it.
 */
#include "mail/uMailView.h"

namespace qrv {

namespace {
TSlot<TGridToHtml> gGridToHtmlSlot("grid to HTML");
}  // namespace

TSlot<TGridToHtml>& GridToHtmlSlot() { return gGridToHtmlSlot; }

namespace {
TSlot<TGridToWord> gGridToWordSlot("grid to Word");
}  // namespace

TSlot<TGridToWord>& GridToWordSlot() { return gGridToWordSlot; }

namespace {
TSlot<TMailReportEngineFactory> gMailReportEngineSlot("report view of a mail definition");
}  // namespace

TSlot<TMailReportEngineFactory>& MailReportEngineSlot() { return gMailReportEngineSlot; }

void RegisterGridToHtml(TGridToHtml writer) { GridToHtmlSlot().Set(std::move(writer)); }

void RegisterGridToWord(TGridToWord writer) { GridToWordSlot().Set(std::move(writer)); }

TGridToHtml GridToHtmlWriter() { return GridToHtmlSlot().Get(); }

TGridToWord GridToWordWriter() { return GridToWordSlot().Get(); }

void RegisterMailReportEngine(TMailReportEngineFactory factory) { MailReportEngineSlot().Set(std::move(factory)); }

TMailReportEngineFactory MailReportEngineFactory() { return MailReportEngineSlot().Get(); }

}  // namespace qrv
