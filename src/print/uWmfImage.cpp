#include "print/uWmfImage.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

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

// The gd device draws a pen with a brush picture of the pen's width by its height in pixels:
// the brush is charged against the pixel limit, and held to the picture's size, before the
// device makes it. The player calls
// these in place of the device's own drawing functions; a pen over the limit sets the
// player's error, which stops it, and the refusal is kept for the caller.
struct TPenGuard {
  wmfFunctionReference device{};  // the gd device's own functions
  std::uint64_t maxPixels = 0;
  std::string picture;
  std::string refusal;  // the text once a pen went over the limit or the picture
  bool overLimit = false;  // the refusal names the pixel limit

  bool Fits(wmfAPI* api, wmfDC* dc) {
    if (!refusal.empty()) return false;
    const wmfPen* pen = dc ? WMF_DC_PEN(dc) : nullptr;
    if (!pen) return true;
    // the device's pixels per unit of the player's coordinates, as it maps them (a frame
    // without extent along an axis maps nothing there)
    const wmf_gd_t* d = WMF_GD_GetData(api);
    const auto scaled = [](double size, unsigned pixels, double extent) {
      return extent > 0 ? std::fabs(size) * pixels / extent : 0;
    };
    const double x = scaled(WMF_PEN_WIDTH(pen), d->width, std::fabs(d->bbox.BR.x - d->bbox.TL.x));
    const double y = scaled(WMF_PEN_HEIGHT(pen), d->height, std::fabs(d->bbox.BR.y - d->bbox.TL.y));
    const double pixels = (std::ceil(x) + 1) * (std::ceil(y) + 1);
    // a brush larger than the picture paints nothing a picture-sized one would not, and each
    // point of a line costs the device the whole brush
    if (pixels <= static_cast<double>(maxPixels) && x <= d->width && y <= d->height) return true;  // NaN fits never
    if (!(pixels <= static_cast<double>(maxPixels))) {
      try {
        CheckFileLimit(std::isfinite(pixels) && pixels < 1.8e19 ? static_cast<std::uint64_t>(pixels) : UINT64_MAX,
                       maxPixels, "maximagepixels", "The pen of the picture " + picture, "pixels");
      } catch (const EFileLimit& e) {
        refusal = e.what();
        overLimit = true;
      }
    } else {
      refusal = "The pen of the picture " + picture + " is " + std::to_string(static_cast<std::uint64_t>(std::ceil(x))) +
                " x " + std::to_string(static_cast<std::uint64_t>(std::ceil(y))) + " pixels, larger than the picture (" +
                std::to_string(d->width) + " x " + std::to_string(d->height) + ")";
    }
    api->err = wmf_E_Glitch;
    return false;
  }
};

template <auto Function, class Draw>
void DrawWithPen(wmfAPI* api, Draw* draw) {
  TPenGuard& guard = *static_cast<TPenGuard*>(api->user_data);
  if (guard.Fits(api, draw->dc)) (guard.device.*Function)(api, draw);
}

// One libwmf player with the gd device, closed and destroyed on every path.
class TWmfPlayer {
 public:
  explicit TWmfPlayer(const std::string& file) QRV_REQUIRES(wmfLock) : file_(file) {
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
    if (opened_) wmf_file_close(api_);
    wmf_api_destroy(api_);
  }
  TWmfPlayer(const TWmfPlayer&) = delete;
  TWmfPlayer& operator=(const TWmfPlayer&) = delete;

  TBitmap Draw(const TFileLimits& limits) QRV_REQUIRES(wmfLock) {
    Check(wmf_file_open(api_, file_.c_str()), "open");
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

  std::string file_;
  wmfAPI* api_ = nullptr;
  bool opened_ = false;
  TPenGuard pens_;
};

}  // namespace

TBitmap LoadWmf(const std::string& file, const TFileLimits& limits) {
  TLockGuard lock(wmfLock);
  TWmfPlayer player(file);
  return player.Draw(limits);
}

}  // namespace qrv
