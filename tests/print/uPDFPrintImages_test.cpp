// The pictures of PDF image controls on each real engine: record image fields, the images
// stored with a layout and image sources, read into work files and converted to BMP.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>

#include "PdfTestUtil.h"
#include "database/LiveDb.h"
#include "database/uDBManager.h"
#include "definitions/StructTestSupport.h"
#include "platform/JpegTestUtil.h"
#include "platform/PictureBytes.h"
#include "platform/PngTestUtil.h"
#include "platform/uBitmap.h"
#include "platform/uPaths.h"
#include "print/uPDFPrint.h"
#include "session/uDoDebug.h"
#include "session/uGeneralFunctions.h"
#include "store/uStoreData.h"
#include "support/TempFolder.h"

namespace qrv {
namespace {

namespace fs = std::filesystem;

using test::Put16;
using test::Put32;

// A 24-bit icon of w x h pixels: the left half blue, the right half hidden by its mask.
std::string IconBytes(int w, int h) {
  std::string dib;
  Put32(dib, 40);
  Put32(dib, w);
  Put32(dib, h * 2);
  Put16(dib, 1);
  Put16(dib, 24);
  for (int i = 0; i < 6; ++i) Put32(dib, 0);
  const int stride = ((w * 24 + 31) / 32) * 4, maskStride = ((w + 31) / 32) * 4;
  for (int y = 0; y < h; ++y) {
    std::string row;
    for (int x = 0; x < w; ++x) row += {'\xff', '\0', '\0'};  // blue, green, red
    row.resize(static_cast<std::size_t>(stride), '\0');
    dib += row;
  }
  for (int y = 0; y < h; ++y) {
    std::string mask(static_cast<std::size_t>(maskStride), '\0');
    for (int x = w / 2; x < w; ++x) mask[static_cast<std::size_t>(x / 8)] |= static_cast<char>(0x80 >> (x % 8));
    dib += mask;
  }
  std::string ico;
  Put16(ico, 0);
  Put16(ico, 1);
  Put16(ico, 1);
  ico += {static_cast<char>(w), static_cast<char>(h), '\0', '\0'};
  Put16(ico, 1);
  Put16(ico, 24);
  Put32(ico, static_cast<int>(dib.size()));
  Put32(ico, 22);
  return ico + dib;
}

// A placeable metafile of w x h units at 96 an inch whose frame (and window origin) starts at
// (x0, y0), filling the rectangle (left, top) to (right, bottom) of the frame in `color`
// (0x00BBGGRR) with no outline.
std::string WmfBytes(int x0, int y0, int w, int h, int left, int top, int right, int bottom, int color) {
  std::string records;
  test::PutWmfRecord(records, 0x020B, {y0, x0});  // window origin
  test::PutWmfRecord(records, 0x020C, {h, w});  // window extent
  test::PutWmfRecord(records, 0x02FC, {0, color & 0xffff, color >> 16, 0});  // solid brush, object 0
  test::PutWmfRecord(records, 0x012D, {0});
  test::PutWmfRecord(records, 0x02FA, {5, 0, 0, 0, 0});  // null pen, object 1
  test::PutWmfRecord(records, 0x012D, {1});
  test::PutWmfRecord(records, 0x041B, {y0 + bottom, x0 + right, y0 + top, x0 + left});  // rectangle
  test::PutWmfRecord(records, 0x0000, {});  // end of file
  return test::PlaceableMetafile(x0, y0, w, h, records, 2, 8);
}

const char* const kForm = R"(<root><t cat="tstruct"><a1>t</a1><a2>T</a2></t>
  <dc1 cat="dc"><a1>dc1</a1><a2>H</a2><a3>1</a3><a5>th</a5><a6>False</a6></dc1>
  <photo cat="field"><a1>photo</a1><a2>Photo</a2><a3>Image</a3><a4>100</a4><a5>0</a5><a6>accept</a6></photo>
  <ref cat="field"><a1>ref</a1><a2>Ref</a2><a3>Character</a3><a4>100</a4><a5>0</a5><a6>accept</a6></ref>
</root>)";

class PdfImages : public test::OnEveryEngine {
 protected:
  void SetUp() override {
    OnEveryEngine::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    m = std::make_unique<test::LiveManager>(db());
    m->dbm->gf->Qrv_logstr = "LOG";
    m->dbm->gf->IsService = false;
    m->dbm->gf->StartPath = m->dir.path() + "/";
    const std::string blob = db().blob;
    db().Exec("create table tphoto (recordid numeric(16), ftype varchar(10), img " + blob + ", blobno numeric(3))");
    db().Exec("create table pdfimage (pdfname varchar(30), name varchar(50), img " + blob + ", blobno numeric(3))");
    def = std::make_unique<TStructDef>(&source, "t", "", "", test::DocFromText(kForm));
    store = std::make_unique<TStoreData>(def.get(), "t", nullptr);
    store->LastSavedRecordId = 5;
    pdf = std::make_unique<TPDFPrint>(m->dbm.get());
    pdf->storedata = store.get();
  }
  bool Ready() const { return m != nullptr; }
  std::string Start() const { return m->dbm->gf->StartPath; }
  // Stores the file as the image of record `recid` with the type `ftype`.
  void StoreImage(int recid, const std::string& ftype, const std::string& file) {
    db().Exec("insert into tphoto (recordid, ftype, blobno) values (" + std::to_string(recid) + ", '" + ftype + "', 1)");
    m->dbm->WriteBlob("img", "tphoto", "recordid=" + std::to_string(recid), file);
  }
  std::string ErrorLog() const {
    const std::string f = m->dir.File("errors.txt");
    return FileExists(f) ? ReadFileToString(f) : "";
  }
  std::unique_ptr<test::LiveManager> m;
  test::MemoryStructureSource source;
  std::unique_ptr<TStructDef> def;
  std::unique_ptr<TStoreData> store;
  std::unique_ptr<TPDFPrint> pdf;
};

TEST_P(PdfImages, AStoredJpegUnderAnEmptyFieldBecomesABitmapInTheTempFolder) {
  if (!Ready()) return;
  const std::string jpg = m->dir.File("red.jpg");
  test::WriteJpeg(jpg, 12, 8, 255, 0, 0);
  StoreImage(5, "jpg", jpg);
  const std::string file = pdf->GetFieldImage("photo");
  ASSERT_NE(file, "") << ErrorLog();
  EXPECT_EQ(fs::path(file).extension(), ".bmp");
  EXPECT_EQ(fs::path(file).parent_path().string() + "/", Start() + "temp/");
  EXPECT_EQ(fs::path(file).filename().string().rfind("photo", 0), 0u) << file;
  const TBitmap bmp = LoadBmp(file);
  EXPECT_EQ(bmp.Width, 12);
  EXPECT_EQ(bmp.Height, 8);
  const TColor c = bmp.Pixel(6, 4);
  EXPECT_GT(c & 0xff, 240);          // red
  EXPECT_LT((c >> 8) & 0xff, 20);    // green
  EXPECT_LT((c >> 16) & 0xff, 20);   // blue
  EXPECT_TRUE(FileExists(fs::path(file).replace_extension(".jpg").string()));  // the read file beside it
  EXPECT_EQ(ErrorLog(), "");
}

TEST_P(PdfImages, OtherTypesAreHandedOverAsTheyAre) {
  if (!Ready()) return;
  const std::string jpg = m->dir.File("red.jpg");
  test::WriteJpeg(jpg, 4, 4, 255, 0, 0);
  for (const char* type : {"png", "JPG"}) {
    db().Exec("delete from tphoto");
    StoreImage(5, type, jpg);
    const std::string file = pdf->GetFieldImage("photo");
    EXPECT_EQ(fs::path(file).extension(), std::string(".") + type) << file;
  }
}

TEST_P(PdfImages, TheLayoutsStoredImageIsMatchedIgnoringCase) {
  if (!Ready()) return;
  const std::string bmpFile = m->dir.File("logo.bmp");
  SaveBmp(TBitmap(3, 2, clRed), bmpFile);
  db().Exec("insert into pdfimage (pdfname, name, blobno) values ('INV', 'LOGO.BMP', 1)");
  m->dbm->WriteBlob("img", "pdfimage", "name='LOGO.BMP'", bmpFile);
  XmlDoc doc;
  doc.LoadXml("<pdf name=\"inv\"/>");
  pdf->enode = doc.Root();
  const std::string file = pdf->GetImage("logo");
  ASSERT_NE(file, "") << ErrorLog();
  EXPECT_EQ(ReadFileToString(file), ReadFileToString(bmpFile));
}

TEST_P(PdfImages, ImageSources) {
  if (!Ready()) return;
  const std::string jpg = m->dir.File("red.jpg");
  test::WriteJpeg(jpg, 6, 6, 255, 0, 0);
  StoreImage(9, "jpg", jpg);
  // form~field~record id of another record's image
  store->SetFieldValue("ref", "c", "", "t~photo~9", "", 1, 0, 0, 0, 0, false);
  const std::string file = pdf->GetSourceImage(" :ref ");
  ASSERT_NE(file, "") << ErrorLog();
  EXPECT_EQ(LoadBmp(file).Width, 6);
  // a file beside the work files, named by the record
  ForceDirectories(Start() + "temp");
  WriteStringToFile(Start() + "temp/pic.png", "png");
  store->SetFieldValue("ref", "c", "", "pic.png", "", 1, 0, 0, 0, 0, false);
  EXPECT_EQ(pdf->GetSourceImage(":ref"), Start() + "temp/pic.png");
  // a record value is never a path, and a missing file gives nothing, without an error
  WriteStringToFile(Start() + "x.jpg", "outside");
  store->SetFieldValue("ref", "c", "", "../x.jpg", "", 1, 0, 0, 0, 0, false);
  EXPECT_EQ(pdf->GetSourceImage(":ref"), "");
  // nor a link out of that folder, nor a FIFO there
  fs::create_symlink(Start() + "x.jpg", Start() + "temp/link.jpg");
  ASSERT_EQ(::mkfifo((Start() + "temp/pipe.jpg").c_str(), 0600), 0);
  for (const char* name : {"link.jpg", "pipe.jpg"}) {
    store->SetFieldValue("ref", "c", "", name, "", 1, 0, 0, 0, 0, false);
    EXPECT_EQ(pdf->GetSourceImage(":ref"), "") << name;
  }
  EXPECT_EQ(pdf->GetSourceImage(Start() + "nosuch.png"), "");
  // a layout's source may name a file: of the start folder when its name is relative
  EXPECT_EQ(pdf->GetSourceImage(Start() + "x.jpg"), Start() + "x.jpg");
  EXPECT_EQ(pdf->GetSourceImage(" x.jpg"), Start() + "x.jpg");
  // names and ids from record data are checked
  EXPECT_EQ(pdf->GetTransFieldImage("t; drop table tphoto; --", "photo", "9"), "");
  EXPECT_EQ(pdf->GetTransFieldImage("t", "photo", "9 or 1=1"), "");
  EXPECT_EQ(ErrorLog(), "");
  // a file outside the print places gives no picture, the refusal logged
  test::TempFolder outside;
  WriteStringToFile(outside / "o.jpg", "outside");
  EXPECT_EQ(pdf->GetSourceImage(outside / "o.jpg"), "");
  EXPECT_NE(ErrorLog().find("LOG\\uPDFPrint\\GetSourceImage - The picture " + (outside / "o.jpg") +
                            " is outside the start folder and the folders of printfolders"),
            std::string::npos)
      << ErrorLog();
}

TEST_P(PdfImages, IconsBecomeBitmapsAndMetafilesAreLogged) {
  if (!Ready()) return;
  const std::string ico = m->dir.File("a.ico");
  WriteStringToFile(ico, IconBytes(8, 4));
  const std::string bmpFile = pdf->ConvertToBMP(ico, "ico");
  ASSERT_EQ(bmpFile, m->dir.File("a.bmp")) << ErrorLog();
  const TBitmap bmp = LoadBmp(bmpFile);
  EXPECT_EQ(bmp.Width, 8);
  EXPECT_EQ(bmp.Height, 4);
  EXPECT_EQ(bmp.Pixel(1, 1), clBlue);
  EXPECT_EQ(bmp.Pixel(6, 1), clWhite);  // hidden by the mask
  EXPECT_EQ(ErrorLog(), "");
  const std::string emf = m->dir.File("a.emf");
  WriteStringToFile(emf, "not a picture");
  EXPECT_EQ(pdf->ConvertToBMP(emf, "emf"), "");
  EXPECT_NE(ErrorLog().find("LOG\\uPDFPrint\\ConvertToBMP - "), std::string::npos);
}

TEST_P(PdfImages, WindowsMetafilesBecomeBitmapsAndEnhancedOnesAreLogged) {
  if (!Ready()) return;
  // the picture is the metafile's frame, wherever the frame starts, not just what it draws
  for (const int corner : {0, 300}) {
    const std::string wmf = m->dir.File("a.wmf");
    WriteStringToFile(wmf, WmfBytes(corner, corner, 100, 50, 20, 10, 60, 40, clRed));
    const std::string bmpFile = pdf->ConvertToBMP(wmf, "wmf");
    ASSERT_EQ(bmpFile, m->dir.File("a.bmp")) << ErrorLog();
    const TBitmap bmp = LoadBmp(bmpFile);
    EXPECT_EQ(bmp.Width, 100);
    EXPECT_EQ(bmp.Height, 50);
    EXPECT_EQ(bmp.Pixel(40, 25), clRed) << corner;
    EXPECT_EQ(bmp.Pixel(21, 11), clRed) << corner;
    EXPECT_EQ(bmp.Pixel(5, 5), clWhite) << corner;
    EXPECT_EQ(bmp.Pixel(80, 45), clWhite) << corner;
  }
  EXPECT_EQ(ErrorLog(), "");
  // a file that is no metafile, and an enhanced metafile: an empty picture and one log line each
  for (const char* type : {"wmf", "emf"}) {
    const std::string bad = m->dir.File(std::string("bad.") + type);
    WriteStringToFile(bad, "not a picture");
    EXPECT_EQ(pdf->ConvertToBMP(bad, type), "") << type;
    const std::string log = ErrorLog();
    const std::string line = "LOG\\uPDFPrint\\ConvertToBMP - ";
    const std::size_t at = log.find(line);
    EXPECT_NE(at, std::string::npos) << type << ": " << log;
    if (at != std::string::npos) {
      EXPECT_EQ(log.find(line, at + 1), std::string::npos) << log;
    }
    EXPECT_FALSE(fs::exists(m->dir.File("bad.bmp"))) << type;
    fs::remove(m->dir.File("errors.txt"));
  }
}

TEST_P(PdfImages, AnImageControlDrawsTheRecordsPictureAndItsWorkFilesGo) {
  if (!Ready()) return;
  const std::string jpg = m->dir.File("red.jpg");
  test::WriteJpeg(jpg, 40, 20, 255, 0, 0);
  StoreImage(5, "jpg", jpg);
  XmlDoc doc;
  doc.LoadXml("<pdf name=\"inv\"><reportheader height=\"20\"/><reportfooter height=\"20\"/><page>"
              "<pageheader height=\"20\"/><pagefooter height=\"20\"/><controls height=\"700\"><p1>"
              "<c name=\"pic\" type=\"image\" top=\"10\" left=\"10\" width=\"40\" height=\"20\" field=\"photo\"/>"
              "</p1></controls></page></pdf>");
  pdf->PDFXML = &doc;
  pdf->PDFFileName = m->dir.File("out.pdf");
  pdf->CreatePDF();
  const std::string list = test::Capture("pdfimages -list '" + pdf->PDFFileName + "' 2>&1");
  EXPECT_NE(list.find("image      40    20"), std::string::npos) << list;
  for (const auto& e : fs::directory_iterator(Start() + "temp"))
    ADD_FAILURE() << "work file left: " << e.path();
  EXPECT_EQ(ErrorLog(), "");
}

// A record's stored image type becomes a work file's extension: anything but letters and
// digits is refused (logged, no picture), so no work file is written outside its folder.
TEST_P(PdfImages, AStoredTypeThatIsNoPlainExtensionIsRefused) {
  if (!Ready()) return;
  const std::string jpg = m->dir.File("red.jpg");
  test::WriteJpeg(jpg, 4, 4, 255, 0, 0);
  ForceDirectories(Start() + "temp/sub");
  for (const char* type : {"/../evil", "bmp/x", "jp g", "bmp;x", ".."}) {
    SCOPED_TRACE(type);
    db().Exec("delete from tphoto");
    StoreImage(5, type, jpg);
    EXPECT_EQ(pdf->GetFieldImage("photo"), "");
    EXPECT_NE(ErrorLog().find("is not letters and digits only"), std::string::npos) << ErrorLog();
    fs::remove(m->dir.File("errors.txt"));
  }
  for (const auto& e : fs::recursive_directory_iterator(m->dir.path()))
    EXPECT_EQ(e.path().filename().string().find("evil"), std::string::npos) << e.path();
}

// The bytes of a BMP header of w x h pixels and `pixels` bytes after it.
std::string BmpHeader(std::uint32_t w, std::uint32_t h, int bits, std::size_t pixels) {
  std::string b = "BM";
  Put32(b, static_cast<int>(54 + pixels));
  Put32(b, 0);
  Put32(b, 54);
  Put32(b, 40);
  Put32(b, static_cast<int>(w));
  Put32(b, static_cast<int>(h));
  Put16(b, 1);
  Put16(b, bits);
  for (int i = 0; i < 6; ++i) Put32(b, 0);
  return b + std::string(pixels, '\x40');
}

// A record's picture over the pixel limit fails that PDF naming the limit (a 70-byte BMP of
// width 2^30 once took 3 GB and read past its buffer); the next PDF of the same printer is made.
TEST_P(PdfImages, APictureOverThePixelLimitFailsItsPdfAndTheNextOneIsMade) {
  if (!Ready()) return;
  const std::string layout =
      "<pdf name=\"inv\"><reportheader height=\"20\"/><reportfooter height=\"20\"/><page>"
      "<pageheader height=\"20\"/><pagefooter height=\"20\"/><controls height=\"700\"><p1>"
      "<c name=\"pic\" type=\"image\" top=\"10\" left=\"10\" width=\"40\" height=\"20\" field=\"photo\"/>"
      "</p1></controls></page></pdf>";
  struct Case {
    const char* what;
    std::string bytes;
    const char* props;
  };
  const Case cases[] = {
      {"width 2^30 at 32 bits", BmpHeader(1u << 30, 1, 32, 16), "<root/>"},
      {"over a lowered limit", BmpHeader(8, 8, 24, 8 * 24), "<root><maximagepixels>63</maximagepixels></root>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m->dbm->gf->ZnProps.LoadXml(c.props);
    m->dbm->gf->LocalProps = m->dbm->gf->ZnProps.Root();
    db().Exec("delete from tphoto");
    const std::string bmp = m->dir.File("hostile.bmp");
    WriteStringToFile(bmp, c.bytes);
    StoreImage(5, "bmp", bmp);
    XmlDoc doc;
    doc.LoadXml(layout);
    pdf->PDFXML = &doc;
    pdf->PDFFileName = m->dir.File("hostile.pdf");
    try {
      pdf->CreatePDF();
      ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find("more than the limit maximagepixels"), std::string::npos) << e.what();
    }
  }
  // a JPEG is converted through a picture of its own size: the same limit, logged, no picture
  const std::string jpg = m->dir.File("big.jpg");
  test::WriteJpeg(jpg, 8, 8, 255, 0, 0);
  EXPECT_EQ(pdf->ConvertToBMP(jpg, "jpg"), "");
  EXPECT_NE(ErrorLog().find("64 pixels, more than the limit maximagepixels = 63"), std::string::npos) << ErrorLog();
  EXPECT_FALSE(fs::exists(m->dir.File("big.bmp")));
  m->dbm->gf->ZnProps.LoadXml("<root/>");
  m->dbm->gf->LocalProps = m->dbm->gf->ZnProps.Root();
  db().Exec("delete from tphoto");
  const std::string fine = m->dir.File("fine.bmp");
  SaveBmp(TBitmap(40, 20, clRed), fine);
  StoreImage(5, "bmp", fine);
  TPDFPrint next(m->dbm.get());
  next.storedata = store.get();
  XmlDoc doc;
  doc.LoadXml(layout);
  next.PDFXML = &doc;
  next.PDFFileName = m->dir.File("fine.pdf");
  next.CreatePDF();
  const std::string list = test::Capture("pdfimages -list '" + next.PDFFileName + "' 2>&1");
  EXPECT_NE(list.find("image      40    20"), std::string::npos) << list;
}

// A layout of one image control, its attribute `attr` set to `value` (in the page body).
std::string OneImageLayout(const std::string& attr, const std::string& value) {
  return "<pdf name=\"inv\"><reportheader height=\"20\"/><reportfooter height=\"20\"/><page>"
         "<pageheader height=\"20\"/><pagefooter height=\"20\"/><controls height=\"700\"><p1>"
         "<c name=\"pic\" type=\"image\" top=\"10\" left=\"10\" width=\"40\" height=\"20\" " +
         attr + "=\"" + value + "\"/></p1></controls></page></pdf>";
}

// The colour pdftoppm shows most often on a page of the PDF, other than white.
std::string MainColourOfPage(const std::string& pdf, int page) {
  const std::string n = std::to_string(page);
  const std::string ppm =
      test::Capture("pdftoppm -r 36 -f " + n + " -l " + n + " -singlefile '" + pdf + "' 2>/dev/null");
  std::map<std::string, int> counts;
  for (std::size_t at = ppm.find("255\n") + 4; at + 3 <= ppm.size(); at += 3) {
    const std::string px = ppm.substr(at, 3);
    if (px != "\xff\xff\xff") ++counts[px];
  }
  std::string best;
  for (const auto& [px, count] : counts)
    if (best.empty() || count > counts[best]) best = px;
  if (best.empty()) return "white";
  const int r = static_cast<unsigned char>(best[0]), b = static_cast<unsigned char>(best[2]);
  return r > 200 && b < 60 ? "red" : b > 200 && r < 60 ? "blue" : "other";
}

// A layout's own picture (its `constant`) is read inside the print places only (the start
// folder and printfolders), never through a link: any other fails the print naming it, and a
// name where nothing stands takes the layout's stored image.
TEST_P(PdfImages, ALayoutPictureOutsideThePrintPlacesOrThroughALinkFailsThePrintNamingIt) {
  if (!Ready()) return;
  test::TempFolder outside, listed;
  const std::string red = test::JpegBytes(40, 20, 255, 0, 0);
  WriteStringToFile(outside / "secret.jpg", red);
  WriteStringToFile(listed / "logo.jpg", red);
  WriteStringToFile(Start() + "inside.jpg", red);
  ::symlink((outside / "secret.jpg").c_str(), (Start() + "out-link.jpg").c_str());
  ::symlink((Start() + "inside.jpg").c_str(), (Start() + "in-link.jpg").c_str());
  ASSERT_EQ(::mkfifo((Start() + "pipe.jpg").c_str(), 0600), 0);
  m->dbm->gf->ZnProps.LoadXml("<root><printfolders>" + listed.Path() + "</printfolders></root>");
  m->dbm->gf->LocalProps = m->dbm->gf->ZnProps.Root();
  struct TCase {
    std::string constant;
    const char* refusal;  // "" when printed
  };
  const TCase cases[] = {
      {outside / "secret.jpg", "is outside the start folder and the folders of printfolders"},
      {Start() + "../" + fs::path(outside.Path()).filename().string() + "/secret.jpg",
       "is outside the start folder and the folders of printfolders"},
      {Start() + "out-link.jpg", "out-link.jpg"},
      {Start() + "in-link.jpg", "in-link.jpg is a symbolic link"},
      {Start() + "pipe.jpg", "pipe.jpg is not a regular file"},
      {"inside.jpg", ""},
      {Start() + "inside.jpg", ""},
      {listed / "logo.jpg", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.constant);
    XmlDoc doc;
    doc.LoadXml(OneImageLayout("constant", c.constant));
    TPDFPrint print(m->dbm.get());
    print.PDFXML = &doc;
    print.PDFFileName = m->dir.File("layout.pdf");
    fs::remove(print.PDFFileName);
    if (*c.refusal) {
      try {
        print.CreatePDF();
        ADD_FAILURE() << "printed";
      } catch (const EPathError& e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr(c.refusal));
        EXPECT_THAT(e.what(), ::testing::HasSubstr(fs::path(c.constant).filename().string()));
      }
      EXPECT_FALSE(fs::exists(print.PDFFileName));
    } else {
      print.CreatePDF();
      EXPECT_EQ(MainColourOfPage(print.PDFFileName, 1), "red");
    }
  }
  // nothing at the name: the image stored with the layout
  SaveBmp(TBitmap(3, 2, clBlue), m->dir.File("stored.bmp"));
  db().Exec("insert into pdfimage (pdfname, name, blobno) values ('inv', 'pic.bmp', 1)");
  m->dbm->WriteBlob("img", "pdfimage", "name='pic.bmp'", m->dir.File("stored.bmp"));
  XmlDoc doc;
  doc.LoadXml(OneImageLayout("constant", "nosuch.jpg"));
  pdf->PDFXML = &doc;
  pdf->PDFFileName = m->dir.File("stored.pdf");
  pdf->CreatePDF();
  EXPECT_EQ(MainColourOfPage(pdf->PDFFileName, 1), "blue");
  EXPECT_EQ(ErrorLog(), "");
}

// Several records in one file: each page shows its own record's picture, read when its control
// is placed (the work file of the field is written again for the next record before any page is
// drawn).
TEST_P(PdfImages, EachRecordOfOneFileShowsItsOwnPicture) {
  if (!Ready()) return;
  const std::string red = m->dir.File("red.jpg"), blue = m->dir.File("blue.jpg");
  test::WriteJpeg(red, 40, 20, 255, 0, 0);
  test::WriteJpeg(blue, 40, 20, 0, 0, 255);
  StoreImage(5, "jpg", red);
  StoreImage(6, "jpg", blue);
  XmlDoc doc;
  doc.LoadXml(OneImageLayout("field", "photo"));
  pdf->PDFXML = &doc;
  pdf->PDFFileName = m->dir.File("two.pdf");
  *pdf->pglist = {"5", "6"};
  pdf->SetStoreData = [&](double id) { store->LastSavedRecordId = id; };
  pdf->CreatePDF();
  ASSERT_EQ(test::PdfPages(pdf->PDFFileName), 2);
  EXPECT_EQ(MainColourOfPage(pdf->PDFFileName, 1), "red");
  EXPECT_EQ(MainColourOfPage(pdf->PDFFileName, 2), "blue");
  EXPECT_EQ(ErrorLog(), "");
}

// A record's PNG is handed over unconverted: a picture the gate refuses fails that record's
// print naming it, and the next record's interlaced PNG with alpha (which once aborted the
// process inside the PDF library's PNG reader) prints with its alpha as its soft mask.
TEST_P(PdfImages, ARecordPictureTheGateRefusesFailsItsPrintAndTheNextRecordPrints) {
  if (!Ready()) return;
  test::TPngShape shape;
  shape.ColourType = PNG_COLOR_TYPE_RGB_ALPHA;
  shape.Interlaced = true;
  const std::string sound = test::PngBytes(40, 20, shape, [](int, int, int k) { return k == 0 || k == 3 ? 255u : 0u; });
  struct TCase {
    const char* what;
    std::string bytes;
    const char* props;
    const char* refusal;
  };
  const TCase cases[] = {
      {"cut short", sound.substr(0, sound.size() / 2), "<root/>", "is not a sound PNG file"},
      {"over maxpicturebytes", sound, "<root><maxpicturebytes>100</maxpicturebytes></root>",
       "bytes, more than the limit maxpicturebytes = 100"},
      {"over maximagepixels", sound, "<root><maximagepixels>799</maximagepixels></root>",
       "has 800 pixels, more than the limit maximagepixels = 799"},
  };
  const std::string file = m->dir.File("photo.png");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    m->dbm->gf->ZnProps.LoadXml(c.props);
    m->dbm->gf->LocalProps = m->dbm->gf->ZnProps.Root();
    db().Exec("delete from tphoto");
    WriteStringToFile(file, c.bytes);
    StoreImage(5, "png", file);
    WriteStringToFile(file, sound);
    StoreImage(6, "png", file);
    for (const int record : {5, 6}) {
      store->LastSavedRecordId = record;
      XmlDoc doc;
      doc.LoadXml(OneImageLayout("field", "photo"));
      TPDFPrint print(m->dbm.get());
      print.storedata = store.get();
      print.PDFXML = &doc;
      print.PDFFileName = m->dir.File("record" + std::to_string(record) + ".pdf");
      if (record == 5) {
        try {
          print.CreatePDF();
          ADD_FAILURE() << "printed";
        } catch (const std::exception& e) {
          EXPECT_THAT(e.what(), ::testing::HasSubstr(c.refusal));
          EXPECT_THAT(e.what(), ::testing::HasSubstr("photo-"));  // the record's picture, by its field
        }
        m->dbm->gf->ZnProps.LoadXml("<root/>");
        m->dbm->gf->LocalProps = m->dbm->gf->ZnProps.Root();
        continue;
      }
      print.CreatePDF();
      const std::string list = test::Capture("pdfimages -list '" + print.PDFFileName + "' 2>&1");
      EXPECT_NE(list.find("image      40    20  rgb"), std::string::npos) << list;
      EXPECT_NE(list.find("smask      40    20  gray"), std::string::npos) << list;
      EXPECT_EQ(MainColourOfPage(print.PDFFileName, 1), "red");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, PdfImages, ::testing::Values("postgre", "mariadb"), test::EngineName);

}  // namespace
}  // namespace qrv
