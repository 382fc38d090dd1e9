// The player's scheme on a real WebKitGTK context: a page of the scheme reads
// the answers (status, type, the view's header fields, the bytes) and posts
// a body larger than one read; once the owner has gone, requests fail.
#include "desktop/web/player_scheme.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "desktop/web/page_values.h"
#include "desktop/web/web_context.h"
#include "support/main_loop.h"

namespace drovane::testing_support {
namespace {

// As the Flash host's: the page's own origin may read its answers.
const TSchemeHeaders kHeaders = {{"Access-Control-Allow-Origin", "drovane://test"},
                                 {"X-Drovane-Test", "view"},
                                 {"Cache-Control", "no-store"}};

class PlayerSchemeTest : public ::testing::Test {
 protected:
  // GTK has to be initialised before a web view is made, and once does for every test of the
  // suite.
  static void SetUpTestSuite() {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display: run under xvfb-run -a";
  }

  // Builds a fresh context and view for each test and returns only when the page has loaded, so a
  // test's script runs in a document of the scheme's own origin. The scheme is registered before
  // the load, since that load is its first request.
  void SetUp() override {
    context_ = NewWebContext("", "en-US");
    target_ =
        RegisterPlayerScheme(context_.get(), [this](WebKitURISchemeRequest* request) { Serve(request); });
    // Without this WebKit refuses fetch() to a custom scheme, and the tests read their answers
    // through fetch().
    webkit_security_manager_register_uri_scheme_as_cors_enabled(
        webkit_web_context_get_security_manager(context_.get()), "drovane");
    settings_ = NewPageSettings(false);
    content_.reset(webkit_user_content_manager_new());
    view_ = NewWebView(context_.get(), nullptr, settings_.get(), content_.get());
    // Connected before the load starts, so its end can't be missed.
    g_signal_connect(view_.get(), "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                       // WebKit sends this event after a failed load too: loaded_ means that the
                       // load ended, not that it succeeded.
                       if (event == WEBKIT_LOAD_FINISHED)
                         static_cast<PlayerSchemeTest*>(self)->loaded_ = true;
                     }),
                     this);
    webkit_web_view_load_uri(view_.get(), "drovane://test/page.html");
    ASSERT_TRUE(PumpUntil([&] { return loaded_; })) << "the page did not load";
  }

  // The signal handler and the Serve callback both hold `this`, so both are cut off before the
  // fixture is destroyed.
  void TearDown() override {
    g_signal_handlers_disconnect_by_data(view_.get(), this);
    target_->Serve = nullptr;
    view_.reset();
  }

  // Answers by comparing the whole URI, so a name that isn't listed gets the 404 that the
  // missing-file check expects.
  void Serve(WebKitURISchemeRequest* request) {
    const std::string uri = webkit_uri_scheme_request_get_uri(request);
    if (uri == "drovane://test/page.html") {
      RespondText(request, 200, "<!doctype html><title>t</title>", "text/html; charset=utf-8", kHeaders);
    } else if (uri == "drovane://test/data.txt") {
      // Three characters in five bytes: a Content-Length of 5 shows that bytes are counted.
      RespondText(request, 200, "\xC3\xA9t\xC3\xA9", "text/plain; charset=utf-8", kHeaders);
    } else if (uri == "drovane://test/echo") {
      const std::string body = SchemeRequestBody(request);
      unsigned sum = 0;
      // The order of the bytes counts, so swapped or lost pieces change the sum; unsigned
      // arithmetic wraps at 32 bits, as Math.imul and >>> 0 do in the page. For "ab": 97 * 31 + 98
      // = 3105, answered as "2:3105".
      for (const char c : body) sum = sum * 31 + static_cast<unsigned char>(c);
      RespondText(request, 200, std::to_string(body.size()) + ":" + std::to_string(sum), "text/plain",
                  kHeaders);
    } else {
      RespondText(request, 404, "not found", "text/plain", kHeaders);
    }
  }

  // The value of an expression of the page, as text; "(failed)" when the script failed.
  std::string Evaluate(const std::string& script) {
    struct TReply {
      bool Done = false;
      TScriptEnd End;
    } reply;
    // The call only starts the script; the callback fills `reply`, a local of this function,
    // through the raw pointer passed last.
    webkit_web_view_evaluate_javascript(
        view_.get(), script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
          auto* r = static_cast<TReply*>(data);
          r->End = FinishPageScript(view, result);
          r->Done = true;
        },
        &reply);
    // The callback must not outlive the reply: wait for it whatever happens.
    PumpUntil([&] { return reply.Done; }, 600000);
    if (reply.End.Error) return "(failed)";
    return reply.End.Value.value_or("(none)");
  }

  // Runs a script that sets window.got, and waits for it.
  std::string Got(const std::string& script) {
    // Clears the value of an earlier script first, or the poll below would take it for the new
    // answer.
    Evaluate("window.got = undefined;" + script);
    std::string got;
    // A fetch ends after its script has returned, hence the polling; undefined reads as "(none)".
    // If the wait runs out, "(none)" is returned and the caller's comparison fails.
    PumpUntil([&] { return (got = Evaluate("window.got")) != "(none)"; });
    return got;
  }

  // Members are destroyed in reverse order, so the view comes after the objects it was built from.
  TGObjectRef<WebKitWebContext> context_;
  TPlayerSchemeTarget* target_ = nullptr;
  TGObjectRef<WebKitSettings> settings_;
  TGObjectRef<WebKitUserContentManager> content_;
  TGObjectRef<WebKitWebView> view_;
  bool loaded_ = false;
};

TEST_F(PlayerSchemeTest, AnswersCarryTheirStatusTypeFieldsAndBytes) {
  const std::string read =
      "fetch('drovane://test/data.txt').then(r => r.text().then(t => window.got = [r.status, r.statusText, "
      "r.headers.get('Content-Type'), r.headers.get('Content-Length'), r.headers.get('X-Drovane-Test'), "
      "r.headers.get('Cache-Control'), t].join('|')), e => window.got = 'error ' + e);";
  EXPECT_EQ(Got(read), "200|OK|text/plain; charset=utf-8|5|view|no-store|\xC3\xA9t\xC3\xA9");
  const std::string missing =
      "fetch('drovane://test/missing.swf').then(r => r.text().then(t => window.got = [r.status, "
      "r.statusText, "
      "r.headers.get('X-Drovane-Test'), t].join('|')));";
  EXPECT_EQ(Got(missing), "404|Not Found|view|not found");
  EXPECT_EQ(Evaluate("1 +"), "(failed)") << "a script that fails says so";
  EXPECT_EQ(Evaluate("null"), "(none)");
}

TEST_F(PlayerSchemeTest, APostedBodyArrivesWhole) {
  // 200,000 bytes: more than one read of the body.
  const std::string post =
      "const body = Array.from({length: 200000}, (_, i) => String.fromCharCode(97 + i % 26)).join('');"
      "let sum = 0; for (let i = 0; i < body.length; ++i) sum = (Math.imul(sum, 31) + body.charCodeAt(i)) "
      ">>> 0;"
      "fetch('drovane://test/echo', {method: 'POST', body}).then(r => r.text()).then(t => window.got = t + "
      "'=' + body.length + ':' + sum);";
  // Holds two "size:sum" halves around '=': the first counted by Serve from the bytes received,
  // the second by the page from what it sent.
  const std::string got = Got(post);
  const auto eq = got.find('=');
  ASSERT_NE(eq, std::string::npos) << got;
  EXPECT_EQ(got.substr(0, eq), got.substr(eq + 1));
  // Equal halves alone would also pass for a body that was too short in the page, so the size is
  // pinned too.
  EXPECT_EQ(got.substr(0, 7), "200000:");
}

TEST_F(PlayerSchemeTest, RequestsFailOnceTheOwnerHasGone) {
  // The page is loaded already, so only the fetch below meets the empty callback. It must be
  // rejected: an error status such as 404 would still resolve and give 'served'.
  target_->Serve = nullptr;
  EXPECT_EQ(
      Got("fetch('drovane://test/data.txt').then(() => window.got = 'served', () => window.got = 'failed');"),
      "failed");
}

}  // namespace
}  // namespace drovane::testing_support
