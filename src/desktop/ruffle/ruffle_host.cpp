#include "desktop/ruffle/ruffle_host.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <optional>
#include <utility>

#include <unistd.h>

#include "desktop/ruffle/course_scheme.h"
#include "desktop/ruffle/page_script.h"
#include "desktop/ruffle/ruffle_control.h"
#include "desktop/ruffle/ruffle_host_state.h"
#include "desktop/ui/event_gate.h"
#include "desktop/web/page_values.h"
#include "desktop/web/player_scheme.h"
#include "desktop/web/served_files.h"
#include "desktop/web/web_context.h"

namespace drovane {

namespace {

const char* const kPageUri = "drovane://player/runtime/page/player.html";

}  // namespace

std::unique_ptr<TPageView> TRuffleMovieHost::Impl::MakeView(WebKitWebView* related) {
  auto page = std::make_unique<TPageView>();
  page->Host = this;
  page->Serial = NextSerial++;
  const TPageView* shares = related ? PageOf(related) : nullptr;
  page->Process = shares ? shares->Process : NextProcess++;
  page->Content.reset(webkit_user_content_manager_new());
  webkit_user_content_manager_register_script_message_handler(page->Content.get(), "drovane");
  g_signal_connect(page->Content.get(), "script-message-received::drovane",
                   G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
                     auto* view = static_cast<TPageView*>(data);
                     view->Host->OnMessage(*view, webkit_javascript_result_get_js_value(result));
                   }),
                   page.get());
  // Movies sound from their first frame, as in the old control: the page's
  // one audio output starts when the page loads, without waiting for a click.
  page->View = NewWebView(Context.get(), related, Settings.get(), page->Content.get());
  GdkRGBA black = {0, 0, 0, 1};
  webkit_web_view_set_background_color(page->View.get(), &black);

  g_signal_connect(page->View.get(), "decide-policy",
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
  g_signal_connect(page->View.get(), "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                  gpointer) -> gboolean { return TRUE; }),
                   nullptr);
  g_signal_connect(page->View.get(), "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
                     static_cast<Impl*>(self)->Log("the web process of a movie view ended (reason " +
                                                   std::to_string(static_cast<int>(reason)) + ")");
                   }),
                   this);
  g_signal_connect(
      page->View.get(), "load-failed",
      G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer self) -> gboolean {
        static_cast<Impl*>(self)->Log(std::string("the player page did not load: ") + (uri ? uri : "") +
                                      ": " + (error ? error->message : ""));
        return FALSE;
      }),
      this);
  if (!related) {
    g_signal_connect(page->View.get(), "focus-in-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                       static_cast<Impl*>(self)->FocusShownMovie();
                       return FALSE;
                     }),
                     this);
  }
  webkit_web_view_load_uri(page->View.get(), kPageUri);
  return page;
}

namespace {
bool SharesProcess(const TPageView* a, const TPageView& b) { return a && a->Process == b.Process; }
}  // namespace

void TRuffleMovieHost::Impl::Run(TPageView& page, const std::string& script) {
  // The views of one web process run their scripts one at a time.
  const TPageView* waiting = Commands.WaitingPage();
  if (waiting != &page && SharesProcess(waiting, page)) Commands.LetGo();
  if (!page.PageReady || page.HeldBy) {
    page.Pending.push_back(script);
    return;
  }
  webkit_web_view_evaluate_javascript(
      page.View.get(), script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      // Nothing waits for the end of the script.
      [](GObject* view, GAsyncResult* result, gpointer) { FinishPageScript(view, result); }, nullptr);
}

std::optional<std::string> TRuffleMovieHost::Impl::RunAndWait(TPageView& page, const std::string& script,
                                                              bool* failed) {
  if (!page.PageReady || page.HeldBy) return std::nullopt;
  // A page waiting for a command would not run the script.
  if (SharesProcess(Commands.WaitingPage(), page)) Commands.LetGo();
  struct TReply {
    bool Done = false;
    bool Null = true;
    std::string Text;
    bool Failed = false;
  };
  auto reply = std::make_shared<TReply>();
  auto* holder = new std::shared_ptr<TReply>(reply);
  webkit_web_view_evaluate_javascript(
      page.View.get(), script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<TReply>> r(static_cast<std::shared_ptr<TReply>*>(data));
        const TScriptEnd end = FinishPageScript(view, result);
        (*r)->Done = true;
        (*r)->Failed = end.Error.has_value();
        (*r)->Null = !end.Value;
        if (end.Value) (*r)->Text = *end.Value;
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

// A missing file answers with 404, so that the movie's load fails at once
// ("URLNotFound") instead of never completing.
void RespondNotFound(WebKitURISchemeRequest* request) {
  RespondText(request, 404, "not found", "text/plain", kFlashSchemeHeaders);
}

}  // namespace

void TRuffleMovieHost::Impl::Serve(WebKitURISchemeRequest* request) {
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const TSchemeRequest parsed = ParseSchemeUri(uri);
  if (parsed.Area == TSchemeArea::Command && method && std::strcmp(method, "POST") == 0) {
    Commands.Serve(request, parsed.Rest);
    return;
  }
  if (method && std::strcmp(method, "GET") != 0) {
    // Only reads: a movie has nothing to post to.
  } else if (parsed.Area == TSchemeArea::Runtime) {
    if (const auto file = ConfinedPath(Options.RuntimeFolder, parsed.Rest))
      if (const TGBytesRef data = MapFileBytes(*file)) {
        RespondBytes(request, 200, data.get(), ContentTypeOf(*file), kFlashSchemeHeaders);
        return;
      }
  } else if (parsed.Area == TSchemeArea::Course || parsed.Area == TSchemeArea::Root) {
    if (const auto file = CourseFileOf(parsed)) {
      // The movie a control shows is served as the host prepared it.
      if (const auto movie = Movies.find(*file); movie != Movies.end()) {
        RespondText(request, 200, movie->second, ContentTypeOf(*file), kFlashSchemeHeaders);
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
        RespondFile(request, std::move(*open), ContentTypeOf(*file), kFlashSchemeHeaders);
        return;
      }
    }
  }
  Log("not served: " + uri);
  RespondNotFound(request);
}

TPageView* TRuffleMovieHost::Impl::PageOf(WebKitWebView* view) {
  if (Main && Main->View.get() == view) return Main.get();
  if (Spare && Spare->View.get() == view) return Spare.get();
  for (const auto& page : Retired)
    if (page->View.get() == view) return page.get();
  const auto it = Hidden.find(view);
  return it == Hidden.end() ? nullptr : it->second.get();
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
  webkit_web_view_load_uri(page.View.get(), kPageUri);
  std::vector<TRuffleControlImpl*> on_page;
  for (const auto& [id, control] : Controls)
    if (&control->Page() == &page) on_page.push_back(control);
  // A movie that made the runtime panic is not loaded again: it would again.
  for (TRuffleControlImpl* control : on_page) control->Rebuild(control != loading && !control->Panicked());
}

// The keyboard goes to the movie the learner sees: the movie view takes the
// window's focus and the control's player element the page's.
void TRuffleMovieHost::Impl::GiveFocus(TRuffleControlImpl& control) {
  gtk_widget_grab_focus(GTK_WIDGET(control.Page().View.get()));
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
  gtk_overlay_add_overlay(GTK_OVERLAY(Pages.get()), GTK_WIDGET(Spare->View.get()));
  gtk_widget_show(GTK_WIDGET(Spare->View.get()));
  gtk_overlay_reorder_overlay(GTK_OVERLAY(Pages.get()), GTK_WIDGET(Main->View.get()), -1);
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
  if (Pages) gtk_overlay_reorder_overlay(GTK_OVERLAY(Pages.get()), GTK_WIDGET(Main->View.get()), -1);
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
  const auto it = Hidden.find(page->View.get());
  if (it == Hidden.end()) return;
  std::unique_ptr<TPageView> owned = std::move(it->second);
  Hidden.erase(it);
  DestroyView(std::move(owned));
}

void TRuffleMovieHost::Impl::DestroyView(std::unique_ptr<TPageView> page) {
  Commands.Forget(page.get());
  g_signal_handlers_disconnect_by_data(page->Content.get(), page.get());
  g_signal_handlers_disconnect_by_data(page->View.get(), this);
  if (page->Window) {
    gtk_widget_destroy(page->Window);
  } else if (GtkWidget* parent = gtk_widget_get_parent(GTK_WIDGET(page->View.get()))) {
    gtk_container_remove(GTK_CONTAINER(parent), GTK_WIDGET(page->View.get()));
  }
  page->View.reset();
  page->Content.reset();
}

TCommandBridge::TWiring TRuffleMovieHost::Impl::CommandWiring() {
  TCommandBridge::TWiring wiring;
  wiring.PageOf = [this](WebKitWebView* view) { return PageOf(view); };
  wiring.Handle = [this](int control, int generation, bool ready, const std::u16string& command,
                         const std::u16string& args) {
    const auto it = Controls.find(control);
    return it != Controls.end() && it->second->Handle(generation, ready, command, args);
  };
  wiring.Log = [this](const std::string& line) { Log(line); };
  wiring.WaitMilliseconds = Options.WaitMilliseconds;
  wiring.CommandWaitMilliseconds = Options.CommandWaitMilliseconds;
  return wiring;
}

TRuffleMovieHost::TRuffleMovieHost(TRuffleHostOptions options)
    : impl_(std::make_unique<Impl>(std::move(options))) {
  Impl& d = *impl_;
  d.CourseKeyText = CourseKey(d.Options.CourseFolder);
  d.MaxLoadBytes = d.Options.MaxLoadBytes > 0 ? d.Options.MaxLoadBytes : DefaultMaxLoadBytes();

  d.Context = NewWebContext(d.Options.DataFolder, d.Options.Language);
  d.SchemeTarget =
      RegisterPlayerScheme(d.Context.get(), [&d](WebKitURISchemeRequest* request) { d.Serve(request); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(d.Context.get());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "drovane");

  // window.open reaches the policy decision of the views, which sends the web to the browser.
  d.Settings = NewPageSettings(d.Options.ConsoleToStdout);
  webkit_settings_set_enable_webgl(d.Settings.get(), TRUE);
  webkit_settings_set_enable_html5_local_storage(d.Settings.get(), !d.Options.DataFolder.empty());

  d.Main = d.MakeView(nullptr);
  if (d.Options.MovieArea) {
    d.Pages = SinkGObject(gtk_overlay_new());
    gtk_overlay_add_overlay(GTK_OVERLAY(d.Pages.get()), GTK_WIDGET(d.Main->View.get()));
    gtk_widget_show(GTK_WIDGET(d.Main->View.get()));
    gtk_container_add(GTK_CONTAINER(d.Options.MovieArea), d.Pages.get());
    gtk_widget_show(d.Pages.get());
  }
}

TRuffleMovieHost::~TRuffleMovieHost() {
  Impl& d = *impl_;
  d.SchemeTarget->Serve = nullptr;
  d.Commands.Close();
  for (const guint timer : d.Timers) g_source_remove(timer);
  d.Timers.clear();
  for (auto& [view, page] : d.Hidden) d.DestroyView(std::move(page));
  d.Hidden.clear();
  for (auto& page : d.Retired) d.DestroyView(std::move(page));
  d.Retired.clear();
  if (d.Spare) d.DestroyView(std::move(d.Spare));
  d.DestroyView(std::move(d.Main));
  if (d.Pages) {
    if (GtkWidget* parent = gtk_widget_get_parent(d.Pages.get()))
      gtk_container_remove(GTK_CONTAINER(parent), d.Pages.get());
    d.Pages.reset();
  }
  d.Settings.reset();
  d.Context.reset();
}

std::unique_ptr<TFlashPlayerControl> TRuffleMovieHost::CreateControl(TControlPlacement placement) {
  Impl& d = *impl_;
  if (placement == TControlPlacement::FillMovieArea)
    return std::make_unique<TRuffleControlImpl>(d, d.PageForNewMovie(), d.NextId++, false);
  if (SharesProcess(d.Commands.WaitingPage(), *d.Main))
    d.Commands.LetGo();  // the new view's page needs the web process
  auto page = d.MakeView(d.Main->View.get());
  page->Window = gtk_offscreen_window_new();
  gtk_container_add(GTK_CONTAINER(page->Window), GTK_WIDGET(page->View.get()));
  gtk_widget_show_all(page->Window);
  TPageView& ref = *page;
  d.Hidden[page->View.get()] = std::move(page);
  return std::make_unique<TRuffleControlImpl>(d, ref, d.NextId++, true);
}

WebKitWebView* TRuffleMovieHost::MovieView() const { return impl_->Main->View.get(); }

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

}  // namespace drovane
