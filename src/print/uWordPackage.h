#pragma once
// The .docx package behind one document of the word-processor stand-in: the parts kept as
// they were read, the main story and the first section's primary footer as editable stories.
// What the stories keep of a paragraph: its properties, its runs' properties and text, tabs,
// breaks and run objects (drawings, fields); bookmarks and the wrappers of hyperlinks and
// content controls are dropped (their text stays). A table inside a cell becomes paragraphs.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/uDataFiles.h"
#include "platform/uFileLimits.h"
#include "print/uWordStory.h"

namespace qrv::word {

struct Package {
  std::map<std::string, std::string> parts;  // every zip entry but word/document.xml
  std::string rootAttrs;                     // the attributes of the document element
  std::string bodySectPr;                    // the last section's properties
  Story body;
  std::unique_ptr<Story> footer;  // loaded or made on first use
  std::string footerPart;         // its part name, "" while it has none
  bool protectForms = false;
  // The read budget of a loaded package (see LoadDocx) and what is left of it for the footer.
  std::uint64_t readLimit = 0;
  std::uint64_t readLeft = 0;

  Package() = default;
  Package(const Package& other);
  Package& operator=(const Package& other);
};

// A new empty document.
Package NewPackage();
// Raises EOleError naming the file when it is missing or no Office Open XML document. Reading
// is bounded by one budget of maxBytes ("maxwordtemplatebytes"): every part's unpacked bytes,
// counted while the part is read, and the atoms and properties of the stories read from them
// (the footer's when FooterStory reads it); past it, or where the stories' elements nest
// deeper than kMaxDataNesting, EOleError names the file and the limit.
// The file is read once, its last part not followed, and its bytes at most maxBytes plus the
// room of the zip's own headers.
Package LoadDocx(const std::string& path, std::uint64_t maxBytes = TFileLimits{}.MaxWordTemplateBytes);
// The same from the bytes of a document (`path` names it in the texts).
Package LoadDocxBytes(const std::string& bytes, const std::string& path,
                      std::uint64_t maxBytes = TFileLimits{}.MaxWordTemplateBytes);
// Writes the package as Office Open XML to path (its bytes made whole first, then written over
// a file that stands there, opened inside `places` without following a link); raises EOleError.
// The body's atoms flagged in pageStarts (one flag per atom) are written as beginning a page.
void SaveDocx(Package& package, const std::string& path, const std::vector<bool>* pageStarts = nullptr,
              const TDataPlaces& places = TDataPlaces::AnyPlace());
// The first section's primary footer, loaded from its part or made empty; raises EOleError
// naming the limit as LoadDocx does.
Story& FooterStory(Package& package);

}  // namespace qrv::word
