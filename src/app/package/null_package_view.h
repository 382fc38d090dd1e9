// TNullPackagePlayerView: the package player's view that shows nothing. The
// learner chooser is answered with the learner given (none: cancelled, and
// the player does not start); for benchmarks and tests that watch the
// player, not its view.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/package/package_player.h"

namespace drovane {

class TNullPackagePlayerView final : public TPackagePlayerView {
 public:
  explicit TNullPackagePlayerView(std::optional<std::u16string> learner = std::nullopt)
      : learner_(std::move(learner)) {}

  std::optional<std::u16string> ChooseLearner(const std::vector<std::u16string>&) override {
    return learner_;
  }
  void ShowOutline(const TOutlineState&) override {}
  void ShowContent(const std::u16string&) override {}
  void ShowMessage(std::string_view) override {}
  void Close() override {}

 private:
  std::optional<std::u16string> learner_;
};

}  // namespace drovane
