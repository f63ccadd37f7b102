// The Word template reader against hostile packages: each read in a child process under a
// 2 GiB memory cap is refused naming its limit, or read, within a processor-time guard; a sound
// template is still read and filled.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "print/uWordApp.h"
#include "print/uWordPackage.h"
#include "print/uWordStory.h"
#include "support/MemoryCap.h"
#include "support/TempFolder.h"
#include "support/ZipOfZeros.h"

namespace qrv {
namespace {

using ::testing::HasSubstr;

// This is 2 GiB in bytes. The 1.5 GiB parts used below (3 << 29 bytes) are smaller than it, so the
// cap alone does not settle those cases; the tests also ask for an error that names the limit.
constexpr std::uint64_t kCap = 2ull << 30;
// A guard against a hang in the instrumented build, not a measure of speed.
constexpr std::uint64_t kCpuGuardSeconds = 120;

// The Override gives the main document its own type, since the Default for "xml" alone would make
// it plain application/xml. Part names here begin with a slash, while the zip entry names in
// Package do not.
const std::string kContentTypes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Override PartName=\"/word/document.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>";
// The target is relative to the package root, and it has to match the entry name Package gives the
// document part.
const std::string kRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"word/document.xml\"/></Relationships>";
// Document and the footer part share these declarations. The r prefix is needed for the r:id of a
// footer reference, and an undeclared prefix would make the XML malformed.
const std::string kNs = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
                        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";

// `sectPr` goes after the body's content because the section properties of the last section are
// the final child of w:body.
std::string Document(const std::string& body, const std::string& sectPr = "") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document " + kNs + "><w:body>" + body + sectPr +
         "</w:body></w:document>";
}

std::string Times(const std::string& unit, std::size_t n) {
  std::string out;
  // Reserving the exact size means the appends never reallocate, which matters for units repeated
  // millions of times: 9,000,000 of the 6-byte "<w:r/>" make 54 MB.
  out.reserve(unit.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

// A package of the document part `document` and `more` parts.
std::string Package(const std::string& document, std::vector<test::TZipPart> more = {}) {
  std::vector<test::TZipPart> parts = {{"[Content_Types].xml", kContentTypes}, {"_rels/.rels", kRels}};
  if (!document.empty()) parts.push_back({"word/document.xml", document});
  for (auto& p : more) parts.push_back(std::move(p));
  return test::ZipOfParts(parts);
}

// A document whose first section's footer is the part word/footer1.xml holding `footer`.
std::string WithFooter(const std::string& footer) {
  // The Id must equal the r:id in the section properties below. The target is relative to the
  // folder of the document part, so "footer1.xml" means word/footer1.xml.
  const std::string docRels =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rIdF\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/footer\" "
      "Target=\"footer1.xml\"/></Relationships>";
  return Package(Document("<w:p><w:r><w:t>body</w:t></w:r></w:p>",
                          "<w:sectPr><w:footerReference w:type=\"default\" r:id=\"rIdF\"/></w:sectPr>"),
                 {{"word/_rels/document.xml.rels", docRels},
                  {"word/footer1.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:ftr " + kNs + ">" + footer + "</w:ftr>"}});
}

// The text covers the whole story including its marks: a paragraph's end reads as "\r" and a
// cell's end as "\a", so even an empty paragraph gives "\r".
std::string BodyText(const word::Package& p) { return word::ToU8(p.body.Text(0, p.body.Length())); }

void WriteFile(const std::string& path, const std::string& bytes) {
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before anyone reads it. Binary mode keeps the zip bytes from newline translation.
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(WordPackage, HostilePackagesAreRefusedNamingTheirLimitOrRead) {
  // 67108864 bytes are 64 MiB. The cases call LoadDocx without a budget, so this text pins the
  // default. One 40 MiB part is read and two (80 MiB) are refused, which shows that the parts are
  // summed.
  const std::string kBudget = "maxwordtemplatebytes = 67108864";
  const std::string kNesting = "nest deeper than the limit of 256 levels";
  struct Case {
    const char* what;
    // The package is built only when its case runs, so the large ones are not all held in memory
    // together.
    std::function<std::string()> make;
    // The pointer borrows from a literal or from the two strings above, which have to outlive
    // `cases`.
    const char* named;  // "" when the package is read; the body's text then
    std::string text = "";
    bool footer = false;
  };
  const std::string run = "<w:r><w:t>x</w:t></w:r>";
  const std::vector<Case> cases = {
      {"1,000,000 nested w:hyperlink around a run",
       [&] {
         return Package(Document("<w:p>" + Times("<w:hyperlink>", 1'000'000) + run + Times("</w:hyperlink>", 1'000'000) +
                                 "</w:p>"));
       },
       kNesting.c_str()},
      {"300,000 nested content controls around paragraphs",
       [&] {
         // Each repetition opens two elements, so 300,000 of them nest 600,000 deep.
         return Package(Document(Times("<w:sdt><w:sdtContent>", 300'000) + "<w:p>" + run + "</w:p>" +
                                 Times("</w:sdtContent></w:sdt>", 300'000)));
       },
       kNesting.c_str()},
      {"tables nested 100,000 deep in their cells",
       [&] {
         // Three elements open per repetition, which makes 300,000 levels from 100,000 tables.
         return Package(Document(Times("<w:tbl><w:tr><w:tc>", 100'000) + "<w:p>" + run + "</w:p>" +
                                 Times("</w:tc></w:tr></w:tbl>", 100'000)));
       },
       kNesting.c_str()},
      {"200 nested hyperlinks", [&] {
         // With document, body, p, r and t counted in, the deepest element is at level 205, still
         // under 256, so this package must be read.
         return Package(Document("<w:p>" + Times("<w:hyperlink>", 200) + run + Times("</w:hyperlink>", 200) + "</w:p>"));
       },
       "", "x\r"},
      {"a part of 1.5 GiB of zeros", [&] { return Package(Document("<w:p/>"), {{"word/media/image1.png", "", 3ull << 29}}); },
       kBudget.c_str()},
      {"a part of 1.5 GiB of zeros whose entry says 1 KB",
       [&] { return Package(Document("<w:p/>"), {{"word/media/image1.png", "", 3ull << 29, 1024}}); }, kBudget.c_str()},
      {"a document part of 1.5 GiB of zeros", [&] { return Package("", {{"word/document.xml", "", 3ull << 29}}); },
       kBudget.c_str()},
      {"parts of 40 MiB each", [&] {
         return Package(Document("<w:p/>"), {{"word/media/a.bin", "", 40ull << 20}, {"word/media/b.bin", "", 40ull << 20}});
       },
       kBudget.c_str()},
      {"one part of 40 MiB", [&] { return Package(Document("<w:p/>"), {{"word/media/a.bin", "", 40ull << 20}}); },
       "", "\r"},
      {"one part of 70 MiB", [&] { return Package(Document("<w:p/>"), {{"word/media/a.bin", "", 70ull << 20}}); },
       kBudget.c_str()},
      {"a document part of 9,000,000 empty elements, 54 MB",
       [&] { return Package(Document("<w:p>" + Times("<w:r/>", 9'000'000) + "</w:p>")); },
       "word/document.xml would parse into"},
      {"a run of 60 MB of text",
       [&] { return Package(Document("<w:p><w:r><w:t>" + std::string(60'000'000, 'x') + "</w:t></w:r></w:p>")); },
       kBudget.c_str()},
      {"10,000,000 empty paragraphs", [&] { return Package(Document(Times("<w:p/>", 10'000'000))); }, kBudget.c_str()},
      {"an entry of no name beside the parts",
       [&] { return Package(Document("<w:p>" + run + "</w:p>"), {{"", "x"}}); }, "", "x\r"},
      {"a footer of 30 MB of text",
       [&] { return WithFooter("<w:p><w:r><w:t>" + std::string(30'000'000, 'x') + "</w:t></w:r></w:p>"); },
       kBudget.c_str(), "", true},
      {"a footer nesting 1,000,000 smart tags",
       [&] { return WithFooter("<w:p>" + Times("<w:smartTag>", 1'000'000) + run + Times("</w:smartTag>", 1'000'000) + "</w:p>"); },
       kNesting.c_str(), "", true},
  };
  test::TempFolder dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir / "hostile.docx";
    // The package is made and written here in the parent, so the measured peak and processor time
    // of the child are not charged with building it.
    WriteFile(path, c.make());
    const test::TCappedRun result = test::RunUnderMemoryCap(
        kCap,
        [&]() -> std::string {
          word::Package p = word::LoadDocx(path);
          // Loading and reading the footer both happen inside the child, so a refusal is caught
          // whichever of the two steps raises it.
          if (c.footer) return word::ToU8(word::FooterStory(p).Text(0, word::FooterStory(p).Length()));
          return BodyText(p);
        },
        kCpuGuardSeconds);
    std::printf("%s: peak %llu MiB, %.2f s of processor time\n", c.what,
                static_cast<unsigned long long>(result.PeakBytes >> 20), result.CpuSeconds);
    // A child that did not finish has no outcome worth comparing, so the test stops here; the
    // checks below let the remaining cases run on.
    ASSERT_TRUE(result.Finished()) << result.Why();
    // An empty `named` starts with the terminating zero and selects the branch for packages that
    // are read.
    if (*c.named) {
      EXPECT_EQ(result.Outcome, test::TCappedRun::EOutcome::Raised) << result.Why();
      EXPECT_THAT(result.Text, HasSubstr(c.named));
      // A footer's error must name the part at fault, the others the file that was opened.
      EXPECT_THAT(result.Text, HasSubstr(c.footer ? "word/footer1.xml" : path));
    } else {
      EXPECT_EQ(result.Outcome, test::TCappedRun::EOutcome::Returned) << result.Why();
      EXPECT_EQ(result.Text, c.text);
    }
  }
}

// The budget is the setting's: a template over a smaller one fails naming it, and the
// application opening a document passes its own.
TEST(WordPackage, TheBudgetIsTheCallersAndASoundTemplateIsReadAndFilled) {
  test::TempFolder dir;
  const std::string path = dir / "letter.docx";
  WriteFile(path, Package(Document("<w:p><w:hyperlink><w:r><w:t>Dear ~name,</w:t></w:r></w:hyperlink></w:p>"
                                   "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>~qty</w:t></w:r></w:p></w:tc></w:tr></w:tbl>")));
  // The hyperlink adds no characters of its own. The cell's paragraph ends in "\a" rather than
  // "\r", and the final "\r" is the story's last mark, though the XML has no paragraph after the
  // table.
  EXPECT_EQ(BodyText(word::LoadDocx(path)), std::string("Dear ~name,\r~qty\a\r"));
  try {
    word::LoadDocx(path, 1000);
    // Reached only if the load raises nothing, which would otherwise let the test pass without
    // checking the message.
    ADD_FAILURE() << "no error";
  } catch (const EOleError& e) {
    EXPECT_THAT(e.what(), HasSubstr("maxwordtemplatebytes = 1000 bytes"));
    EXPECT_THAT(e.what(), HasSubstr(path));
  }
  TDocxWordOptions small;
  // The same small budget now goes in through the application's options, to show that
  // DocumentsOpen hands it on.
  small.MaxDocumentBytes = 1000;
  EXPECT_THROW(NewDocxWordApp(small)->DocumentsOpen(path), EOleError);

  auto app = NewDocxWordApp();
  WordDocument doc = app->DocumentsOpen(path);
  WordRange r = doc->Range();
  // Each hit moves the range onto the marker. The first is "~name" without its comma, replaced by
  // "Smith"; the second is "~qty", which takes "12". The loop ends when no marker is left.
  while (r->FindExecute("~*>")) {
    r->SetText(r->Text() == "~name" ? "Smith" : "12");
    r->Collapse(0);
  }
  const std::string out = dir / "filled.docx";
  doc->SaveAs(out);
  // Reading the saved file back checks that the replacements reached the package and that the
  // table's structure survived.
  EXPECT_EQ(BodyText(word::LoadDocx(out)), std::string("Dear Smith,\r12\a\r"));
}

// A marker search ("~*>", as a fill runs it) over a template of 300,000 "~" and no word after
// them costs linear time, in a child process under a processor-time guard; the marker before
// them is found.
TEST(WordPackage, AMarkerSearchOverManyTildesTakesLinearTime) {
  test::TempFolder dir;
  const std::string path = dir / "tildes.docx";
  // If every "~" scanned to the end of the run for a word, 300,000 of them would take about
  // 300,000 * 300,000 / 2 = 45 billion steps.
  WriteFile(path, Package(Document("<w:p><w:r><w:t>~name " + std::string(300'000, '~') + " .</w:t></w:r></w:p>")));
  const test::TCappedRun run = test::RunUnderMemoryCap(
      kCap,
      [&]() -> std::string {
        WordDocument doc = NewDocxWordApp()->DocumentsOpen(path);
        WordRange r = doc->Range();
        std::string found;
        // Nothing is replaced here, so the loop ends only because collapsing the range moves the
        // search past the marker it found.
        while (r->FindExecute("~*>")) {
          found += r->Text() + "|";
          r->Collapse(0);
        }
        return found;
      },
      kCpuGuardSeconds);
  // Requiring a normal return rules out an exception as well as a child stopped by the cap or the
  // time guard.
  ASSERT_EQ(run.Outcome, test::TCappedRun::EOutcome::Returned) << run.Why();
  // The separator after each hit makes the count visible: a second match among the tildes would
  // add another piece.
  EXPECT_EQ(run.Text, "~name|");
}

}  // namespace
}  // namespace qrv
