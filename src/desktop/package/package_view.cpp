#include "desktop/package/package_view.h"

#include <cstring>
#include <utility>

#include "base/text/ascii.h"
#include "desktop/glib/glib_owners.h"
#include "desktop/ui/dialogs.h"
#include "desktop/ui/event_gate.h"
#include "desktop/web/page_values.h"
#include "desktop/web/player_scheme.h"
#include "desktop/web/served_files.h"
#include "desktop/web/web_context.h"
#include "system/codepage/codepage.h"

namespace drovane {

namespace {

// What a package's documents may load: the package itself (and data: and
// blob: addresses it makes), nothing from the network, no file: address.
// Frames may be asked to go to the web, so that a link followed in a frame
// reaches the navigation policy, which sends it to the default application
// (or refuses it) instead of loading it. Forms post nowhere but into the
// package, and nothing leaves it through a base address either.
constexpr const char* kContentPolicy =
    "default-src drovane: data: blob: 'unsafe-inline' 'unsafe-eval'; frame-src drovane: data: blob: http: "
    "https: "
    "mailto:; form-action drovane:; base-uri drovane:";

// How long the view waits for its launcher page before it shows content anyway.
constexpr int kReadyWaitMs = 10000;

// What every answer of the package's addresses carries: the pages' policy,
// and a check with the view before a stored copy is used again.
const TSchemeHeaders kPackageHeaders = {{"Content-Security-Policy", kContentPolicy},
                                        {"Cache-Control", "no-cache"}};

void RespondText(WebKitURISchemeRequest* request, int status, const std::string& text,
                 const std::string& type) {
  drovane::RespondText(request, status, text, type, kPackageHeaders);
}

std::optional<std::u16string> UnpackApiText(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += static_cast<char16_t>(static_cast<unsigned char>(text[i]));
      continue;
    }
    if (i + 4 >= text.size()) return std::nullopt;
    unsigned unit = 0;
    for (std::size_t k = 1; k <= 4; ++k) {
      const int digit = HexDigitValue(text[i + k]);
      if (digit < 0) return std::nullopt;
      unit = unit * 16 + static_cast<unsigned>(digit);
    }
    out += static_cast<char16_t>(unit);
    i += 4;
  }
  return out;
}

std::string LowerScheme(const std::string& uri) {
  const auto colon = uri.find(':');
  return colon == std::string::npos ? std::string() : AsciiLowered(uri.substr(0, colon));
}

}  // namespace

std::string PackageContentType(std::string_view file_name) {
  const auto dot = file_name.rfind('.');
  const std::string ext =
      dot == std::string_view::npos ? std::string() : AsciiLowered(file_name.substr(dot + 1));
  static const std::pair<const char*, const char*> types[] = {
      {"html", "text/html"},     {"htm", "text/html"},    {"xhtml", "application/xhtml+xml"},
      {"js", "text/javascript"}, {"css", "text/css"},     {"svg", "image/svg+xml"},
      {"mp4", "video/mp4"},      {"m4v", "video/mp4"},    {"webm", "video/webm"},
      {"ogg", "audio/ogg"},      {"wav", "audio/wav"},    {"m4a", "audio/mp4"},
      {"woff", "font/woff"},     {"woff2", "font/woff2"}, {"ttf", "font/ttf"},
      {"ico", "image/x-icon"},   {"webp", "image/webp"},  {"txt", "text/plain"},
      {"xml", "text/xml"},       {"xsd", "text/xml"},
  };
  for (const auto& [name, type] : types)
    if (ext == name) return type;
  return ContentTypeOf(file_name);
}

std::optional<TApiRequest> ParseApiRequest(std::string_view body) {
  const auto a = body.find('&');
  if (a == std::string_view::npos) return std::nullopt;
  const auto b = body.find('&', a + 1);
  if (b == std::string_view::npos) return std::nullopt;
  auto function = UnpackApiText(body.substr(0, a));
  auto first = UnpackApiText(body.substr(a + 1, b - a - 1));
  auto second = UnpackApiText(body.substr(b + 1));
  if (!function || !first || !second) return std::nullopt;
  return TApiRequest{std::move(*function), std::move(*first), std::move(*second)};
}

std::string PackApiText(std::u16string_view text) {
  const char* hex = kLowerHexDigits;
  std::string out;
  out.reserve(text.size());
  for (const char16_t c : text) {
    if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'.' ||
        c == u'-' || c == u'_') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      for (int shift = 12; shift >= 0; shift -= 4) out += hex[(c >> shift) & 15];
    }
  }
  return out;
}

struct TPackageView::Impl {
  TPackageViewOptions Options;
  std::string Key;   // the package's host name in its addresses
  std::string Root;  // "drovane://KEY/"
  TGObjectRef<WebKitWebContext> Context;
  TGObjectRef<WebKitSettings> Settings;
  TGObjectRef<WebKitUserContentManager> Content;
  TGObjectRef<WebKitWebView> View;
  TPlayerSchemeTarget* SchemeTarget = nullptr;  // owned by the web context
  bool Ready = false;                           // the launcher page is in
  bool Shown = false;                           // content is in the frame
  bool Replacing = false;                       // ShowContent waits for the content to go
  std::string LastAllowed;                      // the address of the last navigation let through
  int Sequence = 0;                             // of the last show() asked of the page
  int LoadedSequence = 0;                       // of the last show() whose page loaded
  int Loads = 0;
  std::string LoadedAddress;
  int InCall = 0;  // API calls being answered (the page waits for them)
  int Shows = 0;   // ShowContent calls, to notice one made from inside another
  std::optional<std::u16string> Deferred;
  guint DeferSource = 0;
  std::vector<GtkWidget*> Popups;  // windows the content opened
  int GoneSequence = -1;           // the content shown last that went by itself

  void Log(const std::string& line) const {
    if (Options.Log) Options.Log(line);
  }

  void Run(const std::string& script) {
    webkit_web_view_evaluate_javascript(View.get(), script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  void Show(const std::u16string& href);
  static gboolean RunDeferred(gpointer self);
  void Serve(WebKitURISchemeRequest* request);
  void ServeCall(WebKitURISchemeRequest* request);
  void OnMessage(JSCValue* message);
  bool Decide(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  TGObjectRef<WebKitWebView> MakeView(WebKitWebView* related);
  GtkWidget* OpenPopup(WebKitWebView* opener, WebKitNavigationAction* action);
  bool ScriptDialog(WebKitWebView* view, WebKitScriptDialog* dialog);
  void TopLoad(WebKitLoadEvent event);
  bool IsOwnAddress(const std::string& target) const;
  void Route(const std::string& target, bool user_gesture);
};

// The content change asked for while the page waited, once it has its answer.
gboolean TPackageView::Impl::RunDeferred(gpointer self) {
  auto* d = static_cast<Impl*>(self);
  d->DeferSource = 0;
  if (d->Deferred) {
    const std::u16string next = std::move(*d->Deferred);
    d->Deferred.reset();
    d->Show(next);
  }
  return G_SOURCE_REMOVE;
}

void TPackageView::Impl::Show(const std::u16string& href) {
  // The page that asked waits for its answer: it goes once that is sent.
  if (InCall > 0) {
    Deferred = href;
    if (!DeferSource) DeferSource = g_idle_add(RunDeferred, this);
    return;
  }
  Deferred.reset();
  const int show = ++Shows;
  if (!Ready && !TEventGate::WaitUntil([&] { return Ready; }, kReadyWaitMs))
    Log("the package's launcher page did not load");
  // Windows the content opened belong to it: they go with it.
  for (GtkWidget* popup : std::vector<GtkWidget*>(Popups))
    webkit_web_view_try_close(WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(popup))));
  if (Shown) {
    const int sequence = ++Sequence;
    Replacing = true;
    Run("drovanePackage.show(" + std::to_string(sequence) + ",\"about:blank\");");
    if (!TEventGate::WaitUntil([&] { return LoadedSequence >= sequence; }, Options.UnloadWaitMilliseconds))
      Log("the package's page did not go within " + std::to_string(Options.UnloadWaitMilliseconds) + " ms");
    Replacing = false;
    Shown = false;
    if (Options.ContentUnloaded) Options.ContentUnloaded();
    if (show != Shows) return;  // what followed the unload showed content of its own
  }
  if (href.empty()) return;
  const int sequence = ++Sequence;
  Shown = true;
  std::u16string_view relative = href;
  while (!relative.empty() && relative.front() == u'/') relative.remove_prefix(1);
  Run("drovanePackage.show(" + std::to_string(sequence) + "," +
      JsString(Utf8ToUtf16(Root) + std::u16string(relative)) + ");");
}

void TPackageView::Impl::Serve(WebKitURISchemeRequest* request) {
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const std::string prefix = "drovane://" + Key + "/";
  if (uri.size() >= prefix.size() && g_ascii_strncasecmp(uri.c_str(), prefix.c_str(), prefix.size()) == 0) {
    std::string path = uri.substr(prefix.size());
    std::string query;
    if (const auto hash = path.find('#'); hash != std::string::npos) path.resize(hash);
    if (const auto mark = path.find('?'); mark != std::string::npos) {
      query = path.substr(mark + 1);
      path.resize(mark);
    }
    const bool post = method && std::strcmp(method, "POST") == 0;
    if (path.empty() && post && query == "api") {
      ServeCall(request);
      return;
    }
    if (!post && path.empty()) {
      // No file of the package has the empty path: the root is the launcher.
      if (const auto page = ConfinedPath(Options.PageFolder, "launcher.html"))
        if (auto open = OpenRegularFile(*page)) {
          RespondFile(request, std::move(*open), "text/html; charset=utf-8", kPackageHeaders);
          return;
        }
    } else if (!post) {
      if (const auto file = ConfinedPath(Options.PackageFolder, path))
        if (auto open = OpenRegularFile(*file)) {
          RespondFile(request, std::move(*open), PackageContentType(*file), kPackageHeaders);
          return;
        }
    }
  }
  Log("not served: " + uri);
  RespondText(request, 404, "not found", "text/plain");
}

void TPackageView::Impl::ServeCall(WebKitURISchemeRequest* request) {
  const auto call = ParseApiRequest(SchemeRequestBody(request));
  if (!call) {
    RespondText(request, 404, "malformed call", "text/plain");
    return;
  }
  std::u16string answer;
  ++InCall;
  try {
    if (Options.Call) answer = Options.Call(call->Function, call->First, call->Second);
  } catch (const std::exception& e) {
    Log(std::string("the API call failed: ") + e.what());
    answer = call->Function == u"LMSGetValue" ? u"" : u"false";
  }
  --InCall;
  RespondText(request, 200, PackApiText(answer), "text/plain");
}

void TPackageView::Impl::OnMessage(JSCValue* message) {
  if (!jsc_value_is_object(message)) return;
  const std::string kind = JsStringProperty(message, "kind");
  if (kind == "ready") {
    Ready = true;
  } else if (kind == "call") {
    // A call made while its page went: the page has had its answer already.
    const auto call = ParseApiRequest(JsStringProperty(message, "body"));
    if (!call) return;
    ++InCall;
    try {
      if (Options.Call) Options.Call(call->Function, call->First, call->Second);
    } catch (const std::exception& e) {
      Log(std::string("the API call failed: ") + e.what());
    }
    --InCall;
  } else if (kind == "close") {
    // Unless the player has moved on already (what followed its LMSFinish).
    Log("the content closed its window");
    if (Deferred || JsIntProperty(message, "sequence") != Sequence) return;
    Deferred = u"";
    if (!DeferSource) DeferSource = g_idle_add(RunDeferred, this);
  } else if (kind == "gone") {
    // The content went by itself (not replaced or cleared by ShowContent);
    // what it went to is still shown, and goes when ShowContent asks.
    if (!Replacing && Shown && JsIntProperty(message, "sequence") == Sequence) {
      GoneSequence = Sequence;
      ++InCall;
      if (Options.ContentUnloaded) Options.ContentUnloaded();
      --InCall;
    }
  } else if (kind == "loaded") {
    const int sequence = JsIntProperty(message, "sequence");
    if (sequence > LoadedSequence) LoadedSequence = sequence;
    LoadedAddress = JsStringProperty(message, "address");
    if (LoadedAddress != "about:blank" && !LoadedAddress.empty()) {
      ++Loads;
      Log("page: " + LoadedAddress);
    }
  }
}

// Where the page may go: the package's own addresses stay in the view, web
// and mail addresses that the learner followed open in the default
// application, and nothing else is loaded.
bool TPackageView::Impl::Decide(WebKitWebView* view, WebKitPolicyDecision* decision,
                                WebKitPolicyDecisionType type) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (webkit_response_policy_decision_is_mime_type_supported(response)) {
      webkit_policy_decision_use(decision);
      return true;
    }
    // A document the view cannot show (a PDF) opens in its application.
    const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    const std::string address = uri ? uri : "";
    const std::string prefix = Root;
    webkit_policy_decision_ignore(decision);
    if (address.compare(0, prefix.size(), prefix) == 0) {
      std::string path = address.substr(prefix.size());
      path = path.substr(0, path.find_first_of("?#"));
      if (const auto file = ConfinedPath(Options.PackageFolder, path)) {
        Log("opening the package file: " + *file);
        if (Options.OpenFile) Options.OpenFile(*file);
      }
    }
    return true;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string target = uri ? uri : "";
  // The view's frames go to about:blank only when the player clears the
  // content: any other such navigation is the top being taken away (the
  // engine does not say which frame a navigation is for). A frame of the
  // content that a page clears keeps its page; a new one is blank anyway.
  if (view == View.get() && Ready && !Replacing && target == "about:blank" &&
      type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    webkit_policy_decision_ignore(decision);
    Log("a page tried to replace the player's launcher with about:blank: refused");
    return true;
  }
  if (IsOwnAddress(target)) {
    LastAllowed = target;
    webkit_policy_decision_use(decision);
    return true;
  }
  webkit_policy_decision_ignore(decision);
  Route(target, webkit_navigation_action_is_user_gesture(action));
  return true;
}

bool TPackageView::Impl::IsOwnAddress(const std::string& target) const {
  return g_ascii_strncasecmp(target.c_str(), Root.c_str(), Root.size()) == 0 || target == "about:blank" ||
         target == "about:srcdoc";
}

// An address outside the package: web and mail addresses the learner's
// click asked for go to the default application; nothing else goes anywhere.
void TPackageView::Impl::Route(const std::string& target, bool user_gesture) {
  const std::string scheme = LowerScheme(target);
  if ((scheme == "http" || scheme == "https" || scheme == "mailto") && user_gesture) {
    Log("opening with the default application: " + target);
    if (Options.OpenExternal) Options.OpenExternal(target);
    return;
  }
  Log("link refused: " + target);
}

TGObjectRef<WebKitWebView> TPackageView::Impl::MakeView(WebKitWebView* related) {
  // Pages sound and play their media as soon as they load, as the courses' movies do.
  TGObjectRef<WebKitWebView> owned = NewWebView(Context.get(), related, Settings.get(), Content.get());
  WebKitWebView* view = owned.get();
  g_signal_connect(view, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView* v, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer self) -> gboolean {
                     return static_cast<Impl*>(self)->Decide(v, decision, type);
                   }),
                   this);
  // A page's own window.open of a package address: a window of its own,
  // whose opener chain leads back to the API.
  g_signal_connect(
      view, "create",
      G_CALLBACK(+[](WebKitWebView* opener, WebKitNavigationAction* action, gpointer self) -> GtkWidget* {
        return static_cast<Impl*>(self)->OpenPopup(opener, action);
      }),
      this);
  g_signal_connect(view, "script-dialog",
                   G_CALLBACK(+[](WebKitWebView* v, WebKitScriptDialog* dialog, gpointer self) -> gboolean {
                     return static_cast<Impl*>(self)->ScriptDialog(v, dialog);
                   }),
                   this);
  g_signal_connect(view, "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                                  gpointer) -> gboolean {
                     // Reload and the inspector have no place in the player; copy and paste stay.
                     GList* items = webkit_context_menu_get_items(menu);
                     std::vector<WebKitContextMenuItem*> drop;
                     for (GList* it = items; it; it = it->next) {
                       auto* item = static_cast<WebKitContextMenuItem*>(it->data);
                       switch (webkit_context_menu_item_get_stock_action(item)) {
                         case WEBKIT_CONTEXT_MENU_ACTION_COPY:
                         case WEBKIT_CONTEXT_MENU_ACTION_CUT:
                         case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
                         case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
                           break;
                         default:
                           drop.push_back(item);
                       }
                     }
                     for (WebKitContextMenuItem* item : drop) webkit_context_menu_remove(menu, item);
                     return webkit_context_menu_get_n_items(menu) == 0;
                   }),
                   nullptr);
  return owned;
}

// Leaving a page for another item needs no confirmation of the page; its
// alert and confirm boxes are the player's, titled with the package's title
// (a prompt keeps the engine's own box).
bool TPackageView::Impl::ScriptDialog(WebKitWebView* view, WebKitScriptDialog* dialog) {
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  if (type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
    webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
    return true;
  }
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return false;
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  const bool confirm = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
  GtkWidget* box = gtk_message_dialog_new(GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr, GTK_DIALOG_MODAL,
                                          confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                                          confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s",
                                          webkit_script_dialog_get_message(dialog));
  gtk_window_set_title(GTK_WINDOW(box), Options.Title.empty() ? "drovane_player" : Options.Title.c_str());
  const gint response = RunDialog(GTK_DIALOG(box), Options.DialogHook);
  gtk_widget_destroy(box);
  if (confirm) webkit_script_dialog_confirm_set_confirmed(dialog, response == GTK_RESPONSE_OK);
  return true;
}

GtkWidget* TPackageView::Impl::OpenPopup(WebKitWebView* opener, WebKitNavigationAction* action) {
  // Only the package's own pages open in a window of the player.
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string target = uri ? uri : "";
  if (!target.empty() && !IsOwnAddress(target)) {
    Route(target, webkit_navigation_action_is_user_gesture(action));
    return nullptr;
  }
  // A window only for the learner's click, and a few at a time: a page
  // cannot fill the screen (and the memory) with windows of its own.
  if (!webkit_navigation_action_is_user_gesture(action)) {
    Log("a window the content opened without a click was refused: " + target);
    return nullptr;
  }
  if (static_cast<int>(Popups.size()) >= Options.MaxWindows) {
    Log("a window the content opened was refused: " + std::to_string(Popups.size()) + " are open: " + target);
    return nullptr;
  }
  const TGObjectRef<WebKitWebView> owned = MakeView(opener);  // the window takes a reference of its own
  WebKitWebView* view = owned.get();
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 900, 650);
  if (GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(View.get())); GTK_IS_WINDOW(top))
    gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(top));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  Popups.push_back(window);
  g_signal_connect(view, "ready-to-show", G_CALLBACK(+[](WebKitWebView* v, gpointer) {
                     gtk_widget_show_all(gtk_widget_get_toplevel(GTK_WIDGET(v)));
                   }),
                   nullptr);
  g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView* v, gpointer) {
                     gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(v)));
                   }),
                   nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget* w, gpointer self) {
                     auto& popups = static_cast<Impl*>(self)->Popups;
                     std::erase(popups, w);
                   }),
                   this);
  return GTK_WIDGET(view);
}

// The launcher stays the top of the view. A page of the package that a
// link or script sends to the top ("_top", top.location) goes into the
// content frame instead; any other address (about:blank) is refused and
// logged. Should one get through all the same, the launcher is loaded again
// and the content that was shown counts as gone.
void TPackageView::Impl::TopLoad(WebKitLoadEvent event) {
  if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_COMMITTED) return;
  // The navigation that starts is the last one the policy let through.
  const char* uri = webkit_web_view_get_uri(View.get());
  const std::string target = event == WEBKIT_LOAD_STARTED ? LastAllowed : uri ? uri : "";
  if (target == Root || target.empty()) return;
  if (event == WEBKIT_LOAD_STARTED) {
    if (!Ready) return;
    webkit_web_view_stop_loading(View.get());
    if (target.rfind(Root, 0) == 0) {
      Log("a page went to the top of the view: shown in the content frame: " + target);
      Run("drovanePackage.show(" + std::to_string(Sequence) + "," + JsString(Utf8ToUtf16(target)) + ");");
    } else {
      Log("a page tried to replace the player's launcher with " + target + ": refused");
    }
    return;
  }
  Log("the top of the view went to " + target + ": the launcher is loaded again");
  Ready = false;
  LoadedSequence = Sequence;
  webkit_web_view_load_uri(View.get(), Root.c_str());
  if (Shown) {
    Shown = false;
    if (GoneSequence != Sequence && Options.ContentUnloaded) Options.ContentUnloaded();
  }
}

TPackageView::TPackageView(TPackageViewOptions options) : impl_(std::make_unique<Impl>()) {
  Impl& d = *impl_;
  d.Options = std::move(options);
  d.Key = CourseKey(d.Options.PackageFolder);
  d.Root = "drovane://" + d.Key + "/";

  d.Context = NewWebContext("", d.Options.Language);
  d.SchemeTarget =
      RegisterPlayerScheme(d.Context.get(), [&d](WebKitURISchemeRequest* request) { d.Serve(request); });
  d.Settings = NewPageSettings(d.Options.ConsoleToStdout);

  d.Content.reset(webkit_user_content_manager_new());
  webkit_user_content_manager_register_script_message_handler(d.Content.get(), "drovanePackage");
  g_signal_connect(d.Content.get(), "script-message-received::drovanePackage",
                   G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
                     static_cast<Impl*>(self)->OnMessage(webkit_javascript_result_get_js_value(result));
                   }),
                   &d);
  d.View = d.MakeView(nullptr);
  // The launcher stays the top of the view: a page of the package that a
  // link or script sends to the top ("_top", top.location) goes into the
  // content frame instead.
  g_signal_connect(d.View.get(), "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     static_cast<Impl*>(self)->TopLoad(event);
                   }),
                   &d);
  g_signal_connect(d.View.get(), "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
                     static_cast<Impl*>(self)->Log("the web process of the package view ended (reason " +
                                                   std::to_string(static_cast<int>(reason)) + ")");
                   }),
                   &d);
  webkit_web_view_load_uri(d.View.get(), d.Root.c_str());
}

TPackageView::~TPackageView() {
  Impl& d = *impl_;
  d.SchemeTarget->Serve = nullptr;
  if (d.DeferSource) g_source_remove(d.DeferSource);
  for (GtkWidget* popup : std::vector<GtkWidget*>(d.Popups)) gtk_widget_destroy(popup);
  g_signal_handlers_disconnect_by_data(d.Content.get(), &d);
  g_signal_handlers_disconnect_by_data(d.View.get(), &d);
  if (GtkWidget* parent = gtk_widget_get_parent(GTK_WIDGET(d.View.get())))
    gtk_container_remove(GTK_CONTAINER(parent), GTK_WIDGET(d.View.get()));
  // Released in this order: the view before what it uses.
  d.View.reset();
  d.Content.reset();
  d.Settings.reset();
  d.Context.reset();
}

GtkWidget* TPackageView::Widget() const { return GTK_WIDGET(impl_->View.get()); }
WebKitWebView* TPackageView::View() const { return impl_->View.get(); }

void TPackageView::ShowContent(const std::u16string& launch_href) { impl_->Show(launch_href); }

std::string TPackageView::Root() const { return impl_->Root; }
int TPackageView::ContentLoads() const { return impl_->Loads; }
int TPackageView::OpenWindows() const { return static_cast<int>(impl_->Popups.size()); }
std::string TPackageView::ContentAddress() const { return impl_->LoadedAddress; }

}  // namespace drovane
