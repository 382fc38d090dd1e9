// The headless driver of standard SCORM 1.2 packages: the player of standard
// packages with no window. The script's lines are what the learner and the
// SCO's page do (the chooser's answer, clicks in the outline, the page's
// calls on window.API, the page going); what the player does is written as
// one JSON object per line, flushed after each script line. A course maker
// tests a package's tracking with it without a display.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/package/package_player.h"
#include "app/package/package_results.h"

namespace drovane {

// The headless driver of standard packages: the outline view of the package
// player, answered and printed as JSON lines.
class THeadlessPackageDriver final : public TPackagePlayerView {
 public:
  // folder: the package's folder, 8-bit with its trailing "/".
  THeadlessPackageDriver(std::string folder, TScormPackage package, TPackageStoreSettings settings,
                         std::ostream& out);

  // Tells the package; the player starts at the first "learner" line.
  void Begin();
  // One script line; false once the driver has ended ("quit", the learner
  // cancelled or left).
  bool HandleLine(std::string_view line);
  // Begin, then every line of the script up to its end or until the driver ends.
  int Run(std::istream& in);

  TPackagePlayer& Player() { return player_; }

  // TPackagePlayerView
  std::optional<std::u16string> ChooseLearner(const std::vector<std::u16string>& learners) override;
  void ShowOutline(const TOutlineState& state) override;
  void ShowContent(const std::u16string& launch_href) override;
  void ShowMessage(std::string_view utf8) override;
  void Close() override;

 private:
  void Emit(const std::string& json);
  void Invalid(std::string_view reason);
  struct TCall {
    std::u16string Function, First, Second;
  };
  void Api(std::string_view line, bool on_unload);
  void Answer(const TCall& call);
  // "results [TAB learner|*]" and "export TAB csv|pdf TAB file [TAB learner|*]":
  // the learners' results from the store, as lines or as a file.
  std::vector<TLearnerResults> ResultsOf(std::string_view learner_field);
  void Results(std::string_view line);
  void Export(std::string_view line);

  std::ostream& out_;
  std::string folder_;
  TPackageStoreSettings settings_;
  std::optional<std::u16string> answer_;  // the chooser's answer of the "learner" line
  std::vector<TCall> unload_calls_;       // the "onunload" lines kept for the page shown
  TPackagePlayer player_;
  bool started_ = false;
  bool ended_ = false;
  long line_number_ = 0;
};

}  // namespace drovane
