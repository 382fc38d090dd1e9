#include "desktop/media/offscreen_media.h"

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/movie/movie_url.h"
#include "desktop/glib/glib_owners.h"
#include "desktop/media/formula_page.h"
#include "desktop/ruffle/host_callbacks.h"
#include "desktop/ui/event_gate.h"
#include "desktop/web/page_values.h"
#include "desktop/web/served_files.h"
#include "formats/swf/swf_file.h"
#include "lib/file_io.h"
#include "system/codepage/codepage.h"

namespace drovane {

namespace {

// Flash's scale modes, as the movie control takes them.
constexpr int kExactFit = 2;
// A movie without the host's code in frame 1 does not announce itself: it
// is given this long after it has loaded.
constexpr int kSettleMilliseconds = 250;

class TDeadline {
 public:
  explicit TDeadline(int milliseconds)
      : end_(std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(milliseconds, 0))) {}

  int Left() const {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end_ - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
  }
  // Runs the main loop until done() or the deadline; true when done().
  bool Wait(const std::function<bool()>& done) const { return done() || TEventGate::WaitUntil(done, Left()); }

 private:
  std::chrono::steady_clock::time_point end_;
};

// Runs an async function body in the view's page; its result as text
// ("true"/"false" for a boolean), or nullopt when it failed or did not
// answer in time. The reply may come after the wait: it then finds only
// the shared record.
std::optional<std::string> CallPageFunction(WebKitWebView* view, const char* body, GVariant* arguments,
                                            const TDeadline& deadline) {
  struct TReply {
    bool Done = false;
    std::optional<std::string> Text;
  };
  auto reply = std::make_shared<TReply>();
  webkit_web_view_call_async_javascript_function(
      view, body, -1, arguments, nullptr, nullptr, nullptr,
      [](GObject* object, GAsyncResult* result, gpointer data) {
        const std::unique_ptr<std::shared_ptr<TReply>> r(static_cast<std::shared_ptr<TReply>*>(data));
        GError* raw = nullptr;
        const TGObjectRef<JSCValue> value(
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(object), result, &raw));
        const TGErrorRef error(raw);
        (*r)->Done = true;
        if (error || !value) return;  // no answer: the caller sees nullopt
        if (jsc_value_is_boolean(value.get())) {
          (*r)->Text = jsc_value_to_boolean(value.get()) ? "true" : "false";
        } else if (jsc_value_is_string(value.get())) {
          const TGChars text(jsc_value_to_string(value.get()));
          (*r)->Text = text ? text.get() : "";
        }
      },
      new std::shared_ptr<TReply>(reply));
  deadline.Wait([&] { return reply->Done; });
  return reply->Text;
}

// The size at which a movie is drawn and the part of it kept. A zoom
// rectangle (twips from the stage origin; a side of 0: none) is shown by
// drawing the whole stage so much larger that the rectangle has the asked
// size, and keeping its top-left corner; a rectangle beyond the stage is held
// to it. The drawing is held to the converter's limits; the part kept is then
// smaller, and the converter stretches it.
struct TMovieView {
  int Width = 0, Height = 0;
  int CropWidth = 0, CropHeight = 0;
};

TMovieView MovieView(const TSwfRect& stage, int width, int height, int zoom_width, int zoom_height) {
  const double stage_width = stage.XMax - stage.XMin, stage_height = stage.YMax - stage.YMin;
  if (zoom_width <= 0 || zoom_height <= 0 || stage_width <= 0 || stage_height <= 0)
    return {width, height, width, height};
  const double grow_x = stage_width / std::min<double>(zoom_width, stage_width);
  const double grow_y = stage_height / std::min<double>(zoom_height, stage_height);
  const double view_width = width * grow_x, view_height = height * grow_y;
  const double keep =
      std::min({1.0, TMediaConverter::kMaxSide / view_width, TMediaConverter::kMaxSide / view_height,
                std::sqrt(TMediaConverter::kMaxPixels / (view_width * view_height))});
  const auto whole = [](double v) { return std::max(1, static_cast<int>(std::lround(v))); };
  return {whole(view_width * keep), whole(view_height * keep), whole(width * keep), whole(height * keep)};
}

TBitmap Cropped(const TBitmap& frame, int width, int height) {
  width = std::min(width, frame.Width);
  height = std::min(height, frame.Height);
  if (width == frame.Width && height == frame.Height) return frame;
  TBitmap out(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) out.At(x, y) = frame.At(x, y);
  return out;
}

void AddSize(GVariantBuilder& builder, const char* width_name, int width, const char* height_name,
             int height) {
  g_variant_builder_add(&builder, "{sv}", width_name, g_variant_new_int32(width));
  g_variant_builder_add(&builder, "{sv}", height_name, g_variant_new_int32(height));
}

}  // namespace

struct TOffscreenMediaRenderer::Impl {
  TRuffleMovieHost& Host;
  TOffscreenMediaOptions Options;
  std::unique_ptr<TFlashPlayerControl> Owned;
  TRuffleMovieControl* Control = nullptr;
  bool PageReady = false;     // the control's page has loaded
  bool MovieStarted = false;  // the runtime has drawn a movie in it
  // The view's size. It only grows during a job: each picture is drawn in
  // its top-left corner and cut out of the snapshot, so that pictures of
  // other sizes cost no resize of the view and no new layout of the page.
  int ViewWidth = 0, ViewHeight = 0;
  guint ReleaseSource = 0;
  int Failures = 0;  // pictures asked for and not drawn

  Impl(TRuffleMovieHost& host, TOffscreenMediaOptions options) : Host(host), Options(std::move(options)) {}

  void Log(const std::string& line) const {
    if (Options.Log) Options.Log(line);
  }

  TRuffleMovieControl& EnsureControl() {
    if (!Control) {
      Owned = Host.CreateControl(TControlPlacement::HiddenOffscreen);
      Control = dynamic_cast<TRuffleMovieControl*>(Owned.get());
    }
    return *Control;
  }

  void Release() {
    Control = nullptr;
    Owned.reset();
    PageReady = MovieStarted = false;
    ViewWidth = ViewHeight = 0;
  }

  void StopReleaseTimer() {
    if (ReleaseSource) g_source_remove(ReleaseSource);
    ReleaseSource = 0;
  }

  void StartReleaseTimer() {
    StopReleaseTimer();
    if (!Control || Options.ReleaseMilliseconds < 0) return;
    ReleaseSource = g_timeout_add(
        static_cast<guint>(Options.ReleaseMilliseconds),
        [](gpointer self) -> gboolean {
          auto* d = static_cast<Impl*>(self);
          d->ReleaseSource = 0;
          d->Release();
          return G_SOURCE_REMOVE;
        },
        this);
  }

  WebKitWebView* View() const { return Control->View(); }

  bool WaitForPage(const TDeadline& deadline) {
    while (!PageReady) {
      PageReady = CallPageFunction(View(), kPageReadyScript, nullptr, deadline) == "true";
      if (PageReady || deadline.Left() == 0) break;
      TEventGate::WaitUntil([] { return false; }, std::min(20, deadline.Left()));
    }
    return PageReady;
  }

  // The view made at least as large as a picture of that size.
  void GrowView(int width, int height) {
    if (width <= ViewWidth && height <= ViewHeight) return;
    ViewWidth = std::max(ViewWidth, width);
    ViewHeight = std::max(ViewHeight, height);
    Control->SetSize(ViewWidth, ViewHeight);
  }

  // The same, once the view has its size.
  bool FitView(int width, int height, const TDeadline& deadline) {
    GrowView(width, height);
    GtkWidget* view = GTK_WIDGET(View());
    return deadline.Wait([&] {
      return gtk_widget_get_allocated_width(view) == ViewWidth &&
             gtk_widget_get_allocated_height(view) == ViewHeight;
    });
  }

  // The view as it is drawn now, once the runtime has drawn its frame.
  std::optional<TBitmap> Capture(const TDeadline& deadline) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    AddSize(builder, "viewWidth", ViewWidth, "viewHeight", ViewHeight);
    if (CallPageFunction(View(), kMovieFrameScript, g_variant_builder_end(&builder), deadline) != "drawn")
      return std::nullopt;
    return Snapshot();
  }

  std::optional<TBitmap> Snapshot() {
    TBitmap picture = Control->CaptureFrame();
    if (picture.Empty()) return std::nullopt;
    return picture;
  }

  std::optional<TBitmap> Movie(const std::string& path, int width, int height, int zoom_width,
                               int zoom_height);
  std::optional<TBitmap> Formula(const std::string& mathml, int width, int height);
};

// While a picture is drawn the control stays; once the main loop idles a
// while after the last one, the job is over.
class TPictureScope {
 public:
  explicit TPictureScope(TOffscreenMediaRenderer::Impl& d) : d_(d) { d_.StopReleaseTimer(); }
  ~TPictureScope() { d_.StartReleaseTimer(); }
  TPictureScope(const TPictureScope&) = delete;
  TPictureScope& operator=(const TPictureScope&) = delete;

 private:
  TOffscreenMediaRenderer::Impl& d_;
};

std::optional<TBitmap> TOffscreenMediaRenderer::Impl::Movie(const std::string& path, int width, int height,
                                                            int zoom_width, int zoom_height) {
  const std::u16string url = WidenAnsi(path);
  const std::string file = SystemPath(SplitMovieUrl(url).Path);
  if (!RelativeInside(Options.MovieFolder, file)) {
    // The formula movie lives with the program, not in the course: the formula is drawn here instead.
    if (const std::optional<std::string> formula = FormulaOfMoviePath(path))
      return Formula(*formula, width, height);
    Log("report movie not shown (missing, or outside the course folder): " + file);
    return std::nullopt;
  }
  const std::string bytes = ReadFileBytes(file);
  TSwfInfo info;
  try {
    info = ReadSwfInfo(bytes);
  } catch (const ESwfError& e) {
    Log("report movie not shown: " + file + ": " + e.what());
    return std::nullopt;
  }
  const bool announces = PrepareHostedMovie(bytes).Callbacks;
  const TMovieView view = MovieView(info.Header.FrameSize, width, height, zoom_width, zoom_height);

  // A movie before may have made the runtime panic after its picture was given up.
  if (Control && Control->Panicked()) Release();
  TDeadline deadline(Options.WaitMilliseconds + (MovieStarted ? 0 : Options.StartMilliseconds));
  TRuffleMovieControl& control = EnsureControl();
  TMovieSettings settings;
  settings.AllowScriptAccess = u"always";
  settings.ScaleMode = kExactFit;
  control.ApplySettings(settings);
  GrowView(view.Width, view.Height);
  // The movie's player fills the picture's part of the view.
  control.RunPageScript("drovane.setZoom(ID," +
                        JsString(Utf8ToUtf16("width:" + std::to_string(view.Width) +
                                             "px;height:" + std::to_string(view.Height) + "px;")) +
                        ");");
  control.SetMovie(url);
  const int ready = announces ? 4 : 3;
  if (!deadline.Wait([&] { return control.ReadyState() >= ready || control.Panicked(); })) {
    Log("report movie not drawn within the wait: " + file);
    Release();  // whatever holds the runtime up stays out of the next picture
    return std::nullopt;
  }
  if (!announces)
    TEventGate::WaitUntil([&] { return control.Panicked(); }, std::min(kSettleMilliseconds, deadline.Left()));
  std::optional<TBitmap> frame;
  if (!control.Panicked() && FitView(view.Width, view.Height, deadline)) frame = Capture(deadline);
  if (control.Panicked()) {
    // The runtime's own failure screen is no picture of the movie; the
    // next picture gets a fresh view and runtime.
    Log("report movie failed (the Flash runtime panicked on it): " + file);
    Release();
    return std::nullopt;
  }
  if (!frame) {
    Log("report movie not drawn within the wait: " + file);
    Release();
    return std::nullopt;
  }
  MovieStarted = true;
  return Cropped(*frame, view.CropWidth, view.CropHeight);
}

std::optional<TBitmap> TOffscreenMediaRenderer::Impl::Formula(const std::string& mathml, int width,
                                                              int height) {
  const std::string text = FormulaUtf8(mathml);
  if (text.find('\0') != std::string::npos) return std::nullopt;
  TDeadline deadline(Options.WaitMilliseconds + (PageReady ? 0 : Options.StartMilliseconds));
  EnsureControl();
  if (!WaitForPage(deadline) || !FitView(width, height, deadline)) {
    Log("report formula not drawn: the page did not load within the wait");
    return std::nullopt;
  }
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&builder, "{sv}", "formula", g_variant_new_string(text.c_str()));
  g_variant_builder_add(&builder, "{sv}", "font", g_variant_new_string(Options.MathFont.c_str()));
  AddSize(builder, "width", width, "height", height);
  AddSize(builder, "viewWidth", ViewWidth, "viewHeight", ViewHeight);
  const std::optional<std::string> result =
      CallPageFunction(View(), kFormulaScript, g_variant_builder_end(&builder), deadline);
  if (result != "drawn") {
    Log("report formula not drawn (" + result.value_or("no answer within the wait") + ")");
    return std::nullopt;
  }
  std::optional<TBitmap> picture = Snapshot();
  if (picture) picture = Cropped(*picture, width, height);
  return picture;
}

TOffscreenMediaRenderer::TOffscreenMediaRenderer(TRuffleMovieHost& host, TOffscreenMediaOptions options)
    : impl_(std::make_unique<Impl>(host, std::move(options))) {}

TOffscreenMediaRenderer::~TOffscreenMediaRenderer() {
  impl_->StopReleaseTimer();
  impl_->Release();
}

std::optional<TBitmap> TOffscreenMediaRenderer::RenderMovie(const std::string& path, int width, int height,
                                                            int zoom_width, int zoom_height) {
  if (width <= 0 || height <= 0) return std::nullopt;
  TPictureScope scope(*impl_);
  std::optional<TBitmap> picture = impl_->Movie(path, width, height, zoom_width, zoom_height);
  if (!picture) ++impl_->Failures;
  return picture;
}

std::optional<TBitmap> TOffscreenMediaRenderer::RenderFormula(const std::string& mathml, int width,
                                                              int height) {
  if (width <= 0 || height <= 0) return std::nullopt;
  TPictureScope scope(*impl_);
  std::optional<TBitmap> picture = impl_->Formula(mathml, width, height);
  if (!picture) ++impl_->Failures;
  return picture;
}

void TOffscreenMediaRenderer::EndJob() {
  impl_->StopReleaseTimer();
  impl_->Release();
}

TRuffleMovieControl* TOffscreenMediaRenderer::Control() const { return impl_->Control; }

int TOffscreenMediaRenderer::FailedPictures() const { return impl_->Failures; }

}  // namespace drovane
