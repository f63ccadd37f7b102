#include "mail/uMailView.h"

#include <mutex>

namespace qrv {

namespace {

struct TWriters {
  std::mutex lock;
  TGridToHtml html;
  TGridToWord word;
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

}  // namespace qrv
