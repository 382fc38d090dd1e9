#include "desktop/ruffle/ruffle_host.h"

#include <gio/gunixinputstream.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include <unistd.h>

#include "app/movie/movie_url.h"
#include "base/errors.h"
#include "base/text/percent.h"
#include "desktop/web/served_files.h"
#include "desktop/ruffle/host_callbacks.h"
#include "desktop/ruffle/page_script.h"
#include "desktop/ui/event_gate.h"
#include "formats/swf/avm1.h"
#include "formats/swf/swf_builder.h"
#include "lib/file_io.h"
#include "system/codepage/codepage.h"

namespace drovane {

namespace {

const char* const kPageUri = "drovane://player/runtime/page/player.html";

// Movies the host rewrites are read whole; far above any course movie, low
// enough that a huge or sparse file named as a movie is refused at once.
constexpr std::size_t kMaxMovieBytes = std::size_t{256} << 20;

// A file's bytes mapped into memory, for WebKit to send without a copy (the
// runtime's 14 MB module held up the program while it was read and copied);
// nothing when it cannot be read. Only for the installation's files, which
// stay while the program runs.
GBytes* MapFile(const std::string& path) {
  GMappedFile* file = g_mapped_file_new(path.c_str(), FALSE, nullptr);
  if (!file) return nullptr;
  GBytes* bytes = g_mapped_file_get_bytes(file);
  g_mapped_file_unref(file);
  return bytes;
}

// The "#RRGGBB" text of a colour, or empty when it is not one.
std::string CssColour(std::u16string_view colour) {
  if (colour.size() != 7 || colour[0] != u'#') return {};
  for (std::size_t i = 1; i < 7; ++i) {
    const char16_t c = colour[i];
    if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) return {};
  }
  return Utf16ToUtf8(colour);
}

// Ruffle's options for the control settings.
std::string RuffleOptions(const TMovieSettings& s) {
  std::string o = "{";
  o += s.ScaleMode == 3   ? "\"scale\":\"noScale\",\"letterbox\":\"off\""
       : s.ScaleMode == 2 ? "\"scale\":\"exactFit\",\"letterbox\":\"off\""  // stretched, as report pictures
                          : "\"scale\":\"showAll\",\"letterbox\":\"on\"";
  o += s.Quality == 0   ? ",\"quality\":\"low\""
       : s.Quality == 2 ? ",\"quality\":\"medium\""
                        : ",\"quality\":\"high\"";
  const std::string colour = CssColour(s.BGColor);
  if (!colour.empty()) o += ",\"backgroundColor\":\"" + colour + "\"";
  o += s.StandartMenu ? ",\"contextMenu\":\"on\",\"menu\":true" : ",\"contextMenu\":\"off\",\"menu\":false";
  return o + "}";
}

// Movies sound from their first frame, as in the old control: the page's
// one audio output starts when the page loads, without waiting for a click.
WebKitWebsitePolicies* SoundPolicies() {
  return webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
}

}  // namespace

namespace {
// What a fresh page's runtime plays before its first movie, so that the
// paths every movie takes (reading a movie, drawing shapes and text, running
// ActionScript) are compiled by then: two frames that loop, the first with
// a loop of arithmetic and text.
std::string WarmUpMovieScript() {
  TSwfMovieBuilder b(8, 320, 240, 30);
  b.SetBackgroundColor(TSwfColor::Rgb(0x000000));
  b.Place(b.DefineRectangle({.Width = 200, .Height = 100}), 1, "box");
  TSwfTextSpec text;
  text.Text = "warm";
  b.Place(b.DefineText(text), 2, "text");
  TActions a;
  a.Push("i", 0).SetVariable();
  a.Push("s", "").SetVariable();
  a.Label("loop");
  a.Push("i").GetVariable().Push(1000).Less2().Not().If("done");
  a.Push("s").Push("s").GetVariable().Push("i").GetVariable().Add2().SetVariable();
  a.Push("i").Push("i").GetVariable().Increment().SetVariable();
  a.Jump("loop");
  a.Label("done");
  b.DoAction(a);
  b.ShowFrame();
  b.ShowFrame();
  const std::string bytes = b.Write();
  std::string out = "drovane.warm([";
  for (std::size_t i = 0; i < bytes.size(); ++i)
    out += (i ? "," : "") + std::to_string(static_cast<unsigned char>(bytes[i]));
  return out + "]);";
}
}  // namespace

// One web view with the player page, and the scripts waiting for the page.
struct TPageView {
  TRuffleMovieHost::Impl* Host = nullptr;
  WebKitWebView* View = nullptr;
  WebKitUserContentManager* Content = nullptr;
  GtkWidget* Window = nullptr;  // the off-screen window of a hidden control's view
  int Serial = 0;               // the page's number, for timers that may outlive it
  int Process = 0;              // pages of one number share a web process
  bool PageReady = false;
  bool Warm = false;  // the runtime has started once: a movie starts without compiling it
  // The page's scripts wait for the shown page it replaced to run what it
  // was given (the last movie's release, which keeps its shared objects).
  TPageView* HeldBy = nullptr;
  std::vector<std::string> Pending;
  int Controls = 0;
  bool Panicked = false;  // the runtime of this page is gone
  bool Doomed = false;    // a replaced page whose movies have all gone: destroyed at the next turn
};

class TRuffleControlImpl;

// A movie command run while the page waits for its answer.
struct TCommandCall {
  TPageView* Page = nullptr;
  int Control = 0;
  int Generation = 0;
  std::u16string Command, Args;
  WebKitURISchemeRequest* Waiting = nullptr;  // the page's request not answered yet (a reference)
  std::string Writes;                         // what the command wrote, for the next answer
  bool Ready = false;  // the movie's callbacks are there (the message saying so may come later)
  bool Started = false;
  bool Async = false;    // the page was let go: the rest goes the asynchronous way
  bool Overdue = false;  // to be let go at the page's next request
  int Reads = 0;         // variables asked of the page, and answered
  int Answers = 0;
  std::optional<std::string> Answer;
  guint Timer = 0;
};

struct TRuffleMovieHost::Impl {
  TRuffleHostOptions Options;
  WebKitWebContext* Context = nullptr;
  WebKitSettings* Settings = nullptr;
  // The shown page takes each new movie of the movie area. Its runtime's
  // memory only grows, so while the learner sees a movie a fresh page (with
  // its own web process) is prepared behind it, and the next movie starts
  // there: the replaced page goes with its last movie.
  std::unique_ptr<TPageView> Main;
  std::unique_ptr<TPageView> Spare;                 // the next movie's page, being prepared
  std::vector<std::unique_ptr<TPageView>> Retired;  // replaced shown pages, until their movies have gone
  // The movie area's child. Every page is in it, drawn and running, the
  // shown one on top: a page behind it is prepared as a shown one is (a
  // hidden page would not run the runtime's frames).
  GtkWidget* Pages = nullptr;
  bool SparePlanned = false;
  std::map<WebKitWebView*, std::unique_ptr<TPageView>> Hidden;
  std::map<int, TRuffleControlImpl*> Controls;
  std::map<std::string, std::string> Movies;    // real path of a shown movie -> the bytes prepared for it
  std::string CourseKeyText;                    // the course's key in its addresses
  std::int64_t MaxLoadBytes = 0;                // the largest course file served
  std::set<std::string> TooLarge;               // course files refused as too large (logged once)
  TPlayerSchemeTarget* SchemeTarget = nullptr;  // owned by the web context
  int NextId = 1;
  int NextSerial = 1, NextProcess = 1;
  std::set<guint> Timers;  // the host's timers still to run

  std::deque<std::string> RecentLog;  // the host's last log lines, kept for a failed start

  void Log(const std::string& line) {
    RecentLog.push_back(line);
    if (RecentLog.size() > 200) RecentLog.pop_front();
    if (Options.Log) Options.Log(line);
  }
  void KeepFailedStart(const std::string& console);

  // The movie command that the page waits for; at most one, since the
  // page's script stands still while it waits (see "commands answered while
  // the movie waits" below).
  std::shared_ptr<TCommandCall> Call;

  std::unique_ptr<TPageView> MakeView(WebKitWebView* related);
  void Run(TPageView& page, const std::string& script);
  void RunPending(TPageView& page);
  void Later(int milliseconds, std::function<void()> run);
  TPageView* PageBySerial(int serial);
  void PlanSpare();
  void PrepareSpare();
  void DiscardSpare();
  TPageView& PageForNewMovie();
  void Drain(TPageView& page);
  void OnDrained(TPageView& page);
  void DestroyDoomed();
  std::optional<std::string> RunAndWait(TPageView& page, const std::string& script, bool* failed);
  void OnMessage(TPageView& page, JSCValue* message);
  void DestroyView(std::unique_ptr<TPageView> page);
  void Serve(WebKitURISchemeRequest* request);
  void ReleaseView(TPageView* page);
  TPageView* PageOf(WebKitWebView* view);

  void ServeCommand(WebKitURISchemeRequest* request, const std::string& rest);
  void ServeLaterCommands(TPageView* page, const std::string& rest, const std::string& body);
  void RunCommand(const std::shared_ptr<TCommandCall>& call);
  void FinishCall(TCommandCall& call, const std::string& more = {});
  void LetGo();
  bool AddWrite(const TPageView& page, int id, const char* op, const std::u16string& name,
                const std::u16string& value);
  std::optional<std::optional<std::string>> ReadInCall(const TPageView& page, int id,
                                                       const std::u16string& name);
  void RouteLink(const std::string& uri);
  std::optional<std::string> CourseFileOf(const TSchemeRequest& parsed) const;
  void GiveFocus(TRuffleControlImpl& control);
  void RestartPage(TPageView& page, TRuffleControlImpl* loading);
  void FocusShownMovie();
};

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
  void Load(const std::u16string& url) {
    if (page_.Panicked) host_.RestartPage(page_, this);
    url_ = url;
    panicked_ = false;
    const TMovieUrl parts = SplitMovieUrl(url);
    const std::u16string& query = parts.Query;
    const std::string file = SystemPath(parts.Path);
    const auto relative = RelativeInside(host_.Options.CourseFolder, file);
    const auto served =
        relative ? ConfinedPath(host_.Options.CourseFolder, EncodePath(*relative)) : std::nullopt;
    if (!served) {
      host_.Log("movie not loaded (outside the course folder, missing or not a regular file): " + file);
      return;
    }
    THostedMovie movie;
    try {
      movie = PrepareHostedMovie(ReadRegularFile(file, kMaxMovieBytes));
    } catch (const std::exception& e) {
      host_.Log("movie not loaded: " + file + ": " + e.what());
      return;
    }
    for (const std::string& block : movie.Unhooked)
      host_.Log("movie " + file + ": commands answered late from " + block);
    StopServing();
    ++generation_;
    ready_ = 1;
    callbacks_ = movie.Callbacks;
    served_ = *served;
    host_.Movies[served_] = std::move(movie.Bytes);

    // The movie plays at its own address in the course, its start-up
    // variables as the query: its _url, its relative loads and what the
    // runtime keeps per address are those of the movie on its disc.
    const auto slash = relative->rfind('/');
    const std::string folder = slash == std::string::npos ? "" : relative->substr(0, slash + 1);
    const std::string course = "drovane://player/course/" + host_.CourseKeyText + "/";
    std::string address = course + EncodePath(*relative);
    if (!query.empty()) address += "?" + AddressQuery(query);
    std::string load = "{";
    load += "\"movie\":" + JsString(Utf8ToUtf16(address)) + ",";
    load += "\"base\":" + JsString(Utf8ToUtf16(course + EncodePath(folder))) + ",";
    load += "\"parameters\":" + JsObject(StartupVariables(query)) + ",";
    load += "\"options\":" + RuffleOptions(settings_) + ",";
    load += "\"readyCommand\":" + JsString(Utf8ToUtf16(std::string(kHostReadyCommand))) + ",";
    load += std::string("\"holdUntilReady\":") + (movie.Callbacks ? "true" : "false") + ",";
    load += std::string("\"hooks\":") + (movie.CommandHooks ? "true" : "false") + ",";
    load += "\"atOnce\":" + AtOnceList() + "}";
    Run("drovane.load(ID," + std::to_string(generation_) + "," + load + ");");
  }

  void SetOnFSCommand(FSCommandHandler handler) override { handler_ = std::move(handler); }

  void SetCommandsRunAtOnce(std::vector<std::u16string> commands) override {
    run_at_once_ = std::move(commands);
  }

  int ReadyState() const override { return ready_; }

  std::optional<std::u16string> GetVariable(const std::u16string& name) override {
    if (ready_ != 4) return std::nullopt;
    if (const auto read = host_.ReadInCall(page_, id_, name)) {
      if (!*read) return std::nullopt;
      return Utf8ToUtf16(**read);
    }
    const auto value =
        host_.RunAndWait(page_, Script("drovane.getVariable(ID," + JsString(name) + ")"), nullptr);
    if (!value) return std::nullopt;
    return Utf8ToUtf16(*value);
  }

  void SetVariable(const std::u16string& name, const std::u16string& value) override {
    if (ready_ != 4) return;
    if (host_.AddWrite(page_, id_, "set", name, value)) return;
    Run("drovane.setVariable(ID," + JsString(name) + "," + JsString(value) + ");");
  }

  bool AppendToQueue(const std::u16string& name, const std::u16string& item) override {
    if (ready_ != 4) return true;  // dropped, as every item queued on a movie still loading
    if (host_.AddWrite(page_, id_, "append", name, item)) return true;
    Run("drovane.appendToQueue(ID," + JsString(name) + "," + JsString(item) + ");");
    return true;
  }

  TBitmap CaptureFrame() override;

  void SetZoomRect(int left, int top, int right, int bottom) override {
    if (right <= left || bottom <= top) return;
    zoom_ = {left, top, right, bottom};
    ApplyZoom();
  }

  void SetSize(int width, int height) override {
    width_ = width;
    height_ = height;
    if (hidden_) {
      gtk_widget_set_size_request(GTK_WIDGET(page_.View), width, height);
      gtk_window_resize(GTK_WINDOW(page_.Window), width, height);
    }
    ApplyZoom();
  }

  void SetVisible(bool visible) override {
    visible_ = visible;
    Run(std::string("drovane.setVisible(ID,") + (visible ? "true" : "false") + ");");
    if (visible_ && ready_ >= 3) host_.GiveFocus(*this);
  }

  TPageView& Page() const { return page_; }

  // The shown, loaded control of the movie area: the one that takes the keys.
  bool TakesKeys() const { return !hidden_ && visible_ && ready_ >= 3; }
  int Id() const { return id_; }

  WebKitWebView* View() const override { return page_.View; }
  void RunPageScript(const std::string& script) override { Run(script); }
  std::optional<std::string> EvaluatePageScript(const std::string& script) override {
    return host_.RunAndWait(page_, Script(script), nullptr);
  }
  std::string Renderer() const override { return renderer_; }
  bool Panicked() const override { return panicked_; }

  // The page was started afresh: the control's player is made again, as it
  // was, and its movie (unless it is about to get another) loads again.
  void Rebuild(bool reload) {
    Create();
    if (!visible_) Run("drovane.setVisible(ID,false);");
    ApplyZoom();
    ready_ = 0;
    if (reload && !url_.empty()) Load(url_);
  }

  // Runs the command of the movie of that generation; false when that movie has gone.
  bool Handle(int generation, bool ready, const std::u16string& command, const std::u16string& args) {
    if (generation != generation_ || !handler_) return false;
    if (ready) ready_ = 4;
    handler_(command, args);
    return true;
  }

  // Messages from the page about this control.
  void OnMessage(const std::string& kind, int generation, JSCValue* message) {
    if (generation != generation_) return;
    if (kind == "fscommand") {
      std::u16string command = Utf8ToUtf16(JsStringProperty(message, "command"));
      std::u16string args = Utf8ToUtf16(JsStringProperty(message, "args"));  // moved on: it may be long
      const int id = id_;
      TRuffleMovieHost::Impl* host = &host_;
      TEventGate::Deliver([host, id, generation, command = std::move(command), args = std::move(args)] {
        const auto it = host->Controls.find(id);
        if (it == host->Controls.end() || it->second->generation_ != generation || !it->second->handler_)
          return;
        it->second->handler_(command, args);
      });
    } else if (kind == "loaded") {
      if (ready_ < 3) ready_ = 3;
      if (&page_ == host_.Main.get()) host_.PlanSpare();
      if (TakesKeys()) host_.GiveFocus(*this);
    } else if (kind == "ready") {
      ready_ = 4;
    } else if (kind == "panic" || kind == "failed") {
      host_.Log("Flash runtime " + kind + " (" + renderer_ +
                " renderer): " + JsStringProperty(message, "text"));
      // Started: the movie's callbacks are there, or, for a movie without
      // them, the runtime has loaded it.
      const bool started = ready_ >= (callbacks_ ? 4 : 3);
      if (!started) host_.KeepFailedStart(JsStringProperty(message, "console"));
      if (!started && !start_retried_) {
        // The runtime of a page that failed once may be left broken (a
        // lock still held after a trap): the start is tried again on a
        // fresh page, once, before the learner sees the failure.
        start_retried_ = true;
        host_.Log("Flash runtime: the movie did not start; it starts once more on a fresh page");
        page_.Panicked = true;
        Load(url_);
        return;
      }
      if (kind == "panic" && renderer_ == "canvas") {
        // Nothing is left to try on this page: its runtime is poisoned.
        panicked_ = true;
        page_.Panicked = true;
        host_.Log("Flash runtime: the movie failed; the next movie starts on a fresh page");
      }
      if (renderer_ != "canvas") {
        renderer_ = "canvas";
        ready_ = 1;
        host_.Log("Flash runtime: the movie starts again with the canvas renderer");
        Run("drovane.recreate(ID,\"canvas\");");
      }
    }
  }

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
  std::string AtOnceList() const {
    if (!run_at_once_) return "null";
    std::string out = "[";
    for (const std::u16string& name : *run_at_once_) out += (out.size() > 1 ? "," : "") + JsString(name);
    return out + "]";
  }

  // The prepared movie is served while a control shows it.
  void StopServing() {
    if (served_.empty()) return;
    bool shown = false;
    for (const auto& [id, control] : host_.Controls)
      shown = shown || (control != this && control->served_ == served_);
    if (!shown) host_.Movies.erase(served_);
    served_.clear();
  }

  std::string Script(const std::string& script) const {
    std::string out = script;
    for (std::size_t at = out.find("ID"); at != std::string::npos; at = out.find("ID", at))
      out.replace(at, 2, std::to_string(id_));
    return out;
  }

  void Run(const std::string& script) { host_.Run(page_, Script(script)); }

  // The control's player in the page. Nobody sees a hidden control: a file
  // prompt of its movie is answered at once (cancelled).
  void Create() {
    const std::string course = "drovane://player/course/" + host_.CourseKeyText + "/";
    Run("drovaneCourseAddresses.setCourse(" + JsString(Utf8ToUtf16(course)) + ");drovane.create(ID," +
        JsString(Utf8ToUtf16(renderer_)) + ");");
    if (hidden_) Run("drovanePrompts.answerCancelled(ID);");
  }

  // The part of the stage given in twips fills the control: the player is
  // drawn unscaled from its top-left corner and the page scales it.
  void ApplyZoom() {
    if (!zoom_ || width_ <= 0 || height_ <= 0) return;
    const double w = (zoom_->Right - zoom_->Left) / 20.0, h = (zoom_->Bottom - zoom_->Top) / 20.0;
    const std::string css = "transform-origin:0 0;transform:scale(" + std::to_string(width_ / w) + "," +
                            std::to_string(height_ / h) + ") translate(" +
                            std::to_string(-zoom_->Left / 20.0) + "px," + std::to_string(-zoom_->Top / 20.0) +
                            "px);width:" + std::to_string(w) + "px;height:" + std::to_string(h) + "px;";
    Run("drovane.setZoom(ID," + JsString(Utf8ToUtf16(css)) + ");");
  }
};

TBitmap TRuffleControlImpl::CaptureFrame() {
  host_.LetGo();  // the snapshot needs the web process
  struct TShot {
    bool Done = false;
    cairo_surface_t* Surface = nullptr;
  } shot;
  webkit_web_view_get_snapshot(
      page_.View, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        auto* s = static_cast<TShot*>(data);
        s->Surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
        s->Done = true;
      },
      &shot);
  // The callback must not outlive the wait: keep iterating until it came.
  if (!TEventGate::WaitUntil([&] { return shot.Done; }, host_.Options.WaitMilliseconds))
    TEventGate::WaitUntil([&] { return shot.Done; }, 60000);
  TBitmap bitmap;
  if (!shot.Surface) return bitmap;
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  int width = 0, height = 0;
  if (cairo_surface_get_type(shot.Surface) == CAIRO_SURFACE_TYPE_IMAGE) {
    cairo_surface_destroy(image);
    image = cairo_surface_reference(shot.Surface);
    width = cairo_image_surface_get_width(image);
    height = cairo_image_surface_get_height(image);
  } else {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    cairo_t* probe = cairo_create(shot.Surface);
    cairo_clip_extents(probe, &x1, &y1, &x2, &y2);
    cairo_destroy(probe);
    width = static_cast<int>(x2 - x1);
    height = static_cast<int>(y2 - y1);
    cairo_surface_destroy(image);
    image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(image);
    cairo_set_source_surface(cr, shot.Surface, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
  }
  cairo_surface_flush(image);
  bitmap = TBitmap(width, height);
  const unsigned char* data = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < width; ++x) {
      const std::uint32_t p = row[x];
      const std::uint32_t a = p >> 24;
      auto channel = [&](int shift) -> std::uint32_t {
        const std::uint32_t c = (p >> shift) & 0xFF;
        return a == 0 ? 0 : a == 255 ? c : std::min<std::uint32_t>(255, (c * 255 + a / 2) / a);
      };
      bitmap.At(x, y) = (a << 24) | (channel(16) << 16) | (channel(8) << 8) | channel(0);
    }
  }
  cairo_surface_destroy(image);
  cairo_surface_destroy(shot.Surface);
  return bitmap;
}

std::unique_ptr<TPageView> TRuffleMovieHost::Impl::MakeView(WebKitWebView* related) {
  auto page = std::make_unique<TPageView>();
  page->Host = this;
  page->Serial = NextSerial++;
  const TPageView* shares = related ? PageOf(related) : nullptr;
  page->Process = shares ? shares->Process : NextProcess++;
  page->Content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(page->Content, "drovane");
  g_signal_connect(page->Content, "script-message-received::drovane",
                   G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
                     auto* view = static_cast<TPageView*>(data);
                     view->Host->OnMessage(*view, webkit_javascript_result_get_js_value(result));
                   }),
                   page.get());
  WebKitWebsitePolicies* policies = SoundPolicies();
  gpointer object =
      related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "settings", Settings,
                             "user-content-manager", page->Content, "website-policies", policies, nullptr)
              : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", Context, "settings", Settings,
                             "user-content-manager", page->Content, "website-policies", policies, nullptr);
  g_object_unref(policies);
  page->View = WEBKIT_WEB_VIEW(object);
  g_object_ref_sink(page->View);
  GdkRGBA black = {0, 0, 0, 1};
  webkit_web_view_set_background_color(page->View, &black);

  g_signal_connect(page->View, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer self) -> gboolean {
                     auto* host = static_cast<Impl*>(self);
                     if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
                       webkit_policy_decision_use(decision);
                       return TRUE;
                     }
                     WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
                         WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                     const char* uri =
                         webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                     const std::string target = uri ? uri : "";
                     if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && target == kPageUri) {
                       webkit_policy_decision_use(decision);
                       return TRUE;
                     }
                     webkit_policy_decision_ignore(decision);
                     host->RouteLink(target);
                     return TRUE;
                   }),
                   this);
  // WebKit's own menu (reload, back) has no place in the player; Ruffle's is part of the page.
  g_signal_connect(page->View, "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                  gpointer) -> gboolean { return TRUE; }),
                   nullptr);
  g_signal_connect(page->View, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
                     static_cast<Impl*>(self)->Log("the web process of a movie view ended (reason " +
                                                   std::to_string(static_cast<int>(reason)) + ")");
                   }),
                   this);
  g_signal_connect(
      page->View, "load-failed",
      G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer self) -> gboolean {
        static_cast<Impl*>(self)->Log(std::string("the player page did not load: ") + (uri ? uri : "") +
                                      ": " + (error ? error->message : ""));
        return FALSE;
      }),
      this);
  if (!related) {
    g_signal_connect(page->View, "focus-in-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                       static_cast<Impl*>(self)->FocusShownMovie();
                       return FALSE;
                     }),
                     this);
  }
  webkit_web_view_load_uri(page->View, kPageUri);
  return page;
}

namespace {
bool SharesProcess(const TPageView* a, const TPageView& b) { return a && a->Process == b.Process; }
}  // namespace

void TRuffleMovieHost::Impl::Run(TPageView& page, const std::string& script) {
  // The views of one web process run their scripts one at a time.
  if (Call && Call->Page != &page && SharesProcess(Call->Page, page)) LetGo();
  if (!page.PageReady || page.HeldBy) {
    page.Pending.push_back(script);
    return;
  }
  webkit_web_view_evaluate_javascript(
      page.View, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer self) {
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (error) {
          if (self) static_cast<Impl*>(self)->Log(std::string("page script failed: ") + error->message);
          g_error_free(error);
        }
        if (value) g_object_unref(value);
      },
      nullptr);
}

std::optional<std::string> TRuffleMovieHost::Impl::RunAndWait(TPageView& page, const std::string& script,
                                                              bool* failed) {
  if (!page.PageReady || page.HeldBy) return std::nullopt;
  // A page waiting for a command would not run the script.
  if (Call && SharesProcess(Call->Page, page)) LetGo();
  struct TReply {
    bool Done = false;
    bool Null = true;
    std::string Text;
    bool Failed = false;
  };
  auto reply = std::make_shared<TReply>();
  auto* holder = new std::shared_ptr<TReply>(reply);
  webkit_web_view_evaluate_javascript(
      page.View, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<TReply>> r(static_cast<std::shared_ptr<TReply>*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
        (*r)->Done = true;
        if (error) {
          (*r)->Failed = true;
          g_error_free(error);
        } else if (value && !jsc_value_is_null(value) && !jsc_value_is_undefined(value)) {
          (*r)->Null = false;
          (*r)->Text = JsValueText(value);
        }
        if (value) g_object_unref(value);
      },
      holder);
  const bool done = TEventGate::WaitUntil([&] { return reply->Done; }, Options.WaitMilliseconds);
  if (!done) Log("a movie did not answer within " + std::to_string(Options.WaitMilliseconds) + " ms");
  if (failed) *failed = !done || reply->Failed;
  if (!done || reply->Null) return std::nullopt;
  return reply->Text;
}

void TRuffleMovieHost::Impl::OnMessage(TPageView& page, JSCValue* message) {
  if (!jsc_value_is_object(message)) return;
  const std::string kind = JsStringProperty(message, "kind");
  if (kind == "page") {
    // The page and the runtime script are in: the scripts queued meanwhile run, in order.
    page.PageReady = true;
    RunPending(page);
    if (&page == Spare.get()) Run(page, WarmUpMovieScript());
    return;
  }
  if (kind == "warm") {
    page.Warm = JsStringProperty(message, "failed").empty();
    if (!page.Warm && &page == Spare.get()) {
      // A runtime that failed to start on an empty movie is not trusted with the next.
      Log("Flash runtime: a fresh page did not start; the next movie plays on the shown page: " +
          JsStringProperty(message, "failed"));
      DiscardSpare();
    }
    return;
  }
  if (kind == "drained") {
    OnDrained(page);
    return;
  }
  if (kind == "link") {
    RouteLink(JsStringProperty(message, "uri"));
    return;
  }
  const auto it = Controls.find(JsIntProperty(message, "id"));
  if (it != Controls.end()) it->second->OnMessage(kind, JsIntProperty(message, "generation"), message);
}

namespace {

void Respond(WebKitURISchemeRequest* request, GInputStream* stream, std::int64_t size,
             const std::string& type) {
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "Content-Length", std::to_string(size).c_str());
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "drovane://player");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void RespondBytes(WebKitURISchemeRequest* request, GBytes* data, const std::string& type) {
  const auto size = static_cast<std::int64_t>(g_bytes_get_size(data));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  Respond(request, stream, size, type);
  g_object_unref(stream);
}

void RespondText(WebKitURISchemeRequest* request, const std::string& text, const std::string& type) {
  GBytes* data = g_bytes_new(text.data(), text.size());
  RespondBytes(request, data, type);
  g_bytes_unref(data);
}

// A missing file answers as a web server does, with status 404, so that the
// movie's load fails at once ("URLNotFound") instead of never completing.
void RespondNotFound(WebKitURISchemeRequest* request) {
  static const char text[] = "not found";
  GInputStream* stream = g_memory_input_stream_new_from_data(text, sizeof text - 1, nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, sizeof text - 1);
  webkit_uri_scheme_response_set_status(response, 404, "Not Found");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", "text/plain");
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "drovane://player");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// The text of what encodeURIComponent made; nullopt for a malformed escape.
std::optional<std::u16string> DecodeComponent(std::string_view text) {
  const auto bytes = PercentDecode(text);
  if (!bytes) return std::nullopt;
  return Utf8ToUtf16(*bytes);
}

}  // namespace

void TRuffleMovieHost::Impl::Serve(WebKitURISchemeRequest* request) {
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const TSchemeRequest parsed = ParseSchemeUri(uri);
  if (parsed.Area == TSchemeArea::Command && method && std::strcmp(method, "POST") == 0) {
    ServeCommand(request, parsed.Rest);
    return;
  }
  if (method && std::strcmp(method, "GET") != 0) {
    // Only reads: a movie has nothing to post to.
  } else if (parsed.Area == TSchemeArea::Runtime) {
    if (const auto file = ConfinedPath(Options.RuntimeFolder, parsed.Rest))
      if (GBytes* data = MapFile(*file)) {
        RespondBytes(request, data, ContentTypeOf(*file));
        g_bytes_unref(data);
        return;
      }
  } else if (parsed.Area == TSchemeArea::Course || parsed.Area == TSchemeArea::Root) {
    if (const auto file = CourseFileOf(parsed)) {
      // The movie a control shows is served as the host prepared it.
      if (const auto movie = Movies.find(*file); movie != Movies.end()) {
        RespondText(request, movie->second, ContentTypeOf(*file));
        return;
      }
      // Streamed from the file: a course file of any size costs no memory
      // here, but the runtime keeps what it loads: one beyond the bound
      // fails as a missing file does.
      if (auto open = OpenRegularFile(*file)) {
        const std::int64_t size = open->Size();
        if (size > MaxLoadBytes) {
          if (TooLarge.insert(*file).second)
            Log("not served: " + *file + " (" + std::to_string(size) + " bytes) is larger than the " +
                std::to_string(MaxLoadBytes) + " bytes a movie may load");
          RespondNotFound(request);
          return;
        }
        GInputStream* stream = g_unix_input_stream_new(open->Release(), TRUE);
        Respond(request, stream, size, ContentTypeOf(*file));
        g_object_unref(stream);
        return;
      }
    }
  }
  Log("not served: " + uri);
  RespondNotFound(request);
}

TPageView* TRuffleMovieHost::Impl::PageOf(WebKitWebView* view) {
  if (Main && Main->View == view) return Main.get();
  if (Spare && Spare->View == view) return Spare.get();
  for (const auto& page : Retired)
    if (page->View == view) return page.get();
  const auto it = Hidden.find(view);
  return it == Hidden.end() ? nullptr : it->second.get();
}

// -- commands answered while the movie waits -------------------------------
// The page asks for each movie command with a synchronous request (bridge.js)
// and waits for the answer. The command runs at once, while the request is
// open: what it writes into the page's movies is collected and goes back in
// the answer, which the page applies before the movie's next line; a
// variable it reads is asked of the page by answering with a question, and
// the page's next request brings the value. A command still running after
// CommandWaitMilliseconds (a dialog), or one that needs the web process for
// something else (another view, a picture), lets the page go: the rest of
// it goes the asynchronous way, as every command does while the program's
// events are held.

void TRuffleMovieHost::Impl::ServeCommand(WebKitURISchemeRequest* request, const std::string& rest) {
  TPageView* page = PageOf(webkit_uri_scheme_request_get_web_view(request));
  const std::string body = SchemeRequestBody(request);
  if (rest == "answer") {
    if (!Call || Call->Page != page || Call->Waiting || Call->Answers >= Call->Reads) {
      RespondText(request, "{}", "application/json");
      return;
    }
    Call->Answer.reset();
    if (!body.empty() && body[0] == '=')
      if (const auto value = DecodeComponent(std::string_view(body).substr(1)))
        Call->Answer = Utf16ToUtf8(*value);
    ++Call->Answers;
    Call->Waiting = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
    if (Call->Overdue) LetGo();
    return;
  }
  if (rest.rfind("later/", 0) == 0) {
    ServeLaterCommands(page, rest.substr(6), body);
    RespondText(request, "{}", "application/json");
    return;
  }
  const auto slash = rest.find('/');
  const auto amp = body.find('&');
  const auto command =
      amp == std::string::npos ? std::nullopt : DecodeComponent(std::string_view(body).substr(0, amp));
  const auto args =
      amp == std::string::npos ? std::nullopt : DecodeComponent(std::string_view(body).substr(amp + 1));
  if (!page || slash == std::string::npos || !command || !args) {
    RespondNotFound(request);  // the page sends it the asynchronous way
    return;
  }
  auto call = std::make_shared<TCommandCall>();
  call->Page = page;
  call->Control = std::atoi(rest.substr(0, slash).c_str());
  call->Generation = std::atoi(rest.substr(slash + 1).c_str());
  call->Ready = rest.size() > 6 && rest.compare(rest.size() - 6, 6, "/ready") == 0;
  call->Command = *command;
  call->Args = *args;
  call->Waiting = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
  // A command that came while an earlier one still runs (after a dialog let
  // the page go) waits for it, as commands do while events are held.
  if (Call) {
    call->Async = true;
    FinishCall(*call);
  }
  TEventGate::Deliver([this, call] { RunCommand(call); });
  if (!call->Started) {
    call->Async = true;
    FinishCall(*call);
  }
}

// Commands that the handler only logs, sent together after the movie's
// frame or before its next command that runs at once: one "command&args"
// a line, each part as encodeURIComponent made it. They go as the
// asynchronous commands do, in order, before anything the page sends next.
void TRuffleMovieHost::Impl::ServeLaterCommands(TPageView* page, const std::string& rest,
                                                const std::string& body) {
  const auto slash = rest.find('/');
  if (!page || slash == std::string::npos) return;
  const int id = std::atoi(rest.substr(0, slash).c_str());
  const int generation = std::atoi(rest.substr(slash + 1).c_str());
  const bool ready = rest.size() > 6 && rest.compare(rest.size() - 6, 6, "/ready") == 0;
  auto commands = std::make_shared<std::vector<std::pair<std::u16string, std::u16string>>>();
  for (std::size_t at = 0; at < body.size();) {
    const std::size_t end = std::min(body.find('\n', at), body.size());
    const std::string_view line = std::string_view(body).substr(at, end - at);
    at = end + 1;
    const auto amp = line.find('&');
    if (amp == std::string_view::npos) continue;
    auto command = DecodeComponent(line.substr(0, amp));
    auto args = DecodeComponent(line.substr(amp + 1));
    if (command && args) commands->emplace_back(std::move(*command), std::move(*args));
  }
  TEventGate::Deliver([this, id, generation, ready, commands] {
    for (const auto& [command, args] : *commands) {
      // The handler may end the control (a change of movie): looked up for each.
      const auto it = Controls.find(id);
      if (it == Controls.end() || !it->second->Handle(generation, ready, command, args)) return;
    }
  });
}

void TRuffleMovieHost::Impl::RunCommand(const std::shared_ptr<TCommandCall>& call) {
  call->Started = true;
  const auto it = Controls.find(call->Control);
  if (!call->Async) {
    Call = call;
    call->Timer = g_timeout_add(
        static_cast<guint>(std::max(0, Options.CommandWaitMilliseconds)),
        [](gpointer self) -> gboolean {
          auto* host = static_cast<Impl*>(self);
          if (host->Call) host->Call->Timer = 0;
          host->LetGo();
          return G_SOURCE_REMOVE;
        },
        this);
  }
  // The handler may end the control (a change of movie): nothing of it is used afterwards.
  if (it != Controls.end()) it->second->Handle(call->Generation, call->Ready, call->Command, call->Args);
  if (call->Timer) g_source_remove(call->Timer);
  call->Timer = 0;
  if (Call == call) Call.reset();
  FinishCall(*call);
}

void TRuffleMovieHost::Impl::FinishCall(TCommandCall& call, const std::string& more) {
  if (!call.Waiting) return;
  WebKitURISchemeRequest* request = call.Waiting;
  call.Waiting = nullptr;
  const std::string answer = "{\"writes\":[" + call.Writes + "]" + more + "}";
  call.Writes.clear();
  RespondText(request, answer, "application/json");
  g_object_unref(request);
}

void TRuffleMovieHost::Impl::LetGo() {
  if (!Call || Call->Async) return;
  if (!Call->Waiting) {
    Call->Overdue = true;  // the page is answering a read; it goes at its next request
    return;
  }
  Call->Async = true;
  if (Call->Timer) g_source_remove(Call->Timer);
  Call->Timer = 0;
  Log("a movie command goes on after the movie went on; its answer follows as the command runs: " +
      Utf16ToUtf8(Call->Command));
  FinishCall(*Call);
}

bool TRuffleMovieHost::Impl::AddWrite(const TPageView& page, int id, const char* op,
                                      const std::u16string& name, const std::u16string& value) {
  if (!Call || Call->Async || Call->Page != &page) return false;
  // Another movie of the page is written after the waiting one went on.
  if (id != Call->Control) return false;
  if (!Call->Writes.empty()) Call->Writes += ",";
  Call->Writes +=
      "[" + std::to_string(id) + ",\"" + op + "\"," + JsString(name) + "," + JsString(value) + "]";
  return true;
}

std::optional<std::optional<std::string>> TRuffleMovieHost::Impl::ReadInCall(const TPageView& page, int id,
                                                                             const std::u16string& name) {
  if (!Call || Call->Async || Call->Page != &page) return std::nullopt;
  // Only the waiting movie can be read while it waits: for another, the
  // page is let go first.
  if (id != Call->Control) {
    LetGo();
    TEventGate::WaitUntil([&] { return !Call || Call->Async; }, Options.WaitMilliseconds);
    return std::nullopt;
  }
  const std::shared_ptr<TCommandCall> call = Call;
  TEventGate::WaitUntil([&] { return call->Waiting || call->Async; }, Options.WaitMilliseconds);
  if (!call->Waiting || call->Async) return std::nullopt;  // the page is free: read it as usual
  const int read = ++call->Reads;
  FinishCall(*call, ",\"read\":[" + std::to_string(id) + "," + JsString(name) + "]");
  if (!TEventGate::WaitUntil([&] { return call->Answers >= read; }, Options.WaitMilliseconds)) {
    Log("a movie did not answer within " + std::to_string(Options.WaitMilliseconds) + " ms");
    return std::optional<std::string>();
  }
  return call->Answer;
}

// The course file an address names: the course's own addresses carry its
// key, a root-relative path does not; nothing outside the course folder.
std::optional<std::string> TRuffleMovieHost::Impl::CourseFileOf(const TSchemeRequest& parsed) const {
  std::string_view rest = parsed.Rest;
  if (parsed.Area == TSchemeArea::Course) {
    if (rest.substr(0, CourseKeyText.size()) != CourseKeyText || rest.substr(CourseKeyText.size(), 1) != "/")
      return std::nullopt;
    rest.remove_prefix(CourseKeyText.size() + 1);
  }
  return ConfinedPath(Options.CourseFolder, rest);
}

// A link or a new window that a movie asked for: web and mail addresses go
// to the user's default application, a file of the course opens as the
// course's own documents do, and nothing else leaves the page.
void TRuffleMovieHost::Impl::RouteLink(const std::string& uri) {
  std::string scheme = uri.substr(0, uri.find(':') + 1);
  for (char& c : scheme) c = g_ascii_tolower(c);
  if (scheme == "http:" || scheme == "https:" || scheme == "mailto:") {
    Log("opening with the default application: " + uri);
    if (Options.OpenExternal) Options.OpenExternal(uri);
    return;
  }
  const TSchemeRequest parsed = ParseSchemeUri(uri);
  if (parsed.Area == TSchemeArea::Course || parsed.Area == TSchemeArea::Root) {
    const auto file = CourseFileOf(parsed);
    const auto relative = file ? RelativeInside(Options.CourseFolder, *file) : std::nullopt;
    if (relative) {
      Log("opening the course file: " + *relative);
      if (Options.OpenCourseFile) Options.OpenCourseFile(*relative);
      return;
    }
  }
  Log("link refused: " + uri);
}

// A movie that did not start: the page's last console lines go to the log
// and, with the host's last log lines, to "failed-start.log" in the data
// folder (the last failed start of the program).
void TRuffleMovieHost::Impl::KeepFailedStart(const std::string& console) {
  std::string lines = console;
  for (std::size_t at = 0; at < lines.size();) {
    const std::size_t end = std::min(lines.find('\n', at), lines.size());
    Log("page console: " + lines.substr(at, end - at));
    at = end + 1;
  }
  if (Options.DataFolder.empty()) return;
  std::ofstream out(Options.DataFolder + "/failed-start.log", std::ios::trunc);
  out << "The player's log:\n";
  for (const std::string& line : RecentLog) out << line << "\n";
}

// A runtime that panicked cannot recover in its page: the page loads again
// (the runtime with it) and every control of it is made again; the one that
// asked gets its new movie, the others their last one but the movie that
// panicked.
void TRuffleMovieHost::Impl::RestartPage(TPageView& page, TRuffleControlImpl* loading) {
  Log("Flash runtime: starting a fresh page after the panic");
  page.Panicked = false;
  page.PageReady = false;
  page.Pending.clear();
  webkit_web_view_load_uri(page.View, kPageUri);
  std::vector<TRuffleControlImpl*> on_page;
  for (const auto& [id, control] : Controls)
    if (&control->Page() == &page) on_page.push_back(control);
  // A movie that made the runtime panic is not loaded again: it would again.
  for (TRuffleControlImpl* control : on_page) control->Rebuild(control != loading && !control->Panicked());
}

// The keyboard goes to the movie the learner sees: the movie view takes the
// window's focus and the control's player element the page's.
void TRuffleMovieHost::Impl::GiveFocus(TRuffleControlImpl& control) {
  gtk_widget_grab_focus(GTK_WIDGET(control.Page().View));
  Run(control.Page(), "drovaneFocus.give(" + std::to_string(control.Id()) + ");");
}

// The view has the focus again (a dialog closed): back to the shown movie.
void TRuffleMovieHost::Impl::FocusShownMovie() {
  for (auto it = Controls.rbegin(); it != Controls.rend(); ++it) {
    if (!it->second->TakesKeys()) continue;
    Run(it->second->Page(), "drovaneFocus.give(" + std::to_string(it->second->Id()) + ");");
    return;
  }
}

void TRuffleMovieHost::Impl::RunPending(TPageView& page) {
  std::vector<std::string> pending = std::move(page.Pending);
  page.Pending.clear();
  for (const std::string& script : pending) Run(page, script);
}

void TRuffleMovieHost::Impl::Later(int milliseconds, std::function<void()> run) {
  struct TLater {
    Impl* Host;
    guint Id;
    std::function<void()> Run;
  };
  auto* later = new TLater{this, 0, std::move(run)};
  later->Id = g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(milliseconds),
      [](gpointer data) -> gboolean {
        auto* l = static_cast<TLater*>(data);
        l->Host->Timers.erase(l->Id);
        l->Run();
        return G_SOURCE_REMOVE;
      },
      later, [](gpointer data) { delete static_cast<TLater*>(data); });
  Timers.insert(later->Id);
}

TPageView* TRuffleMovieHost::Impl::PageBySerial(int serial) {
  if (Main && Main->Serial == serial) return Main.get();
  if (Spare && Spare->Serial == serial) return Spare.get();
  for (const auto& page : Retired)
    if (page->Serial == serial) return page.get();
  return nullptr;
}

// -- a fresh page for the next movie ----------------------------------------
// A while after the shown page's movie has loaded (so that the new page does
// not slow its start), a page with a web process of its own loads behind it
// and starts its runtime once on an empty movie. The next movie set in the
// movie area starts there, as fast as on a page that has played before; it
// waits only for the replaced page to run what it was given last (the
// release of the movie before, whose shared objects are then written).

namespace {
// How long after a movie has loaded the next page is prepared: past the
// movie's start, which the preparation would slow on a machine of two cores.
constexpr int kSpareDelayMs = 3000;
// How long a new page waits for the page it replaces before it goes on.
constexpr int kDrainWaitMs = 2000;
// How long a fresh page may take to start its runtime and open its sound.
constexpr int kSpareStartMs = 30000;
}  // namespace

void TRuffleMovieHost::Impl::PlanSpare() {
  if (!Options.FreshPages || Spare || SparePlanned) return;
  SparePlanned = true;
  Later(kSpareDelayMs, [this] {
    SparePlanned = false;
    PrepareSpare();
  });
}

void TRuffleMovieHost::Impl::PrepareSpare() {
  if (Spare) return;
  Spare = MakeView(nullptr);
  // A runtime that traps while it starts may never answer: that page is
  // given up and another one prepared.
  Later(kSpareStartMs, [this, serial = Spare->Serial] {
    if (!Spare || Spare->Serial != serial || Spare->Warm) return;
    Log("Flash runtime: a fresh page did not start within " + std::to_string(kSpareStartMs / 1000) +
        " s; another one is prepared");
    DiscardSpare();
    PlanSpare();
  });
  if (!Pages) return;
  gtk_overlay_add_overlay(GTK_OVERLAY(Pages), GTK_WIDGET(Spare->View));
  gtk_widget_show(GTK_WIDGET(Spare->View));
  gtk_overlay_reorder_overlay(GTK_OVERLAY(Pages), GTK_WIDGET(Main->View), -1);
}

void TRuffleMovieHost::Impl::DiscardSpare() {
  if (!Spare) return;
  Spare->Doomed = true;
  Retired.push_back(std::move(Spare));
  Later(0, [this] { DestroyDoomed(); });  // not from inside the page's own message
}

TPageView& TRuffleMovieHost::Impl::PageForNewMovie() {
  if (!Spare || !Spare->PageReady || !Spare->Warm || Spare->Panicked) return *Main;
  Log("a new movie starts on a fresh page");
  std::unique_ptr<TPageView> replaced = std::move(Main);
  Main = std::move(Spare);
  if (Pages) gtk_overlay_reorder_overlay(GTK_OVERLAY(Pages), GTK_WIDGET(Main->View), -1);
  Main->HeldBy = replaced.get();
  TPageView& ref = *replaced;
  Retired.push_back(std::move(replaced));
  Drain(ref);
  return *Main;
}

// The page answers "drained" once it has run every script given before.
void TRuffleMovieHost::Impl::Drain(TPageView& page) {
  Run(page, "drovane.drained();");
  const int serial = page.Serial;
  Later(kDrainWaitMs, [this, serial] {
    if (TPageView* p = PageBySerial(serial)) OnDrained(*p);
  });
}

void TRuffleMovieHost::Impl::OnDrained(TPageView& page) {
  std::vector<TPageView*> pages = {Main.get(), Spare.get()};
  for (const auto& retired : Retired) pages.push_back(retired.get());
  for (TPageView* held : pages) {
    if (!held || held->HeldBy != &page) continue;
    held->HeldBy = nullptr;
    RunPending(*held);
  }
  if (page.Controls > 0 || page.Doomed) return;
  for (const auto& retired : Retired) {
    if (retired.get() != &page) continue;
    // Not from inside the page's own message.
    page.Doomed = true;
    Later(0, [this] { DestroyDoomed(); });
  }
}

void TRuffleMovieHost::Impl::DestroyDoomed() {
  std::vector<std::unique_ptr<TPageView>> doomed;
  for (auto it = Retired.begin(); it != Retired.end();) {
    if ((*it)->Doomed) {
      doomed.push_back(std::move(*it));
      it = Retired.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& page : doomed) {
    // A page still holding another lets it go first.
    OnDrained(*page);
    DestroyView(std::move(page));
  }
}

void TRuffleMovieHost::Impl::ReleaseView(TPageView* page) {
  if (page->Controls > 0) return;
  for (const auto& retired : Retired)
    if (retired.get() == page) Drain(*page);
  const auto it = Hidden.find(page->View);
  if (it == Hidden.end()) return;
  std::unique_ptr<TPageView> owned = std::move(it->second);
  Hidden.erase(it);
  DestroyView(std::move(owned));
}

void TRuffleMovieHost::Impl::DestroyView(std::unique_ptr<TPageView> page) {
  if (Call && Call->Page == page.get()) {
    LetGo();
    Call->Page = nullptr;
  }
  g_signal_handlers_disconnect_by_data(page->Content, page.get());
  g_signal_handlers_disconnect_by_data(page->View, this);
  if (page->Window) {
    gtk_widget_destroy(page->Window);
  } else if (GtkWidget* parent = gtk_widget_get_parent(GTK_WIDGET(page->View))) {
    gtk_container_remove(GTK_CONTAINER(parent), GTK_WIDGET(page->View));
  }
  g_object_unref(page->View);
  g_object_unref(page->Content);
}

TRuffleMovieHost::TRuffleMovieHost(TRuffleHostOptions options) : impl_(std::make_unique<Impl>()) {
  Impl& d = *impl_;
  d.Options = std::move(options);
  d.CourseKeyText = CourseKey(d.Options.CourseFolder);
  d.MaxLoadBytes = d.Options.MaxLoadBytes > 0 ? d.Options.MaxLoadBytes : DefaultMaxLoadBytes();

  if (d.Options.DataFolder.empty()) {
    d.Context = webkit_web_context_new_ephemeral();
  } else {
    const std::string data = d.Options.DataFolder + "/data", cache = d.Options.DataFolder + "/cache";
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    d.Context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
  }
  webkit_web_context_set_cache_model(d.Context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  SetContextLanguage(d.Context, d.Options.Language);
  d.SchemeTarget =
      RegisterPlayerScheme(d.Context, [&d](WebKitURISchemeRequest* request) { d.Serve(request); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(d.Context);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "drovane");

  d.Settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(d.Settings, TRUE);
  webkit_settings_set_enable_webgl(d.Settings, TRUE);
  webkit_settings_set_enable_page_cache(d.Settings, FALSE);
  webkit_settings_set_enable_developer_extras(d.Settings, FALSE);
  // window.open reaches the policy decision below, which sends the web to the browser.
  webkit_settings_set_javascript_can_open_windows_automatically(d.Settings, TRUE);
  webkit_settings_set_media_playback_requires_user_gesture(d.Settings, FALSE);
  webkit_settings_set_enable_html5_local_storage(d.Settings, !d.Options.DataFolder.empty());
  webkit_settings_set_enable_write_console_messages_to_stdout(d.Settings, d.Options.ConsoleToStdout);

  d.Main = d.MakeView(nullptr);
  if (d.Options.MovieArea) {
    d.Pages = gtk_overlay_new();
    g_object_ref_sink(d.Pages);
    gtk_overlay_add_overlay(GTK_OVERLAY(d.Pages), GTK_WIDGET(d.Main->View));
    gtk_widget_show(GTK_WIDGET(d.Main->View));
    gtk_container_add(GTK_CONTAINER(d.Options.MovieArea), d.Pages);
    gtk_widget_show(d.Pages);
  }
}

TRuffleMovieHost::~TRuffleMovieHost() {
  Impl& d = *impl_;
  d.SchemeTarget->Serve = nullptr;
  if (d.Call) {
    if (d.Call->Timer) g_source_remove(d.Call->Timer);
    d.Call->Timer = 0;
    d.FinishCall(*d.Call);
  }
  for (const guint timer : d.Timers) g_source_remove(timer);
  d.Timers.clear();
  for (auto& [view, page] : d.Hidden) d.DestroyView(std::move(page));
  d.Hidden.clear();
  for (auto& page : d.Retired) d.DestroyView(std::move(page));
  d.Retired.clear();
  if (d.Spare) d.DestroyView(std::move(d.Spare));
  d.DestroyView(std::move(d.Main));
  if (d.Pages) {
    if (GtkWidget* parent = gtk_widget_get_parent(d.Pages))
      gtk_container_remove(GTK_CONTAINER(parent), d.Pages);
    g_object_unref(d.Pages);
  }
  g_object_unref(d.Settings);
  g_object_unref(d.Context);
}

std::unique_ptr<TFlashPlayerControl> TRuffleMovieHost::CreateControl(TControlPlacement placement) {
  Impl& d = *impl_;
  if (placement == TControlPlacement::FillMovieArea)
    return std::make_unique<TRuffleControlImpl>(d, d.PageForNewMovie(), d.NextId++, false);
  if (d.Call && SharesProcess(d.Call->Page, *d.Main)) d.LetGo();  // the new view's page needs the web process
  auto page = d.MakeView(d.Main->View);
  page->Window = gtk_offscreen_window_new();
  gtk_container_add(GTK_CONTAINER(page->Window), GTK_WIDGET(page->View));
  gtk_widget_show_all(page->Window);
  TPageView& ref = *page;
  d.Hidden[page->View] = std::move(page);
  return std::make_unique<TRuffleControlImpl>(d, ref, d.NextId++, true);
}

WebKitWebView* TRuffleMovieHost::MovieView() const { return impl_->Main->View; }

bool TRuffleMovieHost::FreshPageReady() const {
  const Impl& d = *impl_;
  return d.Spare && d.Spare->PageReady && d.Spare->Warm && !d.Spare->Panicked;
}

std::vector<TRuffleMovieControl*> TRuffleMovieHost::Controls() const {
  std::vector<TRuffleMovieControl*> out;
  for (const auto& [id, control] : impl_->Controls) out.push_back(control);
  return out;
}

std::int64_t DefaultMaxLoadBytes() {
  constexpr std::int64_t kGiB = std::int64_t{1} << 30;
  const long pages = sysconf(_SC_PHYS_PAGES), page_size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return kGiB;
  return std::min(kGiB, static_cast<std::int64_t>(pages) * page_size / 4);
}

void SetContextLanguage(WebKitWebContext* context, const std::string& language) {
  const std::string tag = language.empty() ? PreferredLanguageTag(g_get_language_names()[0]) : language;
  const char* languages[] = {tag.c_str(), nullptr};
  webkit_web_context_set_preferred_languages(context, languages);
}

TPlayerSchemeTarget* RegisterPlayerScheme(WebKitWebContext* context,
                                          std::function<void(WebKitURISchemeRequest*)> serve) {
  auto* target = new TPlayerSchemeTarget{std::move(serve)};
  webkit_web_context_register_uri_scheme(
      context, std::string(kPlayerScheme).c_str(),
      [](WebKitURISchemeRequest* request, gpointer data) {
        if (const auto& owner = static_cast<TPlayerSchemeTarget*>(data)->Serve) {
          owner(request);
          return;
        }
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CLOSED, "the player has closed");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
      },
      target, [](gpointer data) { delete static_cast<TPlayerSchemeTarget*>(data); });
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                        std::string(kPlayerScheme).c_str());
  return target;
}

std::string JsValueText(JSCValue* value) {
  if (!value || jsc_value_is_undefined(value) || jsc_value_is_null(value)) return {};
  char* text = jsc_value_to_string(value);
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

std::string JsStringProperty(JSCValue* object, const char* name) {
  JSCValue* value = jsc_value_object_get_property(object, name);
  std::string out = JsValueText(value);
  if (value) g_object_unref(value);
  return out;
}

int JsIntProperty(JSCValue* object, const char* name) {
  JSCValue* value = jsc_value_object_get_property(object, name);
  const int out = value && jsc_value_is_number(value) ? jsc_value_to_int32(value) : -1;
  if (value) g_object_unref(value);
  return out;
}

std::string SchemeRequestBody(WebKitURISchemeRequest* request) {
  std::string body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return body;
  char chunk[65536];
  for (;;) {
    const gssize got = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, nullptr);
    if (got <= 0) break;
    body.append(chunk, static_cast<std::size_t>(got));
  }
  g_object_unref(stream);
  return body;
}

std::string PreferredLanguageTag(const char* locale_name) {
  std::string name = locale_name ? locale_name : "";
  name = name.substr(0, name.find_first_of(".@"));
  for (char& c : name)
    if (c == '_') c = '-';
  bool ok = name.size() >= 2 && name != "C" && name != "POSIX";
  for (const char c : name) ok = ok && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-');
  return ok ? name : "en-US";
}

}  // namespace drovane
