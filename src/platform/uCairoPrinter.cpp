/*
 * Draws canvas calls with cairo and writes the result as one PDF or as a PNG per page. BeginDoc
 * makes a surface and wraps it in a canvas, NewPage emits the finished page, and EndDoc emits the
 * last one and closes the job; a set canvas_ marks an open job. Callers draw in device pixels,
 * which the canvas scales to the surface's own units. File bytes go from cairo through WriteToFd
 * to a descriptor, and the errno value of a failed write comes back in the TFdSink.
 */
#include "platform/uCairoPrinter.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <stdexcept>

#include <unistd.h>

#include "platform/uErrors.h"

namespace qrv {

// A descriptor the file unit opened, written by cairo's stream surfaces; the errno value of a
// failed write is kept.
struct TFdSink {
  int fd = -1;
  int error = 0;
};

namespace {

// Red is in the low byte of the colour: 0x000000FF becomes (1, 0, 0).
void SetColor(cairo_t* cr, TColor color) {
  const auto bits = static_cast<std::uint32_t>(ColorToRGB(color));
  cairo_set_source_rgb(cr, (bits & 0xFF) / 255.0, ((bits >> 8) & 0xFF) / 255.0,
                       ((bits >> 16) & 0xFF) / 255.0);
}

// Cairo is C code that an exception must not unwind through, so a write error becomes a status and
// its code waits in the sink. EIO replaces a code of 0, because 0 in the sink means no error.
cairo_status_t WriteToFd(void* closure, const unsigned char* data, unsigned int length) {
  auto* sink = static_cast<TFdSink*>(closure);
  try {
    WriteAllToFd(sink->fd, std::string_view(reinterpret_cast<const char*>(data), length), "");
  } catch (const EDataFileError& e) {
    sink->error = e.Code() != 0 ? e.Code() : EIO;
    return CAIRO_STATUS_WRITE_ERROR;
  }
  return CAIRO_STATUS_SUCCESS;
}

// The output file of the printer's own naming: never through a link, never a wait on a FIFO.
TFd OpenOutput(const std::string& path) {
  try {
    return OpenWorkFile(path, TWriteMode::kTruncate, 0666);
  } catch (const EDataFileError& e) {
    // A refusal without an errno value keeps the file unit's own text.
    if (e.Code() == 0) throw EInOutError(EINVAL, e.what());
    throw MakeInOutError(e.Code(), "Cannot create", path);
  }
}

void WritePngFile(cairo_surface_t* surface, const std::string& path) {
  TFd fd = OpenOutput(path);
  TFdSink sink{fd.get()};
  const cairo_status_t status = cairo_surface_write_to_png_stream(surface, WriteToFd, &sink);
  // Release gives up ownership, so the descriptor is not closed twice. The close is checked
  // because a write error may show up only there.
  const int closed = ::close(fd.Release()) == 0 ? 0 : errno;
  if (status != CAIRO_STATUS_SUCCESS || closed != 0)
    throw MakeInOutError(sink.error != 0 ? sink.error : closed != 0 ? closed : EIO, "Cannot write", path);
}

}  // namespace

// Owns the surface handed to its constructor. Coordinates and font sizes are in device pixels; for
// a PDF at 300 dpi the scale is 0.24, so 300 pixels become 72 points, an inch.
class TCairoCanvas : public ICanvas {
 public:
  TCairoCanvas(cairo_surface_t* surface, double scale, int dpi) : surface_(surface), dpi_(dpi) {
    cr_ = cairo_create(surface_);
    cairo_scale(cr_, scale, scale);
    SetFont(font_);
  }
  ~TCairoCanvas() override {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
  }
  cairo_t* Context() { return cr_; }
  cairo_surface_t* Surface() { return surface_; }

  void SetFont(const TFont& font) override {
    font_ = font;
    cairo_select_font_face(cr_, LiberationFamily(font.Name).c_str(),
                           font.Italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                           font.Bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    // Points to device pixels: 12 points at 300 dpi are 50 pixels.
    cairo_set_font_size(cr_, font.Size * dpi_ / 72.0);
  }
  const TFont& Font() const override { return font_; }
  int TextWidth(std::string_view text) override {
    cairo_text_extents_t extents;
    const std::string s(text);
    cairo_text_extents(cr_, s.c_str(), &extents);
    // The advance, not the inked box, so trailing spaces count.
    return static_cast<int>(std::lround(extents.x_advance));
  }
  int TextHeight(std::string_view) override {
    cairo_font_extents_t extents;
    cairo_font_extents(cr_, &extents);
    return static_cast<int>(std::lround(extents.ascent + extents.descent));
  }
  void TextOut(int x, int y, std::string_view text) override {
    cairo_font_extents_t extents;
    cairo_font_extents(cr_, &extents);
    // Cairo places text by its baseline, while y is the top of the line box.
    const double baseline = y + extents.ascent;
    SetColor(cr_, font_.Color);
    cairo_move_to(cr_, x, baseline);
    const std::string s(text);
    cairo_show_text(cr_, s.c_str());
    const double size = font_.Size * dpi_ / 72.0;
    // Both rules take the text's colour, still set as the source. At a size of 50 pixels the
    // underline runs 5 below the baseline and the strike-out 12.5 above it.
    if (font_.Underline) Rule(x, baseline + size / 10, TextWidth(text), size);
    if (font_.StrikeOut) Rule(x, baseline - size / 4, TextWidth(text), size);
  }
  void SetPen(TColor color, int width) override {
    pen_ = color;
    penWidth_ = std::max(1, width);
  }
  void SetBrush(TColor color) override { brush_ = color; }
  void MoveTo(int x, int y) override {
    x_ = x;
    y_ = y;
  }
  void LineTo(int x, int y) override {
    Stroke([&] {
      // The half pixel centres the stroke on the pixels: a line of width 1 at y = 10 runs along
      // 10.5 and fills just row 10 instead of half-covering two rows.
      cairo_move_to(cr_, x_ + 0.5, y_ + 0.5);
      cairo_line_to(cr_, x + 0.5, y + 0.5);
    });
    // The position moves on even when the pen is clNone and nothing was drawn.
    MoveTo(x, y);
  }
  void Rectangle(int left, int top, int right, int bottom) override {
    if (brush_ != clNone) {
      SetColor(cr_, brush_);
      cairo_rectangle(cr_, left, top, right - left, bottom - top);
      cairo_fill(cr_);
    }
    // The outline is drawn inside the filled area: for 0,0,10,10 it runs from 0.5 to 9.5 and so
    // covers pixels 0 to 9.
    Stroke([&] { cairo_rectangle(cr_, left + 0.5, top + 0.5, right - left - 1, bottom - top - 1); });
  }
  void StretchDraw(int left, int top, int right, int bottom, const TBitmap& picture) override {
    // An empty picture would divide by zero below, and an empty target would give a zero scale,
    // which puts the cairo context into a lasting error state.
    if (picture.Width <= 0 || picture.Height <= 0 || right <= left || bottom <= top) return;
    cairo_surface_t* image =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, picture.Width, picture.Height);
    // Cairo requires a flush before its pixels are touched directly and a mark_dirty afterwards.
    cairo_surface_flush(image);
    unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    for (int y = 0; y < picture.Height; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
      for (int x = 0; x < picture.Width; ++x) {
        const auto c = static_cast<std::uint32_t>(picture.Pixel(x, y));
        // From 0x00BBGGRR to cairo's red-high word: 0x00332211 becomes 0xFF112233.
        row[x] = 0xFF000000u | (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
      }
    }
    cairo_surface_mark_dirty(image);
    cairo_save(cr_);
    cairo_translate(cr_, left, top);
    cairo_scale(cr_, static_cast<double>(right - left) / picture.Width,
                static_cast<double>(bottom - top) / picture.Height);
    cairo_set_source_surface(cr_, image, 0, 0);
    // Nearest keeps the edges of enlarged pixels sharp, as bar codes need. The filter belongs to
    // the source pattern, so it is set after the source.
    cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_NEAREST);
    cairo_paint(cr_);
    cairo_restore(cr_);
    cairo_surface_destroy(image);
  }

 private:
  void Rule(double x, double y, int width, double size) {
    cairo_set_line_width(cr_, std::max(1.0, size / 15));
    cairo_move_to(cr_, x, y);
    cairo_line_to(cr_, x + width, y);
    cairo_stroke(cr_);
  }
  // Runs the path callback and strokes what it built with the pen; clNone draws nothing.
  template <typename Path>
  void Stroke(Path path) {
    if (pen_ == clNone) return;
    SetColor(cr_, pen_);
    cairo_set_line_width(cr_, penWidth_);
    path();
    cairo_stroke(cr_);
  }

  cairo_surface_t* surface_;
  cairo_t* cr_ = nullptr;
  int dpi_;
  TFont font_;
  TColor pen_ = clBlack, brush_ = clWhite;
  int penWidth_ = 1;
  int x_ = 0, y_ = 0;
};

TCairoPrinter::TCairoPrinter(TPrinterSetup setup, TCairoOutput output, std::string path)
    : IPrinter(std::move(setup)), output_(output), path_(std::move(path)) {}

// Defined here, where TCairoCanvas and TFdSink are complete types. For a job left open, canvas_ is
// destroyed before pdfSink_ and pdf_ by their order in the class, since finishing the PDF surface
// still writes through both.
TCairoPrinter::~TCairoPrinter() = default;

void TCairoPrinter::BeginDoc(std::string_view) {
  files_.clear();
  pageNo_ = 1;
  cairo_surface_t* surface = nullptr;
  double scale = 1;
  if (output_ == TCairoOutput::Pdf) {
    scale = 72.0 / Dpi();
    pdf_ = OpenOutput(path_);
    pdfSink_ = std::make_unique<TFdSink>(TFdSink{pdf_.get()});
    surface = cairo_pdf_surface_create_for_stream(WriteToFd, pdfSink_.get(), PageWidth() * scale,
                                                  PageHeight() * scale);
  } else {
    surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, PageWidth(), PageHeight());
  }
  // Cairo reports failure through an error surface, not a null pointer. No canvas owns it yet, so
  // it is destroyed here.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    throw MakeInOutError(EIO, "Cannot create", path_);
  }
  canvas_ = std::make_unique<TCairoCanvas>(surface, scale, Dpi());
  // A new image surface is black; a PDF page needs no background.
  if (output_ == TCairoOutput::Png) {
    cairo_set_source_rgb(canvas_->Context(), 1, 1, 1);
    cairo_paint(canvas_->Context());
  }
}

void TCairoPrinter::WritePng() {
  // The base path "out" gives "out1.png" for the first page, so NewPage must call this before it
  // counts up.
  const std::string file = path_ + std::to_string(pageNo_) + ".png";
  WritePngFile(canvas_->Surface(), file);
  files_.push_back(file);
}

void TCairoPrinter::NewPage() {
  if (!canvas_) throw std::logic_error("NewPage outside BeginDoc and EndDoc");
  cairo_t* cr = canvas_->Context();
  if (output_ == TCairoOutput::Pdf) {
    cairo_show_page(cr);
  } else {
    // One surface serves all PNG pages: it is saved first, then painted white for the next page.
    WritePng();
    cairo_save(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_restore(cr);
  }
  ++pageNo_;
}

void TCairoPrinter::EndDoc() {
  if (!canvas_) return;
  if (output_ == TCairoOutput::Pdf) {
    cairo_show_page(canvas_->Context());
    // Finishing writes the end of the PDF, so it must come before the descriptor is closed, and
    // the status is read before the reset destroys the surface.
    cairo_surface_finish(canvas_->Surface());
    const bool ok = cairo_surface_status(canvas_->Surface()) == CAIRO_STATUS_SUCCESS;
    canvas_.reset();
    const int failed = pdfSink_->error;
    const int closed = ::close(pdf_.Release()) == 0 ? 0 : errno;
    pdfSink_.reset();
    if (!ok || closed != 0) throw MakeInOutError(failed != 0 ? failed : closed != 0 ? closed : EIO, "Cannot write", path_);
    files_.push_back(path_);
  } else {
    WritePng();
    canvas_.reset();
  }
}

namespace {
// Accepts and drops the bytes, so the measuring PDF surface stays free of errors without a file.
cairo_status_t DiscardOutput(void*, const unsigned char*, unsigned int) {
  return CAIRO_STATUS_SUCCESS;
}
}  // namespace

ICanvas& TCairoPrinter::Canvas() {
  if (canvas_) return *canvas_;
  // Made on first use and kept for later calls. One pixel is enough for the image kind, as only
  // text metrics are wanted.
  if (!measure_) {
    // The same kind of surface as the job's, so that text measures alike.
    if (output_ == TCairoOutput::Pdf) {
      const double scale = 72.0 / Dpi();
      measure_ = std::make_unique<TCairoCanvas>(
          cairo_pdf_surface_create_for_stream(DiscardOutput, nullptr, PageWidth() * scale,
                                              PageHeight() * scale),
          scale, Dpi());
    } else {
      measure_ = std::make_unique<TCairoCanvas>(
          cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1), 1.0, Dpi());
    }
  }
  return *measure_;
}

// The minimum of 1 also keeps the clamp ranges in SavePng valid.
TCairoImage::TCairoImage(int width, int height, int dpi)
    : width_(std::max(1, width)), height_(std::max(1, height)) {
  canvas_ = std::make_unique<TCairoCanvas>(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, width_, height_), 1.0, dpi);
  Fill(clWhite);
}

TCairoImage::~TCairoImage() = default;

ICanvas& TCairoImage::Canvas() { return *canvas_; }

void TCairoImage::Fill(TColor color) {
  cairo_t* cr = canvas_->Context();
  cairo_save(cr);
  SetColor(cr, color);
  cairo_paint(cr);
  cairo_restore(cr);
}

void TCairoImage::SavePng(const std::string& path, int width, int height) const {
  width = std::clamp(width, 1, width_);
  height = std::clamp(height, 1, height_);
  cairo_surface_flush(canvas_->Surface());
  // The PNG writer saves a whole surface, so the wanted part is first copied to one of its own
  // size: 500 x 20 asked of a 300 x 100 picture saves 300 x 20.
  cairo_surface_t* part = cairo_surface_create_for_rectangle(canvas_->Surface(), 0, 0, width, height);
  cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(copy);
  cairo_set_source_surface(cr, part, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  try {
    WritePngFile(copy, path);
  } catch (...) {
    cairo_surface_destroy(copy);
    cairo_surface_destroy(part);
    throw;
  }
  cairo_surface_destroy(copy);
  cairo_surface_destroy(part);
}

}  // namespace qrv
