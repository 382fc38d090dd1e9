// "PrintReport" in the desktop player through GTK's print dialog, answered by
// the dialog hook as a learner would: to a CUPS queue of the test's own
// scheduler, to "Print to File" on a machine without any print server, and to
// a queue whose server goes away. The pages that arrive are read back with
// poppler.
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>

#include "cups_server.h"
#include "desktop/ui/event_gate.h"
#include "desktop/ui/print_job.h"
#include "desktop_fixture.h"
#include "support/pdf_words.h"
#include "system/codepage/codepage.h"

namespace drovane::testing_support {
namespace {

const std::string kDemoCourse = std::string(DROVANE_BINARY_DIR) + "/demo-course/";

// libcups reads CUPS_SERVER once; after GTK's print backend has loaded it,
// it is told to read it again.
void UseCupsServer(const std::string& server) {
  ::setenv("CUPS_SERVER", server.c_str(), 1);
  if (void* cups = ::dlopen("libcups.so.2", RTLD_NOW | RTLD_NOLOAD)) {
    if (auto* set = reinterpret_cast<void (*)(const char*)>(::dlsym(cups, "cupsSetServer"))) set(nullptr);
    ::dlclose(cups);
  }
}

std::string Words(int from, int count) {
  std::string words;
  for (int i = from; i < from + count; ++i) words += (i > from ? " " : "") + ("word" + std::to_string(i));
  return words;
}

// A heading line, then a paragraph long enough to wrap at the right margin.
const std::u16string kReport =
    WidenAnsi("<report><p fontsize=\"14\">Heading</p><p>" + Words(0, 80) + "</p></report>");

// A print server that hangs is given up after this long.
constexpr int kPrintTimeoutMs = 3000;

class PrintTest : public DesktopTest {
 protected:
  void CustomiseOptions(TDesktopDiscOptions& options) override { options.PrintTimeoutMs = kPrintTimeoutMs; }

  void SetUp() override {
    DesktopTest::SetUp();
    Start(kDemoCourse);
    ASSERT_TRUE(PumpUntil([&] { return Form().MenuMovie && Form().MenuMovie->ReadyState() == 4; }));
  }

  // Answers the print dialog: the settings are the learner's last choice
  // (the dialog starts with them); waits for the printer named there to be
  // selected, applies the orientation, then confirms.
  void AnswerPrintDialog(GtkPrintSettings* settings, GtkPageOrientation orientation,
                         std::function<void()> before_ok = {}) {
    TPrinterChoice& choice = player_->PrinterChoice();
    choice.Set(nullptr, settings, choice.PageSetup.get());
    // The hook is offered again while a dialog runs; a dialog answered is
    // counted once, however long it takes to close.
    auto answered = std::make_shared<GtkDialog*>(nullptr);
    player_->PrintDialog().SetHook([=, this](GtkDialog* dialog) {
      if (*answered == dialog) return;
      GtkPrintUnixDialog* print = GTK_PRINT_UNIX_DIALOG(dialog);
      GtkPrinter* selected = gtk_print_unix_dialog_get_selected_printer(print);
      const char* wanted = gtk_print_settings_get_printer(settings);
      if (!selected || std::string(gtk_printer_get_name(selected)) != wanted) {
        gtk_print_unix_dialog_set_settings(print, settings);
        return;
      }
      GtkPageSetup* setup = gtk_page_setup_copy(gtk_print_unix_dialog_get_page_setup(print));
      gtk_page_setup_set_orientation(setup, orientation);
      gtk_print_unix_dialog_set_page_setup(print, setup);
      g_object_unref(setup);
      *answered = dialog;
      ++confirmed_;
      if (before_ok) before_ok();
      gtk_dialog_response(dialog, GTK_RESPONSE_OK);
    });
  }

  // The error boxes shown, answered at once.
  void CollectErrors() {
    player_->Errors().SetHook([this](GtkDialog* dialog) {
      gchar* text = nullptr;
      g_object_get(dialog, "text", &text, nullptr);
      errors_.push_back(text ? text : "");
      g_free(text);
      gtk_dialog_response(dialog, GTK_RESPONSE_OK);
    });
  }

  // The command as the movie sends it: through the program's event gate.
  void MovieCommand(const std::u16string& command, const std::u16string& args) {
    TEventGate::Deliver([this, command, args] { Form().MenuMovieFSCommand(command, args); });
  }

  // The report's lines where the layout puts them on a page of the given
  // size (points): the heading's baseline on the top margin, every line
  // starting at the left margin, the longest reaching close to the right one.
  static void ExpectLaidOut(const TPdfText& text, double page_width) {
    const TPdfWord* heading = text.Find("Heading");
    ASSERT_NE(heading, nullptr);
    EXPECT_NEAR(Baseline(*heading, 14), 0.5, 1.5 / 72);
    EXPECT_NEAR(heading->XMin, 36, 1.5);
    double right = 0;
    for (const TPdfWord& w : text.Words) {
      EXPECT_GE(w.XMin, 36 - 1.5) << w.Text;
      EXPECT_LE(w.XMax, page_width - 36 + 1.5) << w.Text;
      right = std::max(right, w.XMax);
    }
    EXPECT_GT(right, page_width - 36 - 60);  // the lines fill the page's width
    for (int i = 0; i < 80; ++i) EXPECT_NE(text.Find("word" + std::to_string(i)), nullptr) << i;
  }

  // Width and height of page 1 in points, from pdfinfo.
  static std::pair<double, double> PageSize(const std::string& pdf) {
    const std::string info = CommandOutput("pdfinfo " + Quoted(pdf) + " 2>/dev/null");
    const auto at = info.find("Page size:");
    if (at == std::string::npos) return {0, 0};
    double w = 0, h = 0;
    std::sscanf(info.c_str() + at, "Page size: %lf x %lf", &w, &h);
    return {w, h};
  }

  int confirmed_ = 0;
  std::vector<std::string> errors_;
};

GtkPrintSettings* SettingsFor(const std::string& printer) {
  GtkPrintSettings* settings = gtk_print_settings_new();
  gtk_print_settings_set_printer(settings, printer.c_str());
  return settings;
}

TEST_F(PrintTest, AReportPrintedOnACupsQueueArrivesWithItsLinesInPlaceInBothOrientations) {
  ASSERT_FALSE(TCupsServer::Daemon().empty()) << "cupsd is installed by scripts/setup";
  TCupsServer cups("Drovane_Test");
  ASSERT_TRUE(cups.Running()) << cups.ErrorLog();
  UseCupsServer(cups.Socket());
  CollectErrors();
  GtkPrintSettings* settings = SettingsFor(cups.Queue());
  for (const GtkPageOrientation orientation :
       {GTK_PAGE_ORIENTATION_PORTRAIT, GTK_PAGE_ORIENTATION_LANDSCAPE}) {
    const bool landscape = orientation == GTK_PAGE_ORIENTATION_LANDSCAPE;
    SCOPED_TRACE(landscape ? "landscape" : "portrait");
    std::remove(cups.OutputFile().c_str());
    confirmed_ = 0;
    AnswerPrintDialog(settings, orientation);
    MovieCommand(u"PrintReport", kReport);
    EXPECT_EQ(confirmed_, 1);
    // The scheduler writes the file once its filter has run.
    ASSERT_TRUE(PumpUntil([&] { return ReadPdfText(cups.OutputFile()).Find("word79") != nullptr; }, 30000))
        << cups.ErrorLog();
    EXPECT_TRUE(errors_.empty()) << errors_.front();
    // A printer takes the paper upright: a landscape page arrives turned a
    // quarter, its top along the paper's left edge, and is turned back here.
    const auto [width, height] = PageSize(cups.OutputFile());
    EXPECT_LT(width, height);
    TPdfText text = ReadPdfText(cups.OutputFile());
    if (landscape)
      for (TPdfWord& w : text.Words) w = {w.Page, height - w.YMax, w.XMin, height - w.YMin, w.XMax, w.Text};
    ExpectLaidOut(text, landscape ? height : width);
    std::system(("cp " + Quoted(cups.OutputFile()) + " '" + std::string(DROVANE_BINARY_DIR) +
                 "/tests/desktop/ui/cups_" + (landscape ? "landscape" : "portrait") + ".pdf'")
                    .c_str());
  }
  g_object_unref(settings);
}

TEST_F(PrintTest, WithoutAnyPrintServerPrintToFileWritesTheNamedPdf) {
  UseCupsServer(temp_dir_ / "no-cups.sock");
  CollectErrors();
  const std::string pdf = temp_dir_ / "printed report.pdf";
  GtkPrintSettings* settings = SettingsFor("Print to File");
  gchar* uri = g_filename_to_uri(pdf.c_str(), nullptr, nullptr);
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
  g_free(uri);
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  gtk_print_settings_set_n_copies(settings, 2);  // the file holds both copies
  AnswerPrintDialog(settings, GTK_PAGE_ORIENTATION_LANDSCAPE);
  const auto start = std::chrono::steady_clock::now();
  // With a photo below the text, which the file holds as JPEG.
  const std::string photo = std::string(DROVANE_FIXTURES) + "/images/testorig.jpg";
  std::u16string report = kReport;
  report.insert(report.rfind(u"</report>"), WidenAnsi("<img src=\"" + photo + "\"/>"));
  MovieCommand(u"PrintReport", report);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  g_object_unref(settings);
  EXPECT_EQ(confirmed_, 1);
  ASSERT_TRUE(FileExists(pdf)) << "after " << seconds << " s";
  PumpFor(200);
  EXPECT_TRUE(errors_.empty()) << errors_.front();
  const auto [width, height] = PageSize(pdf);
  EXPECT_GT(width, height);
  const TPdfText text = ReadPdfText(pdf);
  EXPECT_EQ(text.Pages, 2);
  ExpectLaidOut(text, width);
  const std::string images = CommandOutput("pdfimages -list " + Quoted(pdf));
  EXPECT_NE(images.find(" 227   149  rgb     3   8  jpeg "), std::string::npos) << images;
  std::system(
      ("cp " + Quoted(pdf) + " '" + std::string(DROVANE_BINARY_DIR) + "/tests/desktop/ui/print_to_file.pdf'")
          .c_str());
}

// No print server: "Print to File" is the only printer and is chosen
// without the learner's click. The learner's file name, paper and
// orientation stay for the next print, and for the next run of the player.
TEST_F(PrintTest, PrintToFileIsChosenWhenItIsTheOnlyPrinterAndTheLastSettingsAreKept) {
  UseCupsServer(temp_dir_ / "no-cups.sock");
  CollectErrors();
  const std::string pdf = temp_dir_ / "kept.pdf";
  gchar* uri = g_filename_to_uri(pdf.c_str(), nullptr, nullptr);
  const std::string pdf_uri = uri;
  g_free(uri);
  // What the dialog shows when it has a printer selected (the hook never
  // selects one): printer, file name, paper and orientation.
  struct TShown {
    std::string printer, uri, paper;
    GtkPageOrientation orientation = GTK_PAGE_ORIENTATION_PORTRAIT;
  };
  // change: A5 across, then print; confirm: print, else cancel.
  const auto answer = [&](TShown& shown, bool change, bool confirm = true) {
    int calls = 0;
    GtkDialog* answered = nullptr;  // counted once, however long it takes to close
    player_->PrintDialog().SetHook([&, change, confirm, calls, answered](GtkDialog* dialog) mutable {
      if (answered == dialog) return;
      GtkPrintUnixDialog* print = GTK_PRINT_UNIX_DIALOG(dialog);
      GtkPrinter* selected = gtk_print_unix_dialog_get_selected_printer(print);
      if (!selected) {
        if (++calls > 80) gtk_dialog_response(dialog, GTK_RESPONSE_CANCEL);  // 20 s: never chosen
        return;
      }
      GtkPrintSettings* settings = gtk_print_unix_dialog_get_settings(print);
      GtkPageSetup* setup = gtk_print_unix_dialog_get_page_setup(print);
      const char* output = gtk_print_settings_get(settings, GTK_PRINT_SETTINGS_OUTPUT_URI);
      shown = {gtk_printer_get_name(selected), output ? output : "",
               gtk_paper_size_get_name(gtk_page_setup_get_paper_size(setup)),
               gtk_page_setup_get_orientation(setup)};
      if (change) {
        GtkPageSetup* changed = gtk_page_setup_copy(setup);
        GtkPaperSize* a5 = gtk_paper_size_new(GTK_PAPER_NAME_A5);
        gtk_page_setup_set_paper_size(changed, a5);
        gtk_paper_size_free(a5);
        gtk_page_setup_set_orientation(changed, GTK_PAGE_ORIENTATION_LANDSCAPE);
        gtk_print_unix_dialog_set_page_setup(print, changed);
        g_object_unref(changed);
      }
      g_object_unref(settings);
      answered = dialog;
      confirmed_ += confirm ? 1 : 0;
      gtk_dialog_response(dialog, confirm ? GTK_RESPONSE_OK : GTK_RESPONSE_CANCEL);
    });
  };
  TShown first, second, next_run;
  // The file name without a printer, as the dialog keeps it for the file
  // printer: the dialog starts with it.
  GtkPrintSettings* named = gtk_print_settings_new();
  gtk_print_settings_set(named, GTK_PRINT_SETTINGS_OUTPUT_URI, pdf_uri.c_str());
  gtk_print_settings_set(named, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  player_->PrinterChoice().Set(nullptr, named, nullptr);
  g_object_unref(named);
  answer(first, true);
  MovieCommand(u"PrintReport", kReport);
  EXPECT_EQ(first.printer, "Print to File");
  EXPECT_EQ(first.uri, pdf_uri);
  ASSERT_TRUE(FileExists(pdf));
  const auto [width, height] = PageSize(pdf);
  EXPECT_NEAR(width, 595, 2) << "A5 across";  // 210 by 148 mm
  EXPECT_NEAR(height, 420, 2);

  std::remove(pdf.c_str());
  answer(second, false);
  MovieCommand(u"PrintReport", kReport);
  EXPECT_EQ(second.printer, "Print to File");
  EXPECT_EQ(second.uri, pdf_uri);
  EXPECT_EQ(second.paper, GTK_PAPER_NAME_A5);
  EXPECT_EQ(second.orientation, GTK_PAGE_ORIENTATION_LANDSCAPE);
  EXPECT_TRUE(FileExists(pdf));

  player_.reset();
  Start(kDemoCourse);
  ASSERT_TRUE(PumpUntil([&] { return Form().MenuMovie && Form().MenuMovie->ReadyState() == 4; }));
  CollectErrors();
  answer(next_run, false, false);
  MovieCommand(u"PrintReport", kReport);
  EXPECT_EQ(next_run.printer, "Print to File");
  EXPECT_EQ(next_run.uri, pdf_uri);
  EXPECT_EQ(next_run.paper, GTK_PAPER_NAME_A5);
  EXPECT_EQ(next_run.orientation, GTK_PAGE_ORIENTATION_LANDSCAPE);
  EXPECT_EQ(confirmed_, 2);
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

// The queue is chosen, then its server stops, or hangs, before the job is
// sent; a command the movie sends meanwhile waits for the job to end.
TEST_F(PrintTest, AQueueWhoseServerIsGoneOrHangsFailsWithAnErrorBoxAndThePlayerGoesOn) {
  ASSERT_FALSE(TCupsServer::Daemon().empty()) << "cupsd is installed by scripts/setup";
  CollectErrors();
  struct TCase {
    bool hangs;
    std::string message;
  };
  for (const TCase& c :
       std::vector<TCase>{{false, "Cannot print: "}, {true, "did not accept the job within 3 seconds"}}) {
    SCOPED_TRACE(c.hangs ? "hangs" : "gone");
    errors_.clear();
    confirmed_ = 0;
    TCupsServer cups(c.hangs ? "Drovane_Hangs" : "Drovane_Gone");
    ASSERT_TRUE(cups.Running()) << cups.ErrorLog();
    UseCupsServer(cups.Socket());
    std::unique_ptr<TSilentServer> silent;
    const std::u16string id = c.hangs ? u"after-hang" : u"after-gone";
    GtkPrintSettings* settings = SettingsFor(cups.Queue());
    AnswerPrintDialog(settings, GTK_PAGE_ORIENTATION_PORTRAIT, [&] {
      cups.Stop();
      if (c.hangs) silent = std::make_unique<TSilentServer>(cups.Socket());
      MovieCommand(u"SetTrackingId", id);
    });
    const auto start = std::chrono::steady_clock::now();
    MovieCommand(u"PrintReport", kReport);
    ASSERT_TRUE(PumpUntil([&] { return !errors_.empty(); }, 60000));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    g_object_unref(settings);
    EXPECT_EQ(confirmed_, 1);
    EXPECT_EQ(silent && silent->Listening(), c.hangs);
    EXPECT_LT(seconds, kPrintTimeoutMs / 1000.0 + 5);
    EXPECT_NE(errors_.front().find(c.message), std::string::npos) << errors_.front();
    EXPECT_TRUE(PumpUntil([&] { return LogHas("SetTrackingId : " + Utf16ToUtf8(id)); }, 5000));
    std::fprintf(stderr, "the job failed after %.1f s: %s\n", seconds, errors_.front().c_str());
  }
}

}  // namespace
}  // namespace drovane::testing_support
