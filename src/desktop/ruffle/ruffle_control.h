// The Flash player control of the Flash host (TFlashPlayerControl on a
// player element of one of the host's pages), for the player of Flash
// course discs.
#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <vector>

#include "desktop/ruffle/ruffle_host_state.h"
#include "desktop/web/page_values.h"

namespace drovane {

// A control of the host: a Ruffle player element of one of its pages, with
// the movie it shows, its settings and its state.
class TRuffleControlImpl final : public TRuffleMovieControl {
 public:
  TRuffleControlImpl(TRuffleMovieHost::Impl& host, TPageView& page, int id, bool hidden)
      : host_(host), page_(page), id_(id), hidden_(hidden) {
    ++page_.Controls;
    host_.Controls[id_] = this;
    // A hidden control draws report pictures, each movie on a new runtime
    // instance: a 2D canvas is made at once and shows in a snapshot as soon
    // as it is drawn, where a new WebGL context shows its first frames late.
    if (hidden_) renderer_ = "canvas";
    Create();
  }

  ~TRuffleControlImpl() override {
    Run("drovane.release(ID);");
    host_.Controls.erase(id_);
    StopServing();
    --page_.Controls;
    host_.ReleaseView(&page_);
  }

  void ApplySettings(const TMovieSettings& settings) override { settings_ = settings; }

  void SetMovie(const std::u16string& url) override {
    start_retried_ = false;
    Load(url);
  }

  // Sets the movie; a start that fails is tried once more on a fresh page.
  void Load(const std::u16string& url);

  void SetOnFSCommand(FSCommandHandler handler) override { handler_ = std::move(handler); }

  void SetCommandsRunAtOnce(std::vector<std::u16string> commands) override {
    run_at_once_ = std::move(commands);
  }

  int ReadyState() const override { return ready_; }

  std::optional<std::u16string> GetVariable(const std::u16string& name) override;

  void SetVariable(const std::u16string& name, const std::u16string& value) override {
    if (ready_ != 4) return;
    if (host_.Commands.AddWrite(page_, id_, "set", name, value)) return;
    Run("drovane.setVariable(ID," + JsString(name) + "," + JsString(value) + ");");
  }

  bool AppendToQueue(const std::u16string& name, const std::u16string& item) override {
    if (ready_ != 4) return true;  // dropped, as every item queued on a movie still loading
    if (host_.Commands.AddWrite(page_, id_, "append", name, item)) return true;
    Run("drovane.appendToQueue(ID," + JsString(name) + "," + JsString(item) + ");");
    return true;
  }

  TBitmap CaptureFrame() override;

  void SetZoomRect(int left, int top, int right, int bottom) override {
    if (right <= left || bottom <= top) return;
    zoom_ = {left, top, right, bottom};
    ApplyZoom();
  }

  void SetSize(int width, int height) override;

  void SetVisible(bool visible) override;

  TPageView& Page() const { return page_; }

  // The shown, loaded control of the movie area: the one that takes the keys.
  bool TakesKeys() const { return !hidden_ && visible_ && ready_ >= 3; }
  int Id() const { return id_; }

  WebKitWebView* View() const override { return page_.View.get(); }
  void RunPageScript(const std::string& script) override { Run(script); }
  std::optional<std::string> EvaluatePageScript(const std::string& script) override {
    return host_.RunAndWait(page_, Script(script), nullptr);
  }
  std::string Renderer() const override { return renderer_; }
  bool Panicked() const override { return panicked_; }

  // The page was started afresh: the control's player is made again, as it
  // was, and its movie (unless it is about to get another) loads again.
  void Rebuild(bool reload);

  // Runs the command of the movie of that generation; false when that movie has gone.
  bool Handle(int generation, bool ready, const std::u16string& command, const std::u16string& args) {
    if (generation != generation_ || !handler_) return false;
    if (ready) ready_ = 4;
    handler_(command, args);
    return true;
  }

  // Messages from the page about this control.
  void OnMessage(const std::string& kind, int generation, JSCValue* message);

 private:
  struct TZoom {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
  };

  TRuffleMovieHost::Impl& host_;
  TPageView& page_;
  const int id_;
  const bool hidden_;
  TMovieSettings settings_;
  FSCommandHandler handler_;
  int generation_ = 0;
  int ready_ = 0;
  std::string renderer_ = "webgl";
  std::optional<TZoom> zoom_;
  int width_ = 0, height_ = 0;
  bool visible_ = true;
  std::u16string url_;  // the movie set last
  bool panicked_ = false;
  bool start_retried_ = false;  // the movie set last failed to start once and was started again
  bool callbacks_ = true;       // the movie has the host's callbacks (it reaches ready state 4)

  std::string served_;  // the movie file served as prepared for this control
  std::optional<std::vector<std::u16string>> run_at_once_;  // the commands the handler runs; unset: all

  // The commands the page sends at once, as a script array; null: all.
  std::string AtOnceList() const;

  // The prepared movie is served while a control shows it.
  void StopServing();

  std::string Script(const std::string& script) const {
    std::string out = script;
    for (std::size_t at = out.find("ID"); at != std::string::npos; at = out.find("ID", at))
      out.replace(at, 2, std::to_string(id_));
    return out;
  }

  void Run(const std::string& script) { host_.Run(page_, Script(script)); }

  // The control's player in the page. Nobody sees a hidden control: a file
  // prompt of its movie is answered at once (cancelled).
  void Create();

  // The part of the stage given in twips fills the control: the player is
  // drawn unscaled from its top-left corner and the page scales it.
  void ApplyZoom();
};

}  // namespace drovane
