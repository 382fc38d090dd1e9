// TRecordingFormHost, for the tests of the disc player's main form: a host of
// that form on scripted movie controls that records what the form asks of it
// and answers its dialogs from queues. The hooks stand for what may run while
// a dialog or a report job is open (a nested message loop, a failing job).
// TRecordingStoreWait records what the end's wait tells the learner.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/form_host.h"
#include "app/movie/scripted_movie.h"
#include "app/null_host.h"

namespace drovane {

// One report job the form ran: its markup, destination and margin.
struct TReportRecord {
  std::string Markup;
  TReportDestination Destination;
  double Margin = 0;
};

class TRecordingFormHost : public TNullFormHost {
 public:
  // The form's host on Movies; without reports, the print and capture
  // operations end after their dialog.
  TFormHost Host(bool with_reports = true) {
    TFormHost host = TNullFormHost::Host(Movies, with_reports ? this : nullptr);
    host.StoreWait = StoreWait;
    return host;
  }

  void SetBorderless() override { Borderless = true; }
  void SetColor(std::uint32_t rgb) override { Color = rgb; }
  void SetDebugPanelVisible(bool visible) override { DebugPanelVisible = visible; }
  void Close() override { ++Closed; }
  void AppendLine(std::string_view line) override { Log.emplace_back(line); }
  void ShowError(std::string_view message) override { Errors.emplace_back(message); }
  void ShowMessage(std::string_view text) override { Messages.emplace_back(text); }
  // Recorded; fails with OpenFailure when that is set.
  std::optional<std::string> OpenDocument(std::string_view path) override;
  // The next queued answer (the default extension added to a file name);
  // cancelled when the queue is empty.
  std::optional<std::u16string> Execute(const TSaveDialogOptions& options) override;
  bool Execute() override;
  void RunReport(std::string_view markup, const TReportDestination& destination, double margin) override;

  TScriptedMovieHost Movies;
  TStoreWait* StoreWait = nullptr;  // given to the form when set
  bool Borderless = false;
  std::optional<std::uint32_t> Color;
  std::optional<bool> DebugPanelVisible;
  int Closed = 0;
  std::vector<std::string> Log, Errors, Messages, Opened;
  std::optional<std::string> OpenFailure;
  std::vector<TSaveDialogOptions> SaveDialogs;
  std::deque<std::optional<std::u16string>> SaveAnswers;
  int PrintDialogs = 0;
  std::deque<bool> PrintAnswers;
  std::vector<TReportRecord> Reports;
  std::function<void()> DuringDialog;  // a nested message loop, say
  std::function<void()> DuringReport;
};

// TRecordingStoreWait: the wait at the player's end that records each
// reason told, in order, and answers with Answer, given the number of the
// call from 1 (none: false, the learner stops waiting).
class TRecordingStoreWait final : public TStoreWait {
 public:
  bool Wait(std::string_view reason) override;

  std::vector<std::string> Reasons;
  std::function<bool(int call)> Answer;
};

}  // namespace drovane
