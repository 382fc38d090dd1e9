#include "app/movie/scripted_movie.h"

#include <algorithm>

namespace drovane {

TScriptedMovieControl::TScriptedMovieControl(TScriptedMovieHost& host, TControlPlacement placement, int id)
    : host_(host), placement_(placement), id_(id) {}

TBitmap TScriptedMovieControl::Checkerboard() {
  TBitmap frame(160, 120);
  for (int y = 0; y < frame.Height; ++y)
    for (int x = 0; x < frame.Width; ++x) frame.At(x, y) = ((x / 20 + y / 20) % 2) ? 0xFF3366CC : 0xFFDDDDDD;
  return frame;
}

TScriptedMovieControl::~TScriptedMovieControl() {
  if (TScriptedMovieObserver* observer = host_.Observer()) observer->Released(*this);
  host_.Forget(this);
}

void TScriptedMovieControl::ApplySettings(const TMovieSettings& settings) { settings_ = settings; }

void TScriptedMovieControl::SetMovie(const std::u16string& url) {
  url_ = url;
  if (TScriptedMovieObserver* observer = host_.Observer()) observer->MovieSet(*this);
}

void TScriptedMovieControl::SetOnFSCommand(FSCommandHandler handler) { handler_ = std::move(handler); }

std::optional<std::u16string> TScriptedMovieControl::GetVariable(const std::u16string& name) {
  if (ready_state_ != 4) return std::nullopt;
  const auto it = variables_.find(name);
  if (it == variables_.end()) return std::nullopt;
  return it->second;
}

void TScriptedMovieControl::SetVariable(const std::u16string& name, const std::u16string& value) {
  if (TScriptedMovieObserver* observer = host_.Observer()) observer->VariableSet(*this, name, value);
  if (ready_state_ == 4) variables_[name] = value;
}

void TScriptedMovieControl::SetZoomRect(int left, int top, int right, int bottom) {
  zoom_ = std::vector<int>{left, top, right, bottom};
}

void TScriptedMovieControl::SetSize(int width, int height) {
  width_ = width;
  height_ = height;
}

void TScriptedMovieControl::Fire(const std::u16string& command, const std::u16string& args) {
  // A copy: the handler may replace itself while it runs.
  const FSCommandHandler handler = handler_;
  if (handler) handler(command, args);
}

std::optional<std::u16string> TScriptedMovieControl::Take(const std::u16string& name) {
  std::optional<std::u16string> value;
  if (const auto it = variables_.find(name); it != variables_.end()) value = it->second;
  variables_[name].clear();
  return value;
}

void TScriptedMovieControl::SetOwnVariable(const std::u16string& name, const std::u16string& value) {
  variables_[name] = value;
}

std::unique_ptr<TFlashPlayerControl> TScriptedMovieHost::CreateControl(TControlPlacement placement) {
  auto control = std::make_unique<TScriptedMovieControl>(*this, placement, ++created_);
  live_.push_back(control.get());
  return control;
}

void TScriptedMovieHost::Forget(TScriptedMovieControl* control) {
  live_.erase(std::remove(live_.begin(), live_.end(), control), live_.end());
}

}  // namespace drovane
