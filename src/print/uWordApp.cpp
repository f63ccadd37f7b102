/*
 * Drives a docx package held in memory through Word's automation interface. The application object
 * keeps the open documents, one clipboard and one selection; a document owns a package whose
 * stories are flat runs of atoms (characters and paragraph, cell and row marks), and ranges, rows,
 * cells and tables are light handles into those stories. Handles share ownership of their
 * document, so they outlive its closing, but most calls on them then raise EOleError. Edits go
 * through the story, and line and page questions as well as saving use a layout that is recomputed
 * lazily from the body's version.
 */
#include "print/uWordApp.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <sstream>

#include <pugixml.hpp>

#include "evaluator/uWordDocFactory.h"
#include "platform/uDataFiles.h"
#include "platform/uPaths.h"
#include "platform/uText.h"
#include "print/uWordPackage.h"
#include "print/uWordStory.h"
#include "session/uXmlDoc.h"

namespace qrv {

// ---- Automation objects by name -----------------------------------------------------------

std::unique_ptr<IWordApp> CreateOleObject(const std::string& progId, const TWordAppFactory& make) {
  // The name is compared in lower case, so "Word.Application" and "WORD.APPLICATION" both pass;
  // any other program raises before the factory is tried.
  if (LowerCase(progId) != "word.application") throw EOleError("Word not installed");
  std::unique_ptr<IWordApp> app;
  // Whatever standard exception the factory raises becomes an EOleError that keeps its text, so a
  // caller has one type to catch. A factory that returns null is turned into the same error below.
  try {
    app = make ? make() : NewDocxWordApp();
  } catch (const std::exception& e) {
    throw EOleError(std::string("Word not installed (") + e.what() + ")");
  }
  if (!app) throw EOleError("Word not installed");
  return app;
}

// ---- The stand-in -------------------------------------------------------------------------

namespace {

using word::Atom;
using word::AtomKind;
using word::Story;

class DocxApp;

// Must live in a shared_ptr, since MakeRange and the table calls hand out shared_from_this.
// Handles keep raw Story pointers into `pkg`, which stay good only because each handle also holds
// the document.
class DocxDoc : public IWordDocument, public std::enable_shared_from_this<DocxDoc> {
 public:
  DocxDoc(DocxApp* app, word::Package package, std::string path, bool madeByAdd)
      : app_(app), pkg(std::move(package)), path_(std::move(path)), madeByAdd(madeByAdd) {}

  void ContentCopy() override;
  void Close() override;
  WordRange Range() override;
  void SaveAs(const std::string& path) override;
  void Save() override;
  void Protect(int type) override {
    Check();
    // Only type 2 (form fields) is accepted. The call just sets a flag in the package; no editing
    // method here consults it, so ranges can still change a protected document.
    if (type != 2) throw EOleError("This protection type is not available");
    pkg.protectForms = true;
  }
  void PrintOut(bool background, bool append, int range) override;
  int PagesCount() override {
    Check();
    return Layout().Pages();
  }
  int SelectionInformation(int type) override;
  WordTable TablesAdd(IWordRange& at, int rows, int columns) override;
  int TablesCount() override {
    Check();
    return static_cast<int>(pkg.body.Tables().size());
  }
  WordTable TablesItem(int n) override;
  WordRange FooterRange(int section, int index) override;

  // Closing does not destroy a document that a handle still holds, so the operations ask here
  // first and raise instead of editing a document the application has let go.
  void Check() const {
    if (closed) throw EOleError("The object invoked has disconnected from its clients.");
  }
  // Laid out at least before `upto`.
  const word::LayoutResult& Layout(int upto = std::numeric_limits<int>::max());
  // Per atom of the body: the layout model starts a page there and no page break before it
  // does so already. Saved files carry these as page breaks, so that a reader without a
  // layout of its own sees the pages.
  std::vector<bool> PageStarts();
  WordRange MakeRange(Story* story, int a, int b, bool cell = false);

  // Borrowed: layout, clipboard, selection and saving all reach through this pointer, so the
  // application has to outlive such calls.
  DocxApp* app_;
  word::Package pkg;
  std::string path_;
  // Lets a whole document pasted into this one bring its styles and page settings along; an opened
  // file keeps its own.
  bool madeByAdd;
  bool closed = false;
  // Checked by Save alone. Edits in memory are still allowed, and SaveAs clears it because the
  // document then belongs to the new file.
  bool readOnly = false;

 private:
  // The body version `layout_` was computed for; -1 means no layout yet, which makes the first one
  // start at atom 0.
  int layoutVersion_ = -1;
  word::LayoutResult layout_;
};

// A default Clip is the empty clipboard: clearing assigns Clip{}, and Paste then raises. `whole`
// and `source` are set only by ContentCopy, whereas a range's copy carries just its fragment.
struct Clip {
  word::Fragment fragment;
  bool whole = false;
  std::shared_ptr<word::Package> source;  // a whole document's package
  bool empty = true;
};

// Holds the document as well as the story, because the story lives inside the document's package.
struct Selection {
  std::shared_ptr<DocxDoc> doc;
  Story* story = nullptr;
  std::shared_ptr<Story::Anchor> at;
};

class DocxApp : public IWordApp {
 public:
  explicit DocxApp(TDocxWordOptions options) : options(std::move(options)) {}
  bool Visible() override { return visible_; }
  void SetVisible(bool visible) override { visible_ = visible; }
  // The second argument is ignored. The document joins the list only after loading succeeded, so a
  // failed open leaves the active document as it was.
  WordDocument DocumentsOpen(const std::string& path, bool, bool readOnly) override {
    auto doc = std::make_shared<DocxDoc>(this, word::LoadDocx(path, options.MaxDocumentBytes), path, false);
    doc->readOnly = readOnly;
    docs.push_back(doc);
    return doc;
  }
  WordDocument DocumentsAdd() override {
    auto doc = std::make_shared<DocxDoc>(this, word::NewPackage(), "", true);
    docs.push_back(doc);
    return doc;
  }
  // Documents are flagged before the list drops them, so handles still held elsewhere raise from
  // Check. The save argument is ignored: unsaved changes are lost.
  void DocumentsClose(int) override {
    for (auto& d : docs) d->closed = true;
    docs.clear();
  }
  // The active document is the last one in the list, by order of opening. Open A, then add B, and
  // B is active; once B closes, A is again.
  WordDocument ActiveDocument() override {
    if (docs.empty()) throw EOleError("This command is not available because no document is open.");
    return docs.back();
  }
  void ShowDialog(int id) override {
    if (options.Trace) options.Trace("Word dialog " + std::to_string(id) + " is not shown: nobody is watching");
  }
  // PrintOut has written its file by the time it returns, so nothing is ever pending in the
  // background.
  int BackGroundPrintingStatus() override { return 0; }
  void Quit(int saveChanges) override {
    DocumentsClose(saveChanges);
    clip = Clip{};
  }
  void ClearClipboard() override { clip = Clip{}; }
  void SelectionTypeText(const std::string& text) override;

  // The list may hold the last reference to the document, so this can destroy it; the caller must
  // not touch its members afterwards.
  void Closed(DocxDoc* d) {
    docs.erase(std::remove_if(docs.begin(), docs.end(), [&](const auto& x) { return x.get() == d; }), docs.end());
  }

  TDocxWordOptions options;
  std::vector<std::shared_ptr<DocxDoc>> docs;
  Clip clip;
  Selection selection;

 private:
  bool visible_ = false;
};

// The lower bound wins when the bounds cross: Clamp(5, 0, -1) gives 0. InsertPoint relies on this
// to yield 0 for an empty story.
int Clamp(int v, int lo, int hi) { return std::max(lo, std::min(v, hi)); }

// A half-open span of atoms, start included and end not, kept in an anchor made by the story.
// Positions are read through S() and E(), which clamp them to the story's present length, so they
// should be read again after a deletion rather than kept.
class DocxRange : public IWordRange {
 public:
  DocxRange(std::shared_ptr<DocxDoc> doc, Story* story, int a, int b, bool cell)
      : doc_(std::move(doc)), story_(story), at_(story->NewAnchor(a, b)), cell_(cell) {}

  bool FindExecute(const std::string& findText) override {
    Check();
    // A range holding the text it found goes on after it; a collapsed one searches to the end
    // of its story, any other only itself.
    const int a = found_ ? E() : S();
    // In "a x b x" the first search for "x" finds 2 to 3; the next one starts at 3, runs to the
    // end of the story and finds 6 to 7. A failed search returns early and leaves the range where
    // it was.
    const int b = found_ || E() <= S() ? story_->Length() : E();
    int from = 0, to = 0;
    if (!story_->Find(word::ToU32(findText), a, b, from, to)) return false;
    Set(from, to);
    // Has to follow Set, which clears the flag; the other way round the next search would look
    // inside the text just found.
    found_ = true;
    return true;
  }
  std::string Text() override {
    Check();
    return word::ToU8(story_->Text(S(), E()));
  }
  void SetText(const std::string& text) override {
    Check();
    word::Xml format;
    // The new text takes the formatting of the first character in the range, read before the
    // deletion removes it. A range without characters passes an empty format on.
    for (int i = S(); i < E(); ++i)
      if (story_->atoms[i].kind == AtomKind::Char) {
        format = story_->atoms[i].props;
        break;
      }
    story_->Delete(S(), E());
    // Computed after the deletion, as the story is shorter now and the start may lie beyond the
    // last place where text can go.
    const int pos = InsertPoint(S());
    const int n = story_->InsertText(pos, word::ToU32(text), format);
    Set(pos, pos + n);
  }
  void Collapse(int direction) override {
    Check();
    if (direction == 0)
      Set(E(), E());
    else
      Set(S(), S());
  }
  int Start() override { return S(); }
  // Moving one end past the other drags that one along, so the range never turns inside out: on 5
  // to 8, SetStart(10) gives 10 to 10, and SetEnd(3) gives 3 to 3.
  void SetStart(int position) override { Set(position, std::max(position, E())); }
  int End() override { return E(); }
  void SetEnd(int position) override { Set(std::min(S(), position), position); }
  void Copy() override {
    Check();
    doc_->app_->clip = Clip{story_->Copy(S(), E()), false, nullptr, false};
  }
  void Cut() override {
    Copy();
    story_->Delete(S(), E());
  }
  void Paste() override;
  void InsertBreak(int type) override;
  void InsertBefore(const std::string& text) override {
    Check();
    const int pos = InsertPoint(S());
    const int end = E();
    const int n = story_->InsertText(pos, word::ToU32(text));
    Set(pos, std::max(end + (end > pos ? 0 : n), pos + n));
  }
  void InsertAfter(const std::string& text) override {
    Check();
    int pos = E();
    // A cell's range includes the cell's end mark. Text put after that mark would land in the next
    // cell or behind the table, so the position steps back before it.
    if (cell_ && pos > S() && story_->atoms[pos - 1].kind == AtomKind::CellEnd) --pos;
    pos = InsertPoint(pos);
    const int start = S();
    const int n = story_->InsertText(pos, word::ToU32(text));
    // A range collapsed after the story's last mark takes in the text put before that mark.
    Set(std::min(start, pos), std::max(E(), pos + n));
  }
  void Select() override {
    Check();
    // The selection gets an anchor of its own, so that moving this range later does not move the
    // selection.
    doc_->app_->selection = Selection{doc_, story_, story_->NewAnchor(S(), E())};
  }
  int TablesCount() override { return static_cast<int>(Overlapping().size()); }
  WordTable TablesItem(int n) override;
  int FirstParagraphStart() override {
    Check();
    // A range may stand after the last atom, where there is no paragraph to ask about; the clamp
    // then uses the last paragraph.
    return story_->ParagraphStart(Clamp(S(), 0, story_->Length() - 1));
  }
  int ComputeStatistics(int statistic) override;
  void SetBold(bool bold) override {
    Check();
    ChangeRuns([&](const std::string& p) {
      // Turning bold off writes an explicit "0" instead of dropping the element, so it also
      // overrides bold that comes from a style.
      return word::SetPropChild(p, "w:rPr", "w:b", bold ? "" : "0");
    });
  }
  void SetFontColor(TColor color) override {
    Check();
    char hex[8];
    // The colour has red in its low byte while the document wants red first: 0x0000FF, pure red,
    // becomes "FF0000". Higher bits are ignored.
    std::snprintf(hex, sizeof hex, "%02X%02X%02X", color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
    ChangeRuns([&](const std::string& p) { return word::SetPropChild(p, "w:rPr", "w:color", hex); });
  }
  void SetAlignment(int alignment) override {
    Check();
    // Indexed by the alignment code, with values outside 0 to 3 clamped: 2 gives "right" and 9
    // gives "both".
    static const char* jc[] = {"left", "center", "right", "both"};
    const std::string val = jc[Clamp(alignment, 0, 3)];
    // Alignment is stored on paragraph marks, so the walk begins at the mark ending the first
    // paragraph. The end is exclusive, hence E() - 1: a range that stops exactly where the next
    // paragraph begins leaves that one alone. The max keeps a collapsed range on its own
    // paragraph.
    const int first = story_->ParagraphEnd(S()), last = story_->ParagraphEnd(std::max(S(), E() - 1));
    for (int i = first; i <= last; ++i)
      if (story_->atoms[i].IsMark())
        story_->atoms[i].props = word::MakeXml(word::SetPropChild(*story_->atoms[i].props, "w:pPr", "w:jc", val));
    story_->PropertiesChanged(first);
  }

 private:
  void Check() const { doc_->Check(); }
  int S() const { return Clamp(at_->start, 0, story_->Length()); }
  // Clamped from S() upwards, so E() is never below S() even if the stored positions are.
  int E() const { return Clamp(at_->end, S(), story_->Length()); }
  // Any explicit move means the range no longer stands for a found text, so the next search treats
  // it as an ordinary range.
  void Set(int a, int b) {
    found_ = false;
    at_->start = Clamp(a, 0, story_->Length());
    at_->end = Clamp(b, at_->start, story_->Length());
  }
  // Nothing follows the story's last mark: text for after it goes before it.
  int InsertPoint(int pos) const { return Clamp(pos, 0, story_->Length() - 1); }
  template <class F>
  void ChangeRuns(F change) {
    // Maps old property text to the changed one. A thousand characters of equal formatting cost
    // one XML edit and share one result. The properties are shared between atoms, so they are
    // replaced and not edited in place.
    std::map<std::string, word::Xml> done;
    for (int i = S(); i < E(); ++i) {
      Atom& a = story_->atoms[i];
      if (a.kind != AtomKind::Char) continue;
      auto it = done.find(*a.props);
      if (it == done.end()) it = done.emplace(*a.props, word::MakeXml(change(*a.props))).first;
      a.props = it->second;
    }
    story_->PropertiesChanged(S());
  }
  std::vector<int> Overlapping() const {
    std::vector<int> ids;
    // A collapsed range counts as one atom wide, so a cursor in a table finds it: at 5 it tests 5
    // to 6, which meets a table spanning 3 to 9 but not one starting at 6.
    const int a = S(), b = std::max(E(), S() + 1);
    for (const word::TableSpan& t : story_->Tables())
      if (t.start < b && a < t.end) ids.push_back(t.id);
    return ids;
  }

  std::shared_ptr<DocxDoc> doc_;
  Story* story_;
  std::shared_ptr<Story::Anchor> at_;
  // True for ranges made by a cell, whose end lies after the cell's end mark; InsertAfter needs to
  // know.
  bool cell_;
  bool found_ = false;  // the range holds the text its last search found
};

class DocxTable;

// Refers to a row by its zero-based position, not its identity: after an earlier row is deleted
// the same object denotes the following row. Each call checks the position against the table's
// present row count.
class DocxRow : public IWordRow {
 public:
  DocxRow(std::shared_ptr<DocxTable> table, int index) : table_(std::move(table)), index_(index) {}
  WordRange Range() override;
  int HeightRule() override;
  void Delete() override;
  int Index() const { return index_; }

 private:
  std::shared_ptr<DocxTable> table_;
  int index_;
};

class DocxCell : public IWordCell {
 public:
  DocxCell(std::shared_ptr<DocxTable> table, int row, int column) : table_(std::move(table)), row_(row), col_(column) {}
  WordRange Range() override;
  double Width() override;
  void SetWidth(double points) override;

 private:
  // The reference points into the story's atoms and is good only until atoms are inserted or
  // removed.
  Atom& Mark();
  int MarkPosition();  // of Mark(), checked by it
  std::shared_ptr<DocxTable> table_;
  int row_, col_;
};

// Keeps the table's id and looks the span up on each call, so the handle stays correct when edits
// elsewhere shift the table. Row and column numbers are 1-based in the interface and 0-based
// inside.
class DocxTable : public IWordTable, public std::enable_shared_from_this<DocxTable> {
 public:
  DocxTable(std::shared_ptr<DocxDoc> doc, Story* story, int id) : doc(std::move(doc)), story(story), id(id) {}
  int RowsCount() override { return static_cast<int>(Span().RowCount()); }
  std::shared_ptr<IWordRow> RowsItem(int n) override {
    if (n < 1 || n > RowsCount()) throw EOleError("The requested member of the collection does not exist.");
    return std::make_shared<DocxRow>(shared_from_this(), n - 1);
  }
  std::shared_ptr<IWordRow> RowsAdd(IWordRow* before) override {
    const word::TableSpan& t = Span();
    // The row to model the new one on: the last row, or the one given in `before`.
    int at = static_cast<int>(t.RowCount()) - 1;
    if (auto* row = dynamic_cast<DocxRow*>(before)) at = row->Index();
    if (at < 0 || at >= static_cast<int>(t.RowCount())) throw EOleError("The requested member of the collection does not exist.");
    std::vector<Atom> added;
    for (std::size_t column = 0; column < t.CellCount(at); ++column) {
      // Only the end mark of each cell is copied, so the new row has as many cells as its model,
      // with their properties but without their text.
      Atom m = story->atoms[t.Cell(at, column).end - 1];
      // Row properties on an atom mark the end of a row and `tableEnd` the end of the table.
      // Copies drop both, and only the last cell of the new row gets row properties again.
      m.rowProps = nullptr;
      m.tableEnd = false;
      added.push_back(std::move(m));
    }
    added.back().rowProps = story->atoms[t.RowEnd(at) - 1].rowProps;
    // Must not stay null, even for a row without properties, because their presence is what ends
    // the row.
    if (!added.back().rowProps) added.back().rowProps = word::MakeXml("");
    if (before) {
      story->InsertAtoms(t.RowStart(at), added);
      return std::make_shared<DocxRow>(shared_from_this(), at);
    }
    // Copied out first, as the span is valid only until the insertion. The table-end flag then
    // moves from the old last atom to the new one; with two rows before, the returned row has
    // index 2.
    const int end = t.end, rows = static_cast<int>(t.RowCount());
    story->atoms[end - 1].tableEnd = false;
    added.back().tableEnd = true;
    story->InsertAtoms(end, added);
    return std::make_shared<DocxRow>(shared_from_this(), rows);
  }
  // Rows may differ in length, so this is the widest one: rows of 3 and 2 cells give 3. Cell(2, 3)
  // still raises there, since Cell checks the column against its own row.
  int ColumnsCount() override {
    std::size_t n = 0;
    const word::TableSpan& t = Span();
    for (std::size_t r = 0; r < t.RowCount(); ++r) n = std::max(n, t.CellCount(r));
    return static_cast<int>(n);
  }
  std::shared_ptr<IWordCell> Cell(int row, int column) override {
    const word::TableSpan& t = Span();
    if (row < 1 || row > static_cast<int>(t.RowCount()) || column < 1 ||
        column > static_cast<int>(t.CellCount(row - 1)))
      throw EOleError("The requested member of the collection does not exist.");
    return std::make_shared<DocxCell>(shared_from_this(), row - 1, column - 1);
  }
  WordRange Range() override {
    const word::TableSpan& t = Span();
    return doc->MakeRange(story, t.start, t.end);
  }
  // Removes the atoms and also the table's properties stored under its id, which would otherwise
  // be left behind.
  void Delete() override {
    const word::TableSpan& t = Span();
    story->Erase(t.start, t.end);
    story->tables.erase(id);
  }

  // The story's own reading of the table: valid until the story's next change.
  const word::TableSpan& Span() const {
    doc->Check();
    const word::TableSpan* t = story->FindTable(id);
    if (!t) throw EOleError("The object has been deleted.");
    return *t;
  }

  std::shared_ptr<DocxDoc> doc;
  Story* story;
  int id;
};

WordRange DocxRow::Range() {
  const word::TableSpan& t = table_->Span();
  if (index_ >= static_cast<int>(t.RowCount())) throw EOleError("The object has been deleted.");
  return table_->doc->MakeRange(table_->story, t.RowStart(index_), t.RowEnd(index_));
}

int DocxRow::HeightRule() {
  const word::TableSpan& t = table_->Span();
  if (index_ >= static_cast<int>(t.RowCount())) throw EOleError("The object has been deleted.");
  // Row properties sit on the row's last atom, the end mark of its last cell.
  const Atom& end = table_->story->atoms[t.RowEnd(index_) - 1];
  const std::string trPr = end.rowProps ? *end.rowProps : "";
  // Returns 0 when no height is set, 2 for an exact height and 1 for any other rule, a missing
  // rule attribute included.
  if (trPr.find("w:trHeight") == std::string::npos) return 0;
  return word::GetPropAttr(trPr, "w:trHeight", "w:hRule") == "exact" ? 2 : 1;
}

void DocxRow::Delete() {
  const word::TableSpan& t = table_->Span();
  if (index_ >= static_cast<int>(t.RowCount())) throw EOleError("The object has been deleted.");
  // The only row takes the whole table with it, so no table is left without rows.
  if (t.RowCount() == 1) {
    table_->Delete();
    return;
  }
  Story* s = table_->story;
  const bool last = index_ == static_cast<int>(t.RowCount()) - 1;
  // The 0 is never used as a position: a single row has returned above, so a last row has at least
  // one row before it.
  const int previousRowEnd = index_ > 0 ? t.RowEnd(index_ - 1) : 0;
  // Marked before the erasure, so that the story sees the table end where it keeps its spans.
  if (last) s->atoms[previousRowEnd - 1].tableEnd = true;
  const int start = t.RowStart(index_), end = t.RowEnd(index_);
  s->Erase(start, end);
}

Atom& DocxCell::Mark() {
  const word::TableSpan& t = table_->Span();
  if (row_ >= static_cast<int>(t.RowCount()) || col_ >= static_cast<int>(t.CellCount(row_)))
    throw EOleError("The object has been deleted.");
  return table_->story->atoms[t.Cell(row_, col_).end - 1];
}

int DocxCell::MarkPosition() { return table_->Span().Cell(row_, col_).end - 1; }

WordRange DocxCell::Range() {
  const word::TableSpan& t = table_->Span();
  if (row_ >= static_cast<int>(t.RowCount()) || col_ >= static_cast<int>(t.CellCount(row_)))
    throw EOleError("The object has been deleted.");
  const word::CellSpan c = t.Cell(row_, col_);
  return table_->doc->MakeRange(table_->story, c.start, c.end, true);
}

double DocxCell::Width() {
  const Atom& m = Mark();
  // Widths are stored in twentieths of a point, so "2880" gives 144 points. A cell without a width
  // gives 0.
  const std::string w = word::GetPropAttr(m.cellProps ? *m.cellProps : "", "w:tcW", "w:w");
  return w.empty() ? 0 : std::atof(w.c_str()) / 20.0;
}

void DocxCell::SetWidth(double points) {
  Atom& m = Mark();
  // Rounded to whole twentieths: 72 points become 1440, and 10.03 points become 201. The type is
  // written too, so that an earlier "auto" does not stay beside the new number.
  const std::string dxa = std::to_string(static_cast<long>(std::lround(points * 20)));
  m.cellProps = word::MakeXml(word::SetPropChild(m.cellProps ? *m.cellProps : "", "w:tcPr", "w:tcW",
                                                 word::Attrs{{"w:w", dxa}, {"w:type", "dxa"}}));
  table_->story->PropertiesChanged(MarkPosition());
}

// ---- DocxDoc and DocxRange operations that need the others --------------------------------

WordRange DocxDoc::MakeRange(Story* story, int a, int b, bool cell) {
  return std::make_shared<DocxRange>(shared_from_this(), story, a, b, cell);
}

void DocxDoc::ContentCopy() {
  Check();
  // The clipboard holds a copy of the whole package, so it stays as it was when this document is
  // edited or closed.
  auto source = std::make_shared<word::Package>(pkg);
  app_->clip = Clip{pkg.body.Copy(0, pkg.body.Length()), true, source, false};
}

// No Check here, so a second Close finds nothing to remove and does not raise. Leaving the list
// comes last because it may free this object.
void DocxDoc::Close() {
  closed = true;
  app_->Closed(this);
}

WordRange DocxDoc::Range() {
  Check();
  return MakeRange(&pkg.body, 0, pkg.body.Length());
}

const word::LayoutResult& DocxDoc::Layout(int upto) {
  // Work is needed when the body changed or when the layout stops short of what is asked. Laid out
  // to 100, a request up to 51 on an unchanged body returns at once, while a request for
  // everything in a body of 400 continues the layout.
  if (layoutVersion_ != pkg.body.version || layout_.laidTo < std::min(upto, pkg.body.Length())) {
    const TWordLayout& l = app_->options.Layout;
    const word::LayoutParams params{l.LinesPerPage, l.CharsPerLine, l.PointsPerChar};
    // Only what follows the first change since the last layout is laid out again, and only as
    // far as asked.
    word::Relayout(layout_, pkg.body, params, layoutVersion_ < 0 ? 0 : pkg.body.UnchangedBefore(layoutVersion_), upto);
    layoutVersion_ = pkg.body.version;
  }
  return layout_;
}

// Needs the full layout, so saving a long document costs more than asking for one page number. The
// first atom is never marked, as the loop starts at 1.
std::vector<bool> DocxDoc::PageStarts() {
  const word::Story& s = pkg.body;
  std::vector<bool> starts(s.atoms.size(), false);
  const word::LayoutResult& l = Layout();
  if (l.pageOfLine.empty()) return starts;
  for (int i = 1; i < s.Length(); ++i) {
    const Atom& before = s.atoms[i - 1];
    // An explicit page break already puts the next atom on a new page; marking it as well would
    // give a blank page in the saved file.
    if (before.kind == AtomKind::Char && before.ch == U'\f') continue;
    // Compares the last line of the previous atom with the first line of this one, since an atom
    // can span several lines. Previous on page 2 and this one on page 3 marks a start.
    if (l.pageOfLine[l.firstLine[i]] > l.pageOfLine[l.lastLine[i - 1]]) starts[i] = true;
  }
  return starts;
}

void DocxDoc::SaveAs(const std::string& path) {
  Check();
  const std::vector<bool> starts = PageStarts();
  word::SaveDocx(pkg, path, &starts, app_->options.SavePlaces);
  // Set only after the write succeeded: if it raises, the document keeps its old path and its
  // read-only state.
  path_ = path;
  readOnly = false;
}

void DocxDoc::Save() {
  Check();
  if (path_.empty()) throw EOleError("The document has no file name yet");
  if (readOnly) throw EOleError("This document is read-only: " + path_);
  const std::vector<bool> starts = PageStarts();
  word::SaveDocx(pkg, path_, &starts, app_->options.SavePlaces);
}

// Printing means writing a copy into the spool folder under a fresh name. The background, append
// and range arguments are ignored, so the whole document is always written.
void DocxDoc::PrintOut(bool, bool, int) {
  Check();
  std::string folder = app_->options.SpoolFolder;
  // A folder of the program's own (0700, made new): never one planted at a fixed name.
  if (folder.empty())
    folder = OwnTempFolder("qrv-word-spool");
  else
    EnsureOwnFolder(ExtractFileDir(ExcludeTrailingPathDelimiter(folder)),
                    ExtractFileName(ExcludeTrailingPathDelimiter(folder)));
  // Made 0600 by its exclusive create; the writer fills it without changing its mode.
  const std::string file = MakeUniqueFile(folder, "print", ".docx").path;
  // The save works on a copy, which keeps the open document's package out of it.
  word::Package copy(pkg);
  const std::vector<bool> starts = PageStarts();
  // Only the spool folder is allowed as the place for this write, in place of the places
  // configured for ordinary saves.
  word::SaveDocx(copy, file, &starts, TDataPlaces::Folders({folder}));
  if (app_->options.Trace) app_->options.Trace("Printed " + file);
}

int DocxDoc::SelectionInformation(int type) {
  Check();
  if (type != 3) throw EOleError("This information is not available");
  const Selection& s = app_->selection;
  // A selection in another document or in a footer, or none at all, answers page 1.
  if (s.doc.get() != this || s.story != &pkg.body || pkg.body.Length() == 0) return 1;
  const int a = Clamp(s.at->start, 0, pkg.body.Length() - 1);
  const int e = Clamp(s.at->end, a, pkg.body.Length());
  // The page is that of the last selected atom: for 10 to 15 it is atom 14, and the layout needs
  // to reach only 15. A collapsed selection uses the atom it stands before.
  const int pos = e > a ? e - 1 : a;
  const word::LayoutResult& l = Layout(pos + 1);
  return l.pageOfLine.empty() ? 1 : l.pageOfLine[l.lastLine[pos]];
}

WordTable DocxDoc::TablesAdd(IWordRange& at, int rows, int columns) {
  Check();
  if (rows < 1 || columns < 1) throw EOleError("The number must be between 1 and 63");
  Story& s = pkg.body;
  int pos = Clamp(at.Start(), 0, s.Length() - 1);
  if (at.End() > pos) s.Delete(pos, at.End());
  // Clamped again because the deletion may have shortened the story below the old position.
  pos = Clamp(pos, 0, s.Length() - 1);
  if (s.atoms[pos].table != 0) throw EOleError("A table cannot be added inside a table here");
  // A table has to start at the beginning of a paragraph. Inserting at 2 in "abc" splits it into
  // "ab" and "c", and the table goes to 3, just past the new mark.
  if (s.ParagraphStart(pos) < pos) {
    s.SplitParagraph(pos);
    ++pos;
  }
  const int id = s.NewTableId();
  s.tables[id] = word::TableProps{
      "<w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/><w:tblBorders>"
      "<w:top w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
      "<w:left w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
      "<w:bottom w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
      "<w:right w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
      "<w:insideH w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
      "<w:insideV w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
      "</w:tblBorders></w:tblPr>",
      ""};
  // An empty cell is a single end mark, so a table of 2 rows and 3 columns is six atoms: row
  // properties on the third and sixth, the table end on the sixth.
  std::vector<Atom> added;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      Atom m;
      m.kind = AtomKind::CellEnd;
      m.props = word::MakeXml("");
      m.cellProps = word::MakeXml("<w:tcPr><w:tcW w:w=\"0\" w:type=\"auto\"/></w:tcPr>");
      m.table = id;
      if (c == columns - 1) m.rowProps = word::MakeXml("");
      added.push_back(std::move(m));
    }
  added.back().tableEnd = true;
  s.InsertAtoms(pos, added);
  return std::make_shared<DocxTable>(shared_from_this(), &s, id);
}

WordTable DocxDoc::TablesItem(int n) {
  Check();
  const auto& tables = pkg.body.Tables();
  if (n < 1 || n > static_cast<int>(tables.size())) throw EOleError("The requested member of the collection does not exist.");
  // The number only picks the table; the handle keeps its id and so follows it when other tables
  // come or go before it.
  return std::make_shared<DocxTable>(shared_from_this(), &pkg.body, tables[n - 1].id);
}

WordRange DocxDoc::FooterRange(int section, int index) {
  Check();
  // Only the first footer of section 1 can be reached. Its range works on a separate story, which
  // the body's layout does not cover.
  if (section != 1 || index != 1) throw EOleError("The requested member of the collection does not exist.");
  Story& f = word::FooterStory(pkg);
  return MakeRange(&f, 0, f.Length());
}

WordTable DocxRange::TablesItem(int n) {
  Check();
  const std::vector<int> ids = Overlapping();
  if (n < 1 || n > static_cast<int>(ids.size())) throw EOleError("The requested member of the collection does not exist.");
  return std::make_shared<DocxTable>(doc_, story_, ids[n - 1]);
}

int DocxRange::ComputeStatistics(int statistic) {
  Check();
  if (statistic != 1 && statistic != 2) throw EOleError("This statistic is not available");
  // Only the body is laid out; elsewhere the answer is fixed at one page and no lines.
  if (story_ != &doc_->pkg.body) return statistic == 2 ? 1 : 0;
  if (E() <= S()) return 0;
  const word::LayoutResult& l = doc_->Layout(E());
  int first = l.firstLine[S()], last = l.lastLine[E() - 1];
  // Lines grow with positions, except at atoms no line holds.
  if (!l.Placed(S(), E()))
    for (int i = S(); i < E(); ++i) {
      first = std::min(first, l.firstLine[i]);
      last = std::max(last, l.lastLine[i]);
    }
  return statistic == 1 ? last - first + 1 : l.pageOfLine[last] - l.pageOfLine[first] + 1;
}

void DocxRange::Paste() {
  Check();
  const Clip& clip = doc_->app_->clip;
  if (clip.empty) throw EOleError("The clipboard is empty");
  story_->Delete(S(), E());
  const int pos = InsertPoint(S());
  // A copy, because the last mark may be taken off below and the clipboard must stay whole for the
  // next paste.
  word::Fragment f = clip.fragment;
  word::Xml lastMark;
  // The target story already has a last mark. Pasting the document's own as well would add an
  // empty paragraph at the end.
  if (clip.whole && !f.atoms.empty() && f.atoms.back().kind == AtomKind::ParaEnd) {
    lastMark = f.atoms.back().props;
    f.atoms.pop_back();
  }
  const int n = story_->Paste(pos, f);
  const int after = pos + n;
  // The removed mark's properties go to the existing mark only if that mark forms an empty
  // paragraph, so a paragraph that already holds text keeps its own.
  if (lastMark && story_->ParagraphStart(after) == after && story_->ParagraphEnd(after) == after)
    story_->atoms[after].props = lastMark;
  DocxDoc& d = *doc_;
  if (clip.whole && clip.source && d.madeByAdd && story_ == &d.pkg.body) {
    // A whole document pasted into a new one brings its styles, page settings, headers and footers.
    const word::Package& src = *clip.source;
    d.pkg.parts = src.parts;
    d.pkg.rootAttrs = src.rootAttrs;
    d.pkg.bodySectPr = src.bodySectPr;
    d.pkg.footerPart = src.footerPart;
    d.pkg.protectForms = src.protectForms;
    if (src.footer) {
      // Assigned in place when a footer exists, so ranges already pointing at that story keep a
      // valid pointer.
      if (d.pkg.footer)
        *d.pkg.footer = *src.footer;
      else
        d.pkg.footer = std::make_unique<Story>(*src.footer);
    }
  }
  Set(pos, after);
}

void DocxRange::InsertBreak(int type) {
  Check();
  if (E() > S()) story_->Delete(S(), E());
  const int pos = InsertPoint(S());
  // Type 6 is a line break and type 7 a page break, each a single character in the text. The range
  // ends up collapsed behind it, ready for more text.
  if (type == 6 || type == 7) {
    const int n = story_->InsertText(pos, type == 6 ? std::u32string(1, U'\v') : std::u32string(1, U'\f'));
    Set(pos + n, pos + n);
    return;
  }
  if (type != 3) throw EOleError("This break type is not available");
  // A continuous section break ends the paragraph with a copy of the page settings.
  const std::string pPr = *story_->atoms[story_->ParagraphEnd(pos)].props;
  pugi::xml_document sect, para;
  const std::string& bodySect = doc_->pkg.bodySectPr;
  // Missing or unreadable page settings fall back to an empty element, so the break is still made.
  if (bodySect.empty() || !ParseXml(sect, bodySect, "", {}, pugi::parse_default))
    ParseXml(sect, "<w:sectPr/>", "", {}, pugi::parse_default);
  pugi::xml_node s = sect.first_child();
  while (pugi::xml_node ref = s.child("w:headerReference")) s.remove_child(ref);
  while (pugi::xml_node ref = s.child("w:footerReference")) s.remove_child(ref);
  s.remove_child(s.child("w:type"));
  // The schema fixes the order of these children: the type comes after the footnote and endnote
  // settings and before the page size and the rest. With w:footnotePr and w:pgSz present it goes
  // between them.
  pugi::xml_node typeBefore;
  for (pugi::xml_node c = s.first_child(); c; c = c.next_sibling())
    if (std::string(c.name()) != "w:footnotePr" && std::string(c.name()) != "w:endnotePr") {
      typeBefore = c;
      break;
    }
  pugi::xml_node t = typeBefore ? s.insert_child_before("w:type", typeBefore) : s.append_child("w:type");
  t.append_attribute("w:val") = "continuous";
  if (pPr.empty() || !ParseXml(para, pPr, "", {}, pugi::parse_default)) ParseXml(para, "<w:pPr/>", "", {}, pugi::parse_default);
  pugi::xml_node p = para.first_child();
  // A paragraph may carry one section element, so an earlier one gives way to the new one.
  p.remove_child(p.child("w:sectPr"));
  // The record of tracked property changes must stay the last child, so the section goes before
  // it.
  if (pugi::xml_node change = p.child("w:pPrChange"))
    p.insert_copy_before(s, change);
  else
    p.append_copy(s);
  std::ostringstream out;
  // Written raw, without indentation or line breaks, as the text is stored as the paragraph's
  // properties.
  p.print(out, "", pugi::format_raw);
  story_->SplitParagraph(pos, word::MakeXml(out.str()));
  // The range covers the new paragraph mark that carries the section.
  Set(pos, pos + 1);
}

// Types over the selection through a temporary range, then leaves the selection collapsed after
// the text, so typing "ab" and then "cd" gives "abcd". The new anchor is needed because the
// temporary range moved its own, not the selection's.
void DocxApp::SelectionTypeText(const std::string& text) {
  if (!selection.doc || selection.doc->closed) throw EOleError("There is no selection");
  DocxRange r(selection.doc, selection.story, selection.at->start, selection.at->end, false);
  r.SetText(text);
  r.Collapse(0);
  selection.at = selection.story->NewAnchor(r.Start(), r.End());
}

}  // namespace

std::unique_ptr<IWordApp> NewDocxWordApp(TDocxWordOptions options) {
  return std::make_unique<DocxApp>(std::move(options));
}

namespace {

// One new document with the application object that made it; closing ends both.
class TNewWordDocument final : public INewWordDocument {
 public:
  // The application is declared first, so it exists when the document is added and is destroyed
  // after it.
  TNewWordDocument() : app_(CreateOleObject("word.application")), doc_(app_->DocumentsAdd()) {}
  void SaveAs(const std::string& FileName) override { doc_->SaveAs(FileName); }
  void Close() override {
    // A second Close does nothing. The document is gone after the first one, so SaveAs has to come
    // before it.
    if (!doc_) return;
    doc_->Close();
    doc_.reset();
    app_->Quit(0);
  }

 private:
  std::unique_ptr<IWordApp> app_;
  WordDocument doc_;
};

}  // namespace

void RegisterWordDocumentsForEvaluator() {
  // Each document gets an application of its own, so documents made this way share no clipboard or
  // selection, and closing one cannot end another.
  SetWordDocumentFactory([] { return std::make_unique<TNewWordDocument>(); });
}

}  // namespace qrv
