// A Word print template as a print reads it: the package opened by the program's word
// processor, its markers filled from one record in the body and the footer, saved, and the
// saved package read back.

#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzInput.h"
#include "print/uWordApp.h"
#include "print/uWordPackage.h"

namespace {

// Replaces each "~name" marker of the range by the record's value, as a fill does; a fill
// stops after a few hundred markers, as no template has more.
void Fill(qrv::IWordRange& range) {
  for (int i = 0; i < 200 && range.FindExecute("~*>"); ++i) {
    range.SetText(range.Text() == "~name" ? "Smith & Sons <Ltd>" : "12,345.00");
    range.Collapse(0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const qrv::fuzz::TFuzzFile docx("template.docx"), out("filled.docx");
  const std::string& path = docx.Write(data, size);
  qrv::fuzz::Refusing([&] {
    qrv::TDocxWordOptions options;
    options.MaxDocumentBytes = 16u << 20;  // a template of this much text is a slow input, not a finding
    auto app = qrv::NewDocxWordApp(options);
    qrv::WordDocument doc = app->DocumentsOpen(path, false, false);
    Fill(*doc->Range());
    Fill(*doc->FooterRange(1, 1));
    doc->PagesCount();
    doc->SaveAs(out.Path());
    doc->Close();
    qrv::word::LoadDocx(out.Path());
  });
  return 0;
}
