// The scripted backend of the movie control, for the headless driver of Flash
// course discs and the disc player's tests: controls without a runtime, whose
// movie side is played by a test or by the headless driver. A control starts
// complete (ready state 4), keeps its variables in memory, and tells an
// observer what the host does to it.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/movie/movie_control.h"

namespace drovane {

class TScriptedMovieControl;

// Hears what the host does to the scripted controls.
class TScriptedMovieObserver {
 public:
  virtual ~TScriptedMovieObserver() = default;
  // The control has been given its movie URL.
  virtual void MovieSet(TScriptedMovieControl& /*control*/) {}
  // The host called SetVariable (also while the movie drops the write).
  virtual void VariableSet(TScriptedMovieControl& /*control*/, const std::u16string& /*name*/,
                           const std::u16string& /*value*/) {}
  // The control is being freed.
  virtual void Released(TScriptedMovieControl& /*control*/) {}
};

class TScriptedMovieHost;

// A control of the scripted backend: the host's side as the interface wants it,
// the movie's side played by the caller (Fire, Take, SetOwnVariable).
class TScriptedMovieControl final : public TFlashPlayerControl {
 public:
  TScriptedMovieControl(TScriptedMovieHost& host, TControlPlacement placement, int id);
  ~TScriptedMovieControl() override;
  TScriptedMovieControl(const TScriptedMovieControl&) = delete;
  TScriptedMovieControl& operator=(const TScriptedMovieControl&) = delete;

  // What the host calls.
  void ApplySettings(const TMovieSettings& settings) override;
  void SetMovie(const std::u16string& url) override;
  void SetOnFSCommand(FSCommandHandler handler) override;
  void SetCommandsRunAtOnce(std::vector<std::u16string> commands) override {
    run_at_once_ = std::move(commands);
  }
  int ReadyState() const override { return ready_state_; }
  // Below ready state 4 reads give nothing and writes are dropped, as with a
  // movie still loading.
  std::optional<std::u16string> GetVariable(const std::u16string& name) override;
  void SetVariable(const std::u16string& name, const std::u16string& value) override;
  TBitmap CaptureFrame() override { return frame_; }
  void SetZoomRect(int left, int top, int right, int bottom) override;
  void SetSize(int width, int height) override;
  void SetVisible(bool visible) override { visible_ = visible; }

  // What the movie does.
  // An FSCommand call of the movie: raises the event when a handler is set.
  void Fire(const std::u16string& command, const std::u16string& args);
  // The movie reads a variable and resets it to the empty text; nullopt when
  // it was missing.
  std::optional<std::u16string> Take(const std::u16string& name);
  // The movie sets its own variable, whatever the ready state.
  void SetOwnVariable(const std::u16string& name, const std::u16string& value);
  void SetReadyState(int state) { ready_state_ = state; }
  // The picture that CaptureFrame gives; at first a 160 by 120 checkerboard
  // of 20-pixel squares, grey and blue.
  void SetFrame(TBitmap frame) { frame_ = std::move(frame); }

  // What can be observed.
  int Id() const { return id_; }
  TControlPlacement Placement() const { return placement_; }
  const TMovieSettings& Settings() const { return settings_; }
  const std::u16string& Url() const { return url_; }
  bool Visible() const { return visible_; }
  bool HasHandler() const { return static_cast<bool>(handler_); }
  const std::map<std::u16string, std::u16string>& Variables() const { return variables_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  // left, top, right, bottom in twips; nullopt until set.
  const std::optional<std::vector<int>>& ZoomRect() const { return zoom_; }
  // The commands the form said it runs (the others it only logs).
  const std::optional<std::vector<std::u16string>>& RunAtOnce() const { return run_at_once_; }

  // A free tag for whoever drives the control ("menu", "player").
  std::string Label;

 private:
  static TBitmap Checkerboard();

  TScriptedMovieHost& host_;
  TControlPlacement placement_;
  int id_;
  TMovieSettings settings_;
  std::u16string url_;
  FSCommandHandler handler_;
  int ready_state_ = 4;
  std::map<std::u16string, std::u16string> variables_;
  TBitmap frame_ = Checkerboard();
  int width_ = 0;
  int height_ = 0;
  std::optional<std::vector<int>> zoom_;
  std::optional<std::vector<std::u16string>> run_at_once_;
  bool visible_ = true;
};

// Makes scripted controls and keeps the live ones in the order of their creation.
class TScriptedMovieHost final : public TMovieHost {
 public:
  explicit TScriptedMovieHost(TScriptedMovieObserver* observer = nullptr) : observer_(observer) {}
  // Controls must be freed before their host.
  ~TScriptedMovieHost() override = default;

  std::unique_ptr<TFlashPlayerControl> CreateControl(TControlPlacement placement) override;

  void SetObserver(TScriptedMovieObserver* observer) { observer_ = observer; }
  TScriptedMovieObserver* Observer() const { return observer_; }
  // The controls alive now, in the order of their creation.
  const std::vector<TScriptedMovieControl*>& Controls() const { return live_; }
  // How many controls were ever created.
  int CreatedCount() const { return created_; }

 private:
  friend class TScriptedMovieControl;
  void Forget(TScriptedMovieControl* control);

  TScriptedMovieObserver* observer_;
  std::vector<TScriptedMovieControl*> live_;
  int created_ = 0;
};

}  // namespace drovane
