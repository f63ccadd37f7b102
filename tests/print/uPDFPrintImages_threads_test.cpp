// Two threads building one PDF layout from one start folder, each for its own records: each
// document shows its own record's picture, since every build reads images into files of its own.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/JpegTestUtil.h"
#include "PdfTestUtil.h"
#include "database/LiveDb.h"
#include "database/uDBManager.h"
#include "definitions/StructTestSupport.h"
#include "print/uPDFPrint.h"
#include "session/uDoDebug.h"
#include "session/uGeneralFunctions.h"
#include "store/uStoreData.h"

namespace qrv {
namespace {

// Two threads each build four PDFs from one layout, one for record 1 and one for record 2, and the
// pictures in each PDF are then listed with pdfimages. The main thread first stores a JPEG of a
// different size for each record in one table. Each thread then opens its own manager and store
// and records the PDF names it wrote. The checks run after both threads have been joined, and
// recognise a record's picture by its pixel size.
const char* const kForm = R"(<root><t cat="tstruct"><a1>t</a1><a2>T</a2></t>
  <dc1 cat="dc"><a1>dc1</a1><a2>H</a2><a3>1</a3><a5>th</a5><a6>False</a6></dc1>
  <photo cat="field"><a1>photo</a1><a2>Photo</a2><a3>Image</a3><a4>100</a4><a5>0</a5><a6>accept</a6></photo>
</root>)";

const char* const kLayout =
    "<pdf name=\"inv\"><reportheader height=\"20\"/><reportfooter height=\"20\"/><page>"
    "<pageheader height=\"20\"/><pagefooter height=\"20\"/><controls height=\"700\"><p1>"
    "<c name=\"pic\" type=\"image\" top=\"10\" left=\"10\" width=\"40\" height=\"40\" field=\"photo\"/>"
    "</p1></controls></page></pdf>";

TEST(PdfImageThreads, EachBuildShowsItsOwnRecordsPicture) {
  auto db = test::OpenLiveDb("postgre");
  if (!db) {
    if (test::ServersRequired()) FAIL() << "postgre test server not set";
    GTEST_SKIP() << "no postgre test server (run scripts/test.sh)";
  }
  test::LiveManager m(*db);
  db->Exec("create table tphoto (recordid numeric(16), ftype varchar(10), img bytea, blobno numeric(3))");
  // Record 1 holds a picture of 10 x 10 pixels, record 2 one of 16 x 8.
  const std::pair<int, int> sizes[] = {{10, 10}, {16, 8}};
  // r is both the record id and, less one, the index into sizes. The two sizes differ in width and
  // height, so a picture taken from the other record cannot match.
  for (int r = 1; r <= 2; ++r) {
    const std::string jpg = m.dir.File("p" + std::to_string(r) + ".jpg");
    test::WriteJpeg(jpg, sizes[r - 1].first, sizes[r - 1].second, 0, 0, 255);
    db->Exec("insert into tphoto values (" + std::to_string(r) + ", 'jpg', null, 1)");
    m.dbm->WriteBlob("img", "tphoto", "recordid=" + std::to_string(r), jpg);
  }
  constexpr int kBuilds = 4;
  std::vector<std::string> lists[2];
  // The threads share m, the start folder and lists, but each pushes only to lists[record - 1], so
  // the vectors need no lock.
  auto build = [&](int record) {
    TDBManager dbm(m.file, m.dir.path());
    dbm.gf->DoDebug->Qrv_logfname = m.dir.File("errors.txt");
    dbm.gf->StartPath = m.dir.path() + "/";
    dbm.gf->IsService = false;
    dbm.ConnectToDatabase("live");
    test::MemoryStructureSource source;
    TStructDef def(&source, "t", "", "", test::DocFromText(kForm));
    TStoreData store(&def, "t", nullptr);
    store.LastSavedRecordId = record;
    for (int i = 0; i < kBuilds; ++i) {
      XmlDoc doc;
      doc.LoadXml(kLayout);
      TPDFPrint pdf(&dbm);
      pdf.storedata = &store;
      pdf.PDFXML = &doc;
      pdf.PDFFileName = m.dir.File("r" + std::to_string(record) + "-" + std::to_string(i) + ".pdf");
      pdf.CreatePDF();
      lists[record - 1].push_back(pdf.PDFFileName);
    }
  };
  std::thread a(build, 1), b(build, 2);
  a.join();
  b.join();
  for (int r = 1; r <= 2; ++r) {
    // Without this count an empty list would skip the loop below and pass with nothing checked.
    ASSERT_EQ(lists[r - 1].size(), static_cast<std::size_t>(kBuilds));
    char expected[64];
    // The widths follow the columns of pdfimages -list: record 2 gives "image", six blanks, "16",
    // five blanks, "8".
    std::snprintf(expected, sizeof expected, "image%8d%6d", sizes[r - 1].first, sizes[r - 1].second);
    for (const std::string& pdf : lists[r - 1]) {
      const std::string list = test::Capture("pdfimages -list '" + pdf + "' 2>&1");
      EXPECT_NE(list.find(expected), std::string::npos) << pdf << "\n" << list;
    }
  }
}

}  // namespace
}  // namespace qrv
