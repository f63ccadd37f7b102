/*
 * Gives pugixml helpers that raise EXmlError where the library would fail silently, and checks
 * size ahead of each parse. All the loading routes end in Parse: it guesses the encoding, lets
 * TCounter walk the raw text to count nodes, turns the count into a byte estimate, and hands the
 * text to pugixml once both limits hold. Counting and parsing must use the same encoding and
 * options, else the count describes a different reading. XmlDoc adds the demand for exactly one
 * root element, and a failed load leaves it empty.
 */
#include "platform/uText.h"
#include "session/uXmlDoc.h"

#include <algorithm>
#include <new>
#include <sstream>

#include <fmt/format.h>

#include "platform/uDataFiles.h"
#include "platform/uPaths.h"

namespace qrv {

namespace {

// Bytes from 0x80 up pass undecoded, so any UTF-8 letter may stand in a name; no check is made
// that they form valid UTF-8.
bool IsNameStart(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
}

bool IsNameChar(unsigned char c) {
  return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

void CheckName(std::string_view name) {
  if (!IsValidXmlName(name)) throw EXmlError(fmt::format("Invalid XML name: \"{}\"", name));
}

bool IsTextNode(XmlNode n) {
  return n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata;
}

struct StringWriter : pugi::xml_writer {
  std::string out;
  void write(const void* data, size_t size) override {
    out.append(static_cast<const char*>(data), size);
  }
};

// pugixml accepts fragments; a document has exactly one root element.
const char* StructureError(const pugi::xml_document& doc) {
  int roots = 0;
  for (XmlNode c = doc.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element) ++roots;
  if (roots == 0) return "no root element";
  if (roots > 1) return "more than one root element";
  return nullptr;
}

// pugixml keeps the part it had read when an error stopped it, so the document is emptied before
// each throw and callers do not meet half a tree.
void CheckParsed(pugi::xml_document& doc, const pugi::xml_parse_result& r,
                 std::string_view source) {
  std::string prefix = source.empty() ? std::string() : std::string(source) + ": ";
  if (!r) {
    doc.reset();
    throw EXmlError(fmt::format("{}XML error at offset {}: {}", prefix, r.offset, r.description()));
  }
  if (const char* err = StructureError(doc)) {
    doc.reset();
    throw EXmlError(fmt::format("{}XML error: {}", prefix, err));
  }
}

}  // namespace

bool IsValidXmlName(std::string_view name) {
  if (name.empty() || !IsNameStart(static_cast<unsigned char>(name[0]))) return false;
  for (char c : name)
    if (!IsNameChar(static_cast<unsigned char>(c))) return false;
  return true;
}

// Ignores case, unlike ChildNode, and takes the first match in document order. A null parent has
// no children in pugixml, so the answer is a null node rather than a crash.
XmlNode FindNode(XmlNode parent, std::string_view name) {
  for (XmlNode c = parent.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && IEquals(c.name(), name)) return c;
  return {};
}

XmlNode ChildNode(XmlNode parent, std::string_view name) {
  for (XmlNode c = parent.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && name == c.name()) return c;
  return {};
}

// Steps over texts, comments and other markup; with NextElement it forms a loop over child
// elements that ends on a null node.
XmlNode FirstElement(XmlNode parent) {
  XmlNode c = parent.first_child();
  while (c && c.type() != pugi::node_element) c = c.next_sibling();
  return c;
}

XmlNode NextElement(XmlNode node) {
  XmlNode c = node.next_sibling();
  while (c && c.type() != pugi::node_element) c = c.next_sibling();
  return c;
}

// Joins the node's own texts and CDATA sections and does not go down into elements: the text x, a
// child element holding y, then the text z give "xz".
std::string NodeText(XmlNode node) {
  std::string out;
  for (XmlNode c = node.first_child(); c; c = c.next_sibling())
    if (IsTextNode(c)) out += c.value();
  return out;
}

std::string ChildText(XmlNode parent, std::string_view name) {
  return NodeText(ChildNode(parent, name));
}

std::string ChildTextI(XmlNode parent, std::string_view name) {
  return NodeText(FindNode(parent, name));
}

void SetNodeText(XmlNode node, std::string_view text) {
  if (!node) throw EXmlError("Cannot set the text of a missing node");
  for (XmlNode c = node.first_child(); c;) {
    // Fetched before remove_child, which frees c and its link to the next sibling.
    XmlNode next = c.next_sibling();
    if (IsTextNode(c)) node.remove_child(c);
    c = next;
  }
  // Put in front of the child elements, which stay; an empty text leaves no text node at all.
  if (!text.empty())
    node.prepend_child(pugi::node_pcdata).set_value(std::string(text).c_str());
}

// A missing attribute reads as "", the same as an empty one; HasAttr tells them apart.
std::string Attr(XmlNode node, std::string_view name) {
  return node.attribute(std::string(name).c_str()).value();
}

bool HasAttr(XmlNode node, std::string_view name) {
  return static_cast<bool>(node.attribute(std::string(name).c_str()));
}

// An attribute already there is changed in place, so the order of attributes stays as first
// written. The null check matters because pugixml ignores an append to a null node without a word.
void SetAttr(XmlNode node, std::string_view name, std::string_view value) {
  CheckName(name);
  if (!node) throw EXmlError("Cannot set an attribute of a missing node");
  std::string n(name);
  pugi::xml_attribute a = node.attribute(n.c_str());
  if (!a) a = node.append_attribute(n.c_str());
  a.set_value(std::string(value).c_str());
}

XmlNode AddChild(XmlNode parent, std::string_view name) {
  CheckName(name);
  if (!parent) throw EXmlError(fmt::format("Cannot add \"{}\" to a missing node", name));
  XmlNode c = parent.append_child(std::string(name).c_str());
  if (!c) throw EXmlError(fmt::format("Cannot add \"{}\" here", name));
  return c;
}

XmlNode AddChild(XmlNode parent, std::string_view name, std::string_view text) {
  XmlNode c = AddChild(parent, name);
  SetNodeText(c, text);
  return c;
}

// Matches the exact case, so a name that differs in case adds a second element.
XmlNode GetOrAddChild(XmlNode parent, std::string_view name) {
  XmlNode c = ChildNode(parent, name);
  return c ? c : AddChild(parent, name);
}

std::string NodeXml(XmlNode node) {
  if (!node) return {};
  StringWriter w;
  node.print(w, "", pugi::format_raw | pugi::format_no_declaration);
  return w.out;
}

// reset copies the tree instead of taking it over, so XmlNode handles into the source are dead
// after the move and must be looked up again.
XmlDoc::XmlDoc(XmlDoc&& other) noexcept { doc_.reset(other.doc_); other.doc_.reset(); }

XmlDoc& XmlDoc::operator=(XmlDoc&& other) noexcept {
  // Without this test a self-assignment would end by emptying the document.
  if (this != &other) {
    doc_.reset(other.doc_);
    other.doc_.reset();
  }
  return *this;
}

// ---- Counting before parsing ------------------------------------------------------------
//
// The counter follows pugixml's own reading of a text (1.13, the parser this program links):
// where an element, an attribute, a text or a markup section begins and ends. Wherever it
// meets what the parser refuses it counts the rest without context, so that a place it reads
// otherwise than the parser can only make it count more.

namespace {

constexpr std::size_t kNone = std::string_view::npos;

// The text's units as the parser reads them: bytes (UTF-8 and Latin-1, whose markup is
// ASCII) or the 16- or 32-bit units of UTF-16 and UTF-32.
class TUnits {
 public:
  // The division drops an incomplete last unit: 7 bytes of UTF-16 make 3 units.
  TUnits(std::string_view bytes, int width, bool bigEndian)
      : bytes_(bytes), width_(width), big_(bigEndian), n_(bytes.size() / width) {}

  std::size_t size() const { return n_; }
  int Width() const { return width_; }

  // 0 past the end, like the parser's terminating zero.
  char32_t operator[](std::size_t i) const {
    // Callers look ahead by fixed offsets without testing the size, and the skip loops stop here
    // because 0 is neither space nor name character.
    if (i >= n_) return 0;
    if (width_ == 1) return static_cast<unsigned char>(bytes_[i]);
    char32_t v = 0;
    for (int k = 0; k < width_; ++k) {
      // Takes the most significant byte first in either order: the little-endian pair 3C 00 is
      // read as 00, then 3C, giving '<'.
      const auto b = static_cast<unsigned char>(bytes_[i * width_ + (big_ ? k : width_ - 1 - k)]);
      v = (v << 8) | b;
    }
    return v;
  }

  bool At(std::size_t i, std::string_view ascii) const {
    for (std::size_t k = 0; k < ascii.size(); ++k)
      if ((*this)[i + k] != static_cast<unsigned char>(ascii[k])) return false;
    return true;
  }

  std::size_t Find(char32_t c, std::size_t from) const {
    if (width_ == 1) return from >= n_ ? kNone : bytes_.find(static_cast<char>(c), from);
    for (std::size_t i = from; i < n_; ++i)
      if ((*this)[i] == c) return i;
    return kNone;
  }

  // ascii must not be empty, as its first character drives the search for wider units; At then
  // checks the rest.
  std::size_t Find(std::string_view ascii, std::size_t from) const {
    if (width_ == 1) return from >= n_ ? kNone : bytes_.find(ascii, from);
    for (std::size_t i = Find(static_cast<unsigned char>(ascii[0]), from); i != kNone;
         i = Find(static_cast<unsigned char>(ascii[0]), i + 1))
      if (At(i, ascii)) return i;
    return kNone;
  }

  std::uint64_t CountOf(char32_t c, std::size_t from, std::size_t to) const {
    std::uint64_t count = 0;
    if (width_ == 1) {
      const std::string_view part = bytes_.substr(std::min(from, n_), to - std::min(from, to));
      return static_cast<std::uint64_t>(std::count(part.begin(), part.end(), static_cast<char>(c)));
    }
    for (std::size_t i = from; i < to && i < n_; ++i) count += (*this)[i] == c;
    return count;
  }

 private:
  std::string_view bytes_;
  int width_;
  bool big_;
  std::size_t n_;
};

// pugixml's character classes of markup: every unit past ASCII is a name character.
bool IsSpace(char32_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsStartSymbol(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
}
bool IsSymbol(char32_t c) { return IsStartSymbol(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// Makes one forward pass with i_ as the position. Each reader method moves i_ past its construct
// and returns true, or returns false where the parser would refuse, after which Run gives the
// remainder to Rest. childless_ carries the one piece of context between them, needed to judge
// blank texts.
class TCounter {
 public:
  TCounter(const TUnits& units, unsigned options, std::uint64_t stop, TXmlCount& count)
      : u_(units), options_(options), stop_(stop), c_(count) {}

  void Run() {
    const std::size_t n = u_.size();
    // Ends early once the limit is passed: the count is then partial but already enough to refuse
    // the text.
    while (i_ < n && c_.Nodes() <= stop_) {
      if (u_[i_] != '<') {
        Text();
        continue;
      }
      const char32_t next = u_[i_ + 1];
      const bool read = IsStartSymbol(next) ? Element()
                        : next == '/'       ? EndTag()
                        : next == '?'       ? Question()
                        : next == '!'       ? Exclamation()
                                            : false;
      if (!read) return Rest();
    }
  }

 private:
  void SkipSymbols() {
    while (IsSymbol(u_[i_])) ++i_;
  }
  void SkipSpaces() {
    while (IsSpace(u_[i_])) ++i_;
  }
  bool AtEnd() const { return i_ >= u_.size(); }

  bool Option(unsigned o) const { return (options_ & o) != 0; }
  // A node of the open element was built (or may have been): a blank text after it is no
  // single child.
  void Built(bool maybe = true) {
    if (maybe) childless_ = false;
  }

  // Up to the next '<': a text node, or none for a blank text the options drop.
  void Text() {
    const std::size_t end = std::min(u_.Find('<', i_), u_.size());
    bool blank = true;
    for (std::size_t k = i_; k < end && blank; ++k) blank = IsSpace(u_[k]);
    // The blank is the element's sole content when the next tag is an end tag and nothing was
    // built since the start tag. With parse_embed_pcdata an earlier text may sit in the element
    // itself, so childless_ is not relied on.
    const bool single = Option(pugi::parse_ws_pcdata_single) && u_[end + 1] == '/' &&
                        (childless_ || Option(pugi::parse_embed_pcdata));
    const bool kept =
        !blank || (!Option(pugi::parse_trim_pcdata) && (Option(pugi::parse_ws_pcdata) || single));
    if (kept) {
      ++c_.Texts;
      Built(!Option(pugi::parse_embed_pcdata));
    }
    i_ = end;
  }

  // "<name", its attributes (name, '=', a quoted value) and ">" or "/>".
  bool Element() {
    // Counted before the tag is checked, so a broken tag still counts.
    ++c_.Elements;
    Built();
    ++i_;
    SkipSymbols();
    if (AtEnd()) return true;
    if (u_[i_] != '>' && u_[i_] != '/' && !IsSpace(u_[i_])) return false;
    for (;;) {
      SkipSpaces();
      if (AtEnd()) return true;
      const char32_t ch = u_[i_];
      if (ch == '>') {
        ++i_;
        // Set after Built marked the parent: from here childless_ speaks of the new element.
        childless_ = true;
        return true;
      }
      if (ch == '/') {
        ++i_;
        Built();
        if (u_[i_] != '>') return AtEnd();
        ++i_;
        return true;
      }
      if (!IsStartSymbol(ch)) return false;
      ++c_.Attributes;
      SkipSymbols();
      SkipSpaces();
      if (u_[i_] != '=') return false;
      ++i_;
      SkipSpaces();
      const char32_t quote = u_[i_];
      if (quote != '"' && quote != '\'') return false;
      // Searched for from the opening quote on, so a '>' or '<' inside the value does not end the
      // tag.
      const std::size_t close = u_.Find(quote, i_ + 1);
      if (close == kNone) return false;
      i_ = close + 1;
      if (IsStartSymbol(u_[i_])) return false;
    }
  }

  // The name is not compared with the start tag's; a mismatch the parser would refuse just lets
  // the counting go on, which cannot lower the count.
  bool EndTag() {
    Built();
    i_ += 2;
    SkipSymbols();
    SkipSpaces();
    if (AtEnd()) return true;
    if (u_[i_] != '>') return false;
    ++i_;
    return true;
  }

  // "<?target ... ?>": one node, up to its first "?>" (a declaration is never parsed into
  // attributes: ParseXml leaves pugixml's parse_declaration off).
  bool Question() {
    i_ += 2;
    if (!IsStartSymbol(u_[i_])) return false;
    SkipSymbols();
    const std::size_t end = u_.Find("?>", i_);
    if (end == kNone) return false;
    // Counted even when the options drop such nodes, while Built follows the option: the total may
    // come out too high, and blank texts are still judged by what is really built.
    ++c_.Others;
    Built(Option(pugi::parse_pi));
    i_ = end + 2;
    return true;
  }

  bool Exclamation() {
    // The offsets step over the opening mark, 4 units for a comment and 9 for CDATA, so its own
    // dashes cannot serve as the end mark.
    if (u_.At(i_ + 2, "--")) return Section(i_ + 4, "-->", c_.Others, Option(pugi::parse_comments));
    if (u_.At(i_ + 2, "[CDATA[")) return Section(i_ + 9, "]]>", c_.Texts, Option(pugi::parse_cdata));
    if (u_.At(i_ + 2, "DOCTYPE")) return DocumentType();
    return false;
  }

  // A comment or a CDATA section: one node, whatever it holds, up to its first end mark.
  bool Section(std::size_t from, std::string_view endMark, std::uint64_t& counter, bool built) {
    const std::size_t end = u_.Find(endMark, from);
    if (end == kNone) return false;
    ++counter;
    Built(built);
    i_ = end + endMark.size();
    return true;
  }

  // "<!DOCTYPE ... >" as the parser skips it: nested "<!...>" groups, quoted texts, "<?...?>"
  // and comments inside, "<![ ... ]]>" sections (nested) not looked into.
  bool DocumentType() {
    // Starts behind the DOCTYPE's own "<!", so depth counts the inner groups alone. With one
    // ELEMENT declaration inside, depth goes to 1 at its "<!", back to 0 at its '>', and the next
    // '>' closes the DOCTYPE.
    std::size_t s = i_ + 2;
    int depth = 0;
    while (s < u_.size()) {
      const char32_t ch = u_[s];
      if (ch == '<' && u_[s + 1] == '!' && u_[s + 2] != '-') {
        if (u_[s + 2] == '[') {
          s = IgnoredSection(s + 3);
          if (s == kNone) return false;
        } else {
          s += 2;
          ++depth;
        }
      } else if (ch == '"' || ch == '\'') {
        const std::size_t close = u_.Find(ch, s + 1);
        if (close == kNone) return false;
        s = close + 1;
      } else if (ch == '<') {
        std::size_t end = kNone;
        if (u_[s + 1] == '?') {
          end = u_.Find("?>", s + 2);
          if (end != kNone) end += 2;
        } else if (u_.At(s, "<!--")) {
          end = u_.Find("-->", s + 4);
          if (end != kNone) end += 3;
        }
        if (end == kNone) return false;
        s = end;
      } else if (ch == '>') {
        if (depth == 0) {
          ++c_.Others;
          Built(Option(pugi::parse_doctype));
          i_ = s + 1;
          return true;
        }
        --depth;
        ++s;
      } else {
        ++s;
      }
    }
    return false;
  }

  std::size_t IgnoredSection(std::size_t s) const {
    int depth = 0;
    while (s < u_.size()) {
      if (u_.At(s, "<![")) {
        s += 3;
        ++depth;
      } else if (u_.At(s, "]]>")) {
        s += 3;
        // s was passed in behind the section's opening mark, so depth 0 means the outermost
        // section is the one closing; the test uses the value before the decrement.
        if (depth-- == 0) return s;
      } else {
        ++s;
      }
    }
    return kNone;
  }

  // Past a place the parser refuses: a node for each '<' and one for the text after it, an
  // attribute for each '='.
  void Rest() {
    const std::uint64_t tags = u_.CountOf('<', i_, u_.size());
    c_.Elements += tags;
    // With an element a whose attribute b=1 lacks quotes, then the text x and the end tag, Element
    // stops at the 1 having counted one element and one attribute. The end tag's '<' then brings
    // the totals to 2 elements, 2 texts and 1 attribute, more than the parser could build.
    c_.Texts += tags + 1;
    c_.Attributes += u_.CountOf('=', i_, u_.size());
    i_ = u_.size();
  }

  const TUnits& u_;
  unsigned options_;
  std::uint64_t stop_;
  TXmlCount& c_;
  std::size_t i_ = 0;
  bool childless_ = false;  // no node built since the last start tag
};

// The encoding the text is read in, as pugixml would guess it: a byte-order mark, the first
// '<' of UTF-16 or UTF-32, or a declaration naming Latin-1; else UTF-8.
pugi::xml_encoding GuessEncoding(std::string_view b) {
  if (b.size() < 4) return pugi::encoding_utf8;
  const auto d = [&](std::size_t k) { return static_cast<unsigned char>(b[k]); };
  const auto is = [&](unsigned a, unsigned b1, unsigned c, unsigned e) {
    return d(0) == a && d(1) == b1 && d(2) == c && d(3) == e;
  };
  // UTF-32 goes before UTF-16 because the little-endian mark FF FE 00 00 begins with the UTF-16
  // mark FF FE.
  if (is(0, 0, 0xFE, 0xFF) || is(0, 0, 0, '<')) return pugi::encoding_utf32_be;
  if (is(0xFF, 0xFE, 0, 0) || is('<', 0, 0, 0)) return pugi::encoding_utf32_le;
  if ((d(0) == 0xFE && d(1) == 0xFF) || (d(0) == 0 && d(1) == '<')) return pugi::encoding_utf16_be;
  if ((d(0) == 0xFF && d(1) == 0xFE) || (d(0) == '<' && d(1) == 0)) return pugi::encoding_utf16_le;
  // A declaration "<?xml ... encoding='latin1'" (or "iso-8859-1"), before any '?' in it.
  if (b.substr(0, 5) != "<?xml" || b.size() < 6 || !IsSpace(d(5))) return pugi::encoding_utf8;
  const std::size_t mark = b.find("en", 6);
  // The first "en" must begin the word encoding and lie ahead of any '?', otherwise UTF-8 is
  // assumed.
  if (mark == kNone || b.find('?', 6) < mark || b.substr(mark, 8) != "encoding") return pugi::encoding_utf8;
  std::size_t at = mark + 8;
  while (at < b.size() && IsSpace(d(at))) ++at;
  if (at >= b.size() || b[at] != '=') return pugi::encoding_utf8;
  ++at;
  while (at < b.size() && IsSpace(d(at))) ++at;
  if (at >= b.size() || (b[at] != '"' && b[at] != '\'')) return pugi::encoding_utf8;
  const char quote = b[at++];
  std::size_t end = at;
  while (end < b.size() && IsSymbol(d(end))) ++end;
  if (end >= b.size() || b[end] != quote) return pugi::encoding_utf8;
  const std::string name = LowerCase(b.substr(at, end - at));
  return name == "iso-8859-1" || name == "latin1" ? pugi::encoding_latin1 : pugi::encoding_utf8;
}

// The parser's copy of the text in UTF-8, with its terminating zero.
std::uint64_t TextBytesOf(const TUnits& u, pugi::xml_encoding encoding) {
  std::uint64_t bytes = 1;
  if (encoding == pugi::encoding_utf8) return bytes + u.size();
  for (std::size_t i = 0; i < u.size(); ++i) {
    const char32_t c = u[i];
    // The size of each unit in UTF-8: Latin-1's 0xE9 takes 2 bytes. Each half of a UTF-16
    // surrogate pair counts 3, so a pair counts 6 where the converted character takes 4; the
    // estimate errs upwards.
    bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  }
  return bytes;
}

// pugixml reads a declaration's inside as a start tag's attributes when asked to keep it, so
// that a ">" in it ends the declaration and what follows becomes its children: no parse here
// keeps declarations.
unsigned CountedOptions(unsigned options) { return options & ~pugi::parse_declaration; }

TXmlCount Count(std::string_view bytes, pugi::xml_encoding encoding, unsigned options, std::uint64_t stop) {
  const bool big = encoding == pugi::encoding_utf16_be || encoding == pugi::encoding_utf32_be;
  const int width = encoding == pugi::encoding_utf16_be || encoding == pugi::encoding_utf16_le   ? 2
                    : encoding == pugi::encoding_utf32_be || encoding == pugi::encoding_utf32_le ? 4
                                                                                                 : 1;
  const TUnits units(bytes, width, big);
  TXmlCount count;
  TCounter(units, options, stop, count).Run();
  count.TextBytes = TextBytesOf(units, encoding);
  return count;
}

std::string Subject(std::string_view what) { return what.empty() ? "The XML text" : std::string(what); }

// pugixml's pages: 32 KiB each, one malloc block apiece.
constexpr std::uint64_t kPageBytes = 32'768;
constexpr std::uint64_t kPageOverhead = 64;
constexpr std::uint64_t kNodeBytes = 64;
constexpr std::uint64_t kAttributeBytes = 40;

// inPlace, when not null, is the writable buffer behind bytes, which the parser then changes.
// Limits and lack of memory raise EXmlLimit and leave doc empty; a syntax error is returned in the
// result, for the caller to test.
pugi::xml_parse_result Parse(pugi::xml_document& doc, std::string_view bytes, char* inPlace, std::string_view what,
                             const TXmlLimits& limits, unsigned options) {
  doc.reset();
  options = CountedOptions(options);
  const pugi::xml_encoding encoding = GuessEncoding(bytes);
  const TXmlCount count = Count(bytes, encoding, options, limits.MaxNodes);
  if (count.Nodes() > limits.MaxNodes)
    throw EXmlLimit(fmt::format("{} holds more nodes than the limit maxxmlnodes = {} (elements, attributes and "
                                "texts, counted before it is parsed)",
                                Subject(what), limits.MaxNodes));
  // Parsing in place saves the text copy only for UTF-8, since other encodings are converted into
  // a new buffer.
  const std::uint64_t built = count.BuiltBytes(inPlace && encoding == pugi::encoding_utf8);
  if (built > limits.MaxBytes)
    throw EXmlLimit(fmt::format("{} would take {} bytes to parse, more than the limit maxxmlbytes = {}",
                                Subject(what), built, limits.MaxBytes));
  pugi::xml_parse_result r;
  try {
    r = inPlace ? doc.load_buffer_inplace(inPlace, bytes.size(), options, encoding)
                : doc.load_buffer(bytes.data(), bytes.size(), options, encoding);
  } catch (const std::bad_alloc&) {
    // Gives a thrown allocation failure the same path as one pugixml reports by status.
    r.status = pugi::status_out_of_memory;
  }
  if (r.status == pugi::status_out_of_memory) {
    doc.reset();
    throw EXmlLimit(fmt::format("{} cannot be parsed: out of memory within the limit maxxmlbytes = {}",
                                Subject(what), limits.MaxBytes));
  }
  return r;
}

}  // namespace

TXmlLimits XmlLimits(const TFileLimits& limits) { return {limits.MaxXmlNodes, limits.MaxXmlBytes}; }

std::uint64_t TXmlCount::BuiltBytes(bool inPlace) const {
  const std::uint64_t nodeBytes = (Nodes() - Attributes) * kNodeBytes + Attributes * kAttributeBytes;
  // For 800 other nodes and 200 attributes: 51,200 + 8,000 = 59,200 bytes, and 59,200 / 32,704 + 1
  // = 2 pages, or 65,664 bytes before the text copy. The + 1 covers the started page, so an empty
  // document also counts one.
  const std::uint64_t pages = nodeBytes / (kPageBytes - kPageOverhead) + 1;
  return (inPlace ? 0 : TextBytes) + pages * (kPageBytes + kPageOverhead);
}

TXmlCount CountXml(std::string_view bytes, unsigned options, std::uint64_t stopPastNodes) {
  return Count(bytes, GuessEncoding(bytes), CountedOptions(options), stopPastNodes);
}

pugi::xml_parse_result ParseXml(pugi::xml_document& doc, std::string_view bytes, std::string_view what,
                                const TXmlLimits& limits, unsigned options) {
  return Parse(doc, bytes, nullptr, what, limits, options);
}

// For UTF-8 the tree keeps pointers into bytes, so the string must outlive doc and stay unchanged;
// its old content is overwritten by the parse.
pugi::xml_parse_result ParseXmlInPlace(pugi::xml_document& doc, std::string& bytes, std::string_view what,
                                       const TXmlLimits& limits, unsigned options) {
  return Parse(doc, bytes, bytes.data(), what, limits, options);
}

void XmlDoc::LoadXml(std::string_view text, const TXmlLimits& limits) {
  CheckParsed(doc_, ParseXml(doc_, text, "", limits), "");
}

void XmlDoc::LoadFromFile(const std::string& path, const TXmlLimits& limits) {
  std::string bytes;
  try {
    bytes = ReadFileToString(path);
  } catch (const std::exception& e) {
    // Emptied so that the former content cannot pass for the file's.
    doc_.reset();
    throw EXmlError(fmt::format("{}: cannot read the file ({})", path, e.what()));
  }
  // Outside the try, so parse and limit errors keep their own type and text.
  LoadFileBytes(bytes, path, limits);
}

std::string XmlDoc::Xml() const {
  StringWriter w;
  doc_.save(w, "", pugi::format_raw | pugi::format_no_declaration);
  return w.out;
}

std::string XmlDoc::FileText() const {
  StringWriter w;
  doc_.save(w, "  ", pugi::format_default, pugi::encoding_utf8);
  return w.out;
}

void XmlDoc::SaveToFile(const std::string& path) const {
  // Built first, so a failure while writing out the tree comes before the file is truncated.
  const std::string text = FileText();
  try {
    // The program names the file (a cache copy below its start folder): opened as its own
    // work files are, but never onto a file of its own.
    if (IsOwnFile(path)) throw EPathError("the file is one of the program's own");
    const TFd fd = OpenWorkFile(path, TWriteMode::kTruncate);
    WriteAllToFd(fd.get(), text, path);
  } catch (const std::exception& e) {
    throw EXmlError(fmt::format("{}: cannot write the file ({})", path, e.what()));
  }
}

void XmlDoc::LoadFileBytes(std::string_view bytes, const std::string& path, const TXmlLimits& limits) {
  CheckParsed(doc_, ParseXml(doc_, bytes, path, limits), path);
}

XmlNode XmlDoc::Root() const { return doc_.document_element(); }

XmlNode XmlDoc::CreateRoot(std::string_view name) {
  // Checked before the reset, so a bad name leaves the present tree alone.
  CheckName(name);
  doc_.reset();
  return doc_.append_child(std::string(name).c_str());
}

void XmlDoc::Clear() { doc_.reset(); }

}  // namespace qrv
