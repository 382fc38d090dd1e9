// The headless driver of Flash course discs: the disc player's main form with
// scripted movie controls and no window. It reads movie events from a script,
// one per line, and writes what the host does, one JSON object per line,
// flushed after each script line. Course makers test a course's tracking with
// it without a display; the project tests the shell end to end with it.
#pragma once

#include <deque>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/disc/dvp.h"
#include "app/disc/report_job.h"
#include "app/form_host.h"
#include "app/movie/scripted_movie.h"
#include "app/null_host.h"

namespace drovane {

// The headless driver of Flash course discs: the host of the form and the movie
// side of its scripted controls, both played from the script.
class THeadlessDiscDriver final : public TNullFormHost, public TStoreWait, public TScriptedMovieObserver {
 public:
  // program_folder: 8-bit with its trailing separator.
  THeadlessDiscDriver(std::string program_folder, std::ostream& out);
  ~THeadlessDiscDriver() override;

  // Creates and shows the form (the menu movie is loaded).
  void Start();
  // One script line; false once the driver has ended ("quit", or the window closed).
  bool HandleLine(std::string_view line);
  // Start, then every line of the script up to its end or until the driver ends.
  int Run(std::istream& in);

  TFormDVP& Form() { return *form_; }

  // TFormWindow: closing is printed; the timer, the window's look and the
  // debug panel are the null host's.
  void Close() override;
  // TDebugLog, TErrorReport, TMessageBox
  void AppendLine(std::string_view ansi_line) override;
  void ShowError(std::string_view message) override;
  void ShowMessage(std::string_view text) override;
  // TShell: opens nothing; a file that does not exist fails with the system's text.
  std::optional<std::string> OpenDocument(std::string_view ansi_path) override;
  // TSaveDialog, TPrintDialog: answered from the queued "answer" lines.
  std::optional<std::u16string> Execute(const TSaveDialogOptions& options) override;
  bool Execute() override;
  // TStoreWait: printed; waits a second when the next queued answer is
  // "wait", stops waiting on "stop" or when none is queued.
  bool Wait(std::string_view reason) override;
  // TReportRunner: a PDF job writes its file; the driver has no printer.
  void RunReport(std::string_view ansi_markup, const TReportDestination& destination,
                 double margin_inches) override;
  // TScriptedMovieObserver
  void MovieSet(TScriptedMovieControl& control) override;
  void VariableSet(TScriptedMovieControl& control, const std::u16string& name,
                   const std::u16string& value) override;
  void Released(TScriptedMovieControl& control) override;

 private:
  struct TAnswer {
    enum class TKind { Save, Print, Cancel, Wait, Stop } Kind;
    std::u16string Path;
  };

  void Emit(const std::string& json);
  void Invalid(std::string_view reason);
  // The form's menu or player control named by a script field; nullptr otherwise.
  TScriptedMovieControl* Control(std::string_view which);
  std::optional<TAnswer> NextAnswer();

  std::ostream& out_;
  std::string program_folder_;
  TScriptedMovieHost movies_;
  bool closed_ = false;
  long line_number_ = 0;
  std::deque<TAnswer> answers_;
  // The reply queue of each control as last printed: a value that only adds
  // to it is printed as what was added.
  std::map<const TScriptedMovieControl*, std::u16string> queues_;
  TReportJob reports_;
  std::unique_ptr<TFormDVP> form_;  // freed before the movie host
};

}  // namespace drovane
