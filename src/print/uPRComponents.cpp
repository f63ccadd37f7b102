/*
 * Draws a tree of page components into a PDF through libharu, and measures and wraps text with the
 * same canvas code. A component has an owner, which destroys it, and may have a parent, whose
 * Print draws it at its own position plus the child's Left and Top. TPReport needs BeginDoc, then
 * Print for each page, then EndDoc, which encrypts if asked and writes the file. The canvas works
 * on fonts, pictures and an error record held by the document, so these outlast a single page.
 * Library errors are only recorded by the callback, and Check turns them into exceptions.
 */
#include "print/uPRComponents.h"

#include <hpdf.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/uCodePage.h"
#include "platform/uDataFiles.h"
#include "platform/uPdfFontFile.h"
#include "platform/uPictureGate.h"
#include "platform/uText.h"
#include "print/uPdfPicture.h"

namespace qrv {

namespace {

const char* const kFontDir = "/usr/share/fonts/truetype/liberation2/";

bool IsIdentifier(const std::string& s) {
  // An ASCII letter or underscore comes first, then also digits: "a_1" passes, "1a" and "a-b" do
  // not.
  if (s.empty()) return false;
  auto alpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (!alpha(s[0])) return false;
  return std::all_of(s.begin(), s.end(), [&](char c) { return alpha(c) || (c >= '0' && c <= '9'); });
}

// CR, LF and CR LF each end one line, so "a\r\nb" gives two lines. An empty text gives one empty
// line, and a text ending in a break gives an empty last line.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string cur;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(cur);
      cur.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      cur += c;
    }
  }
  lines.push_back(cur);
  return lines;
}

// libharu reports errors through a C callback; the code is kept and checked by the caller.
void OnHaruError(HPDF_STATUS error_no, HPDF_STATUS detail_no, void* user_data) {
  auto* last = static_cast<std::pair<HPDF_STATUS, HPDF_STATUS>*>(user_data);
  // The first error is kept until Check clears it, so the errors that follow from it do not hide
  // the cause.
  if (last->first == 0) *last = {error_no, detail_no};
}

}  // namespace

std::string PRFontFile(const TPRFont& font) {
  // The path also serves as the key of the font cache: bold and italic fnFixedWidth gives
  // "LiberationMono-BoldItalic.ttf" in the font folder. A font name other than the two tested
  // falls back to the sans family.
  std::string family = "LiberationSans";
  if (font.Name == TPRFontName::fnFixedWidth) family = "LiberationMono";
  if (font.Name == TPRFontName::fnTimesRoman) family = "LiberationSerif";
  std::string style = "Regular";
  if (font.Bold && font.Italic) style = "BoldItalic";
  else if (font.Bold) style = "Bold";
  else if (font.Italic) style = "Italic";
  return std::string(kFontDir) + family + "-" + style + ".ttf";
}

// ---- Owners ----------------------------------------------------------------------------------

TPROwner::~TPROwner() { FreeAll(); }

// The list is read anew each time round, because freeing one component also frees its children and
// can remove several entries.
void TPROwner::FreeAll() {
  while (!components_.empty()) Free(components_.back().get());
}

// Any number of components may go without a name; the others must differ in more than case, as
// FindComponent compares in lower case.
void TPROwner::CheckName(const std::string& name) const {
  if (name.empty()) return;
  if (!IsIdentifier(name)) throw EPRComponentError("\"" + name + "\" is not a valid component name");
  if (FindComponent(name)) throw EPRComponentError("A component named " + name + " already exists");
}

// The name is taken as given, so CheckName has to come first: `names_` would keep the older
// component for a repeated name. The place in the list is kept as an iterator, which lets Free
// erase the component without searching for it.
void TPROwner::Adopt(std::unique_ptr<TPRComponent> c, const std::string& name) {
  c->name_ = name;
  c->owner_ = this;
  TPRComponent* made = c.get();
  components_.push_back(std::move(c));
  places_.emplace(made, std::prev(components_.end()));
  if (!name.empty()) names_.emplace(LowerCase(name), made);
}

TPRComponent* TPROwner::FindComponent(const std::string& name) const {
  if (name.empty()) return nullptr;
  const auto it = names_.find(LowerCase(name));
  return it == names_.end() ? nullptr : it->second;
}

TPRComponent* TPROwner::Component(int i) const {
  if (i < 0 || i >= ComponentCount()) throw std::out_of_range("TPROwner::Component");
  return std::next(components_.begin(), i)->get();
}

// The order matters: children first, then the link to the parent, then the components `c` owns,
// and last the entries for `c` itself. A component of another owner is refused.
void TPROwner::Free(TPRComponent* c) {
  if (!places_.count(c)) throw EPRComponentError("The component " + c->Name() + " is not owned here");
  while (!c->children_.empty()) {
    TPRComponent* child = c->children_.back();
    // A child may belong to another owner than its parent, so its own owner has to free it. Each
    // call detaches the child, which is what ends this loop.
    child->owner_->Free(child);
  }
  c->SetParent(nullptr);
  c->FreeAll();
  // Freeing the children may have changed the list, never this component's place in it.
  const auto place = places_.find(c);
  // The name is read from the component, so its entry goes before the component is destroyed.
  if (!c->Name().empty()) names_.erase(LowerCase(c->Name()));
  TOwned::iterator it = place->second;
  places_.erase(place);
  components_.erase(it);
}

// `place_` has a meaning only while `parent_` is set. Passing null detaches the component; passing
// the present parent moves it to the end of the children.
void TPRComponent::SetParent(TPRComponent* p) {
  if (parent_) parent_->children_.erase(place_);
  parent_ = p;
  if (p) place_ = p->children_.insert(p->children_.end(), this);
}

TPRComponent* TPRComponent::Control(int i) const {
  if (i < 0 || i >= ControlCount()) throw std::out_of_range("TPRComponent::Control");
  return *std::next(children_.begin(), i);
}

// Children are printed in list order, so the one moved to the end is drawn over its siblings.
void TPRComponent::BringToFront() { SetParent(parent_); }

// The owned components go while the child list still exists: freeing one detaches it from
// its parent, which may be this component.
TPRComponent::~TPRComponent() {
  FreeAll();
  // Children still here belong to other owners, so they are only unlinked and live on without a
  // parent.
  for (TPRComponent* child : children_) child->parent_ = nullptr;
  children_.clear();
  SetParent(nullptr);
}

// ---- Drawing ---------------------------------------------------------------------------------

class TPRCanvas {
 public:
  // The images the document holds, by the picture bytes they were made of (kept alive here).
  using TImages = std::unordered_map<const std::string*, std::pair<std::shared_ptr<const std::string>, HPDF_Image>>;

  // The page may be null for a canvas that only measures. Fonts, error record and images are held
  // by reference or pointer, so the document that has them must outlive the canvas.
  TPRCanvas(HPDF_Doc pdf, HPDF_Page page, double pageHeight, std::map<std::string, HPDF_Font>& fonts,
            std::pair<HPDF_STATUS, HPDF_STATUS>& error, bool embedFonts = true, TFileLimits limits = {},
            TImages* images = nullptr)
      : pdf_(pdf), page_(page), height_(pageHeight), fonts_(fonts), error_(error), embed_(embedFonts),
        limits_(limits), images_(images) {}

  // Each font file is loaded once per document and found again by its path, so all sizes and
  // colours share one handle.
  HPDF_Font Font(const TPRFont& f) {
    const std::string file = PRFontFile(f);
    auto it = fonts_.find(file);
    if (it != fonts_.end()) return it->second;
    // Identity-H text can be drawn only with the font itself; a font left out of the file is
    // written in the standard encoding instead.
    const char* name = nullptr;
    try {
      name = LoadPdfFontFile(pdf_, file, kFontDir, embed_);
    } catch (const EPathError& e) {
      throw EPRComponentError(e.what());
    }
    // When no font name came back, no handle is asked for. Check then reports the library's error
    // if there is one, and the test after it covers a failure without a recorded error.
    HPDF_Font font = name ? HPDF_GetFont(pdf_, name, embed_ ? "UTF-8" : "WinAnsiEncoding") : nullptr;
    Check("loading the font " + file);
    if (!font) throw EPRComponentError("The font " + file + " could not be loaded");
    fonts_[file] = font;
    return font;
  }

  double TextWidth(const TPRFont& f, const std::string& utf8) { return Points(f, TextUnits(f, utf8)); }
  // The width in thousandths of the font's size. Widths in these units add up exactly: a text
  // is as wide as its pieces cut between characters, so a line is measured word by word.
  // The library measures at most HPDF_LIMIT_MAX_STRING_LEN bytes at once (a longer text
  // measures 0): a long one is measured in pieces well under it, cut between characters.
  std::uint64_t TextUnits(const TPRFont& f, std::string_view utf8) {
    if (utf8.empty()) return 0;
    const std::string text = Encoded(std::string(utf8));
    HPDF_Font font = Font(f);
    std::uint64_t units = 0;
    for (std::size_t at = 0; at < text.size();) {
      // Where the cut falls on a UTF-8 continuation byte (10xxxxxx), the end moves back to the
      // start of that character. The piece keeps at least one byte, so the loop always advances.
      // Text in the one-byte encoding can be cut anywhere.
      std::size_t end = std::min<std::size_t>(text.size(), at + HPDF_LIMIT_MAX_STRING_LEN / 2);
      while (embed_ && end < text.size() && end > at + 1 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
      units += HPDF_Font_TextWidth(font, reinterpret_cast<const HPDF_BYTE*>(text.data() + at), end - at).width;
      at = end;
    }
    return units;
  }
  // 2500 units at size 10 are 25 points.
  static double Points(const TPRFont& f, std::uint64_t units) { return static_cast<double>(units) * f.Size / 1000.0; }
  double Ascent(const TPRFont& f) { return HPDF_Font_GetAscent(Font(f)) * f.Size / 1000.0; }
  double LineHeight(const TPRFont& f) {
    HPDF_Font font = Font(f);
    // The descent lies below the baseline and is negative, so subtracting it adds it to the
    // height.
    return (HPDF_Font_GetAscent(font) - HPDF_Font_GetDescent(font)) * f.Size / 1000.0;
  }

  // Text with its top left at (x, y).
  void TextOut(const TPRFont& f, double x, double y, const std::string& utf8) {
    if (utf8.empty() || f.Color == clNone) return;
    const std::string text = Encoded(utf8);
    SetFill(f.Color);
    HPDF_Page_BeginText(page_);
    HPDF_Page_SetFontAndSize(page_, Font(f), static_cast<HPDF_REAL>(f.Size));
    // PDF counts y upwards from the bottom and places text by its baseline: on a page 800 high, y
    // 100 with an ascent of 9 puts the baseline at 691.
    HPDF_Page_TextOut(page_, static_cast<HPDF_REAL>(x), static_cast<HPDF_REAL>(height_ - y - Ascent(f)),
                      text.c_str());
    HPDF_Page_EndText(page_);
    Check("drawing a text");
  }

  void Rectangle(double x, double y, double w, double h, TColor color, int width, TPenStyle style) {
    if (style == TPenStyle::psClear || color == clNone) return;
    static const HPDF_UINT16 dash[] = {6, 2}, dot[] = {1, 2}, dashDot[] = {6, 2, 1, 2},
                             dashDotDot[] = {6, 2, 1, 2, 1, 2};
    // The dash pattern stays set on the page until changed, so a solid line has to reset it or it
    // would take the pattern of the rectangle before.
    switch (style) {
      case TPenStyle::psDash: HPDF_Page_SetDash(page_, dash, 2, 0); break;
      case TPenStyle::psDot: HPDF_Page_SetDash(page_, dot, 2, 0); break;
      case TPenStyle::psDashDot: HPDF_Page_SetDash(page_, dashDot, 4, 0); break;
      case TPenStyle::psDashDotDot: HPDF_Page_SetDash(page_, dashDotDot, 6, 0); break;
      default: HPDF_Page_SetDash(page_, nullptr, 0, 0); break;
    }
    // Red is in the lowest byte, then green, then blue; the library wants each as a fraction of 1.
    const TColor rgb = ColorToRGB(color);
    HPDF_Page_SetRGBStroke(page_, (rgb & 0xFF) / 255.0f, ((rgb >> 8) & 0xFF) / 255.0f,
                           ((rgb >> 16) & 0xFF) / 255.0f);
    HPDF_Page_SetLineWidth(page_, static_cast<HPDF_REAL>(std::max(width, 0)));
    // The library takes the lower left corner: on a page 800 high, y 100 and height 50 give 650.
    HPDF_Page_Rectangle(page_, static_cast<HPDF_REAL>(x), static_cast<HPDF_REAL>(height_ - y - h),
                        static_cast<HPDF_REAL>(w), static_cast<HPDF_REAL>(h));
    HPDF_Page_Stroke(page_);
    Check("drawing a rectangle");
  }

  // The picture through the gate, then into the document as its decoded pixels: once for each
  // picture, however many pages draw it (a band's picture on every page).
  void Image(const std::shared_ptr<const std::string>& bytes, const std::string& file, double x, double y, double w,
             double h) {
    HPDF_Image img = ImageOf(bytes, file);
    HPDF_Page_DrawImage(page_, img, static_cast<HPDF_REAL>(x), static_cast<HPDF_REAL>(height_ - y - h),
                        static_cast<HPDF_REAL>(w), static_cast<HPDF_REAL>(h));
    Check("drawing the picture " + file);
  }

  HPDF_Image ImageOf(const std::shared_ptr<const std::string>& bytes, const std::string& file) {
    // Pictures are known by the address of their bytes, not by content. The entry holds the shared
    // pointer too, so the address cannot pass to another picture while the document is open.
    if (images_) {
      const auto known = images_->find(bytes.get());
      if (known != images_->end()) return known->second.second;
    }
    // The format is told from the bytes, and the file name serves only for messages.
    const TPictureFormat format = SniffPictureFormat(*bytes);
    if (format != TPictureFormat::kBmp && format != TPictureFormat::kPng && format != TPictureFormat::kJpeg)
      throw EPRComponentError("The picture " + file + " is not a BMP, PNG or JPEG file");
    HPDF_Image img = PdfImageOf(pdf_, DecodePictureAs(format, *bytes, limits_, file), file);
    Check("loading the picture " + file);
    if (!img) throw EPRComponentError("The picture " + file + " could not be read");
    if (images_) images_->emplace(bytes.get(), std::make_pair(bytes, img));
    return img;
  }

  void Check(const std::string& what) {
    if (error_.first == 0) return;
    char buf[64];
    std::snprintf(buf, sizeof buf, " (PDF error 0x%04X, %u)", static_cast<unsigned>(error_.first),
                  static_cast<unsigned>(error_.second));
    // The kept error and the library's own state are both cleared before the exception, so that a
    // later call is not blamed for this failure. The message is made first, since it needs the
    // codes.
    error_ = {0, 0};
    HPDF_ResetError(pdf_);
    throw EPRComponentError("Failed " + what + buf);
  }

 private:
  // The text in the fonts' encoding: UTF-8 for embedded fonts, else Windows-1252.
  std::string Encoded(const std::string& utf8) const {
    // Measuring and drawing both come through here, so widths belong to the bytes that are
    // written. A character that cannot be converted raises an error when fonts are not embedded.
    if (embed_) return utf8;
    try {
      return Utf8ToAnsi(utf8, kDefaultAnsiCodePage);
    } catch (const ECodePageError& e) {
      throw EPRComponentError(std::string(e.what()) + " without embedding the font");
    }
  }
  void SetFill(TColor color) {
    const TColor rgb = ColorToRGB(color);
    HPDF_Page_SetRGBFill(page_, (rgb & 0xFF) / 255.0f, ((rgb >> 8) & 0xFF) / 255.0f,
                         ((rgb >> 16) & 0xFF) / 255.0f);
  }
  HPDF_Doc pdf_;
  HPDF_Page page_;
  double height_;
  std::map<std::string, HPDF_Font>& fonts_;
  std::pair<HPDF_STATUS, HPDF_STATUS>& error_;
  bool embed_;
  TFileLimits limits_;
  TImages* images_;
};

void TPRComponent::PrintChildren(TPRCanvas& canvas, double x, double y) {
  // The loop runs over a copy of the list, so a child's Print may reorder the children, but none
  // of them may be freed meanwhile. A hidden child takes everything below it out of the print.
  for (TPRComponent* c : std::vector<TPRComponent*>(children_.begin(), children_.end()))
    if (c->Visible) c->Print(canvas, x + c->Left, y + c->Top);
}

// A plain component draws nothing itself; it only offsets its children.
void TPRComponent::Print(TPRCanvas& canvas, double x, double y) { PrintChildren(canvas, x, y); }

namespace {

// The length in bytes of the UTF-8 character starting at s[i].
std::size_t CharLength(std::string_view s, std::size_t i) {
  // The lead byte gives the length: 0xE2 starts 3 bytes. A byte that cannot start a character
  // counts as 1, and a character cut off by the end of the text is shortened to what is there, so
  // a caller stays within the text.
  const auto c = static_cast<unsigned char>(s[i]);
  std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
  return std::min(n, s.size() - i);
}

// The lines of a paragraph wrapped at blanks to `width` points. A line's width is kept as it
// grows, each word measured once, so a paragraph costs time linear in its length. With
// `breakWords` a word wider than the line is broken inside (at least one character a line);
// without, it stands alone on its line.
std::vector<std::string> WrapParagraph(TPRCanvas& canvas, const TPRFont& font, const std::string& text, double width,
                                       bool breakWords) {
  auto fits = [&](std::uint64_t units) { return TPRCanvas::Points(font, units) <= width; };
  const std::uint64_t blank = canvas.TextUnits(font, " ");
  std::vector<std::string> lines;
  std::string line;
  std::uint64_t lineUnits = 0;
  std::size_t pos = 0;
  // The end is included, so an empty text passes once with an empty word. Double blanks inside a
  // line survive as empty words, while leading ones vanish, because an empty line takes no blank
  // before its next word.
  while (pos <= text.size()) {
    std::size_t sp = text.find(' ', pos);
    if (sp == std::string::npos) sp = text.size();
    const std::string_view word(text.data() + pos, sp - pos);
    const std::uint64_t wordUnits = canvas.TextUnits(font, word);
    // At size 10 and width 50, 5000 units fit: a line of 3000, a blank of 250 and a word of 2000
    // make 5250, so the word starts a new line.
    const std::uint64_t trial = line.empty() ? wordUnits : lineUnits + blank + wordUnits;
    if (fits(trial) || (line.empty() && !breakWords)) {
      if (!line.empty()) line += ' ';
      line += word;
      lineUnits = trial;
    } else {
      if (!line.empty()) lines.push_back(std::move(line));
      line.assign(word);
      lineUnits = wordUnits;
      if (breakWords && !fits(wordUnits)) {
        std::size_t start = 0;
        lineUnits = 0;
        for (std::size_t i = 0; i < word.size();) {
          const std::size_t n = CharLength(word, i);
          const std::uint64_t u = canvas.TextUnits(font, word.substr(i, n));
          // The test on `start` lets the first character of a piece through even when it is too
          // wide, so each piece has at least one.
          if (i > start && !fits(lineUnits + u)) {
            lines.emplace_back(word.substr(start, i - start));
            start = i;
            lineUnits = 0;
          }
          lineUnits += u;
          i += n;
        }
        // The rest of a broken word stays open as the current line, and the next words may still
        // join it.
        line.assign(word.substr(start));
        // A last character wider than the line stands on its own line.
        if (!fits(lineUnits)) {
          lines.push_back(std::move(line));
          line.clear();
          lineUnits = 0;
        }
      }
    }
    pos = sp + 1;
  }
  // The last line is added even when empty, so a caller gets at least one line for any text.
  lines.push_back(line);
  return lines;
}

}  // namespace

void TPRText::Print(TPRCanvas& canvas, double x, double y) {
  const double lh = canvas.LineHeight(Font);
  double top = 0;
  for (const std::string& para : SplitLines(Text)) {
    const std::vector<std::string> lines =
        WordWrap ? WrapParagraph(canvas, Font, para, Width, false) : std::vector<std::string>{para};
    for (const std::string& l : lines) {
      // The first line is drawn even in a box lower than one line; the others need their full
      // height within half a point. Height 30 with lines of 12 takes two, as the third would end
      // at 36.
      if (top > 0 && top + lh > Height + 0.5) return;
      canvas.TextOut(Font, x, y + top, l);
      // The position moves on for empty lines too, which keeps blank paragraphs visible as gaps.
      top += lh;
    }
  }
}

void TPRLabel::Print(TPRCanvas& canvas, double x, double y) {
  double left = x;
  if (Alignment != TPRAlignment::taLeftJustify) {
    // Width 100 and a caption of 60 leave 40: right alignment moves the text by 40, centring by
    // 20. A caption wider than the label makes this negative and starts left of `x`.
    const double room = Width - canvas.TextWidth(Font, Caption);
    left += Alignment == TPRAlignment::taRightJustify ? room : room / 2;
  }
  canvas.TextOut(Font, left, y, Caption);
}

void TPRRect::Print(TPRCanvas& canvas, double x, double y) {
  canvas.Rectangle(x, y, Width, Height, LineColor, LineWidth, LineStyle);
}

void TPRImage::LoadFromFile(const std::string& path, const TDataPlaces& places, const TFileLimits& limits) {
  try {
    LoadFromBytes(ReadPictureFile(path, places, limits), path);
  } catch (const EDataFileError& e) {
    // Only a missing file gets a message of its own; other read errors pass on unchanged.
    if (e.Code() == ENOENT) throw EPRComponentError("The picture " + path + " does not exist");
    throw;
  }
}

void TPRImage::LoadFromBytes(std::string bytes, const std::string& name) {
  SetPicture(std::make_shared<const std::string>(std::move(bytes)), name);
}

void TPRImage::SetPicture(std::shared_ptr<const std::string> bytes, const std::string& name) {
  // Null and empty bytes both mean no picture, and the name is then cleared with them. Setting a
  // picture replaces the one before.
  bytes_ = bytes && !bytes->empty() ? std::move(bytes) : nullptr;
  file_ = bytes_ ? name : std::string();
}

void TPRImage::Print(TPRCanvas& canvas, double x, double y) {
  if (bytes_ && Width > 0 && Height > 0) canvas.Image(bytes_, file_, x, y, Width, Height);
}

std::shared_ptr<const std::string> TPRPictures::Share(std::string bytes) {
  // Equal bytes give the same pointer each time, which is what lets ImageOf store a repeated
  // picture once in the document.
  const auto held = held_.find(std::string_view(bytes));
  if (held != held_.end()) return held->second;
  auto shared = std::make_shared<const std::string>(std::move(bytes));
  // The view is taken from the shared string, because `bytes` has been moved from by now.
  held_.emplace(std::string_view(*shared), shared);
  return shared;
}

// The same children are printed once for each row, and BeforePrintChild can give them that row's
// content just before. A RowCount below 1 prints as one row. Height 100 with 4 rows places them 25
// apart.
void TPRGridPanel::Print(TPRCanvas& canvas, double x, double y) {
  if (BeforePrint) BeforePrint(*this);
  const int rows = std::max(RowCount, 1);
  const double rowHeight = static_cast<double>(Height) / rows;
  for (int r = 0; r < rows; ++r) {
    if (BeforePrintChild) BeforePrintChild(*this, 0, r);
    PrintChildren(canvas, x, y + r * rowHeight);
  }
  if (AfterPrint) AfterPrint(*this);
}

// ---- Measuring -------------------------------------------------------------------------------

struct TPRTextMeasure::TDoc {
  HPDF_Doc pdf = nullptr;
  std::pair<HPDF_STATUS, HPDF_STATUS> error{0, 0};
  std::map<std::string, HPDF_Font> fonts;
  // The font handles belong to the document and end with it, so the map needs no clearing of its
  // own.
  ~TDoc() {
    if (pdf) HPDF_Free(pdf);
  }
};

TPRTextMeasure::TPRTextMeasure() : doc_(std::make_unique<TDoc>()) {
  doc_->pdf = HPDF_New(OnHaruError, &doc_->error);
  if (!doc_->pdf) throw EPRComponentError("The PDF document could not be created");
  // This has to come before the first font, which is asked for in the "UTF-8" encoding.
  HPDF_UseUTFEncodings(doc_->pdf);
}

TPRTextMeasure::~TPRTextMeasure() = default;

double TPRTextMeasure::TextWidth(const TPRFont& font, const std::string& text) {
  // The canvas is made anew for each call, but the fonts stay in `doc_`, so a font is loaded only
  // at its first use. Without a page, only measuring is possible; widths are those of embedded
  // fonts.
  TPRCanvas canvas(doc_->pdf, nullptr, 0, doc_->fonts, doc_->error);
  return canvas.TextWidth(font, text);
}

std::vector<std::string> TPRTextMeasure::WrapLines(const TPRFont& font, const std::string& text, double width) {
  TPRCanvas canvas(doc_->pdf, nullptr, 0, doc_->fonts, doc_->error);
  // Words too wide for the line are broken here, while TPRText leaves them whole.
  return WrapParagraph(canvas, font, text, width, true);
}

// ---- The writer ------------------------------------------------------------------------------

namespace {
// The reader needs an owner password that differs from the user's: a random one per file,
// kept nowhere.
void Encrypt(HPDF_Doc pdf, const std::string& userPassword) {
  std::string owner;
  // 18 random bytes make 36 hexadecimal digits; the loop repeats in the case that they equal the
  // user's password.
  do {
    unsigned char raw[18];
    if (RAND_bytes(raw, sizeof raw) != 1) throw EPRComponentError("No random owner password could be made");
    owner.clear();
    static const char kHex[] = "0123456789abcdef";
    for (unsigned char c : raw) {
      owner += kHex[c >> 4];
      owner += kHex[c & 15];
    }
  } while (owner == userPassword);
  // Revision 3 with 16 bytes is a 128-bit key.
  if (HPDF_SetPassword(pdf, owner.c_str(), userPassword.c_str()) != HPDF_OK ||
      HPDF_SetEncryptionMode(pdf, HPDF_ENCRYPT_R3, 16) != HPDF_OK)
    throw EPRComponentError("The PDF file could not be protected by its password");
}
}  // namespace

struct TPReport::TDoc {
  HPDF_Doc pdf = nullptr;
  std::pair<HPDF_STATUS, HPDF_STATUS> error{0, 0};
  std::map<std::string, HPDF_Font> fonts;
  // Kept for the whole document, so a picture drawn on several pages is stored once.
  TPRCanvas::TImages images;
  int pages = 0;
  ~TDoc() {
    if (pdf) HPDF_Free(pdf);
  }
};

TPReport::TPReport() = default;
TPReport::~TPReport() = default;

void TPReport::BeginDoc() {
  // A document still open is dropped here with its pages, and the page count starts again at 0.
  doc_ = std::make_unique<TDoc>();
  doc_->pdf = HPDF_New(OnHaruError, &doc_->error);
  if (!doc_->pdf) throw EPRComponentError("The PDF document could not be created");
  HPDF_UseUTFEncodings(doc_->pdf);
  // Compression is fixed at this point for the whole document, while EmbedFonts and Limits are
  // read again for each page.
  HPDF_SetCompressionMode(doc_->pdf, Compressed ? HPDF_COMP_ALL : HPDF_COMP_NONE);
}

void TPReport::Print(TPRPage& page) {
  if (!doc_) throw EPRComponentError("Print before BeginDoc");
  HPDF_Page p = HPDF_AddPage(doc_->pdf);
  TPRCanvas canvas(doc_->pdf, p, page.Height, doc_->fonts, doc_->error, EmbedFonts, Limits, &doc_->images);
  // A failed page must be caught before its handle is used below.
  canvas.Check("adding a page");
  HPDF_Page_SetWidth(p, static_cast<HPDF_REAL>(page.Width));
  HPDF_Page_SetHeight(p, static_cast<HPDF_REAL>(page.Height));
  canvas.Check("sizing a page");
  ++doc_->pages;
  page.Print(canvas, 0, 0);
}

void TPReport::EndDoc() {
  if (!doc_) throw EPRComponentError("EndDoc before BeginDoc");
  // Encryption is set after the last page and before the document is saved to the stream, which is
  // when it takes effect.
  if (!UserPassword.empty()) Encrypt(doc_->pdf, UserPassword);
  // The output may be named by data: the document is made in memory and written through a
  // descriptor that follows no link and never waits on a FIFO or device standing there.
  TFd out;
  try {
    out = OpenDataFileToWriteIn(FileName, Places, TWriteMode::kTruncate, 0644);
  } catch (const EPathError& e) {
    // The document is given up when the file cannot be opened, so another attempt starts from
    // BeginDoc.
    doc_.reset();
    throw EPRComponentError(e.what());
  }
  HPDF_STATUS rc = HPDF_SaveToStream(doc_->pdf);
  // Reading has to start from the beginning of the stream that was just filled.
  if (rc == HPDF_OK) rc = HPDF_ResetStream(doc_->pdf);
  try {
    while (rc == HPDF_OK) {
      HPDF_BYTE buffer[65536];
      HPDF_UINT32 size = sizeof buffer;
      const HPDF_STATUS read = HPDF_ReadFromStream(doc_->pdf, buffer, &size);
      if (read != HPDF_OK && read != HPDF_STREAM_EOF) rc = read;
      // The end of the stream can be reported together with the last bytes, so they are written
      // before the status ends the loop. Reaching the end leaves `rc` at HPDF_OK.
      if (size > 0) WriteAllToFd(out.get(), std::string_view(reinterpret_cast<const char*>(buffer), size), FileName);
      if (read != HPDF_OK || size == 0) break;
    }
  } catch (const EPathError& e) {
    doc_.reset();
    throw EPRComponentError(e.what());
  }
  doc_.reset();
  // The descriptor is taken out of `out` so that the result of closing can be checked, as some
  // write errors show only then. If saving failed already, close is not reached and `out` keeps
  // the descriptor.
  if (rc != HPDF_OK || ::close(out.Release()) != 0)
    throw EPRComponentError("The PDF file " + FileName + " could not be written");
}

// The count is that of the open document, so it is 0 before BeginDoc and again after EndDoc has
// finished.
int TPReport::PageCount() const { return doc_ ? doc_->pages : 0; }

}  // namespace qrv
