#pragma once
// The .docx package behind one document of the word-processor stand-in: the parts kept as
// they were read, the main story and the first section's primary footer as editable stories.
// What the stories keep of a paragraph: its properties, its runs' properties and text, tabs,
// breaks and run objects (drawings, fields); bookmarks and the wrappers of hyperlinks and
// content controls are dropped (their text stays). A table inside a cell becomes paragraphs.

#include <map>
#include <memory>
#include <string>
#include <vector>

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

  Package() = default;
  Package(const Package& other);
  Package& operator=(const Package& other);
};

// A new empty document.
Package NewPackage();
// Raises EOleError naming the file when it is missing or no Office Open XML document.
Package LoadDocx(const std::string& path);
// Writes the package as Office Open XML to path (replacing it); raises EOleError. The body's
// atoms flagged in pageStarts (one flag per atom) are written as beginning a page.
void SaveDocx(Package& package, const std::string& path, const std::vector<bool>* pageStarts = nullptr);
// The first section's primary footer, loaded from its part or made empty.
Story& FooterStory(Package& package);

}  // namespace qrv::word
