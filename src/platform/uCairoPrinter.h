#pragma once
// A printer whose pages become a PDF file (one page per printed page, sized to the paper at
// the printer's resolution) or PNG pictures for previews ("<base>1.png", "<base>2.png", ...).
// Each file is opened by the file unit (OpenWorkFile: a link or FIFO at the name refused) and
// written through cairo's stream surfaces.
// Text is drawn in the Liberation face that stands in for the font's name.

#include <memory>
#include <string>
#include <vector>

#include "platform/uCanvas.h"
#include "platform/uDataFiles.h"

namespace qrv {

enum class TCairoOutput { Pdf, Png };

class TCairoCanvas;
struct TFdSink;

// A white picture of width x height pixels drawn through a canvas at the given resolution
// (font sizes in points are drawn at that scale), saved as PNG. Previews draw on it.
class TCairoImage {
 public:
  TCairoImage(int width, int height, int dpi);
  ~TCairoImage();
  int Width() const { return width_; }
  int Height() const { return height_; }
  ICanvas& Canvas();
  void Fill(TColor color);
  // The top left width x height of the picture (clipped to it). Raises EInOutError.
  void SavePng(const std::string& path, int width, int height) const;

 private:
  int width_, height_;
  std::unique_ptr<TCairoCanvas> canvas_;
};

class TCairoPrinter : public IPrinter {
 public:
  // path: the PDF file, or the PNG base path.
  TCairoPrinter(TPrinterSetup setup, TCairoOutput output, std::string path);
  ~TCairoPrinter() override;
  // Raise EInOutError when a file cannot be written.
  void BeginDoc(std::string_view title) override;
  void NewPage() override;
  void EndDoc() override;
  // Between BeginDoc and EndDoc the page's canvas; outside a job a canvas that measures as
  // the page's would and draws nowhere (layout passes measure before printing).
  ICanvas& Canvas() override;

  // The files written by the last EndDoc (one PDF, or one PNG per page).
  const std::vector<std::string>& Files() const { return files_; }

 private:
  void WritePng();

  TCairoOutput output_;
  std::string path_;
  std::vector<std::string> files_;
  TFd pdf_;  // the PDF file, open from BeginDoc to EndDoc
  std::unique_ptr<TFdSink> pdfSink_;
  std::unique_ptr<TCairoCanvas> canvas_;
  std::unique_ptr<TCairoCanvas> measure_;
  int pageNo_ = 0;
};

}  // namespace qrv
