// The player of Flash course discs put together on the desktop: the main
// window, the movie host on Ruffle, the timer, the dialogs, GIO and the
// report job, all given to the main form. Tests build the same object on a
// course folder of their own.
#pragma once

#include <memory>
#include <string>

#include "app/disc/dvp.h"
#include "app/disc/report_job.h"
#include "desktop/disc/form_timer.h"
#include "desktop/disc/main_window.h"
#include "desktop/media/offscreen_media.h"
#include "desktop/ruffle/ruffle_host.h"
#include "desktop/ui/dialogs.h"
#include "desktop/ui/print_job.h"
#include "desktop/ui/shell_open.h"

namespace drovane {

struct TDesktopDiscOptions {
  std::string ProgramFolder;  // 8-bit, with its trailing "/"
  std::string RuntimeFolder;  // the Ruffle runtime (ruffle_runtime.h)
  bool Debug = false;         // DROVANE_DEBUG=1
  std::string DataFolder;     // the views' local storage; empty: none
  // How long a print server may take to accept a job.
  int PrintTimeoutMs = TGtkPrintReportSystem::kDefaultSendTimeoutMs;
};

// The desktop player of Flash course discs (the player of standard packages is
// TDesktopPackagePlayer).
class TDesktopDiscPlayer {
 public:
  explicit TDesktopDiscPlayer(const TDesktopDiscOptions& options);
  ~TDesktopDiscPlayer();
  TDesktopDiscPlayer(const TDesktopDiscPlayer&) = delete;
  TDesktopDiscPlayer& operator=(const TDesktopDiscPlayer&) = delete;

  // FormCreate, the window shown, FormShow; the first tick follows 100 ms later.
  void Start();

  TMainWindow& Window() { return window_; }
  TRuffleMovieHost& Movies() { return *movies_; }
  TFormDVP& Form() { return *form_; }
  TGtkErrorReport& Errors() { return errors_; }
  TGtkMessageBox& Messages() { return messages_; }
  TGtkSaveDialog& SaveDialog() { return save_; }
  TGtkPrintDialog& PrintDialog() { return print_; }
  // The learner's last printer, settings and paper, which the next print dialog starts with.
  TPrinterChoice& PrinterChoice() { return printer_; }

 private:
  TMainWindow window_;
  std::unique_ptr<TRuffleMovieHost> movies_;
  std::unique_ptr<TOffscreenMediaRenderer> media_;  // movie frames and formulas of report jobs
  TGtkFormTimer timer_;
  TGtkErrorReport errors_;
  TGtkMessageBox messages_;
  TGtkStoreWait store_wait_;
  TGioShell shell_;
  TGtkSaveDialog save_;
  TPrinterChoice printer_;
  TGtkPrintDialog print_;
  std::unique_ptr<TReportJob> reports_;
  std::unique_ptr<TFormDVP> form_;
};

}  // namespace drovane
