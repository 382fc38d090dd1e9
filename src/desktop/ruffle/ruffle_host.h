// The desktop backend of the movie control, for the player of Flash course
// discs: Ruffle in WebKitGTK views.
//
// The controls that fill the movie area are player elements of the shown
// page. A fresh page, its runtime already started, waits behind it for the
// next movie, and the page it replaces goes with its last movie, so that a
// change of movie costs only a new player and the memory stays flat. Each
// hidden, off-screen control has a view of its own, related to the shown one
// so that they share its web process. Every view loads
// only the player's own scheme: the page and the runtime from the program's
// installation, the course folder's files, and the movies the host prepared.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/movie/movie_control.h"

namespace drovane {

struct TRuffleHostOptions {
  std::string RuntimeFolder;       // ruffle.js, the .wasm modules and page/ (see ruffle_runtime.h)
  std::string CourseFolder;        // the only folder whose files the views may read
  GtkWidget* MovieArea = nullptr;  // a GtkContainer that the movie view fills
  // A movie asked for an http, https or mailto address (a link or a new
  // window): the user's default application opens it.
  std::function<void(const std::string& uri)> OpenExternal;
  // A movie linked to a file of the course ("/"-separated, relative to the
  // course folder): it opens as the course's documents do.
  std::function<void(const std::string& relative_path)> OpenCourseFile;
  // Lines for the debug log (runtime failures, refused loads, panics).
  std::function<void(const std::string& line)> Log;
  // Where the views keep the movies' local storage; empty: nothing on disk.
  std::string DataFolder;
  // Language tag for the views ("fr-FR"); empty: the user's language, else "en-US".
  std::string Language;
  // Console messages of the page on standard output.
  bool ConsoleToStdout = false;
  // How long a read of a movie variable or a frame capture may wait.
  int WaitMilliseconds = 3000;
  // How long a movie waits for the answer of its command; a command that
  // takes longer (a dialog) answers the asynchronous way from then on.
  int CommandWaitMilliseconds = 1000;
  // The largest course file served to a movie: the runtime keeps all that
  // a load brings in memory. 0: 1 GiB, or a quarter of the machine's
  // memory when that is less.
  std::int64_t MaxLoadBytes = 0;
  // Each new movie of the movie area starts on a fresh page (a web process
  // of its own) prepared while the movie before it played, so that the
  // memory of a long visit stays flat; off: every movie on one page.
  bool FreshPages = true;
};

// The bound of MaxLoadBytes = 0 on this machine.
std::int64_t DefaultMaxLoadBytes();

class TRuffleMovieHost;

// The control, with what tests and the desktop program need beyond the interface.
class TRuffleMovieControl : public TFlashPlayerControl {
 public:
  // The web view that shows this control (shared by all controls of the movie area).
  virtual WebKitWebView* View() const = 0;
  // Runs script in the control's page; "ID" in it stands for the control's number there.
  virtual void RunPageScript(const std::string& script) = 0;
  // The same, waiting (as GetVariable does) for the value, as text; nothing when there is none.
  virtual std::optional<std::string> EvaluatePageScript(const std::string& script) = 0;
  // The renderer the control uses now ("webgl", or "canvas" after a panic).
  virtual std::string Renderer() const = 0;
  // The runtime panicked on the control's movie (on both renderers) since
  // it was set. The page's runtime is then unusable: the next movie set on
  // any control of that page starts a fresh page first.
  virtual bool Panicked() const = 0;
};

class TRuffleMovieHost : public TMovieHost {
 public:
  explicit TRuffleMovieHost(TRuffleHostOptions options);
  ~TRuffleMovieHost() override;
  TRuffleMovieHost(const TRuffleMovieHost&) = delete;
  TRuffleMovieHost& operator=(const TRuffleMovieHost&) = delete;

  std::unique_ptr<TFlashPlayerControl> CreateControl(TControlPlacement placement) override;

  // The view of the movie area; it exists from the host's creation on, so
  // that the page and the runtime load while the program starts.
  WebKitWebView* MovieView() const;
  // The controls alive now, oldest first.
  std::vector<TRuffleMovieControl*> Controls() const;
  // A fresh page, its runtime started, waits for the next movie of the movie area.
  bool FreshPageReady() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace drovane
