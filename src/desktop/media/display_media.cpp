#include "desktop/media/display_media.h"

#include <gtk/gtk.h>

#include "desktop/media/offscreen_media.h"
#include "desktop/ruffle/ruffle_host.h"
#include "desktop/ruffle/ruffle_runtime.h"

namespace drovane {

struct TDisplayMediaRenderer::Impl {
  TDisplayMediaOptions Options;
  TState State = TState::NotStarted;
  std::unique_ptr<TRuffleMovieHost> Host;
  std::unique_ptr<TOffscreenMediaRenderer> Renderer;

  void Log(const std::string& line) const {
    if (Options.Log) Options.Log(line);
  }

  TMediaRenderer* Start() {
    if (State != TState::NotStarted) return Renderer.get();
    if (!gtk_init_check(nullptr, nullptr)) {
      State = TState::NoDisplay;
      Log("no display: movie frames and formulas print blank");
      return nullptr;
    }
    const TRuffleRuntime runtime = FindRuffleRuntime(Options.ExecutableFolder);
    if (runtime.Folder.empty()) {
      State = TState::NoRuntime;
      Log(MissingRuntimeMessage(runtime) + "; movie frames and formulas print blank");
      return nullptr;
    }
    TRuffleHostOptions host;
    host.RuntimeFolder = runtime.Folder;
    host.CourseFolder = Options.MovieFolder;
    if (Options.HostLog) host.Log = Options.Log;
    Host = std::make_unique<TRuffleMovieHost>(host);
    TOffscreenMediaOptions media;
    media.MovieFolder = Options.MovieFolder;
    media.Log = Options.Log;
    media.ReleaseMilliseconds = -1;  // one job for the program's life
    Renderer = std::make_unique<TOffscreenMediaRenderer>(*Host, media);
    State = TState::Started;
    return Renderer.get();
  }
};

TDisplayMediaRenderer::TDisplayMediaRenderer(TDisplayMediaOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->Options = std::move(options);
}

TDisplayMediaRenderer::~TDisplayMediaRenderer() {
  impl_->Renderer.reset();  // its control goes before the host that made it
  impl_->Host.reset();
}

std::optional<TBitmap> TDisplayMediaRenderer::RenderMovie(const std::string& path, int width, int height,
                                                          int zoom_width, int zoom_height) {
  TMediaRenderer* renderer = impl_->Start();
  if (!renderer) return std::nullopt;
  return renderer->RenderMovie(path, width, height, zoom_width, zoom_height);
}

std::optional<TBitmap> TDisplayMediaRenderer::RenderFormula(const std::string& mathml, int width,
                                                            int height) {
  TMediaRenderer* renderer = impl_->Start();
  if (!renderer) return std::nullopt;
  return renderer->RenderFormula(mathml, width, height);
}

TDisplayMediaRenderer::TState TDisplayMediaRenderer::State() const { return impl_->State; }

int TDisplayMediaRenderer::FailedPictures() const {
  return impl_->Renderer ? impl_->Renderer->FailedPictures() : 0;
}

}  // namespace drovane
