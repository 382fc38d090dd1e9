// What the main form of the player of Flash course discs needs from the
// desktop: small interfaces that the GTK layer implements for the real window
// and the headless driver implements for scripts and tests. Nothing here
// knows of a toolkit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/movie/movie_control.h"

namespace drovane {

// The form's one-shot timer (100 ms). While enabled it fires, and its owner
// then calls TFormDVP::TimerSWFTimer, which disables it first; only the
// form's schedule operations enable it again.
class TFormTimer {
 public:
  virtual ~TFormTimer() = default;
  virtual void SetEnabled(bool enabled) = 0;
  virtual bool Enabled() const = 0;
};

// The main window: borderless and maximised, a movie area, and a debug panel
// (log and "Home" button) that the form hides at its first show.
class TFormWindow {
 public:
  virtual ~TFormWindow() = default;
  virtual void SetBorderless() = 0;
  // Background of the window and of the movie area, 0xRRGGBB.
  virtual void SetColor(std::uint32_t rgb) = 0;
  virtual void SetDebugPanelVisible(bool visible) = 0;
  // Closing the main window ends the program, once the running event has
  // returned: the form is not destroyed inside its own call.
  virtual void Close() = 0;
};

// The debug log: one line per call, 8-bit text in the ANSI code page.
class TDebugLog {
 public:
  virtual ~TDebugLog() = default;
  virtual void AppendLine(std::string_view ansi_line) = 0;
};

// The application's error report: an error that ended a command, shown in a
// message box with its text (UTF-8).
class TErrorReport {
 public:
  virtual ~TErrorReport() = default;
  virtual void ShowError(std::string_view message) = 0;
};

// Any other message box (UTF-8 text).
class TMessageBox {
 public:
  virtual ~TMessageBox() = default;
  virtual void ShowMessage(std::string_view text) = 0;
};

// The shell's "open" verb: the file is opened with the user's application
// for it. nullopt on success, else the system's text of the failure (UTF-8).
class TShell {
 public:
  virtual ~TShell() = default;
  virtual std::optional<std::string> OpenDocument(std::string_view ansi_path) = 0;
};

// The inputs of one use of the save dialog. Filter is "description|pattern"
// pairs joined by "|"; DefaultExt is added to a name typed without an
// extension (see AddDefaultExtension); with OverwritePrompt the dialog asks
// before an existing file is replaced.
struct TSaveDialogOptions {
  std::u16string InitialDir;
  std::u16string DefaultExt;
  std::u16string Filter;
  std::u16string FileName;
  bool OverwritePrompt = true;
};

class TSaveDialog {
 public:
  virtual ~TSaveDialog() = default;
  // The chosen file (extension added), or nullopt when cancelled.
  virtual std::optional<std::u16string> Execute(const TSaveDialogOptions& options) = 0;
};

// The printer dialog; true when confirmed. The printer and settings chosen
// there serve the next printer job.
class TPrintDialog {
 public:
  virtual ~TPrintDialog() = default;
  virtual bool Execute() = 0;
};

// Where a report job writes its pages.
struct TReportDestination {
  enum class TKind { PdfFile, Printer };
  TKind Kind = TKind::PdfFile;
  std::u16string FileName;  // PdfFile: the file chosen in the PDF dialog
};

// Runs one report job to its end: the markup (8-bit, ANSI code page) laid out
// with the given margins (inches) and written to the destination. Errors of
// the markup or of the job leave as exceptions.
class TReportRunner {
 public:
  virtual ~TReportRunner() = default;
  virtual void RunReport(std::string_view ansi_markup, const TReportDestination& destination,
                         double margin_inches) = 0;
};

// The wait at the player's end for a store that stays busy: Wait tells the
// learner why the player waits, lets a second or so go by (the desktop runs
// its events meanwhile) and returns false once the learner chose to stop
// waiting.
class TStoreWait {
 public:
  virtual ~TStoreWait() = default;
  virtual bool Wait(std::string_view reason) = 0;
};

// Everything the form is given. Reports may be missing: the print and
// capture operations then end after their dialog.
struct TFormHost {
  TMovieHost& Movies;
  TFormTimer& Timer;
  TFormWindow& Window;
  TDebugLog& Log;
  TErrorReport& Errors;
  TMessageBox& Messages;
  TShell& Shell;
  TSaveDialog& SaveDialog;
  TPrintDialog& PrintDialog;
  TReportRunner* Reports = nullptr;
  // Without one, the player waits a few seconds at its end, untold.
  TStoreWait* StoreWait = nullptr;
};

// What a save dialog does with a typed name: without an extension (no "."
// after the last separator) it gets the default one. A leading "." of the
// default extension is ignored, so ".pdf" and "pdf" both give "name.pdf".
std::u16string AddDefaultExtension(std::u16string_view file_name, std::u16string_view default_ext);

}  // namespace drovane
