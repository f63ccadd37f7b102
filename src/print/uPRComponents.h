#pragma once
// The PDF layout components: pages, band panels, texts, labels, rectangles, images and grid
// panels, written into one PDF file by TPReport (libharu underneath).
//
// Ownership and naming: every component has an owner (a TPROwner, which may itself be a
// component) that frees it, and a parent (the component it is drawn on). An owner keeps each
// component under a unique name (ignoring case) that must be an identifier; an empty name is
// allowed and never clashes. Freeing a component frees the components parented to it.
//
// Geometry: points (1/72 inch) from the top left of the parent. Arial, fixed width and Times
// Roman are drawn and measured with the metric-compatible Liberation Sans, Mono and Serif;
// texts are UTF-8.
//
// Single-threaded: the components of one document belong to the thread that builds it.

#include <functional>
#include <list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/uColors.h"
#include "platform/uDataFiles.h"
#include "platform/uFileLimits.h"

namespace qrv {

class EPRComponentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class TPRFontName { fnArial, fnFixedWidth, fnTimesRoman };
enum class TPRAlignment { taLeftJustify, taRightJustify, taCenter };
// Numbered as the definitions store pen styles.
enum class TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear };

struct TPRFont {
  TPRFontName Name = TPRFontName::fnArial;
  double Size = 12;
  TColor Color = clBlack;
  bool Bold = false;
  bool Italic = false;
};

// The file of the Liberation face standing in for that family and style.
std::string PRFontFile(const TPRFont& font);

class TPRComponent;
class TPRCanvas;

class TPROwner {
 public:
  TPROwner() = default;
  TPROwner(const TPROwner&) = delete;
  TPROwner& operator=(const TPROwner&) = delete;
  virtual ~TPROwner();

  // A new component owned here. A name that is not an identifier, or one this owner already
  // holds, raises EPRComponentError naming it.
  template <class T, class... Args>
  T& Make(const std::string& name, Args&&... args) {
    CheckName(name);
    auto c = std::make_unique<T>(std::forward<Args>(args)...);
    T& ref = *c;
    Adopt(std::move(c), name);
    return ref;
  }
  // Frees c (owned here), the components parented to it and those it owns.
  void Free(TPRComponent* c);
  // Ignoring case; null when none. By the name's index: no walk over the components.
  TPRComponent* FindComponent(const std::string& name) const;
  int ComponentCount() const { return static_cast<int>(components_.size()); }
  // The i-th component in the order they were made (a walk of i steps).
  TPRComponent* Component(int i) const;

 protected:
  void FreeAll();

 private:
  using TOwned = std::list<std::unique_ptr<TPRComponent>>;
  void CheckName(const std::string& name) const;
  void Adopt(std::unique_ptr<TPRComponent> c, const std::string& name);
  // In the order made; each component's place in it and each name (lower case) indexed, so
  // that making, finding and freeing one costs the same however many there are.
  TOwned components_;
  std::unordered_map<const TPRComponent*, TOwned::iterator> places_;
  std::unordered_map<std::string, TPRComponent*> names_;
};

class TPRComponent : public TPROwner {
 public:
  // Frees what it owns, then leaves its parent; children owned elsewhere lose their parent.
  ~TPRComponent() override;
  const std::string& Name() const { return name_; }
  TPROwner* Owner() const { return owner_; }
  TPRComponent* Parent() const { return parent_; }
  // Moves this component to the end of p's children (drawn last); null detaches it. Each
  // component knows its place among its parent's children: a move costs the same however many
  // siblings it has.
  void SetParent(TPRComponent* p);
  void BringToFront();
  using TChildren = std::list<TPRComponent*>;
  const TChildren& Controls() const { return children_; }
  int ControlCount() const { return static_cast<int>(children_.size()); }
  // The i-th child (a walk of i steps: for the few panels of a page).
  TPRComponent* Control(int i) const;

  int Left = 0, Top = 0, Width = 0, Height = 0;
  bool Visible = true;
  int Tag = 0;

  // Draws this component and its visible children with its top left at (x, y) on the page.
  virtual void Print(TPRCanvas& canvas, double x, double y);

 protected:
  void PrintChildren(TPRCanvas& canvas, double x, double y);

 private:
  friend class TPROwner;
  std::string name_;
  TPROwner* owner_ = nullptr;
  TPRComponent* parent_ = nullptr;
  TChildren::iterator place_;  // among parent_'s children, when there is a parent
  TChildren children_;
};

// An output page; its size in points is fixed when it is made.
class TPRPage : public TPRComponent {
 public:
  TPRPage(int width, int height) {
    Width = width;
    Height = height;
  }
};

class TPRLayoutPanel : public TPRComponent {};

// Multi-line text, word-wrapped within its width; CR, LF and CR LF break lines.
class TPRText : public TPRComponent {
 public:
  std::string Text;
  TPRFont Font;
  bool WordWrap = true;
  void Print(TPRCanvas& canvas, double x, double y) override;
};

// One line of text aligned within its width.
class TPRLabel : public TPRComponent {
 public:
  std::string Caption;
  TPRFont Font;
  TPRAlignment Alignment = TPRAlignment::taLeftJustify;
  void Print(TPRCanvas& canvas, double x, double y) override;
};

// A rectangle outline; line width 0 is the thinnest line the reader shows.
class TPRRect : public TPRComponent {
 public:
  TColor LineColor = clBlack;
  int LineWidth = 0;
  TPenStyle LineStyle = TPenStyle::psSolid;
  void Print(TPRCanvas& canvas, double x, double y) override;
};

// A picture scaled to its box: BMP (24/32 bit), PNG or JPEG, told by its bytes. It is drawn
// through the picture gate (platform/uPictureGate.h) as decoded pixels; a picture the gate
// refuses fails the page naming it.
class TPRImage : public TPRComponent {
 public:
  // Reads the file's bytes now through the file unit, inside `places` and within
  // maxpicturebytes (what stands at the name later is not read); a file that does not exist
  // raises EPRComponentError, one the unit refuses its EPathError. An empty file leaves the
  // picture empty.
  void LoadFromFile(const std::string& path, const TDataPlaces& places, const TFileLimits& limits);
  // The picture's bytes as they are, named `name` in messages. A document draws the same bytes
  // object (SetPicture) as one image, on however many pages.
  void LoadFromBytes(std::string bytes, const std::string& name);
  void SetPicture(std::shared_ptr<const std::string> bytes, const std::string& name);
  bool Empty() const { return !bytes_; }
  const std::string& FileName() const { return file_; }
  void Print(TPRCanvas& canvas, double x, double y) override;

 private:
  std::string file_;
  std::shared_ptr<const std::string> bytes_;
};

// Picture bytes held once however many images show them: a picture read again with the same
// bytes (a band's picture, read for every page) is the one held before.
class TPRPictures {
 public:
  std::shared_ptr<const std::string> Share(std::string bytes);

 private:
  std::unordered_map<std::string_view, std::shared_ptr<const std::string>> held_;
};

// Prints its children once per row (row height = Height / RowCount, rows stacked down).
// BeforePrint, then BeforePrintChild before each row, then AfterPrint.
class TPRGridPanel : public TPRComponent {
 public:
  using TPanelEvent = std::function<void(TPRGridPanel& sender)>;
  using TChildEvent = std::function<void(TPRGridPanel& sender, int col, int row)>;
  int ColCount = 1;
  int RowCount = 1;
  TPanelEvent BeforePrint;
  TChildEvent BeforePrintChild;
  TPanelEvent AfterPrint;
  void Print(TPRCanvas& canvas, double x, double y) override;
};

// Measures texts with the fonts the pages are drawn with, outside any document: widths in
// points at the font's size. One object belongs to one thread.
class TPRTextMeasure {
 public:
  TPRTextMeasure();
  ~TPRTextMeasure();
  TPRTextMeasure(const TPRTextMeasure&) = delete;
  TPRTextMeasure& operator=(const TPRTextMeasure&) = delete;

  double TextWidth(const TPRFont& font, const std::string& text);
  // The lines of a word-wrapped paragraph `width` points wide: breaks at blanks, and a word
  // wider than the line is broken inside; every line holds at least one character.
  std::vector<std::string> WrapLines(const TPRFont& font, const std::string& text, double width);

 private:
  struct TDoc;
  std::unique_ptr<TDoc> doc_;
};

// Writes pages to one PDF file, in the order they are printed.
class TPReport {
 public:
  TPReport();
  ~TPReport();
  TPReport(const TPReport&) = delete;
  TPReport& operator=(const TPReport&) = delete;

  std::string FileName;
  // The places FileName is written in: its folder is reached from its place without a link.
  TDataPlaces Places = TDataPlaces::AnyPlace();
  // Fonts embedded (texts in Unicode) or named only (texts in the standard Windows-1252
  // encoding, which every reader can draw with a font of its own; a character it lacks fails
  // the page with EPRComponentError naming it); content streams compressed. Set before BeginDoc.
  bool EmbedFonts = true;
  bool Compressed = true;
  // Read at EndDoc. Not empty: the file opens only with this password (a secret, never
  // traced); the owner password is random per file.
  std::string UserPassword;
  // Pictures of more pixels than this are refused when drawn (EFileLimit names the setting).
  TFileLimits Limits;
  void BeginDoc();
  // Adds one page of the page's size and draws it.
  void Print(TPRPage& page);
  // Writes the file; a write failure raises EPRComponentError naming it.
  void EndDoc();
  int PageCount() const;

 private:
  struct TDoc;
  std::unique_ptr<TDoc> doc_;
};

}  // namespace qrv
