/*
 * Drives one movie control on a player page: Load prepares the movie file, serves its bytes and
 * sends the page a script, and the page answers through OnMessage. ready_ follows the start: 0
 * after Rebuild, 1 after Load, 3 once the page reports the movie loaded and 4 once it reports it
 * ready, and GetVariable reads only at 4. generation_ ties messages to their load, so those of a
 * replaced movie are dropped. A failed start goes back through Load on a fresh page, or on to the
 * canvas renderer.
 */
#include "desktop/ruffle/ruffle_control.h"

#include <algorithm>
#include <cstdint>

#include "app/movie/movie_url.h"
#include "desktop/ruffle/host_callbacks.h"
#include "desktop/ruffle/page_script.h"
#include "desktop/ui/event_gate.h"
#include "desktop/web/served_files.h"
#include "lib/file_io.h"
#include "system/codepage/codepage.h"

namespace drovane {

namespace {

// Movies the host rewrites are read whole; far above any course movie, low
// enough that a huge or sparse file named as a movie is refused at once.
constexpr std::size_t kMaxMovieBytes = std::size_t{256} << 20;

// The "#RRGGBB" text of a colour, or empty when it is not one.
std::string CssColour(std::u16string_view colour) {
  // The result is put between quotes in the options without escaping, so only "#" and six hex
  // digits may pass: "#ff8000" does, "#fff" and "red" give an empty text and the option is left
  // out.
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

}  // namespace

void TRuffleControlImpl::Load(const std::u16string& url) {
  // OnMessage relies on this for its second start: it sets Panicked and calls Load, which then
  // gets a fresh page first.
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
  // Reading comes before served_, generation_ and ready_ are changed below, so a file that cannot
  // be read or prepared leaves them as they were.
  try {
    movie = PrepareHostedMovie(ReadRegularFile(file, kMaxMovieBytes));
  } catch (const std::exception& e) {
    host_.Log("movie not loaded: " + file + ": " + e.what());
    return;
  }
  for (const std::string& block : movie.Unhooked)
    host_.Log("movie " + file + ": commands answered late from " + block);
  // Has to run while served_ still names the previous movie, since its entry in Movies is found by
  // that name.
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
  // The trailing slash is kept: "a/b/m.swf" gives "a/b/". A movie at the top of the course gives
  // an empty folder, and the base is then the course address itself.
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

std::optional<std::u16string> TRuffleControlImpl::GetVariable(const std::u16string& name) {
  if (ready_ != 4) return std::nullopt;
  // The outer optional tells whether ReadInCall answered at all, the inner one whether there was a
  // value. The page is asked by script only when there was no answer; an answer without a value is
  // final.
  if (const auto read = host_.Commands.ReadInCall(page_, id_, name)) {
    if (!*read) return std::nullopt;
    return Utf8ToUtf16(**read);
  }
  const auto value =
      host_.RunAndWait(page_, Script("drovane.getVariable(ID," + JsString(name) + ")"), nullptr);
  if (!value) return std::nullopt;
  return Utf8ToUtf16(*value);
}

void TRuffleControlImpl::SetSize(int width, int height) {
  width_ = width;
  height_ = height;
  if (hidden_) {
    gtk_widget_set_size_request(GTK_WIDGET(page_.View.get()), width, height);
    gtk_window_resize(GTK_WINDOW(page_.Window), width, height);
  }
  ApplyZoom();
}

void TRuffleControlImpl::SetVisible(bool visible) {
  visible_ = visible;
  Run(std::string("drovane.setVisible(ID,") + (visible ? "true" : "false") + ");");
  // Before the movie is loaded no focus is given here; the "loaded" message does it later if the
  // control takes keys.
  if (visible_ && ready_ >= 3) host_.GiveFocus(*this);
}

void TRuffleControlImpl::Rebuild(bool reload) {
  Create();
  if (!visible_) Run("drovane.setVisible(ID,false);");
  ApplyZoom();
  // The newly created player has no movie yet, so GetVariable gives nothing until a load has
  // become ready again.
  ready_ = 0;
  if (reload && !url_.empty()) Load(url_);
}

void TRuffleControlImpl::OnMessage(const std::string& kind, int generation, JSCValue* message) {
  if (generation != generation_) return;
  if (kind == "fscommand") {
    std::u16string command = Utf8ToUtf16(JsStringProperty(message, "command"));
    std::u16string args = Utf8ToUtf16(JsStringProperty(message, "args"));  // moved on: it may be long
    const int id = id_;
    TRuffleMovieHost::Impl* host = &host_;
    // The closure holds the id, not the control, and looks it up when it runs: a control that is
    // gone or has loaded another movie by then gets no command.
    TEventGate::Deliver([host, id, generation, command = std::move(command), args = std::move(args)] {
      const auto it = host->Controls.find(id);
      if (it == host->Controls.end() || it->second->generation_ != generation || !it->second->handler_)
        return;
      it->second->handler_(command, args);
    });
  } else if (kind == "loaded") {
    // A "loaded" that comes after "ready" must not lower the state from 4 to 3.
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
    // Load leaves start_retried_ set; if it were cleared there, a movie that fails at each start
    // would be sent to a fresh page without end.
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
    // Tested before renderer_ changes below: a panic under another renderer still has canvas to
    // try and must not mark the page as finished.
    if (kind == "panic" && renderer_ == "canvas") {
      // Nothing is left to try on this page: its runtime is poisoned.
      panicked_ = true;
      page_.Panicked = true;
      host_.Log("Flash runtime: the movie failed; the next movie starts on a fresh page");
    }
    if (renderer_ != "canvas") {
      renderer_ = "canvas";
      // The start counts from the beginning again, but generation_ stays, so messages for this
      // load still pass the check at the top.
      ready_ = 1;
      host_.Log("Flash runtime: the movie starts again with the canvas renderer");
      Run("drovane.recreate(ID,\"canvas\");");
    }
  }
}

// No list and an empty list differ: the first gives null, the second "[]". Before the first name
// out holds just the bracket, so no comma is written.
std::string TRuffleControlImpl::AtOnceList() const {
  if (!run_at_once_) return "null";
  std::string out = "[";
  for (const std::u16string& name : *run_at_once_) out += (out.size() > 1 ? "," : "") + JsString(name);
  return out + "]";
}

void TRuffleControlImpl::StopServing() {
  if (served_.empty()) return;
  bool shown = false;
  // Controls that play the same file share one entry in Movies, so it is erased only when no other
  // control names it. This control is left out of the search because its own served_ is still set.
  for (const auto& [id, control] : host_.Controls)
    shown = shown || (control != this && control->served_ == served_);
  if (!shown) host_.Movies.erase(served_);
  served_.clear();
}

void TRuffleControlImpl::Create() {
  const std::string course = "drovane://player/course/" + host_.CourseKeyText + "/";
  Run("drovaneCourseAddresses.setCourse(" + JsString(Utf8ToUtf16(course)) + ");drovane.create(ID," +
      JsString(Utf8ToUtf16(renderer_)) + ");");
  if (hidden_) Run("drovanePrompts.answerCancelled(ID);");
}

void TRuffleControlImpl::ApplyZoom() {
  if (!zoom_ || width_ <= 0 || height_ <= 0) return;
  const double w = (zoom_->Right - zoom_->Left) / 20.0, h = (zoom_->Bottom - zoom_->Top) / 20.0;
  // The zoom rectangle is in twentieths of a pixel, and CSS applies the translation before the
  // scale. With Left 2000, Right 6000 and a control 400 wide, w is 200 and the scale 2: the left
  // edge at 100px moves to 0, the right edge at 300px to 200 and then to 400.
  const std::string css = "transform-origin:0 0;transform:scale(" + std::to_string(width_ / w) + "," +
                          std::to_string(height_ / h) + ") translate(" + std::to_string(-zoom_->Left / 20.0) +
                          "px," + std::to_string(-zoom_->Top / 20.0) + "px);width:" + std::to_string(w) +
                          "px;height:" + std::to_string(h) + "px;";
  Run("drovane.setZoom(ID," + JsString(Utf8ToUtf16(css)) + ");");
}

TBitmap TRuffleControlImpl::CaptureFrame() {
  host_.Commands.LetGo();  // the snapshot needs the web process
  struct TShot {
    bool Done = false;
    cairo_surface_t* Surface = nullptr;
  } shot;
  webkit_web_view_get_snapshot(
      page_.View.get(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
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
    // The extra reference lets both branches end with the same two destroy calls, one for image
    // and one for the snapshot.
    cairo_surface_destroy(image);
    image = cairo_surface_reference(shot.Surface);
    width = cairo_image_surface_get_width(image);
    height = cairo_image_surface_get_height(image);
  } else {
    // A surface of another type is measured by the clip of a fresh context, which covers all of
    // it, and then painted into an image whose pixels can be read.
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
  // Cairo may hold back drawing; the flush completes it before the pixels are read directly.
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
        // ARGB32 stores colours multiplied by alpha, and this divides it out with rounding: c = 64
        // and a = 128 give (64 * 255 + 64) / 128 = 128. Alpha 0 is handled first, which also
        // avoids a division by zero.
        return a == 0 ? 0 : a == 255 ? c : std::min<std::uint32_t>(255, (c * 255 + a / 2) / a);
      };
      bitmap.At(x, y) = (a << 24) | (channel(16) << 16) | (channel(8) << 8) | channel(0);
    }
  }
  cairo_surface_destroy(image);
  cairo_surface_destroy(shot.Surface);
  return bitmap;
}

}  // namespace drovane
