#pragma once
// The boundary where the PDF library opens a file itself: its TrueType loader takes only a file
// name (it has no loader from memory, and it reads the file again when the document is saved).
// The file unit opens and checks the font first (a regular file inside `fontFolder`, no link in
// its last part, no own file) and the library is given the name of that open file
// (/proc/self/fd/N), never the name that was asked for: what it opens is what was checked.

#include <hpdf.h>

#include <string>

namespace qrv {

// The font's name in `pdf` (HPDF_LoadTTFontFromFile), or null when the library refused it (its
// error handler was called). A font that is missing raises EPathError "The font file <file>
// is missing"; one the file unit refuses raises its EPathError.
const char* LoadPdfFontFile(HPDF_Doc pdf, const std::string& file, const std::string& fontFolder, bool embed);

}  // namespace qrv
