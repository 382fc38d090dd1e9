// The movie control of the player of Flash course discs: exactly the
// operations that player calls on a Flash control. Two backends implement it:
// the desktop one (Ruffle in a WebKitGTK view) and a scripted one for the
// headless driver and the tests.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/bitmap.h"

namespace drovane {

// Settings made before the movie is set.
struct TMovieSettings {
  std::u16string AllowScriptAccess;  // "always" for every control of the player
  int ScaleMode = 0;                 // 0: fit keeping proportions; 3: no scale
  int Quality = 1;                   // 1: high
  std::u16string BGColor;            // "#RRGGBB"; empty leaves the page black
  bool StandartMenu = false;         // the runtime's own context menu (the control's own spelling)
};

// One Flash control (the class name of the Flash host component the player was
// made with): a movie, its variables, its FSCommand event and its picture.
class TFlashPlayerControl {
 public:
  using FSCommandHandler = std::function<void(const std::u16string& command, const std::u16string& args)>;

  virtual ~TFlashPlayerControl() = default;

  virtual void ApplySettings(const TMovieSettings& settings) = 0;
  // Starts loading: the path of the movie file, "?" and the start-up variables.
  virtual void SetMovie(const std::u16string& url) = 0;
  // Raised synchronously, on the user-interface thread, for each FSCommand.
  virtual void SetOnFSCommand(FSCommandHandler handler) = 0;
  // The commands that the handler runs (and that may answer into the movie
  // before its next line); the others are only logged. A backend whose
  // movie runs apart may hand the others over after the movie's frame, in
  // their order among all commands. Never called: every command is run at once.
  virtual void SetCommandsRunAtOnce(std::vector<std::u16string> commands) { (void)commands; }
  // 4 once the movie's variables can be read and written.
  virtual int ReadyState() const = 0;
  // nullopt when the variable or the movie is missing.
  virtual std::optional<std::u16string> GetVariable(const std::u16string& name) = 0;
  virtual void SetVariable(const std::u16string& name, const std::u16string& value) = 0;
  // Appends item to the "|"-separated queue held in the variable (a fresh
  // queue when it is empty, missing or "undefined"), reading and writing in
  // one step that the movie cannot come between. A backend whose movie runs
  // apart from the host offers this; false means "not offered", and the
  // caller reads and writes itself.
  virtual bool AppendToQueue(const std::u16string& name, const std::u16string& item) {
    (void)name;
    (void)item;
    return false;
  }
  // The current frame at the control's size.
  virtual TBitmap CaptureFrame() = 0;
  // In twips, from the stage origin.
  virtual void SetZoomRect(int left, int top, int right, int bottom) = 0;
  // Pixel size of a hidden control (the media converter's); a shown control fills the window.
  virtual void SetSize(int width, int height) = 0;
  virtual void SetVisible(bool visible) = 0;
};

// Where a new control goes: filling the movie area of the main window (in
// front of the controls made before), or hidden, off screen, at a given size.
enum class TControlPlacement { FillMovieArea, HiddenOffscreen };

// Creates controls; the backend owns the web views and the runtime behind them.
class TMovieHost {
 public:
  virtual ~TMovieHost() = default;
  virtual std::unique_ptr<TFlashPlayerControl> CreateControl(TControlPlacement placement) = 0;
};

}  // namespace drovane
