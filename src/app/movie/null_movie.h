// The null twins of the movie control and its host: controls whose movie
// never loads (ready state 0). They show nothing, drop every write and every
// handler, read no variable and capture an empty frame; for tests and
// benchmarks of a form whose movies are of no interest.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/movie/movie_control.h"

namespace drovane {

class TNullMovieControl final : public TFlashPlayerControl {
 public:
  void ApplySettings(const TMovieSettings&) override {}
  void SetMovie(const std::u16string&) override {}
  void SetOnFSCommand(FSCommandHandler) override {}
  int ReadyState() const override { return 0; }
  std::optional<std::u16string> GetVariable(const std::u16string&) override { return std::nullopt; }
  void SetVariable(const std::u16string&, const std::u16string&) override {}
  TBitmap CaptureFrame() override { return {}; }
  void SetZoomRect(int, int, int, int) override {}
  void SetSize(int, int) override {}
  void SetVisible(bool) override {}
};

class TNullMovieHost final : public TMovieHost {
 public:
  std::unique_ptr<TFlashPlayerControl> CreateControl(TControlPlacement placement) override;
  // How many controls were asked for.
  int CreatedCount() const { return created_; }

 private:
  int created_ = 0;
};

}  // namespace drovane
