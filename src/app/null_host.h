// TNullFormHost: every interface of the host of the disc player's main form,
// doing nothing. The timer remembers whether it is enabled (its owner fires
// the ticks), the window and the message boxes show nothing, the shell opens
// nothing, every dialog is cancelled and report jobs write nothing. The
// headless driver, the recording host and the form's fuzz target derive from
// it and override what they watch. TNullStoreWait is the end's wait that
// stops at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/form_host.h"

namespace drovane {

class TNullFormHost : public TFormTimer,
                      public TFormWindow,
                      public TDebugLog,
                      public TErrorReport,
                      public TMessageBox,
                      public TShell,
                      public TSaveDialog,
                      public TPrintDialog,
                      public TReportRunner {
 public:
  // The form's host: these interfaces, the movie host given and a report
  // runner (this host's, another, or nullptr for a host without reports).
  TFormHost Host(TMovieHost& movies, TReportRunner* reports);

  // TFormTimer
  void SetEnabled(bool enabled) override { TimerEnabled = enabled; }
  bool Enabled() const override { return TimerEnabled; }
  // TFormWindow
  void SetBorderless() override {}
  void SetColor(std::uint32_t) override {}
  void SetDebugPanelVisible(bool) override {}
  void Close() override {}
  // TDebugLog, TErrorReport, TMessageBox
  void AppendLine(std::string_view) override {}
  void ShowError(std::string_view) override {}
  void ShowMessage(std::string_view) override {}
  // TShell: every document counts as opened.
  std::optional<std::string> OpenDocument(std::string_view) override { return std::nullopt; }
  // TSaveDialog, TPrintDialog: cancelled.
  std::optional<std::u16string> Execute(const TSaveDialogOptions&) override { return std::nullopt; }
  bool Execute() override { return false; }
  // TReportRunner
  void RunReport(std::string_view, const TReportDestination&, double) override {}

  // The timer's state: while set, the owner of the host may fire a tick.
  bool TimerEnabled = false;
};

// TNullStoreWait: the wait at the player's end that tells nothing and stops
// at once, as a learner who chose not to wait.
class TNullStoreWait final : public TStoreWait {
 public:
  bool Wait(std::string_view) override { return false; }
};

}  // namespace drovane
