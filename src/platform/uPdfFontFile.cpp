/*
 * Has the file unit check a font, then loads it into the PDF document by the open file's path.
 */
#include "platform/uPdfFontFile.h"

#include <cerrno>

#include "platform/uDataFiles.h"

namespace qrv {

const char* LoadPdfFontFile(HPDF_Doc pdf, const std::string& file, const std::string& fontFolder, bool embed) {
  try {
    const TDataFile font = TDataFile::Open(file, TDataPlaces::Folders({fontFolder}), "The font file");
    return HPDF_LoadTTFontFromFile(pdf, font.ReadPath().c_str(), embed ? HPDF_TRUE : HPDF_FALSE);
  } catch (const EDataFileError& e) {
    // Only ENOENT is reworded; every other refusal passes on unchanged.
    if (e.Code() == ENOENT) throw EPathError("The font file " + file + " is missing");
    throw;
  }
}

}  // namespace qrv
