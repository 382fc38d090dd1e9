/*
 * Builds the parts of the disc player and wires them to one main form, which then drives them
 * through a TFormHost. Links to course files, timer ticks and the window's home button reach the
 * form through callbacks that capture this object. The form is built last and destroyed first, and
 * Start must follow construction to create it, show it and set the timer going.
 */
#include "programs/drovane_player/disc_player.h"

#include "desktop/canvas/paper.h"
#include "desktop/canvas/pdf_report.h"
#include "desktop/ui/print_job.h"
#include "lib/file_io.h"
#include "system/codepage/codepage.h"

namespace drovane {

TDesktopDiscPlayer::TDesktopDiscPlayer(const TDesktopDiscOptions& options)
    : window_(options.Debug),
      errors_(GTK_WINDOW(window_.Window())),
      messages_(GTK_WINDOW(window_.Window())),
      store_wait_(GTK_WINDOW(window_.Window())),
      save_(GTK_WINDOW(window_.Window())),
      print_(GTK_WINDOW(window_.Window()), printer_) {
  TRuffleHostOptions movies;
  movies.RuntimeFolder = options.RuntimeFolder;
  movies.CourseFolder = SystemPath(options.ProgramFolder);
  movies.MovieArea = window_.MovieArea();
  movies.OpenExternal = OpenInBrowser;
  // A link to a course file opens as the course's own "OnOpenDocument" does.
  movies.OpenCourseFile = [this](const std::string& relative) {
    // The movie host exists before the form, so a link opened until then is ignored.
    if (form_) form_->MenuMovieFSCommand(u"OnOpenDocument", Utf8ToUtf16(relative));
  };
  movies.Log = [this](const std::string& line) { window_.AppendUtf8Line(line); };
  movies.DataFolder = options.DataFolder;
  movies.ConsoleToStdout = options.Debug;
  movies_ = std::make_unique<TRuffleMovieHost>(movies);
  TOffscreenMediaOptions media;
  media.MovieFolder = movies.CourseFolder;
  media.Log = movies.Log;
  media_ = std::make_unique<TOffscreenMediaRenderer>(*movies_, media);

  // The factory below can run long after options has gone, so it copies the timeout; the printer
  // goes by pointer, so that a job gets the choice as it stands then.
  TPrinterChoice* printer = &printer_;
  const int timeout = options.PrintTimeoutMs;
  reports_ = std::make_unique<TReportJob>(
      [printer, timeout](const TReportDestination& destination) -> std::unique_ptr<TReportSystem> {
        if (destination.Kind == TReportDestination::TKind::Printer)
          return std::make_unique<TGtkPrintReportSystem>(*printer, timeout);
        return std::make_unique<TPdfReportSystem>(SystemPath(destination.FileName), DefaultPaper());
      },
      media_.get());

  TFormHost host{*movies_, timer_, window_, window_,        errors_,     messages_,
                 shell_,   save_,  print_,  reports_.get(), &store_wait_};
  form_ = std::make_unique<TFormDVP>(host, options.ProgramFolder);
  timer_.SetOnTimer([this] { form_->TimerSWFTimer(); });
  window_.SetOnHome([this] { form_->ButtonBackDVPClick(); });
}

TDesktopDiscPlayer::~TDesktopDiscPlayer() {
  // The tick handler uses form_ without a check, so the timer has to stop before the form goes.
  timer_.SetEnabled(false);
  form_.reset();  // the controls go before the host that made them
}

// FormCreate runs while the window is still hidden, FormShow once it has been shown.
void TDesktopDiscPlayer::Start() {
  form_->FormCreate();
  window_.Show();
  form_->FormShow();
  timer_.SetEnabled(true);  // enabled from the start: its first tick runs what was scheduled by then
}

}  // namespace drovane
