// Reports written to PDF through cairo and pango, read back with poppler.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <clocale>
#include <cmath>
#include <filesystem>
#include <map>

#include "base/errors.h"
#include "desktop/canvas/cairo_canvas.h"
#include "desktop/canvas/page_recorder.h"
#include "desktop/canvas/paper.h"
#include "desktop/canvas/pdf_report.h"
#include "lib/graphic.h"
#include "report/mediaconverter.h"
#include "report/reportprinter.h"
#include "support/pdf_words.h"
#include "system/codepage/codepage.h"

namespace drovane {
namespace {

using namespace testing_support;

constexpr double kLine = 1.0 / 6;
constexpr double kPt = 1.0 / 72;  // what poppler's boxes are held to, in inches

std::string Cdata(const std::string& text) { return "<![CDATA[" + text + "]]>"; }

std::string NumberedLines(int n) {
  std::string text;
  for (int i = 1; i <= n; ++i) text += (i > 1 ? "\n" : "") + ("line" + std::to_string(i));
  return text;
}

void PrintPdf(const std::string& markup, const std::string& path, TPaperSize paper = {}) {
  TPdfReportSystem pdf(path, paper);
  TReportPrinter printer;
  printer.SetDocumentText(markup);
  printer.SetReportSystem(&pdf);
  printer.SetMargins(0.5, 0.5, 0.5, 0.5);
  printer.Execute();
}

class PdfReport : public ::testing::Test {
 protected:
  TPdfText Print(const std::string& markup, TPaperSize paper = {}) {
    PrintPdf(markup, pdf_, paper);
    return ReadPdfText(pdf_);
  }
  TempDir dir_;
  std::string pdf_ = dir_ / "report.pdf";
};

TEST_F(PdfReport, PagesOfBreaksAndBlankRoots) {
  for (auto [markup, pages] : std::vector<std::pair<std::string, int>>{
           {"<report/>", 1}, {"<r><pg/><p>a</p></r>", 2}, {"<r><p>a</p><pg/><pg/><p>b</p></r>", 3}}) {
    EXPECT_EQ(Print(markup).Pages, pages) << markup;
  }
}

TEST_F(PdfReport, HundredLinesFlowOverThreePages) {
  // 15-point lines move the position by quarter inches: 24 of them leave 4 inches.
  const TPdfText text = Print("<r><p fontsize=\"15\">" + Cdata(NumberedLines(24)) + "</p><p>" +
                              Cdata(NumberedLines(100)) + "</p></r>");
  ASSERT_EQ(text.Pages, 3);
  const TPdfWord* first = text.Find("line1", 1);  // the second "line1": the 10-point paragraph
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Page, 1);
  EXPECT_NEAR(first->XMin / 72, 0.5, 1e-3);
  EXPECT_NEAR(Baseline(*first), 6.5, kPt / 10);
  EXPECT_EQ(text.Find("line24", 1)->Page, 1);
  const TPdfWord* next = text.Find("line25");
  ASSERT_TRUE(next);
  EXPECT_EQ(next->Page, 2);
  // The next page's first baseline: top margin + line height - the font's real descent.
  EXPECT_NEAR(Baseline(*next), 0.5 + kLine - kFontDescent * 10 / 72, kPt / 10);
  EXPECT_EQ(text.Find("line100")->Page, 3);
}

TEST_F(PdfReport, WrappedLinesKeepToTheMarginsAndAlignments) {
  std::string words;
  for (int i = 0; i < 60; ++i) words += (i ? " " : "") + std::string("word") + std::to_string(i);
  const TPdfText text =
      Print("<r><p>" + words + "</p><p align=\"right\">" + words + "</p><p align=\"center\">" + words +
            "</p><p indent=\"36\">" + words + "</p></r>");
  // Group the words of each paragraph by their baseline. Poppler adds up the
  // PDF's glyph widths, which cairo rounds to 1/1000 em: a line's right end
  // reads up to a few tenths of a point short.
  const double tolerance = 0.5 / 72;
  std::map<long, std::pair<double, double>> lines;  // baseline in 1/1000 inch -> left, right
  for (const TPdfWord& w : text.Words) {
    auto [it, added] = lines.try_emplace(std::lround(Baseline(w) * 1000), w.XMin, w.XMax);
    it->second.first = std::min(it->second.first, w.XMin);
    it->second.second = std::max(it->second.second, w.XMax);
  }
  int left = 0, right = 0, centred = 0, indented = 0;
  for (const auto& [baseline, extent] : lines) {
    const double l = extent.first / 72, r = extent.second / 72;
    EXPECT_GE(l, 0.5 - tolerance);
    EXPECT_LE(r, 8.0 + tolerance);
    if (std::fabs(l - 0.5) < tolerance) ++left;
    if (std::fabs(r - 8.0) < tolerance) ++right;
    if (std::fabs((l + r) / 2 - 4.25) < tolerance) ++centred;
    if (std::fabs(l - 1.0) < tolerance) ++indented;
  }
  EXPECT_GE(left, 2);
  EXPECT_GE(right, 2);
  EXPECT_GE(centred, 2);
  EXPECT_GE(indented, 2);
}

TEST_F(PdfReport, AccentedTextFromAMovie) {
  const TPdfText text = Print(NarrowAnsi(u"<r><p>\u00e9t\u00e9 \u20ac \u00ab ok \u00bb</p></r>"));
  ASSERT_GE(text.Words.size(), 2u);
  EXPECT_EQ(text.Words[0].Text, "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(text.Words[1].Text, "\xE2\x82\xAC");
}

TEST_F(PdfReport, PicturesRulesAndEdgesLandWhereTheLayoutPutsThem) {
  WriteFile(dir_ / "red.bmp", [] {
    // 192 by 96 pixels, 24 bits, pure red.
    const int w = 192, h = 96, row = w * 3;
    std::string b(54 + row * h, '\0');
    auto put = [&](std::size_t at, unsigned v, int n) {
      for (int k = 0; k < n; ++k) b[at + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
    };
    b[0] = 'B', b[1] = 'M';
    put(2, static_cast<unsigned>(b.size()), 4), put(10, 54, 4), put(14, 40, 4), put(18, w, 4), put(22, h, 4);
    put(26, 1, 2), put(28, 24, 2);
    for (std::size_t i = 54; i < b.size(); i += 3) b[i + 2] = '\xFF';
    return b;
  }());
  PrintPdf("<r><img src=\"" + dir_ / "red.bmp" +
               "\" align=\"center\"/><hr/>"
               "<table><tr><td border=\"1\" width=\"144\"/><td/></tr></table></r>",
           pdf_);
  const TRaster page = RenderPage(pdf_, 1);
  ASSERT_EQ(page.Width, 612);
  // 2 by 1 inch, centred on the paper: from 3.25 to 5.25, from 0.5 to 1.5.
  EXPECT_EQ(page.At(3.3, 0.55), 0xFF0000u);
  EXPECT_EQ(page.At(5.2, 1.45), 0xFF0000u);
  EXPECT_EQ(page.At(3.2, 1.0), 0xFFFFFFu);
  EXPECT_EQ(page.At(5.3, 1.0), 0xFFFFFFu);
  // The rule on the next baseline, 1.5 + 1/6, full width.
  const double rule = 1.5 + kLine;
  EXPECT_LT(page.At(1.0, rule) & 0xFF, 0x80u);
  EXPECT_LT(page.At(7.9, rule) & 0xFF, 0x80u);
  EXPECT_EQ(page.At(0.4, rule), 0xFFFFFFu);
}

TEST_F(PdfReport, APictureShownAgainIsStoredOnce) {
  const std::string photo = std::string(DROVANE_FIXTURES) + "/images/testorig.jpg";
  const std::string other = std::string(DROVANE_FIXTURES) + "/images/shira_bird8.bmp";
  PrintPdf("<r><img src=\"" + photo + "\"/><img src=\"" + other + "\"/><pg/><img src=\"" + photo + "\"/></r>",
           pdf_);
  // pdfimages lists each placement with the object that holds its pixels.
  const std::string list = CommandOutput("pdfimages -list " + Quoted(pdf_));
  std::vector<std::string> objects;
  static const std::regex row(R"(\n +\d+ +\d+ +image +(\d+) +(\d+) .* (\d+) +0 +96 +96 )");
  for (auto it = std::sregex_iterator(list.begin(), list.end(), row); it != std::sregex_iterator(); ++it)
    objects.push_back((*it)[1].str() + "x" + (*it)[2].str() + "#" + (*it)[3].str());
  ASSERT_EQ(objects.size(), 3u) << list;
  EXPECT_EQ(objects[0].substr(0, 7), "227x149");
  EXPECT_EQ(objects[0], objects[2]);
  EXPECT_NE(objects[0], objects[1]);
}

// The pictures of a PDF as pdfimages lists them: width, height and encoding ("jpeg", "image").
std::vector<std::string> ImageEncodings(const std::string& pdf) {
  const std::string list = CommandOutput("pdfimages -list " + Quoted(pdf));
  std::vector<std::string> out;
  static const std::regex row(R"(\n +\d+ +\d+ +image +(\d+) +(\d+) +\w+ +\d+ +\d+ +(\w+) )");
  for (auto it = std::sregex_iterator(list.begin(), list.end(), row); it != std::sregex_iterator(); ++it)
    out.push_back((*it)[1].str() + "x" + (*it)[2].str() + " " + (*it)[3].str());
  return out;
}

TEST_F(PdfReport, PhotosAreStoredAsJpegAndFewColoursLossless) {
  const std::string images = std::string(DROVANE_FIXTURES) + "/images/";
  struct TCase {
    std::string file, size_attributes, listed;
    bool original;  // the file itself is in the PDF
  };
  for (const TCase& c : std::vector<TCase>{
           {"testorig.jpg", "", "227x149 jpeg", true},
           {"testorig.jpg", " width=\"454\" height=\"298\"", "454x298 jpeg", false},
           {"testimgari.jpg", "", "227x149 jpeg", false},   // arithmetic coding, which a PDF cannot hold
           {"shira_bird8.bmp", "", "192x144 jpeg", false},  // a photo in 24 bits
           {"bmpsuite_g_pal8topdown.bmp", "", "127x64 image", false},  // 256 colours at most
       }) {
    SCOPED_TRACE(c.file + c.size_attributes);
    std::filesystem::remove(pdf_);
    PrintPdf("<r><img src=\"" + images + c.file + "\"" + c.size_attributes + "/></r>", pdf_);
    const std::vector<std::string> listed = ImageEncodings(pdf_);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0], c.listed);
    if (!c.listed.ends_with("jpeg")) continue;

    // The whole file within 1.5 times the picture's JPEG at quality 90.
    TBitmap shown = *LoadPicture(images + c.file);
    const int width = std::stoi(c.listed), height = std::stoi(c.listed.substr(c.listed.find('x') + 1));
    shown = StretchBitmap(shown, width, height);
    const std::size_t jpeg90 = EncodeBitmapAsJPEG(shown, 90).size();
    ASSERT_GT(jpeg90, 0u);
    EXPECT_LE(static_cast<double>(std::filesystem::file_size(pdf_)), 1.5 * static_cast<double>(jpeg90));

    const std::string extracted = dir_ / "extracted";
    ASSERT_EQ(std::system(("pdfimages -j " + Quoted(pdf_) + " " + Quoted(extracted)).c_str()), 0);
    EXPECT_EQ(ReadFile(extracted + "-000.jpg") == ReadFile(images + c.file), c.original);
    std::filesystem::remove(extracted + "-000.jpg");
  }
}

TEST_F(PdfReport, ErrorsLeaveNoPartialFileAndKeepTheOldOne) {
  WriteFile(pdf_, "old content");
  EXPECT_THROW(PrintPdf("<r><p>a</p><p fontsize=\"x\">b</p></r>", pdf_), EConvertError);
  EXPECT_EQ(ReadFile(pdf_), "old content");
  EXPECT_THROW(PrintPdf("<r><p>", pdf_), EXmlParseError);
  EXPECT_EQ(ReadFile(pdf_), "old content");
  // Nothing else is left in the folder.
  int files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir_.path())) ++files;
  EXPECT_EQ(files, 1);
  // A folder that does not exist: an input/output error, no file.
  EXPECT_THROW(PrintPdf("<r/>", dir_ / "no/such/folder/x.pdf"), EInOutError);
}

TEST_F(PdfReport, NewFilesGetTheUsualPermissions) {
  const mode_t old = ::umask(022);
  PrintPdf("<r/>", pdf_);
  ::umask(old);
  struct stat st {};
  ASSERT_EQ(::stat(pdf_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// A canvas of this backend on its own: real font metrics.
class TMeasuringCanvas : public TCairoCanvas {
 public:
  using TCairoCanvas::MeasureDescent;
  using TCairoCanvas::MeasureText;
  using TCairoCanvas::TCairoCanvas;
};

TEST(CairoCanvas, ArialMetrics) {
  TCairoPageRecorder pages(TPaperSize{});
  TMeasuringCanvas canvas(TPaperSize{}, pages);
  canvas.BeginJob();
  // Arial's advance widths in 1/1000 em: H 722, e 556, l 222, o 556.
  EXPECT_NEAR(canvas.TextWidth("Hello") * 72, 22.78, 0.01);
  EXPECT_NEAR(canvas.TextWidth(" ") * 72, 2.78, 0.01);
  EXPECT_NEAR(canvas.FontDescent() * 72, 2.12, 0.02);
  canvas.SetFontSize(20);
  EXPECT_NEAR(canvas.TextWidth("Hello") * 72, 45.56, 0.02);
  canvas.EndJob();
}

TEST(CairoCanvas, RecordedPagesReplayOntoAnotherContext) {
  TCairoPageRecorder pages(TPaperSize{2, 2});
  {
    TCairoCanvas canvas(TPaperSize{2, 2}, pages);
    canvas.BeginJob();
    canvas.MoveTo(0.5, 1);
    canvas.LineTo(1.5, 1);
    canvas.NewPage();
    canvas.PrintBitmapRect(0, 0, 1, 1, TBitmap(2, 2, 0xFF0000FF));
    canvas.EndJob();
  }
  ASSERT_EQ(pages.PageCount(), 2);
  auto pixel = [&](int page, int x, int y) {
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 144, 144);
    cairo_t* cr = cairo_create(image);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    pages.PaintPage(page, cr);
    cairo_destroy(cr);
    cairo_surface_flush(image);
    const auto* data = cairo_image_surface_get_data(image);
    const std::uint32_t value =
        *reinterpret_cast<const std::uint32_t*>(data + y * cairo_image_surface_get_stride(image) + x * 4) &
        0xFFFFFF;
    cairo_surface_destroy(image);
    return value;
  };
  EXPECT_LT(std::min(pixel(0, 72, 71), pixel(0, 72, 72)) & 0xFF, 0xC0u);  // the line at one inch
  EXPECT_EQ(pixel(0, 72, 30), 0xFFFFFFu);
  EXPECT_EQ(pixel(1, 30, 30), 0x0000FFu);  // the blue bitmap on page 2
  EXPECT_EQ(pixel(1, 100, 100), 0xFFFFFFu);
}

TEST(Paper, NamesAndSizes) {
  struct TCase {
    const char* text;
    std::optional<std::pair<double, double>> size;
  };
  for (const TCase& c : std::vector<TCase>{{"A4", std::make_pair(210 / 25.4, 297 / 25.4)},
                                           {"letter", std::make_pair(8.5, 11.0)},
                                           {"Legal", std::make_pair(8.5, 14.0)},
                                           {"8.5x5.5", std::make_pair(8.5, 5.5)},
                                           {"4X6", std::make_pair(4.0, 6.0)},
                                           {"0x5", std::nullopt},
                                           {"-4x5", std::nullopt},
                                           {"4x", std::nullopt},
                                           {"b5", std::nullopt}}) {
    const auto paper = ParsePaper(c.text);
    ASSERT_EQ(paper.has_value(), c.size.has_value()) << c.text;
    if (paper) {
      EXPECT_DOUBLE_EQ(paper->Width, c.size->first) << c.text;
      EXPECT_DOUBLE_EQ(paper->Height, c.size->second) << c.text;
    }
  }
  EXPECT_DOUBLE_EQ(PaperFromMillimetres(216, 279).Width, 8.5);
  EXPECT_DOUBLE_EQ(PaperFromMillimetres(216, 279).Height, 11.0);
}

TEST(Paper, PrinterThenLocaleThenLetter) {
  SetPrinterPaperProvider([] { return std::optional<TPaperSize>(TPaperSize{3, 4}); });
  EXPECT_DOUBLE_EQ(DefaultPaper().Width, 3);
  SetPrinterPaperProvider([] { return std::optional<TPaperSize>(); });
  const char* old = ::setlocale(LC_PAPER, nullptr);
  const std::string saved = old ? old : "C";
  ::setlocale(LC_PAPER, "C");
  EXPECT_FALSE(LocalePaper());
  EXPECT_DOUBLE_EQ(DefaultPaper().Width, 8.5);
  EXPECT_DOUBLE_EQ(DefaultPaper().Height, 11);
  SetPrinterPaperProvider(nullptr);

  // A French and an American locale, compiled for the test when localedef can.
  TempDir locales;
  struct TCase {
    const char* locale;
    double width, height;
  };
  for (const TCase& c : std::vector<TCase>{{"fr_FR", 210 / 25.4, 297 / 25.4}, {"en_US", 8.5, 11}}) {
    const std::string target = locales / (std::string(c.locale) + ".UTF-8");
    int status = -1;
    CommandOutput(
        "localedef -i " + std::string(c.locale) + " -f UTF-8 " + Quoted(target) + " >/dev/null 2>&1",
        &status);
    if (status != 0 && status != 1) GTEST_SKIP() << "localedef cannot compile " << c.locale;
    ScopedEnv path("LOCPATH", locales.path().c_str());
    if (!::setlocale(LC_PAPER, (std::string(c.locale) + ".UTF-8").c_str())) GTEST_SKIP() << "no " << c.locale;
    const auto paper = LocalePaper();
    ASSERT_TRUE(paper) << c.locale;
    EXPECT_NEAR(paper->Width, c.width, 1e-9) << c.locale;
    EXPECT_NEAR(paper->Height, c.height, 1e-9) << c.locale;
    ::setlocale(LC_PAPER, "C");
  }
  ::setlocale(LC_PAPER, saved.c_str());
}

}  // namespace
}  // namespace drovane
