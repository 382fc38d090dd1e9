// TRecordingPackagePlayerView: the package player's view for tests. It records
// each call, in order and by kind, answers the learner chooser from a queue
// (then with Learner; none: cancelled), and lets a test play what a page
// does as it is replaced.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/package/package_player.h"

namespace drovane {

class TRecordingPackagePlayerView final : public TPackagePlayerView {
 public:
  TRecordingPackagePlayerView() = default;
  // A view whose chooser always answers learner.
  explicit TRecordingPackagePlayerView(std::u16string learner) : Learner(std::move(learner)) {}

  std::optional<std::u16string> ChooseLearner(const std::vector<std::u16string>& learners) override;
  void ShowOutline(const TOutlineState& state) override;
  // Recorded; then OnUnload, once, if set: the page shown before goes now,
  // as the desktop's view lets it, and its unload handler's calls arrive
  // before this returns.
  void ShowContent(const std::u16string& launch_href) override;
  void ShowMessage(std::string_view utf8) override;
  void Close() override;

  // What the last outline shows: an item's status ("?" when it is not
  // there), its entry (nullptr when it is not there), the launched item's
  // identifier (empty for none).
  std::u16string Status(const std::u16string& identifier) const;
  const TOutlineEntry* Entry(const std::u16string& identifier) const;
  std::u16string CurrentId() const;
  // The messages that hold part.
  std::size_t MessagesWith(std::string_view part) const;

  std::deque<std::optional<std::u16string>> Answers;  // the chooser's answers, first first
  std::optional<std::u16string> Learner;              // the answer once Answers is empty
  std::vector<std::vector<std::u16string>> Offered;   // the learners each chooser offered
  std::vector<TOutlineState> Outlines;
  std::vector<std::u16string> Contents;
  std::vector<std::string> Messages;
  int Closed = 0;
  // Every call, in order: "ChooseLearner", "ShowOutline", "ShowContent <href>",
  // "ShowMessage", "Close" (UTF-8).
  std::vector<std::string> Calls;
  std::function<void()> OnUnload;  // what the page shown does when it goes
};

}  // namespace drovane
