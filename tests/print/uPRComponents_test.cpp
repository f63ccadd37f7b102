// The PDF layout components: names and ownership, and what the writer puts into the file
// (read back with poppler's tools).

#include "print/uPRComponents.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <fstream>
#include <iterator>

#include "platform/JpegTestUtil.h"
#include "platform/PngTestUtil.h"
#include "PdfTestUtil.h"
#include "platform/uBitmap.h"
#include "platform/uCairoPrinter.h"
#include "support/WriterRefusals.h"
#include "support/HangGuard.h"
#include "support/MemoryCap.h"
#include "support/TempFolder.h"

namespace qrv {
namespace {

TEST(PRComponents, NamesAreUniqueIdentifiersPerOwner) {
  struct Case {
    std::string first, second;
    bool fails;
  };
  const Case cases[] = {
      {"lbl1", "lbl1", true},  {"Lbl1", "LBL1", true}, {"lbl1", "lbl2", false},
      {"", "", false},         {"a", "1abc", true},     {"a", "a-b", true},
      {"a", "Page_1_pnl_0", false}, {"a", "a b", true},
  };
  for (const Case& c : cases) {
    TPROwner owner;
    owner.Make<TPRLabel>(c.first);
    if (!c.fails) {
      EXPECT_NO_THROW(owner.Make<TPRLabel>(c.second)) << c.second;
      continue;
    }
    try {
      owner.Make<TPRLabel>(c.second);
      ADD_FAILURE() << c.second << " was accepted";
    } catch (const EPRComponentError& e) {
      EXPECT_NE(std::string(e.what()).find(c.second), std::string::npos) << e.what();
    }
  }
}

TEST(PRComponents, FreeingAPanelFreesWhatIsParentedToIt) {
  TPROwner form;
  TPRPage& page = form.Make<TPRPage>("p", 596, 842);
  TPRLayoutPanel& panel = form.Make<TPRLayoutPanel>("pnl");
  panel.SetParent(&page);
  TPRText& ownText = panel.Make<TPRText>("t");  // owned by the panel itself
  ownText.SetParent(&panel);
  TPRRect& rect = form.Make<TPRRect>("r");  // owned by the form, drawn on the panel
  rect.SetParent(&panel);
  form.Make<TPRRect>("other");
  ASSERT_EQ(form.ComponentCount(), 4);
  form.Free(&panel);
  EXPECT_EQ(form.ComponentCount(), 2);
  EXPECT_EQ(form.FindComponent("r"), nullptr);
  EXPECT_EQ(page.ControlCount(), 0);
  EXPECT_NE(form.FindComponent("other"), nullptr);
  // A name freed can be used again.
  EXPECT_NO_THROW(form.Make<TPRRect>("r"));
}

// Moves and frees keep the order of the children left, wherever the one moved stood.
TEST(PRComponents, ChildrenKeepTheirOrderThroughMovesAndFrees) {
  TPROwner form;
  TPRPage& page = form.Make<TPRPage>("p", 596, 842);
  TPRPage& other = form.Make<TPRPage>("q", 596, 842);
  std::vector<TPRRect*> r;
  for (int i = 0; i < 6; ++i) {
    r.push_back(&form.Make<TPRRect>("r" + std::to_string(i)));
    r.back()->SetParent(&page);
  }
  auto names = [](const TPRComponent& parent) {
    std::string out;
    for (const TPRComponent* c : parent.Controls()) out += c->Name() + " ";
    return out;
  };
  r[1]->BringToFront();
  r[1]->BringToFront();  // the last stays last
  r[3]->SetParent(&other);
  form.Free(r[0]);
  EXPECT_EQ(names(page), "r2 r4 r5 r1 ");
  EXPECT_EQ(names(other), "r3 ");
  EXPECT_EQ(page.Control(2)->Name(), "r5");
  EXPECT_THROW(page.Control(4), std::out_of_range);
  r[3]->SetParent(&page);
  r[2]->SetParent(nullptr);
  EXPECT_EQ(names(page), "r4 r5 r1 r3 ");
  EXPECT_EQ(other.ControlCount(), 0);
  form.Free(&page);  // its children, owned by the form, are freed with it
  EXPECT_EQ(form.ComponentCount(), 2);  // q and r2, the one detached before
  EXPECT_EQ(r[2]->Parent(), nullptr);
}

struct PRWriter : ::testing::Test {
  test::TempFolder dir;
  TPROwner form;
  std::string Write(std::initializer_list<TPRPage*> pages) {
    TPReport report;
    report.FileName = dir / "out.pdf";
    report.BeginDoc();
    for (TPRPage* p : pages) report.Print(*p);
    report.EndDoc();
    test::ExpectReadersAccept(report.FileName);
    return report.FileName;
  }
  template <class T>
  T& On(TPRComponent& parent, const std::string& name, int left, int top, int width, int height) {
    T& c = form.Make<T>(name);
    c.SetParent(&parent);
    c.Left = left;
    c.Top = top;
    c.Width = width;
    c.Height = height;
    return c;
  }
};

TEST_F(PRWriter, PagesKeepTheirOrderSizeAndTexts) {
  TPRPage& p1 = form.Make<TPRPage>("p1", 596, 842);
  TPRPage& p2 = form.Make<TPRPage>("p2", 842, 596);
  On<TPRLabel>(p1, "a", 20, 20, 200, 20).Caption = "First page";
  On<TPRLabel>(p2, "b", 20, 20, 200, 20).Caption = "Zweite Seite \xC3\xBC\xE2\x82\xAC";  // ü€
  const std::string pdf = Write({&p2, &p1});
  EXPECT_EQ(test::PdfPages(pdf), 2);
  EXPECT_EQ(test::MediaBox(pdf, 1), std::make_pair(842.0, 596.0));
  EXPECT_EQ(test::MediaBox(pdf, 2), std::make_pair(596.0, 842.0));
  EXPECT_EQ(test::RenderedSize(pdf), std::make_pair(842, 596));
  test::Find(test::PdfText(pdf, 1), "Zweite Seite \xC3\xBC\xE2\x82\xAC");
  test::Find(test::PdfText(pdf, 2), "First page");
  const std::string fonts = test::Capture("pdffonts '" + pdf + "'");
  test::Find(fonts, "LiberationSans");
  EXPECT_EQ(fonts.find(" no "), std::string::npos) << fonts;  // every font embedded
}

// The output file may be named by data: a FIFO or a link there is refused at once naming it
// (each case ended by the hang guard), never written through.
TEST_F(PRWriter, AFifoOrLinkAtTheOutputIsRefusedAtOnce) {
  TPRPage& p = form.Make<TPRPage>("p", 596, 842);
  On<TPRLabel>(p, "a", 20, 20, 200, 20).Caption = "page";
  test::ExpectFifoAndLinkRefused(dir.Path(), "pdf", [&](const std::string& file) {
    TPReport report;
    report.FileName = file;
    report.BeginDoc();
    report.Print(p);
    report.EndDoc();
  });
}

// Fonts left out of the file are written in the standard encoding, which every reader can map
// to a font of its own; embedded ones carry every character.
TEST_F(PRWriter, FontsLeftOutOfTheFileUseTheStandardEncoding) {
  TPRPage& p = form.Make<TPRPage>("p", 596, 842);
  On<TPRLabel>(p, "a", 20, 20, 300, 20).Caption = "Z\xC3\xBCrich \xE2\x82\xAC 5";  // Zürich € 5
  for (bool embed : {false, true}) {
    TPReport report;
    report.FileName = dir / (embed ? "e.pdf" : "n.pdf");
    report.EmbedFonts = embed;
    report.BeginDoc();
    report.Print(p);
    report.EndDoc();
    test::ExpectReadersAccept(report.FileName);
    test::Find(test::PdfText(report.FileName), "Z\xC3\xBCrich \xE2\x82\xAC 5");
    const auto fonts = test::PdfFonts(report.FileName);
    ASSERT_EQ(fonts.size(), 1u);
    EXPECT_NE(fonts[0].name.find("LiberationSans"), std::string::npos) << fonts[0].name;
    EXPECT_EQ(fonts[0].embedded, embed);
    EXPECT_EQ(fonts[0].encoding, embed ? "Identity-H" : "WinAnsi");
  }
  // A character the standard encoding lacks cannot be written without the font.
  On<TPRLabel>(p, "b", 20, 60, 300, 20).Caption = "\xCE\xA9";  // Ω
  TPReport report;
  report.FileName = dir / "omega.pdf";
  report.EmbedFonts = false;
  report.BeginDoc();
  try {
    report.Print(p);
    ADD_FAILURE() << "no error";
  } catch (const EPRComponentError& e) {
    EXPECT_NE(std::string(e.what()).find("U+03A9"), std::string::npos) << e.what();
  }
}

TEST_F(PRWriter, FamiliesUseTheirLiberationFaces) {
  TPRPage& p = form.Make<TPRPage>("p", 596, 842);
  const std::pair<TPRFontName, bool> faces[] = {
      {TPRFontName::fnArial, true}, {TPRFontName::fnFixedWidth, false}, {TPRFontName::fnTimesRoman, false}};
  int top = 10;
  for (const auto& [family, bold] : faces) {
    TPRLabel& l = On<TPRLabel>(p, "", 10, top += 30, 300, 20);
    l.Font.Name = family;
    l.Font.Bold = bold;
    l.Caption = "face";
  }
  const std::string fonts = test::Capture("pdffonts '" + Write({&p}) + "'");
  test::Find(fonts, "LiberationSans-Bold");
  test::Find(fonts, "LiberationMono");
  test::Find(fonts, "LiberationSerif");
}

TEST_F(PRWriter, TextWrapsWithinItsWidthAndLabelsAlign) {
  TPRPage& p = form.Make<TPRPage>("p", 596, 842);
  TPRText& t = On<TPRText>(p, "t", 20, 20, 90, 200);
  t.Text = "alpha beta gamma delta\r\nepsilon";
  TPRLabel& right = On<TPRLabel>(p, "r", 300, 300, 200, 20);
  right.Caption = "RIGHT";
  right.Alignment = TPRAlignment::taRightJustify;
  TPRLabel& centre = On<TPRLabel>(p, "c", 300, 340, 200, 20);
  centre.Caption = "MID";
  centre.Alignment = TPRAlignment::taCenter;
  TPRLabel& left = On<TPRLabel>(p, "l", 300, 380, 200, 20);
  left.Caption = "LEFT";
  const std::string pdf = Write({&p});
  const std::string text = test::PdfText(pdf);
  // Width 90 at 12 points holds two of these words per line; CR LF breaks the line.
  const auto l1 = test::Find(text, "alpha beta");
  const auto l2 = test::Find(text, "gamma delta");
  const auto l3 = test::Find(text, "epsilon");
  EXPECT_LT(l1, l2);
  EXPECT_LT(l2, l3);
  EXPECT_EQ(text.find("alpha beta gamma"), std::string::npos);
  // Word boxes: the right label ends at 500, the centred one is centred on 400, the left starts at 300.
  const std::string bbox = test::Capture("pdftotext -bbox '" + pdf + "' -");
  auto box = [&](const std::string& word) {
    const auto at = test::Find(bbox, ">" + word + "<");
    const auto start = bbox.rfind("<word", at);
    double xMin = 0, xMax = 0;
    std::sscanf(bbox.c_str() + bbox.find("xMin=\"", start) + 6, "%lf", &xMin);
    std::sscanf(bbox.c_str() + bbox.find("xMax=\"", start) + 6, "%lf", &xMax);
    return std::make_pair(xMin, xMax);
  };
  EXPECT_NEAR(box("RIGHT").second, 500, 1.5);
  EXPECT_NEAR((box("MID").first + box("MID").second) / 2, 400, 1.5);
  EXPECT_NEAR(box("LEFT").first, 300, 1.5);
}

// A note of a megabyte: in a memo wide enough for tens of thousands of words a line, and as
// one word broken into lines of a narrow memo, the wrap measures each word once (each case in
// a child under a 2 GiB cap); the printed lines read back whole.
TEST_F(PRWriter, AMegabyteNoteWrapsInTimeInAWideMemoAndAsOneLongWord) {
  std::string words;
  for (int i = 0; words.size() < 1'000'000; ++i) words += (i ? " w" : "w") + std::to_string(i);
  const std::string lastWord = words.substr(words.rfind(' ') + 1);
  TPRPage& p = form.Make<TPRPage>("p", 596, 842);
  // 250,000 points hold about 50,000 characters: a line stays within what a PDF text may hold.
  On<TPRText>(p, "t", 20, 20, 250'000, 800).Text = words;
  const test::TCappedRun printed = test::RunUnderMemoryCap(2ull << 30, [&] { return Write({&p}); }, 120);
  ASSERT_EQ(printed.Outcome, test::TCappedRun::EOutcome::Returned) << printed.Why();
  // The reader shows what lies on the page: each line's start, which must be where the
  // measured wrap starts it.
  std::string starts;
  {
    std::istringstream in(test::Capture("pdftotext -raw '" + printed.Text + "' - 2>/dev/null"));
    for (std::string line; std::getline(in, line);)
      if (line.rfind('w', 0) == 0) starts += line.substr(0, line.find(' ')) + " ";
  }
  std::string expected;
  TPRTextMeasure measure;
  const auto lines = measure.WrapLines(TPRFont{}, words, 250'000);
  for (const std::string& l : lines) expected += l.substr(0, l.find(' ')) + " ";
  EXPECT_EQ(starts, expected);
  EXPECT_GE(lines.size(), 15u);
  EXPECT_EQ(lines.back().substr(lines.back().rfind(' ') + 1), lastWord);

  const std::string word(1'000'000, 'm');
  const test::TCappedRun broken = test::RunUnderMemoryCap(2ull << 30, [&] {
    TPRTextMeasure measure;
    const TPRFont font;
    std::size_t chars = 0, widest = 0;
    for (const std::string& l : measure.WrapLines(font, word, 200)) {
      if (measure.TextWidth(font, l) > 200) return "a line is wider than the memo: " + std::to_string(l.size());
      chars += l.size();
      widest = std::max(widest, l.size());
    }
    return std::to_string(chars) + " " + std::to_string(widest);
  }, 120);
  ASSERT_EQ(broken.Outcome, test::TCappedRun::EOutcome::Returned) << broken.Why();
  // Liberation Sans draws m 833 thousandths wide: 20 of them at 12 points fill 199.9 points.
  EXPECT_EQ(broken.Text, "1000000 20");
}

// The lines a paragraph wraps to, each candidate line measured whole: what the wrap that
// measures word by word must give.
std::vector<std::string> WrapMeasuringWholeLines(TPRTextMeasure& m, const TPRFont& font, const std::string& text,
                                                 double width) {
  auto fits = [&](const std::string& t) { return m.TextWidth(font, t) <= width; };
  auto charLength = [](const std::string& s, std::size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    return std::min<std::size_t>(c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4, s.size() - i);
  };
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t pos = 0; pos <= text.size();) {
    const std::size_t sp = std::min(text.find(' ', pos), text.size());
    std::string word = text.substr(pos, sp - pos);
    const std::string trial = line.empty() ? word : line + " " + word;
    if (fits(trial)) {
      line = trial;
    } else {
      if (!line.empty()) lines.push_back(line);
      while (!word.empty() && !fits(word)) {
        std::size_t cut = charLength(word, 0);
        while (cut < word.size() && fits(word.substr(0, cut + charLength(word, cut)))) cut += charLength(word, cut);
        lines.push_back(word.substr(0, cut));
        word.erase(0, cut);
      }
      line = word;
    }
    pos = sp + 1;
  }
  lines.push_back(line);
  return lines;
}

TEST(PRTextMeasure, WrappedLinesAreThoseThatMeasuringWholeLinesGives) {
  TPRTextMeasure measure;
  struct TCase {
    std::string text;
    double width;
    TPRFont font;
  } cases[] = {
      {"alpha beta gamma delta epsilon zeta eta theta iota kappa lambda", 90, {}},
      {"a bb ccc dddd eeeee ffffff ggggggg hhhhhhhh iiiiiiiii  double  blanks ", 40, {}},
      {" leading blank, then averyveryverylongwordthatmustbebrokeninside x y", 60, {}},
      {"\xC3\xBC\xC3\xBC\xC3\xBC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC \xE2\x82\xAC \xF0\x9F\x98\x80x", 20, {}},
      {"WWW W iWi", 3, {}},
      {"Bold italic text of a larger size wraps the same way", 75, {TPRFontName::fnArial, 17.5, clBlack, true, true}},
      {"", 50, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(measure.WrapLines(c.font, c.text, c.width), WrapMeasuringWholeLines(measure, c.font, c.text, c.width));
  }
}

TEST_F(PRWriter, GridPanelPrintsItsChildrenOncePerRowBetweenItsEvents) {
  TPRPage& p = form.Make<TPRPage>("p", 596, 842);
  TPRGridPanel& g = On<TPRGridPanel>(p, "g", 20, 100, 300, 60);
  g.RowCount = 3;
  TPRLabel& cell = On<TPRLabel>(g, "g_0", 2, 2, 100, 20);
  std::vector<std::string> events;
  g.BeforePrint = [&](TPRGridPanel&) { events.push_back("before"); };
  g.BeforePrintChild = [&](TPRGridPanel&, int col, int row) {
    events.push_back("row" + std::to_string(col) + std::to_string(row));
    cell.Caption = "cell" + std::to_string(row);
  };
  g.AfterPrint = [&](TPRGridPanel&) { events.push_back("after"); };
  const std::string text = test::PdfText(Write({&p}));
  EXPECT_EQ(events, (std::vector<std::string>{"before", "row00", "row01", "row02", "after"}));
  const auto r0 = test::Find(text, "cell0"), r1 = test::Find(text, "cell1"), r2 = test::Find(text, "cell2");
  EXPECT_LT(r0, r1);
  EXPECT_LT(r1, r2);
}

TEST_F(PRWriter, ImagesAreScaledIntoTheirBox) {
  TBitmap bmp;
  bmp.Width = 4;
  bmp.Height = 2;
  bmp.Rgb.assign(4 * 2 * 3, 0x80);
  SaveBmp(bmp, dir / "pic.bmp");
  TCairoImage png(3, 5, 72);
  png.SavePng(dir / "pic.png", 3, 5);
  TPRPage& p = form.Make<TPRPage>("p", 596, 842);
  const TDataPlaces places = TDataPlaces::Folders({dir.Path()});
  On<TPRImage>(p, "i1", 10, 10, 100, 50).LoadFromFile(dir / "pic.bmp", places, TFileLimits{});
  On<TPRImage>(p, "i2", 10, 100, 30, 50).LoadFromFile(dir / "pic.png", places, TFileLimits{});
  EXPECT_THROW(On<TPRImage>(p, "i3", 0, 0, 1, 1).LoadFromFile(dir / "missing.png", places, TFileLimits{}),
               EPRComponentError);
  const std::string list = test::Capture("pdfimages -list '" + Write({&p}) + "'");
  // page num type width height ... x-ppi y-ppi: 4 px over 100 pt is 2.88 ppi.
  EXPECT_NE(list.find("     4     2  rgb"), std::string::npos) << list;
  EXPECT_NE(list.find("     3     5  rgb"), std::string::npos) << list;
  EXPECT_NE(list.find("   3     3"), std::string::npos) << list;  // 4 px / (100/72 in) = 2.88 -> "3"
}

// Pictures whose headers claim 40000 x 40000 pixels (the PNG's header sound, its checksum too):
// the PDF library would decode the PNG whole; each is refused from its header, naming the limit.
TEST_F(PRWriter, APictureClaimingMorePixelsThanTheLimitIsRefusedFromItsHeader) {
  TCairoImage png(3, 5, 72);
  png.SavePng(dir / "claims.png", 3, 5);
  std::string bytes;
  {
    std::ifstream in(dir / "claims.png", std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ASSERT_EQ(bytes.substr(12, 4), "IHDR");
  const std::string side("\0\0\x9C\x40", 4);  // 40000
  bytes.replace(16, 8, side + side);
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + 12), 17);
  for (int i = 0; i < 4; ++i) bytes[29 + i] = static_cast<char>(crc >> (24 - 8 * i) & 0xFF);
  std::ofstream(dir / "claims.png", std::ios::binary) << bytes;
  test::WriteJpeg(dir / "claims.jpg", 16, 16, 1, 2, 3, {true, false});
  {
    std::ifstream in(dir / "claims.jpg", std::ios::binary);
    std::string jpg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    jpg.replace(jpg.find("\xFF\xC2") + 5, 4, side.substr(2) + side.substr(2));
    std::ofstream(dir / "claims.jpg", std::ios::binary) << jpg;
  }
  for (const char* name : {"claims.png", "claims.jpg"}) {
    SCOPED_TRACE(name);
    const test::TCappedRun run = test::RunUnderMemoryCap(2ull << 30, [&] {
      TPRPage& p = form.Make<TPRPage>(std::string("p") + name[7], 596, 842);
      On<TPRImage>(p, std::string("i") + name[7], 10, 10, 100, 50)
          .LoadFromFile(dir / name, TDataPlaces::Folders({dir.Path()}), TFileLimits{});
      TPReport report;
      report.FileName = dir / "out.pdf";
      report.BeginDoc();
      report.Print(p);
      report.EndDoc();
      return std::string("written");
    });
    ASSERT_EQ(run.Outcome, test::TCappedRun::EOutcome::Raised) << run.Why();
    EXPECT_NE(run.Text.find("1600000000 pixels, more than the limit maximagepixels"), std::string::npos) << run.Why();
  }
}

// Interlaced PNGs, with and without alpha, grey and RGB (a 16 x 16 interlaced one with alpha
// once aborted the process inside the PDF library's own PNG reader), and a progressive and a
// CMYK JPEG: each drawn as the pixels the gate decoded, its alpha as its soft mask, in a child
// process that must come back.
TEST_F(PRWriter, InterlacedAlphaAndCmykPicturesAreDrawnFromTheirDecodedPixels) {
  struct TCase {
    const char* name;
    std::string bytes;
    const char* type;  // as pdfimages lists the image
    bool mask;
  };
  auto png = [](int colourType, bool interlaced) {
    test::TPngShape shape;
    shape.ColourType = colourType;
    shape.Interlaced = interlaced;
    return test::PngBytes(16, 16, shape,
                          [](int x, int y, int k) { return static_cast<unsigned>(x * 16 + y + k * 50) & 0xFFu; });
  };
  const TCase cases[] = {
      {"rgba-interlaced.png", png(PNG_COLOR_TYPE_RGB_ALPHA, true), "rgb", true},
      {"rgb-interlaced.png", png(PNG_COLOR_TYPE_RGB, true), "rgb", false},
      {"grey-alpha-interlaced.png", png(PNG_COLOR_TYPE_GRAY_ALPHA, true), "gray", true},
      {"grey-interlaced.png", png(PNG_COLOR_TYPE_GRAY, true), "gray", false},
      {"rgba.png", png(PNG_COLOR_TYPE_RGB_ALPHA, false), "rgb", true},
      {"progressive.jpg", test::JpegBytes(16, 16, 30, 60, 90, {true, false, false}), "rgb", false},
      {"cmyk.jpg", test::JpegBytes(16, 16, 30, 60, 90, {false, false, true}), "rgb", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(dir / c.name, std::ios::binary) << c.bytes;
    const std::string pdf = dir / (std::string(c.name) + ".pdf");
    const test::TCappedRun run = test::RunUnderMemoryCap(2ull << 30, [&] {
      TPROwner owner;
      TPRPage& p = owner.Make<TPRPage>("p", 200, 200);
      TPRImage& img = owner.Make<TPRImage>("i");
      img.SetParent(&p);
      img.Width = img.Height = 100;
      img.LoadFromFile(dir / c.name, TDataPlaces::Folders({dir.Path()}), TFileLimits{});
      TPReport report;
      report.FileName = pdf;
      report.BeginDoc();
      report.Print(p);
      report.EndDoc();
      return std::string("written");
    });
    ASSERT_EQ(run.Outcome, test::TCappedRun::EOutcome::Returned) << run.Why();
    test::ExpectReadersAccept(pdf);
    const std::string list = test::Capture("pdfimages -list '" + pdf + "' 2>&1");
    EXPECT_NE(list.find("image      16    16  " + std::string(c.type)), std::string::npos) << list;
    EXPECT_EQ(list.find("smask") != std::string::npos, c.mask) << list;
    EXPECT_EQ(list.find(" jpeg "), std::string::npos) << list;  // no picture format reaches the file as such
  }
  // what the reader shows: the CMYK picture's colour, not its inversion
  const std::string ppm =
      test::Capture("pdftoppm -r 72 -f 1 -l 1 -singlefile '" + (dir / "cmyk.jpg.pdf") + "' 2>/dev/null");
  const std::size_t data = ppm.find("255\n") + 4;
  const std::string px = ppm.substr(data + (50 * 200 + 50) * 3, 3);
  EXPECT_NEAR(static_cast<unsigned char>(px[0]), 30, 6);
  EXPECT_NEAR(static_cast<unsigned char>(px[1]), 60, 6);
  EXPECT_NEAR(static_cast<unsigned char>(px[2]), 90, 6);
}

TEST_F(PRWriter, RectanglesStrokeTheirPenAndSkipClear) {
  TPRPage& p = form.Make<TPRPage>("p", 200, 200);
  TPRRect& solid = On<TPRRect>(p, "solid", 10, 10, 180, 20);
  solid.LineColor = clRed;
  solid.LineWidth = 4;
  TPRRect& clear = On<TPRRect>(p, "clear", 10, 100, 180, 80);
  clear.LineStyle = TPenStyle::psClear;
  clear.LineWidth = 4;
  const std::string pdf = Write({&p});
  const std::string ppm = test::Capture("pdftoppm -r 72 -f 1 -l 1 -singlefile '" + pdf + "' 2>/dev/null");
  // P6 header "P6\n200 200\n255\n" then rows of RGB; pixel (100, 10) lies on the red top edge,
  // (100, 100) on the clear rectangle's edge.
  const std::size_t data = ppm.find("255\n") + 4;
  auto px = [&](int x, int y) { return ppm.substr(data + (y * 200 + x) * 3, 3); };
  EXPECT_EQ(px(100, 10), std::string("\xFF\x00\x00", 3));
  EXPECT_EQ(px(100, 100), std::string("\xFF\xFF\xFF", 3));
}

}  // namespace
}  // namespace qrv
