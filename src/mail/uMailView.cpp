#include "mail/uMailView.h"

#include <mutex>

namespace qrv {

namespace {

struct TWriters {
  std::mutex lock;
  TGridToHtml html;
  TGridToWord word;
  TMailReportEngineFactory engine;
};

TWriters& Writers() {
  static TWriters w;
  return w;
}

}  // namespace

void RegisterGridToHtml(TGridToHtml writer) {
  std::lock_guard<std::mutex> g(Writers().lock);
  Writers().html = std::move(writer);
}

void RegisterGridToWord(TGridToWord writer) {
  std::lock_guard<std::mutex> g(Writers().lock);
  Writers().word = std::move(writer);
}

TGridToHtml GridToHtmlWriter() {
  std::lock_guard<std::mutex> g(Writers().lock);
  return Writers().html;
}

TGridToWord GridToWordWriter() {
  std::lock_guard<std::mutex> g(Writers().lock);
  return Writers().word;
}

void RegisterMailReportEngine(TMailReportEngineFactory factory) {
  std::lock_guard<std::mutex> g(Writers().lock);
  Writers().engine = std::move(factory);
}

TMailReportEngineFactory MailReportEngineFactory() {
  std::lock_guard<std::mutex> g(Writers().lock);
  return Writers().engine;
}

}  // namespace qrv
