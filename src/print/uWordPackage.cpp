/*
 * Turns the bytes of a .docx archive into stories, flat sequences of atoms, and writes such
 * stories back as a new archive. Loading unpacks the entries into a map of parts but turns
 * word/document.xml into the body story, the root attributes and the body's section properties;
 * the default footer is read when FooterStory first asks for it. Unpacked bytes and atoms draw on
 * one budget, whose remainder stays in the package between those two steps. Saving first brings
 * footer and protection into the parts and section properties, then builds the document text from
 * the body story and zips it with the parts. Parts the code does not edit go out with the bytes
 * they came in with.
 */
#include "print/uWordPackage.h"

#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include <pugixml.hpp>

#include "platform/uDataFiles.h"
#include "platform/uText.h"
#include "print/uWordApp.h"
#include "print/uZipParts.h"
#include "session/uXmlDoc.h"

namespace qrv::word {

namespace {

const char* kMainNs = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
const char* kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const char* kFooterRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/footer";
const char* kSettingsRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/settings";
const char* kDocRels = "word/_rels/document.xml.rels";

// Raw format adds no indentation or line breaks, so equal property elements print to equal text.
// WriteParagraph depends on this when it compares formatting to join atoms into one run.
std::string Print(const pugi::xml_node& n) {
  std::ostringstream out;
  n.print(out, "", pugi::format_raw);
  return out.str();
}

// ---- The read budget ----------------------------------------------------------------------

// A limit of reading passed; LoadDocx and FooterStory name the file or part.
class EReadLimit : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a package's parts and stories may still take of its budget.
struct Budget {
  // Used for the message alone; the check itself runs against left.
  std::uint64_t limit;
  // A reference to the package's own count, so a Budget passed by value still draws from the same
  // remainder.
  std::uint64_t& left;

  // Compares before subtracting, so the unsigned remainder cannot wrap below zero, and a refused
  // charge leaves it as it was.
  void Charge(std::uint64_t bytes) {
    if (bytes > left)
      throw EReadLimit("it takes more than the limit maxwordtemplatebytes = " + std::to_string(limit) + " bytes");
    left -= bytes;
  }
  // Memory a text held by an atom takes: its bytes and the shared string's block.
  Xml Text(std::string text) {
    // A text of 100 bytes costs 164. An empty one still costs 64, so a part full of tiny runs
    // cannot escape the budget.
    Charge(text.size() + 64);
    return MakeXml(std::move(text));
  }
};

// What the XML parser builds of a part, as the XML unit counts it before parsing. The tree lives
// only while its part is read; it may take up to kParsedPerBudget times the budget, a part that
// would build more fails before it is parsed.
constexpr std::uint64_t kParsedPerBudget = 8;

// With a limit of 1,000,000 bytes a part that would build 8,000,000 passes and one byte more is
// refused. The options must be those of the parse that follows, or the count describes another
// tree.
void CheckParsedSize(std::string_view xml, const std::string& part, std::uint64_t limit, unsigned options,
                     bool inPlace = false) {
  const std::uint64_t built = CountXml(xml, options).BuiltBytes(inPlace);
  if (built > kParsedPerBudget * limit)
    throw EReadLimit("its part " + part + " would parse into " + std::to_string(built) + " bytes, more than " +
                     std::to_string(kParsedPerBudget) + " x maxwordtemplatebytes = " + std::to_string(limit) +
                     " bytes");
}

// The parse of a part that passed CheckParsedSize: its bytes held to the same bound, so that
// only running out of memory below it can refuse it.
TXmlLimits PartLimits(std::uint64_t limit) {
  TXmlLimits limits;
  limits.MaxBytes = kParsedPerBudget * limit;
  return limits;
}

// The bytes of one zip entry, charged as they come: the size the entry states is charged and
// reserved once, so that a part that says it is too large is not unpacked, and only bytes past
// it are charged as they are appended.
std::string ReadEntry(zip_t* zip, zip_uint64_t index, Budget& budget, const std::string& path) {
  zip_stat_t st;
  zip_stat_init(&st);
  std::string data;
  std::uint64_t charged = 0;
  // An entry that states no size leaves charged at 0, and its bytes are then charged as they
  // arrive.
  if (zip_stat_index(zip, index, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) != 0) {
    budget.Charge(st.size);
    charged = st.size;
  }
  std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> f(zip_fopen_index(zip, index, 0), zip_fclose);
  if (!f) throw EOleError("The file " + path + " cannot be opened: it is damaged");
  // Comes after the charge, so a huge stated size is refused before it can reserve memory.
  data.reserve(static_cast<std::size_t>(charged));
  char buf[16384];
  for (zip_int64_t got; (got = zip_fread(f.get(), buf, sizeof buf)) > 0;) {
    // For an entry stating 1000 bytes that unpacks to 1500, the first 1000 cost nothing more here
    // and the last 500 are charged. An entry shorter than stated gets nothing back.
    const std::uint64_t size = data.size() + static_cast<std::uint64_t>(got);
    if (size > charged) {
      budget.Charge(size - charged);
      charged = size;
    }
    data.append(buf, static_cast<std::size_t>(got));
  }
  return data;
}

// All of a document file the print names (a template copy of the program's own, or the output
// it wrote), read once without following a link at its name or waiting on what stands there; a
// file past the read budget (and the room its zip headers take) is refused.
std::string ReadDocumentFile(const std::string& path, std::uint64_t maxBytes) {
  constexpr std::uint64_t kPackageSlack = 1u << 20;
  // The sum is capped at the largest value: a maxBytes near the top of the range would otherwise
  // wrap round to a tiny limit and refuse ordinary files.
  const std::uint64_t limit = maxBytes > UINT64_MAX - kPackageSlack ? UINT64_MAX : maxBytes + kPackageSlack;
  try {
    return ReadOwnFile(path, limit);
  } catch (const EDataFileError& e) {
    // ENOTDIR arises when a folder in the path is really a file; to the caller that is a missing
    // document as well.
    if (e.Code() == ENOENT || e.Code() == ENOTDIR)
      throw EOleError("Sorry, we couldn't find your file. Was it moved, renamed, or deleted? (" + path + ")");
    throw EOleError("The file " + path + " cannot be opened: " + e.what());
  } catch (const EPathError& e) {
    throw EOleError("The file " + path + " cannot be opened: " + e.what());
  }
}

// ---- Reading stories --------------------------------------------------------------------

struct Reader {
  Story& story;
  Budget& budget;
  // The id stamped on the atoms being read, 0 outside tables. Table sets it for its cells and puts
  // it back afterwards.
  int table = 0;
  // One counter for the recursion of ParagraphContent, Blocks and Table together, so mixing them
  // does not get round the nesting limit.
  int depth = 0;

  // One level deeper into the elements while it lives.
  struct Nest {
    int& depth;
    explicit Nest(int& d) : depth(d) {
      if (++depth > kMaxDataNesting)
        throw EReadLimit("its elements nest deeper than the limit of " + std::to_string(kMaxDataNesting) + " levels");
    }
    ~Nest() { --depth; }
    // A copy would lower depth on its end without ever having raised it.
    Nest(const Nest&) = delete;
    Nest& operator=(const Nest&) = delete;
  };

  // Grows the buffer itself so that the memory is charged before it is reserved. The charge is for
  // capacity, not for atoms used: from an empty buffer the first push pays for 16 atoms, the 17th
  // for another 16, the 33rd for 32. Atoms added past this method would escape the budget.
  void Push(Atom a) {
    AtomBuffer& atoms = story.atoms;
    if (atoms.size() == atoms.capacity()) {
      const std::size_t next = std::max<std::size_t>(16, 2 * atoms.capacity());
      budget.Charge((next - atoms.capacity()) * sizeof(Atom));
      atoms.reserve(next);
    }
    atoms.push_back(std::move(a));
  }

  // The atoms of a run share one property text through rPr. The object is set for kObjectChar,
  // where it holds the XML to write back.
  void Char(char32_t c, const Xml& rPr, Xml object = nullptr) {
    Atom a;
    a.ch = c;
    a.props = rPr;
    a.table = table;
    a.object = std::move(object);
    Push(std::move(a));
  }

  void Run(const pugi::xml_node& r) {
    // Printed and charged once for the run, however many characters share it; a run without w:rPr
    // gets an empty text.
    const Xml rPr = budget.Text(r.child("w:rPr") ? Print(r.child("w:rPr")) : "");
    for (pugi::xml_node c = r.first_child(); c; c = c.next_sibling()) {
      const std::string name = c.name();
      // The properties are already taken, and the rendered page break is a note of an earlier
      // layout, not content. Without this line both would fall to the last branch and become
      // object characters.
      if (name == "w:rPr" || name == "w:lastRenderedPageBreak") continue;
      if (name == "w:t") {
        // One atom for a code point, so positions do not count UTF-8 bytes: "é" is two bytes but
        // one position.
        for (char32_t ch : ToU32(c.text().get())) Char(ch, rPr);
      } else if (name == "w:tab") {
        Char(U'\t', rPr);
      } else if (name == "w:br" || name == "w:cr") {
        // A missing w:type reads as an empty string in pugixml, so a plain w:br and w:cr both give
        // a line break.
        Char(std::strcmp(c.attribute("w:type").value(), "page") == 0 ? U'\f' : U'\v', rPr);
      } else if (name == "w:noBreakHyphen") {
        Char(U'-', rPr);
      } else {
        // Other elements, such as drawings or field characters, take one position and keep their
        // XML, which RunChildren writes back as it stands. That lets a range move or copy them
        // like a letter.
        Char(kObjectChar, rPr, budget.Text(Print(c)));
      }
    }
  }

  // Wrappers are opened and their runs join the paragraph; the wrapper elements themselves leave
  // no atom, so a hyperlink's text stays but its w:hyperlink does not. Children not named here add
  // nothing. A w:sdt without content passes a null node, whose loop ends at once.
  void ParagraphContent(const pugi::xml_node& p) {
    const Nest nest(depth);
    for (pugi::xml_node c = p.first_child(); c; c = c.next_sibling()) {
      const std::string name = c.name();
      if (name == "w:r") {
        Run(c);
      } else if (name == "w:hyperlink" || name == "w:smartTag" || name == "w:ins" || name == "w:fldSimple" ||
                 name == "w:customXml") {
        ParagraphContent(c);
      } else if (name == "w:sdt") {
        ParagraphContent(c.child("w:sdtContent"));
      }
    }
  }

  // A paragraph ending with a paragraph mark, or (last of a cell) with nothing yet.
  void Paragraph(const pugi::xml_node& p, bool addMark) {
    // Without a mark the caller has to end the paragraph: Table does so with the cell mark, which
    // then carries this paragraph's properties.
    ParagraphContent(p);
    if (!addMark) return;
    Atom m;
    m.kind = AtomKind::ParaEnd;
    m.props = budget.Text(p.child("w:pPr") ? Print(p.child("w:pPr")) : "");
    m.table = table;
    Push(std::move(m));
  }

  // Paragraphs of a container (body, footer, cell), nested tables flattened in a cell.
  void Blocks(const pugi::xml_node& parent, bool inCell) {
    const Nest nest(depth);
    for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling()) {
      const std::string name = c.name();
      if (name == "w:p") {
        Paragraph(c, true);
      } else if (name == "w:tbl") {
        // Atoms hold a single table id, so a table inside a cell is read as more paragraphs of the
        // outer cell. A nested table of two rows and two columns with one paragraph in each cell
        // adds four paragraphs.
        if (inCell) {
          for (pugi::xml_node tr : c.children("w:tr"))
            for (pugi::xml_node tc : tr.children("w:tc")) Blocks(tc, true);
        } else {
          Table(c);
        }
      } else if (name == "w:sdt") {
        Blocks(c.child("w:sdtContent"), inCell);
      } else if (name == "w:customXml") {
        Blocks(c, inCell);
      }
    }
  }

  // Reads the cells in row order into atoms of a new table id. No element marks a row or cell in
  // the story: the structure lives in the cell marks, which carry the cell's properties and, at a
  // row's end, the row's. The table's own properties and grid go to story.tables under the id.
  void Table(const pugi::xml_node& tbl) {
    const Nest nest(depth);
    const int id = story.NewTableId();
    TableProps& props = story.tables[id] = TableProps{tbl.child("w:tblPr") ? Print(tbl.child("w:tblPr")) : "",
                                                      tbl.child("w:tblGrid") ? Print(tbl.child("w:tblGrid")) : ""};
    budget.Charge(props.tblPr.size() + props.tblGrid.size() + 128);
    const int saved = table;
    table = id;
    const std::size_t first = story.atoms.size();
    for (pugi::xml_node tr : tbl.children("w:tr")) {
      int lastCell = -1;
      for (pugi::xml_node tc : tr.children("w:tc")) {
        // All paragraphs but the last end with their marks; the last ends with the cell mark.
        pugi::xml_node lastP;
        // Found beforehand because only the last paragraph goes without its own mark. A cell with
        // paragraphs A and B becomes A, ParaEnd, B, CellEnd: two marks for two paragraphs. A cell
        // with one empty paragraph becomes a single CellEnd.
        for (pugi::xml_node p = tc.first_child(); p; p = p.next_sibling())
          if (std::strcmp(p.name(), "w:p") == 0) lastP = p;
        for (pugi::xml_node c = tc.first_child(); c; c = c.next_sibling()) {
          if (c == lastP) break;
          if (std::strcmp(c.name(), "w:p") == 0) Paragraph(c, true);
          if (std::strcmp(c.name(), "w:tbl") == 0) {
            // Blocks looks at the children of what it is given, so the nested table is put under a
            // temporary parent; handed over directly, its w:tr children would match no branch and
            // the text would be lost.
            pugi::xml_document holder;
            holder.append_copy(c);
            Blocks(holder, true);
          }
        }
        if (lastP) Paragraph(lastP, false);
        Atom m;
        m.kind = AtomKind::CellEnd;
        // No ParaEnd exists for the last paragraph, so its properties travel on the cell mark,
        // where WriteParagraph looks for them.
        m.props = budget.Text(lastP && lastP.child("w:pPr") ? Print(lastP.child("w:pPr")) : "");
        m.cellProps = budget.Text(tc.child("w:tcPr") ? Print(tc.child("w:tcPr")) : "");
        m.table = id;
        Push(std::move(m));
        // An index rather than a pointer, since a later Push may move the buffer.
        lastCell = static_cast<int>(story.atoms.size()) - 1;
      }
      // The row's last cell mark is where WriteStory looks for row properties.
      if (lastCell >= 0) story.atoms[lastCell].rowProps = budget.Text(tr.child("w:trPr") ? Print(tr.child("w:trPr")) : "");
    }
    // A table without cells adds no atoms; the test then keeps the flag off the text that stands
    // before the table.
    if (story.atoms.size() > first) story.atoms.back().tableEnd = true;
    table = saved;
  }
};

// Replaces whatever the story held. The budget comes by value, but its remainder is a reference,
// so the charges last beyond the call.
void ReadStory(Story& story, const pugi::xml_node& container, Budget budget) {
  story.atoms.clear();
  story.tables.clear();
  Reader{story, budget}.Blocks(container, false);
  // A story has to end with a paragraph mark outside any table. An empty container therefore gives
  // one empty paragraph, and a body ending in a table gets one after it. WriteStory needs this, as
  // it looks for a paragraph end after any loose text.
  if (story.atoms.empty() || story.atoms.back().kind != AtomKind::ParaEnd || story.atoms.back().table != 0) {
    Atom m;
    m.kind = AtomKind::ParaEnd;
    m.props = MakeXml("");
    story.atoms.push_back(std::move(m));
  }
  story.version++;
}

// ---- Writing stories --------------------------------------------------------------------

std::string RunChildren(const std::vector<const Atom*>& run) {
  // Collects plain characters into one w:t and closes it before a special one, so the order is
  // kept: "ab", a tab and "c" give w:t, w:tab, w:t.
  std::string out, text;
  auto flush = [&] {
    if (text.empty()) return;
    // Without xml:space="preserve" a reader may drop spaces at the ends of the text, and words
    // split over two runs would join.
    out += "<w:t xml:space=\"preserve\">" + XmlEscaped(text) + "</w:t>";
    text.clear();
  };
  for (const Atom* a : run) {
    if (a->ch == U'\t' || a->ch == U'\v' || a->ch == U'\f' || a->ch == kObjectChar) {
      flush();
      if (a->ch == U'\t') out += "<w:tab/>";
      if (a->ch == U'\v') out += "<w:br/>";
      if (a->ch == U'\f') out += "<w:br w:type=\"page\"/>";
      if (a->ch == kObjectChar && a->object) out += *a->object;
    } else if (a->ch >= 0x20 || a->ch == U'\t') {
      text += ToU8(std::u32string(1, a->ch));
    }
  }
  flush();
  return out;
}

// The paragraph of atoms [a, end) with the properties of the mark at end. An atom flagged in
// pageStarts begins a page: at the paragraph's start as "page break before", inside it as a
// page break run.
std::string WriteParagraph(const Story& s, int a, int end, const std::vector<bool>* pageStarts) {
  // The flags are looked up by atom index, so the vector has to reach the story's last atom. A
  // null pointer means no forced page starts.
  auto starts = [&](int i) { return pageStarts && (*pageStarts)[i]; };
  std::string pPr = *s.atoms[end].props;
  // At the paragraph's start a property is enough; a break run there would put a line before the
  // text. For an empty paragraph a equals end, and the flag of its mark counts.
  if (starts(a)) pPr = SetPropChild(pPr, "w:pPr", "w:pageBreakBefore", "");
  std::string out = "<w:p>" + pPr;
  int i = a;
  while (i < end) {
    if (i > a && starts(i)) out += "<w:r><w:br w:type=\"page\"/></w:r>";
    std::vector<const Atom*> run;
    const std::string& props = *s.atoms[i].props;
    // Takes one atom before testing, so the outer loop moves on each time. Formatting is compared
    // by its text, not by pointer, so neighbouring runs with equal properties leave as one. A page
    // start ends the run, because the break has to come between the two parts.
    do run.push_back(&s.atoms[i++]);
    while (i < end && *s.atoms[i].props == props && !starts(i));
    out += "<w:r>" + props + RunChildren(run) + "</w:r>";
  }
  return out + "</w:p>";
}

// Column widths come from the cells of the first row, with 2000 where a cell has none: widths of
// 3000 and none give columns of 3000 and 2000.
std::string GridFor(const Story& s, const TableSpan& t) {
  std::string out = "<w:tblGrid>";
  if (t.RowCount() > 0)
    for (std::size_t column = 0; column < t.CellCount(0); ++column) {
      const Atom& mark = s.atoms[t.Cell(0, column).end - 1];
      std::string w = GetPropAttr(mark.cellProps ? *mark.cellProps : "", "w:tcW", "w:w");
      out += "<w:gridCol w:w=\"" + (w.empty() ? std::string("2000") : w) + "\"/>";
    }
  return out + "</w:tblGrid>";
}

std::string WriteStory(const Story& s, const std::vector<bool>* pageStarts = nullptr) {
  std::string out;
  const std::vector<TableSpan> tables = s.Tables();
  std::size_t nextTable = 0;
  int i = 0;
  const int n = s.Length();
  // Each pass takes a whole table or a whole paragraph. A table's end lies one past its last atom,
  // so i takes it directly, while ParagraphEnd gives the mark itself and needs one more.
  while (i < n) {
    if (nextTable < tables.size() && tables[nextTable].start == i) {
      const TableSpan& t = tables[nextTable++];
      auto props = s.tables.find(t.id);
      std::string tblPr = props != s.tables.end() ? props->second.tblPr : "";
      if (tblPr.empty()) tblPr = "<w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr>";
      std::string grid = props != s.tables.end() ? props->second.tblGrid : "";
      int gridCols = 0;
      for (std::size_t p = grid.find("<w:gridCol"); p != std::string::npos; p = grid.find("<w:gridCol", p + 1)) ++gridCols;
      const std::vector<std::vector<CellSpan>> rows = t.Rows();
      const int columns = rows.empty() ? 0 : static_cast<int>(rows.front().size());
      // The stored grid is kept when it names widths and has as many columns as the first row has
      // cells; with three w:gridCol and a first row of two cells GridFor builds two. The empty
      // test must stay first: for a table with no entry in s.tables it ends the condition before
      // props is dereferenced.
      if (grid.empty() || gridCols != columns || props->second.tblGrid.find("w:w=") == std::string::npos) grid = GridFor(s, t);
      out += "<w:tbl>" + tblPr + grid;
      for (const auto& row : rows) {
        const Atom& rowEnd = s.atoms[row.back().end - 1];
        out += "<w:tr>" + (rowEnd.rowProps ? *rowEnd.rowProps : std::string());
        for (const CellSpan& c : row) {
          const Atom& mark = s.atoms[c.end - 1];
          std::string tcPr = mark.cellProps ? *mark.cellProps : "";
          out += "<w:tc>" + tcPr;
          int p = c.start;
          // The cell mark at c.end - 1 is a mark too, so the last paragraph is written here as
          // well and a cell never lacks the w:p the format requires.
          for (int k = c.start; k < c.end; ++k)
            if (s.atoms[k].IsMark()) {
              out += WriteParagraph(s, p, k, pageStarts);
              p = k + 1;
            }
          out += "</w:tc>";
        }
        out += "</w:tr>";
      }
      out += "</w:tbl>";
      i = t.end;
      continue;
    }
    const int end = s.ParagraphEnd(i);
    out += WriteParagraph(s, i, end, pageStarts);
    i = end + 1;
  }
  return out;
}

// ---- Package parts ----------------------------------------------------------------------

pugi::xml_document ParsePart(const Package& p, const std::string& name) {
  pugi::xml_document doc;
  // A part the package does not have gives an empty document. Its nodes are null, so callers can
  // search it without a test of their own.
  auto it = p.parts.find(name);
  if (it == p.parts.end()) return doc;
  try {
    CheckParsedSize(it->second, name, p.readLimit, pugi::parse_default);
    ParseXml(doc, it->second, name, PartLimits(p.readLimit), pugi::parse_default);
  } catch (const std::runtime_error& e) {
    throw EOleError(std::string("The Word template cannot be read: ") + e.what());
  }
  return doc;
}

// The default parse drops the XML declaration; save writes one again at the top.
std::string Serialise(const pugi::xml_document& doc) {
  std::ostringstream out;
  doc.save(out, "", pugi::format_raw);
  return out.str();
}

// Gives an empty text for an unknown id. The target is relative to the folder of the main
// document, so FooterStory puts "word/" before it.
std::string RelTarget(const Package& p, const std::string& id) {
  pugi::xml_document rels = ParsePart(p, kDocRels);
  for (pugi::xml_node r : rels.child("Relationships").children("Relationship"))
    if (id == r.attribute("Id").value()) return r.attribute("Target").value();
  return "";
}

// Adds a relationship of the main document; returns its id.
std::string AddRel(Package& p, const char* type, const std::string& target) {
  pugi::xml_document rels = ParsePart(p, kDocRels);
  pugi::xml_node root = rels.child("Relationships");
  if (!root) {
    root = rels.append_child("Relationships");
    root.append_attribute("xmlns") = "http://schemas.openxmlformats.org/package/2006/relationships";
  }
  // The same type and target is used again rather than entered twice, so adding a relationship
  // once more returns the id it already has.
  for (pugi::xml_node r : root.children("Relationship"))
    if (target == r.attribute("Target").value() && std::strcmp(type, r.attribute("Type").value()) == 0)
      return r.attribute("Id").value();
  int n = 1;
  std::string id;
  for (;; ++n) {
    // Takes the first free number: with rIdQ1 present the new id is rIdQ2.
    id = "rIdQ" + std::to_string(n);
    if (!root.find_child_by_attribute("Relationship", "Id", id.c_str())) break;
  }
  pugi::xml_node r = root.append_child("Relationship");
  r.append_attribute("Id") = id.c_str();
  r.append_attribute("Type") = type;
  r.append_attribute("Target") = target.c_str();
  // ParsePart returns a tree of its own, so the change counts only once it is written back to the
  // parts.
  p.parts[kDocRels] = Serialise(rels);
  return id;
}

void AddOverride(Package& p, const std::string& partName, const char* contentType) {
  pugi::xml_document ct = ParsePart(p, "[Content_Types].xml");
  pugi::xml_node root = ct.child("Types");
  // A part named there already keeps its entry. A new one needs it, because the general entry for
  // xml files, as in NewPackage, would make the part plain application/xml.
  if (root.find_child_by_attribute("Override", "PartName", partName.c_str())) return;
  pugi::xml_node o = root.append_child("Override");
  o.append_attribute("PartName") = partName.c_str();
  o.append_attribute("ContentType") = contentType;
  p.parts["[Content_Types].xml"] = Serialise(ct);
}

// The first section's properties: in the first paragraph mark holding some, else the body's.
struct FirstSection {
  int atom = -1;  // -1: the body's
};
FirstSection FindFirstSection(const Package& p) {
  // A section's properties stand in its last paragraph, so the first mark holding some closes the
  // first section. When no mark does, the document has one section and the body's properties
  // describe it.
  for (int i = 0; i < p.body.Length(); ++i) {
    const Atom& a = p.body.atoms[i];
    if (a.IsMark() && a.props->find("<w:sectPr") != std::string::npos) return {i};
  }
  return {};
}

std::string SectPrOf(const Package& p, const FirstSection& f) {
  if (f.atom < 0) return p.bodySectPr;
  pugi::xml_document doc;
  // The fragment declares no namespaces; it parses because pugixml treats "w:" as part of the
  // name.
  ParseXml(doc, *p.body.atoms[f.atom].props, "", {}, pugi::parse_default);
  return Print(doc.first_child().child("w:sectPr"));
}

void SetSectPr(Package& p, const FirstSection& f, const std::string& sectPr) {
  if (f.atom < 0) {
    p.bodySectPr = sectPr;
    return;
  }
  pugi::xml_document doc, sect;
  ParseXml(doc, *p.body.atoms[f.atom].props, "", {}, pugi::parse_default);
  ParseXml(sect, sectPr, "", {}, pugi::parse_default);
  pugi::xml_node pPr = doc.first_child();
  // The new element goes in behind the old one, and the removal then takes the first match, which
  // is the old one. This keeps the place among the paragraph properties; removing first would lose
  // it.
  pPr.insert_copy_after(sect.first_child(), pPr.child("w:sectPr"));
  pPr.remove_child(pPr.child("w:sectPr"));
  // A new text is set instead of changing the old one, which other atoms may share.
  p.body.atoms[f.atom].props = MakeXml(Print(pPr));
}

std::string FooterXmlOpen() {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:ftr xmlns:w=\"") + kMainNs +
         "\" xmlns:r=\"" + kRelNs + "\">";
}

void WriteFooter(Package& p) {
  // A null footer means FooterStory was not called or its reading failed; a footer part in the
  // package then goes out unchanged.
  if (!p.footer) return;
  const std::string body = WriteStory(*p.footer);
  FirstSection f = FindFirstSection(p);
  // An empty name means no default footer was found. A new part needs three things to be seen: a
  // relationship, a content type and a reference in the section's properties. Once the name is
  // set, a later save skips all this and replaces the part's text alone.
  if (p.footerPart.empty()) {
    int n = 1;
    while (p.parts.count("word/footerq" + std::to_string(n) + ".xml")) ++n;
    p.footerPart = "word/footerq" + std::to_string(n) + ".xml";
    // Cuts off "word/", as targets are relative to that folder: "word/footerq1.xml" becomes
    // "footerq1.xml".
    const std::string id = AddRel(p, kFooterRel, p.footerPart.substr(5));
    AddOverride(p, "/" + p.footerPart,
                "application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml");
    pugi::xml_document sect;
    std::string sectPr = SectPrOf(p, f);
    if (sectPr.empty() || !ParseXml(sect, sectPr, "", {}, pugi::parse_default))
      ParseXml(sect, "<w:sectPr/>", "", {}, pugi::parse_default);
    pugi::xml_node s = sect.first_child();
    // A section may name one default footer, so default references found here give way to the new
    // one. Those for first or even pages stay.
    for (pugi::xml_node old = s.find_child_by_attribute("w:footerReference", "w:type", "default"); old;
         old = s.find_child_by_attribute("w:footerReference", "w:type", "default"))
      s.remove_child(old);
    // References come first in a section's properties, headers before footers.
    pugi::xml_node after;
    for (pugi::xml_node c = s.first_child(); c; c = c.next_sibling())
      if (std::strcmp(c.name(), "w:headerReference") == 0 || std::strcmp(c.name(), "w:footerReference") == 0) after = c;
    pugi::xml_node ref = after ? s.insert_child_after("w:footerReference", after) : s.prepend_child("w:footerReference");
    ref.append_attribute("w:type") = "default";
    ref.append_attribute("r:id") = id.c_str();
    if (!s.attribute("xmlns:r") && f.atom >= 0) {
      // the namespace is declared on the document element
    }
    SetSectPr(p, f, Print(s));
  }
  p.parts[p.footerPart] = FooterXmlOpen() + body + "</w:ftr>";
}

void WriteProtection(Package& p) {
  // Without the flag the settings part stays as loaded, including a protection it already has.
  if (!p.protectForms) return;
  const std::string name = "word/settings.xml";
  if (!p.parts.count(name)) {
    p.parts[name] = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:settings xmlns:w=\"") +
                    kMainNs + "\"/>";
    AddRel(p, kSettingsRel, "settings.xml");
    AddOverride(p, "/word/settings.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml");
  }
  pugi::xml_document doc = ParsePart(p, name);
  pugi::xml_node root = doc.child("w:settings");
  // Two protection elements must not stand side by side; the old one goes with all its attributes,
  // a password hash among them.
  root.remove_child(root.child("w:documentProtection"));
  // The children of w:settings have a fixed order, and these are the ones that come before
  // w:documentProtection. The new element goes behind the last of them present: with w:zoom,
  // w:trackRevisions and w:defaultTabStop it lands after w:trackRevisions. With none present it
  // comes first.
  static const char* before[] = {"w:writeProtection", "w:view", "w:zoom", "w:removePersonalInformation",
                                 "w:removeDateAndTime", "w:doNotDisplayPageBoundaries", "w:displayBackgroundShape",
                                 "w:printPostScriptOverText", "w:printFractionalCharacterWidth", "w:printFormsData",
                                 "w:embedTrueTypeFonts", "w:embedSystemFonts", "w:saveSubsetFonts",
                                 "w:saveFormsData", "w:mirrorMargins", "w:alignBordersAndEdges",
                                 "w:bordersDoNotSurroundHeader", "w:bordersDoNotSurroundFooter", "w:gutterAtTop",
                                 "w:hideSpellingErrors", "w:hideGrammaticalErrors", "w:activeWritingStyle",
                                 "w:proofState", "w:formsDesign", "w:attachedTemplate", "w:linkStyles",
                                 "w:stylePaneFormatFilter", "w:stylePaneSortMethod", "w:documentType",
                                 "w:mailMerge", "w:revisionView", "w:trackRevisions", "w:doNotTrackMoves",
                                 "w:doNotTrackFormatting"};
  pugi::xml_node after;
  for (pugi::xml_node c = root.first_child(); c; c = c.next_sibling())
    for (const char* b : before)
      if (std::strcmp(c.name(), b) == 0) after = c;
  pugi::xml_node prot = after ? root.insert_child_after("w:documentProtection", after)
                              : root.prepend_child("w:documentProtection");
  prot.append_attribute("w:edit") = "forms";
  prot.append_attribute("w:enforcement") = "1";
  p.parts[name] = Serialise(doc);
}

}  // namespace

// Written out because the footer is held by a unique_ptr, which cannot be copied; the copy gets a
// footer story of its own. A field added to Package has to be added here and in the assignment, or
// copies lose it.
Package::Package(const Package& other)
    : parts(other.parts),
      rootAttrs(other.rootAttrs),
      bodySectPr(other.bodySectPr),
      body(other.body),
      footer(other.footer ? std::make_unique<Story>(*other.footer) : nullptr),
      footerPart(other.footerPart),
      protectForms(other.protectForms),
      readLimit(other.readLimit),
      readLeft(other.readLeft) {}

Package& Package::operator=(const Package& other) {
  if (this != &other) {
    // The copy is made in full before anything is moved, so running out of memory leaves this
    // package as it was.
    Package copy(other);
    parts = std::move(copy.parts);
    rootAttrs = std::move(copy.rootAttrs);
    bodySectPr = std::move(copy.bodySectPr);
    body = std::move(copy.body);
    footer = std::move(copy.footer);
    footerPart = std::move(copy.footerPart);
    protectForms = copy.protectForms;
    readLimit = copy.readLimit;
    readLeft = copy.readLeft;
  }
  return *this;
}

Package NewPackage() {
  Package p;
  // FooterStory reads against this budget too, so a new package needs one.
  p.readLimit = p.readLeft = TFileLimits{}.MaxWordTemplateBytes;
  // The main document is listed here but has no entry in parts, because SaveDocx builds it from
  // the body story.
  p.parts["[Content_Types].xml"] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Override PartName=\"/word/document.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
      "<Override PartName=\"/word/styles.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
      "</Types>";
  p.parts["_rels/.rels"] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
      "Target=\"word/document.xml\"/></Relationships>";
  p.parts[kDocRels] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
      "Target=\"styles.xml\"/></Relationships>";
  p.parts["word/styles.xml"] =
      std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:styles xmlns:w=\"") + kMainNs +
      "\"><w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/>"
      "</w:style><w:style w:type=\"table\" w:default=\"1\" w:styleId=\"TableNormal\">"
      "<w:name w:val=\"Normal Table\"/></w:style></w:styles>";
  // The XML texts kept in atoms use the prefixes w and r without declaring them; the root has to
  // do it.
  p.rootAttrs = std::string("xmlns:w=\"") + kMainNs + "\" xmlns:r=\"" + kRelNs + "\"";
  // Measures are twentieths of a point: 11906 by 16838 is an A4 page, and margins of 1440 are one
  // inch.
  p.bodySectPr =
      "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" "
      "w:bottom=\"1440\" w:left=\"1440\" w:header=\"708\" w:footer=\"708\" w:gutter=\"0\"/></w:sectPr>";
  return p;
}

Package LoadDocx(const std::string& path, std::uint64_t maxBytes) {
  return LoadDocxBytes(ReadDocumentFile(path, maxBytes), path, maxBytes);
}

Package LoadDocxBytes(const std::string& bytes, const std::string& path, std::uint64_t maxBytes) {
  zip_error_t error;
  zip_error_init(&error);
  // The 0 leaves the buffer with the caller: libzip reads straight from bytes, which has to live
  // until the archive is closed.
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* zip = src ? zip_open_from_source(src, ZIP_RDONLY, &error) : nullptr;
  if (!zip) {
    // A failed open leaves the source with the caller; after a successful one the archive owns it.
    if (src) zip_source_free(src);
    // The file is there but no zip archive, or a damaged one: no Word document. The words
    // that say so come first, as a queue row's status keeps only the first of them.
    const std::string why = zip_error_strerror(&error);
    // Has to follow the copy into why, since it frees the text the error may hold.
    zip_error_fini(&error);
    throw EOleError("Not a Word document: the file " + path + " cannot be opened (" + why + ")");
  }
  std::unique_ptr<zip_t, void (*)(zip_t*)> guard(zip, zip_discard);
  Package p;
  p.readLimit = maxBytes;
  p.readLeft = maxBytes;
  // Draws on p.readLeft, so what loading leaves over is what FooterStory may use later.
  Budget budget{p.readLimit, p.readLeft};
  try {
    const zip_int64_t n = zip_get_num_entries(zip, 0);
    std::string document;
    for (zip_int64_t i = 0; i < n; ++i) {
      const char* name = zip_get_name(zip, static_cast<zip_uint64_t>(i), 0);
      // A folder entry, or an entry of no name, holds no part.
      if (!name || *name == '\0' || name[std::strlen(name) - 1] == '/') continue;
      std::string data = ReadEntry(zip, static_cast<zip_uint64_t>(i), budget, path);
      // Kept out of parts, since the body story takes its place; SaveDocx would otherwise write
      // the entry twice.
      if (std::strcmp(name, "word/document.xml") == 0)
        document = std::move(data);
      else
        p.parts[name] = std::move(data);
    }
    // Parsed in place: the part is not copied once more.
    constexpr unsigned kDocumentOptions = pugi::parse_default | pugi::parse_ws_pcdata;
    // The extra option keeps text made of white space alone, such as a w:t holding the one space
    // between two formatted words.
    CheckParsedSize(document, "word/document.xml", p.readLimit, kDocumentOptions, true);
    // The tree points into the buffer of document, which the parse changes; document is declared
    // earlier and so outlives it.
    pugi::xml_document doc;
    if (document.empty() ||
        !ParseXmlInPlace(doc, document, "word/document.xml", PartLimits(p.readLimit), kDocumentOptions))
      throw EOleError("The file " + path + " cannot be opened: it is not a Word document");
    pugi::xml_node root = doc.child("w:document");
    if (!root) throw EOleError("The file " + path + " cannot be opened: it is not a Word document");
    // The root's namespace declarations are kept, because the XML texts in the atoms use those
    // prefixes and go back under the same root.
    for (pugi::xml_attribute a : root.attributes())
      p.rootAttrs += (p.rootAttrs.empty() ? "" : " ") + std::string(a.name()) + "=\"" + XmlEscaped(a.value()) + "\"";
    pugi::xml_node body = root.child("w:body");
    // Held apart from the story: Blocks passes over w:sectPr, and SaveDocx puts it back behind the
    // last block.
    if (pugi::xml_node s = body.child("w:sectPr")) p.bodySectPr = Print(s);
    ReadStory(p.body, body, budget);
  } catch (const EReadLimit& e) {
    throw EOleError("The file " + path + " cannot be opened: " + e.what());
  } catch (const EXmlLimit& e) {
    throw EOleError("The file " + path + " cannot be opened: " + e.what());
  }
  return p;
}

Story& FooterStory(Package& p) {
  if (p.footer) return *p.footer;
  // Set before the search, so a document without a default footer gets a story to edit while
  // footerPart stays empty, which tells WriteFooter to make a new part.
  p.footer = std::make_unique<Story>();
  pugi::xml_document sect;
  const std::string sectPr = SectPrOf(p, FindFirstSection(p));
  if (!sectPr.empty() && ParseXml(sect, sectPr, "", {}, pugi::parse_default)) {
    pugi::xml_node ref = sect.first_child().find_child_by_attribute("w:footerReference", "w:type", "default");
    const std::string target = ref ? RelTarget(p, ref.attribute("r:id").value()) : "";
    if (!target.empty()) {
      p.footerPart = "word/" + target;
      pugi::xml_document ftr = ParsePart(p, p.footerPart);
      if (ftr.child("w:ftr")) {
        try {
          ReadStory(*p.footer, ftr.child("w:ftr"), Budget{p.readLimit, p.readLeft});
        } catch (const EReadLimit& e) {
          // Drops the half-read story; otherwise the next call would return it as if it were
          // complete, and a save would write it over the part.
          p.footer.reset();
          throw EOleError("The footer " + p.footerPart + " cannot be read: " + e.what());
        }
      }
    }
  }
  return *p.footer;
}

// Changes the package as well as writing it. Footer and protection come first, since they alter
// parts and section properties that go into the text built below. A new footer replaces a mark's
// properties but moves no atom, so pageStarts, made for the body beforehand, still fits.
void SaveDocx(Package& p, const std::string& path, const std::vector<bool>* pageStarts, const TDataPlaces& places) {
  WriteFooter(p);
  WriteProtection(p);
  std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:document " +
                         p.rootAttrs + "><w:body>" + WriteStory(p.body, pageStarts) + p.bodySectPr + "</w:body></w:document>";
  std::vector<std::pair<std::string, std::string>> parts;
  parts.reserve(p.parts.size() + 1);
  // The content types go first and the main document second, with the rest in the order of the
  // map, where the content types are passed over so they do not appear twice.
  auto ct = p.parts.find("[Content_Types].xml");
  if (ct != p.parts.end()) parts.emplace_back(ct->first, ct->second);
  parts.emplace_back("word/document.xml", std::move(document));
  for (const auto& [name, data] : p.parts)
    if (name != "[Content_Types].xml") parts.emplace_back(name, data);
  // Made whole in memory, then written once into the file opened inside the places: what
  // stands at the name is never removed first, nor followed.
  std::string bytes;
  try {
    bytes = ZipPackageBytes(parts);
  } catch (const EZipPackageError& e) {
    throw EOleError("The file " + path + " cannot be written: " + e.what());
  }
  try {
    TFd out = OpenDataFileToWriteIn(path, places, TWriteMode::kTruncate, 0644);
    WriteAllToFd(out.get(), bytes, path);
    // Some file systems report a failed write only on close, so its result counts. Release gives
    // up the descriptor first, or TFd would close it a second time.
    if (::close(out.Release()) != 0) throw EDataFileError(errno, "close");
  } catch (const EDataFileError& e) {
    // Code 0 means no system error stands behind it, so the exception's own words are passed on.
    if (e.Code() == 0) throw EOleError(e.what());
    throw EOleError("The file " + path + " cannot be written");
  }
}

}  // namespace qrv::word
