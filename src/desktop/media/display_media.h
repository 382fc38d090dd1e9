// Movie frames and formulas for drovane_report, a program without a window of
// its own. Nothing is started until a report asks for a movie frame or a
// formula: then the display is opened, the Flash runtime looked for beside
// the program, and a movie host started with the off-screen renderer on it,
// for the rest of the program. Without a display or without the runtime,
// every such picture gives nothing (the report prints it blank).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "report/mediaconverter.h"

namespace drovane {

struct TDisplayMediaOptions {
  std::string MovieFolder;       // the folder whose movies may be shown
  std::string ExecutableFolder;  // where the runtime is looked for (ruffle_runtime.h)
  // The renderer's lines (pictures not drawn); the host's own lines too when HostLog is on.
  std::function<void(const std::string& line)> Log;
  bool HostLog = false;
};

class TDisplayMediaRenderer final : public TMediaRenderer {
 public:
  enum class TState { NotStarted, Started, NoDisplay, NoRuntime };

  explicit TDisplayMediaRenderer(TDisplayMediaOptions options);
  ~TDisplayMediaRenderer() override;
  TDisplayMediaRenderer(const TDisplayMediaRenderer&) = delete;
  TDisplayMediaRenderer& operator=(const TDisplayMediaRenderer&) = delete;

  std::optional<TBitmap> RenderMovie(const std::string& path, int width, int height, int zoom_width,
                                     int zoom_height) override;
  std::optional<TBitmap> RenderFormula(const std::string& mathml, int width, int height) override;

  TState State() const;
  // Pictures the started renderer could not draw (without a display or the
  // runtime nothing is started and nothing counts).
  int FailedPictures() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace drovane
