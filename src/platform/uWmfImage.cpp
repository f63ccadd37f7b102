#include "platform/uWmfImage.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include <libwmf/api.h>
#include <libwmf/gd.h>
// The gd copy inside libwmf: its image layout, to free the image its device leaves to us.
#include <libwmf/gd/gd.h>
#include <libwmf/ipa.h>
#include <libwmf/macro.h>

#include "platform/uThreadSafety.h"

namespace qrv {

namespace {

constexpr double kPixelsPerInch = 96;
constexpr unsigned kMaxSide = 8192;

// libwmf keeps process-wide state (its gd font cache among it): one metafile at a time.
TMutex wmfLock;

std::runtime_error WmfError(const std::string& file, const char* step, wmf_error_t code) {
  return std::runtime_error("Cannot " + std::string(step) + " the metafile \"" + file + "\" (libwmf error " +
                            std::to_string(static_cast<int>(code)) + ")");
}

// gd's own destroy is not exported by libwmf; this frees what an image of its device holds.
void FreeGdImage(gdImagePtr im) {
  if (!im) return;
  if (im->pixels) {
    for (int y = 0; y < im->sy; ++y) std::free(im->pixels[y]);
    std::free(im->pixels);
  }
  if (im->_tpixels) {
    std::free(im->_tpixels);
  } else if (im->tpixels) {
    for (int y = 0; y < im->sy; ++y) std::free(im->tpixels[y]);
  }
  std::free(im->tpixels);
  std::free(im->polyInts);
  std::free(im->style);
  if (im->clip) {
    std::free(im->clip->list);
    std::free(im->clip);
  }
  std::free(im);
}

// The gd device draws a pen wider than a pixel with a brush picture of the pen's width by its
// height, stamped at every point of the line: the brush is charged against the pixel limit and
// held to the picture's size before the device makes it, and the pixels all stamps paint
// together are held to four times the limit. The player calls these in place of the device's
// own drawing functions; a pen over a bound sets the player's error, which stops it, and the
// refusal is kept for the caller.
struct TPenGuard {
  wmfFunctionReference device{};  // the gd device's own functions
  std::uint64_t maxPixels = 0;
  std::string picture;
  std::string refusal;     // the text once a pen went over a bound
  bool overLimit = false;  // the refusal names the pixel limit
  double painted = 0;      // the pixels the brushes' stamps have painted

  // The device's pixels per unit of the player's coordinates, as it maps them (a frame without
  // extent along an axis maps nothing there).
  static double Scale(unsigned pixels, double from, double to) {
    const double extent = std::fabs(to - from);
    return extent > 0 ? pixels / extent : 0;
  }
  double Sx(wmfAPI* api) const {
    const wmf_gd_t* d = WMF_GD_GetData(api);
    return Scale(d->width, d->bbox.TL.x, d->bbox.BR.x);
  }
  double Sy(wmfAPI* api) const {
    const wmf_gd_t* d = WMF_GD_GetData(api);
    return Scale(d->height, d->bbox.TL.y, d->bbox.BR.y);
  }
  // The points of the line from a to b, in the device's pixels.
  double Line(wmfAPI* api, const wmfD_Coord& a, const wmfD_Coord& b) const {
    return std::fabs(b.x - a.x) * Sx(api) + std::fabs(b.y - a.y) * Sy(api) + 1;
  }
  double Box(wmfAPI* api, const wmfD_Coord& tl, const wmfD_Coord& br) const { return 2 * Line(api, tl, br); }
  double Points(wmfAPI* api, const wmfD_Coord* pt, unsigned count) const {
    double n = 0;
    for (unsigned i = 1; i < count; ++i) n += Line(api, pt[i - 1], pt[i]);
    return n;
  }
  double Stamps(wmfAPI* api, const wmfDrawArc_t& d) const { return Box(api, d.TL, d.BR); }
  double Stamps(wmfAPI* api, const wmfDrawRectangle_t& d) const { return Box(api, d.TL, d.BR); }
  double Stamps(wmfAPI* api, const wmfDrawLine_t& d) const { return Line(api, d.from, d.to); }
  double Stamps(wmfAPI* api, const wmfPolyLine_t& d) const {
    return d.pt ? Points(api, d.pt, d.count) + (d.count > 0 ? Line(api, d.pt[d.count - 1], d.pt[0]) : 0) : 0;
  }
  double Stamps(wmfAPI* api, const wmfPolyPoly_t& d) const {
    double n = 0;
    for (unsigned i = 0; d.pt && d.count && i < d.npoly; ++i)
      if (d.pt[i])
        n += Points(api, d.pt[i], d.count[i]) + (d.count[i] > 0 ? Line(api, d.pt[i][d.count[i] - 1], d.pt[i][0]) : 0);
    return n;
  }

  template <class Draw>
  bool Fits(wmfAPI* api, const Draw& draw) {
    if (!refusal.empty()) return false;
    const wmfPen* pen = draw.dc ? WMF_DC_PEN(draw.dc) : nullptr;
    if (!pen) return true;
    const wmf_gd_t* d = WMF_GD_GetData(api);
    const double x = std::fabs(WMF_PEN_WIDTH(pen)) * Sx(api);
    const double y = std::fabs(WMF_PEN_HEIGHT(pen)) * Sy(api);
    const double pixels = (std::ceil(x) + 1) * (std::ceil(y) + 1);
    const double limit = static_cast<double>(maxPixels);
    // a brush larger than the picture paints nothing a picture-sized one would not
    if (pixels <= limit && x <= d->width && y <= d->height) {  // NaN fits never
      if (x <= 1 && y <= 1) return true;
      painted += pixels * Stamps(api, draw);
      if (painted <= 4 * limit) return true;
      refusal =
          "The pens of the picture " + picture + " would paint " +
          (std::isfinite(painted) && painted < 1.8e19 ? std::to_string(static_cast<std::uint64_t>(painted)) : "more") +
          " pixels, more than four times maximagepixels = " + std::to_string(maxPixels);
    } else if (!(pixels <= limit)) {
      try {
        CheckFileLimit(std::isfinite(pixels) && pixels < 1.8e19 ? static_cast<std::uint64_t>(pixels) : UINT64_MAX,
                       maxPixels, "maximagepixels", "The pen of the picture " + picture, "pixels");
      } catch (const EFileLimit& e) {
        refusal = e.what();
        overLimit = true;
      }
    } else {
      refusal = "The pen of the picture " + picture + " is " +
                std::to_string(static_cast<std::uint64_t>(std::ceil(x))) + " x " +
                std::to_string(static_cast<std::uint64_t>(std::ceil(y))) + " pixels, larger than the picture (" +
                std::to_string(d->width) + " x " + std::to_string(d->height) + ")";
    }
    api->err = wmf_E_Glitch;
    return false;
  }
};

template <auto Function, class Draw>
void DrawWithPen(wmfAPI* api, Draw* draw) {
  TPenGuard& guard = *static_cast<TPenGuard*>(api->user_data);
  if (guard.Fits(api, *draw)) (guard.device.*Function)(api, draw);
}

// One libwmf player with the gd device, closed and destroyed on every path.
class TWmfPlayer {
 public:
  TWmfPlayer(std::string_view bytes, const std::string& file) QRV_REQUIRES(wmfLock) : bytes_(bytes), file_(file) {
    wmfAPI_Options options{};
    options.function = wmf_gd_function;
    const wmf_error_t e = wmf_api_create(&api_, WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL, &options);
    if (e != wmf_E_None) {
      if (api_) wmf_api_destroy(api_);
      api_ = nullptr;
      throw WmfError(file, "prepare", e);
    }
  }
  ~TWmfPlayer() {
    if (!api_) return;
    FreeGdImage(static_cast<gdImagePtr>(WMF_GD_GetData(api_)->gd_image));
    if (opened_) wmf_mem_close(api_);
    wmf_api_destroy(api_);
  }
  TWmfPlayer(const TWmfPlayer&) = delete;
  TWmfPlayer& operator=(const TWmfPlayer&) = delete;

  TBitmap Draw(const TFileLimits& limits) QRV_REQUIRES(wmfLock) {
    // libwmf's reader of memory only reads what it is given
    Check(wmf_mem_open(api_, reinterpret_cast<unsigned char*>(const_cast<char*>(bytes_.data())),
                       static_cast<long>(bytes_.size())),
          "open");
    opened_ = true;
    wmfD_Rect bbox{};
    Check(wmf_scan(api_, 0, &bbox), "read");
    unsigned width = 0, height = 0;
    Check(wmf_display_size(api_, &width, &height, kPixelsPerInch, kPixelsPerInch), "size");
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide)
      throw std::runtime_error("Invalid metafile size " + std::to_string(width) + "x" + std::to_string(height));
    // the frame decides the picture's size before anything is drawn, as a bitmap's header does
    CheckFileLimit(std::uint64_t{width} * height, limits.MaxImagePixels, "maximagepixels",
                   "The picture " + file_, "pixels");
    wmf_gd_t* device = WMF_GD_GetData(api_);
    device->type = wmf_gd_image;
    device->width = width;
    device->height = height;
    if (api_->File && api_->File->placeable && api_->File->pmh) bbox = Frame(*api_->File->pmh);
    device->bbox = bbox;
    GuardPens(limits);
    const wmf_error_t played = wmf_play(api_, 0, &bbox);
    if (pens_.overLimit) throw EFileLimit(pens_.refusal);
    if (!pens_.refusal.empty()) throw std::runtime_error(pens_.refusal);
    Check(played, "draw");
    const int* pixels = device->gd_image ? wmf_gd_image_pixels(device->gd_image) : nullptr;
    if (!pixels) throw std::runtime_error("The metafile \"" + file_ + "\" gave no picture");
    return Copy(pixels, static_cast<int>(width), static_cast<int>(height));
  }

 private:
  void Check(wmf_error_t e, const char* step) const {
    if (e != wmf_E_None) throw WmfError(file_, step, e);
  }
  // A placeable metafile's picture is its frame, not just what it draws: in libwmf's device
  // units (points from the window origin, which such files set to the frame's corner).
  static wmfD_Rect Frame(const wmfPlaceableMetaHeader& h) {
    const double points = 72.0 / (h.Inch ? h.Inch : 1440);
    wmfD_Rect r{};
    r.TL.x = 0;
    r.TL.y = 0;
    r.BR.x = static_cast<float>((h.Right - h.Left) * points);
    r.BR.y = static_cast<float>((h.Bottom - h.Top) * points);
    return r;
  }
  // gd's true-colour pixels are 0xAARRGGBB, with alpha 0 for opaque and 127 for transparent.
  static TBitmap Copy(const int* pixels, int width, int height) {
    TBitmap bmp(width, height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const unsigned p = static_cast<unsigned>(pixels[static_cast<std::size_t>(y) * width + x]);
        if (((p >> 24) & 0x7f) == 0x7f) continue;  // transparent stays white
        bmp.SetPixel(x, y, static_cast<TColor>(((p >> 16) & 0xff) | (p & 0xff00) | (p & 0xff) << 16));
      }
    return bmp;
  }

  void GuardPens(const TFileLimits& limits) {
    auto* functions = static_cast<wmfFunctionReference*>(api_->function_reference);
    pens_.device = *functions;
    pens_.maxPixels = limits.MaxImagePixels;
    pens_.picture = file_;
    api_->user_data = &pens_;
    using F = wmfFunctionReference;
    functions->draw_pie = DrawWithPen<&F::draw_pie, wmfDrawArc_t>;
    functions->draw_chord = DrawWithPen<&F::draw_chord, wmfDrawArc_t>;
    functions->draw_arc = DrawWithPen<&F::draw_arc, wmfDrawArc_t>;
    functions->draw_ellipse = DrawWithPen<&F::draw_ellipse, wmfDrawArc_t>;
    functions->draw_line = DrawWithPen<&F::draw_line, wmfDrawLine_t>;
    functions->poly_line = DrawWithPen<&F::poly_line, wmfPolyLine_t>;
    functions->draw_polygon = DrawWithPen<&F::draw_polygon, wmfPolyLine_t>;
    functions->draw_polypolygon = DrawWithPen<&F::draw_polypolygon, wmfPolyPoly_t>;
    functions->draw_rectangle = DrawWithPen<&F::draw_rectangle, wmfDrawRectangle_t>;
  }

  std::string_view bytes_;
  std::string file_;
  wmfAPI* api_ = nullptr;
  bool opened_ = false;
  TPenGuard pens_;
};

// The metafile's header (after the placeable one, when it has one) gives the size of its largest
// record, and libwmf allocates a buffer of that size before it reads a record: a record cannot
// be larger than the metafile, so a header claiming one is refused before libwmf reads it.
void CheckHeader(std::string_view bytes, const std::string& name) {
  const std::size_t at = bytes.size() >= 4 && bytes.compare(0, 4, "\xD7\xCD\xC6\x9A") == 0 ? 22 : 0;
  if (bytes.size() < at + 18) throw std::runtime_error("The metafile \"" + name + "\" is cut short in its header");
  auto u32 = [&](std::size_t i) {
    return std::uint32_t{static_cast<unsigned char>(bytes[i])} |
           std::uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8 |
           std::uint32_t{static_cast<unsigned char>(bytes[i + 2])} << 16 |
           std::uint32_t{static_cast<unsigned char>(bytes[i + 3])} << 24;
  };
  const std::uint64_t largest = std::uint64_t{u32(at + 12)} * 2;  // in 16-bit words
  if (largest > bytes.size())
    throw std::runtime_error("The metafile \"" + name + "\" declares a record of " + std::to_string(largest) +
                             " bytes, more than its own " + std::to_string(bytes.size()));
}

}  // namespace

TBitmap DecodeWmf(std::string_view bytes, const TFileLimits& limits, const std::string& name) {
  CheckHeader(bytes, name);
  TLockGuard lock(wmfLock);
  TWmfPlayer player(bytes, name);
  return player.Draw(limits);
}

}  // namespace qrv
