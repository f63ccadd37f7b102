#pragma once
// A printer whose pages become a PDF file (one page per printed page, sized to the paper at
// the printer's resolution) or PNG pictures for previews ("<base>1.png", "<base>2.png", ...).
// Text is drawn in the Liberation face that stands in for the font's name.

#include <memory>
#include <string>
#include <vector>

#include "platform/uCanvas.h"

namespace qrv {

enum class TCairoOutput { Pdf, Png };

class TCairoPrinter : public IPrinter {
 public:
  // path: the PDF file, or the PNG base path.
  TCairoPrinter(TPrinterSetup setup, TCairoOutput output, std::string path);
  ~TCairoPrinter() override;
  // Raise EInOutError when a file cannot be written.
  void BeginDoc(std::string_view title) override;
  void NewPage() override;
  void EndDoc() override;
  // Only between BeginDoc and EndDoc.
  ICanvas& Canvas() override;

  // The files written by the last EndDoc (one PDF, or one PNG per page).
  const std::vector<std::string>& Files() const { return files_; }

 private:
  class TCanvas;
  void WritePng();

  TCairoOutput output_;
  std::string path_;
  std::vector<std::string> files_;
  std::unique_ptr<TCanvas> canvas_;
  int pageNo_ = 0;
};

}  // namespace qrv
