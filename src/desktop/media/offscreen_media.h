// Movie frames and MathML formulas for the reports of the player of Flash
// course discs and of drovane_report, drawn off screen on the desktop's own
// Flash runtime: one hidden movie control of the movie host (a web view in an
// off-screen window) serves every picture of a report job.
//
// A movie is loaded at the asked pixel size, stretched to it (exact fit) or
// cut to its zoom rectangle, in the top-left corner of the view (which only
// grows during a job), and captured once its first frame is drawn:
// the host's code at the end of frame 1 announces itself, and one animation
// frame later the runtime has drawn that frame (a movie without the host's
// code, ActionScript 3, is given a quarter of a second once loaded). A
// formula is laid out by WebKit's own MathML in a layer of the same page,
// scaled down to fit the picture when it is larger, and captured as laid
// out. Each picture waits a bounded time (WaitMilliseconds, 2 s); what
// cannot be drawn in that time, or at all, gives nothing, and the report
// prints a blank picture of the same size. A movie that makes the runtime
// panic gives nothing too, and the control goes with it: the next picture is
// drawn on a fresh view and runtime.
//
// The control is made on the first picture and released when the job is
// over: after EndJob, or once the main loop has run for a second without a
// picture being asked for (a report job asks for its pictures one after the
// other without returning to the main loop in between).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "desktop/ruffle/ruffle_host.h"
#include "report/mediaconverter.h"

namespace drovane {

struct TOffscreenMediaOptions {
  // The folder whose movies may be shown (the course); the host shows no
  // other. 8-bit paths in reports are taken as the file system takes them.
  std::string MovieFolder;
  // The wait for one picture to be drawn.
  int WaitMilliseconds = 2000;
  // Added to the wait of the first picture of a job: the page and the
  // runtime start in the new view.
  int StartMilliseconds = 10000;
  // The job's pictures leave the control alone this long before it goes.
  int ReleaseMilliseconds = 1000;
  // The family of the formulas' text ("DejaVu Math TeX Gyre", of fonts-dejavu-extra).
  std::string MathFont = "DejaVu Math TeX Gyre";
  // Lines for the debug log (pictures that could not be drawn).
  std::function<void(const std::string& line)> Log;
};

class TOffscreenMediaRenderer final : public TMediaRenderer {
 public:
  // The host must outlive the renderer.
  TOffscreenMediaRenderer(TRuffleMovieHost& host, TOffscreenMediaOptions options);
  ~TOffscreenMediaRenderer() override;
  TOffscreenMediaRenderer(const TOffscreenMediaRenderer&) = delete;
  TOffscreenMediaRenderer& operator=(const TOffscreenMediaRenderer&) = delete;

  std::optional<TBitmap> RenderMovie(const std::string& path, int width, int height, int zoom_width,
                                     int zoom_height) override;
  std::optional<TBitmap> RenderFormula(const std::string& mathml, int width, int height) override;

  // Releases the control now; the next picture makes a new one.
  void EndJob();

  // The control of the running job, or none (for tests).
  TRuffleMovieControl* Control() const;

  // Pictures asked for since the renderer was made that could not be drawn
  // (each printed blank): a movie outside the course or unreadable, a
  // picture not drawn within the wait, a movie the runtime panicked on.
  int FailedPictures() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace drovane
