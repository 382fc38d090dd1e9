// The package view in real WebKitGTK: pages of a small package of the
// tests' own find window.API through their frames and call it synchronously
// with any text; nothing comes from the network or from file: addresses;
// links clicked with the real pointer move the pages or go to the default
// application; a page's unload calls arrive before the view moves on.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "desktop/package/package_view.h"
#include "support/main_loop.h"
#include "support/temp_dir.h"
#include "system/codepage/codepage.h"

// After gtest: X11 defines None.
#include <gdk/gdkx.h>

namespace drovane::testing_support {
namespace {

const std::string kPages = std::string(DROVANE_FIXTURES) + "/package-view/";
const std::string kPageFolder = std::string(DROVANE_RUFFLE_RUNTIME_DIR) + "package/";

struct TCall {
  std::u16string Function, First, Second;
};

class PackageViewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display: run under xvfb-run -a";
  }

  void SetUp() override {
    TPackageViewOptions options;
    options.PackageFolder = kPages;
    options.PageFolder = kPageFolder;
    options.Call = [this](std::u16string_view function, std::u16string_view first,
                          std::u16string_view second) {
      calls_.push_back({std::u16string(function), std::u16string(first), std::u16string(second)});
      if (on_call_) on_call_(calls_.back());
      return Answer(calls_.back());
    };
    options.ContentUnloaded = [this] { unloaded_at_.push_back(calls_.size()); };
    options.OpenExternal = [this](const std::string& uri) { opened_.push_back(uri); };
    options.Log = [this](const std::string& line) { log_ += line + "\n"; };
    options.ConsoleToStdout = std::getenv("DROVANE_DEBUG") != nullptr;
    options.Title = "Golf Explained";
    options.DialogHook = [this](GtkDialog* dialog) {
      if (hook_) hook_(dialog);
    };
    view_ = std::make_unique<TPackageView>(options);
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 800, 600);
    gtk_container_add(GTK_CONTAINER(window_), view_->Widget());
    gtk_widget_show_all(window_);
  }

  void TearDown() override {
    if (HasFailure()) std::fprintf(stderr, "view log:\n%s\n", log_.c_str());
    view_.reset();
    gtk_widget_destroy(window_);
    PumpFor(50);
  }

  // A small LMS of the test's own: values kept as set, texts that show what arrived.
  std::u16string Answer(const TCall& call) {
    if (call.Function == u"LMSSetValue") {
      values_[call.First] = call.Second;
      return u"true";
    }
    if (call.Function == u"LMSGetValue") return values_[call.First];
    if (call.Function == u"LMSGetLastError") return u"0";
    if (call.Function == u"LMSGetErrorString") return call.First == u"401" ? u"Not implemented error" : u"";
    if (call.Function == u"LMSGetDiagnostic") return u"about " + call.First;
    return u"true";
  }

  bool Called(std::u16string_view function) const {
    for (const TCall& call : calls_)
      if (call.Function == function) return true;
    return false;
  }

  // The view's position of an element of the content frame's document.
  bool ElementCentre(const std::string& id, double& x, double& y) {
    const std::string script =
        "(() => { const f = document.getElementById('content');"
        " const r = f.contentDocument.getElementById('" +
        id +
        "').getBoundingClientRect(); const o = f.getBoundingClientRect();"
        " return (o.left + r.left + r.width / 2) + ',' + (o.top + r.top + r.height / 2); })()";
    const auto value = Evaluate(script);
    if (!value || value->find(',') == std::string::npos) return false;
    x = std::atof(value->c_str());
    y = std::atof(value->c_str() + value->find(',') + 1);
    return true;
  }

  std::optional<std::string> Evaluate(const std::string& script) {
    struct TReply {
      bool Done = false;
      std::optional<std::string> Text;
    } reply;
    webkit_web_view_evaluate_javascript(
        view_->View(), script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
          auto* r = static_cast<TReply*>(data);
          JSCValue* value =
              webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
          if (value && !jsc_value_is_undefined(value) && !jsc_value_is_null(value)) {
            char* text = jsc_value_to_string(value);
            r->Text = text;
            g_free(text);
          }
          if (value) g_object_unref(value);
          r->Done = true;
        },
        &reply);
    PumpUntil([&] { return reply.Done; }, 5000);
    return reply.Text;
  }

  // A real click of the pointer through the X server at a point of the view.
  bool ClickInView(double x, double y) {
    gdk_display_sync(gdk_display_get_default());
    int ox = 0, oy = 0;
    gdk_window_get_origin(gtk_widget_get_window(view_->Widget()), &ox, &oy);
    const std::string command = "xdotool mousemove --sync " + std::to_string(ox + static_cast<int>(x)) + " " +
                                std::to_string(oy + static_cast<int>(y)) + " click 1";
    return std::system(command.c_str()) == 0;
  }

  std::unique_ptr<TPackageView> view_;
  GtkWidget* window_ = nullptr;
  std::vector<TCall> calls_;
  std::function<void(const TCall&)> on_call_;
  std::function<void(GtkDialog*)> hook_;  // answers the page's alert and confirm boxes
  std::map<std::u16string, std::u16string> values_;
  std::vector<std::size_t> unloaded_at_;  // how many calls had come when the content went
  std::vector<std::string> opened_;
  std::string log_;
};

TEST_F(PackageViewTest, EveryCallCarriesItsTextsExactlyBothWays) {
  // Two levels of frames between the page and the launcher; the query reaches the launched page.
  view_->ShowContent(u"nested.html?x=1");
  ASSERT_TRUE(PumpUntil([&] { return Called(u"LMSFinish"); }, 20000));
  const TCall& finish = calls_.back();
  EXPECT_EQ(finish.Function, u"LMSFinish");
  // The page compared every answer with what it had sent.
  EXPECT_EQ(Utf16ToUtf8(finish.First), "good ") << "inner frames have no query of their own";
  const std::vector<std::u16string> texts = {u"plain",
                                             u"\u00e9 \u00fc \u00df \u20ac",
                                             u"\u65e5\u672c\u8a9e",
                                             u"\U0001F600 pair",
                                             std::u16string(1, char16_t(0xD800)) + u" lone",
                                             u"& = % + ? # \"quoted\" 'single'",
                                             std::u16string(u"a\0b", 3),
                                             u"line\nbreak\ttab",
                                             u""};
  for (std::size_t i = 0; i < texts.size(); ++i)
    EXPECT_EQ(values_[u"echo." + Utf8ToUtf16(std::to_string(i))], texts[i]) << "text " << i;
  EXPECT_EQ(values_[u"cmi.core.score.raw"], u"85") << "a number is passed as its text";
  EXPECT_EQ(calls_.front().Function, u"LMSInitialize");
  for (const char16_t* function :
       {u"LMSCommit", u"LMSGetLastError", u"LMSGetErrorString", u"LMSGetDiagnostic"})
    EXPECT_TRUE(Called(function)) << Utf16ToUtf8(function);
}

TEST_F(PackageViewTest, NothingLoadsFromTheNetworkNorFromAFileAddress) {
  // A listening socket that would see any connection the page made.
  const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  ASSERT_GE(server, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(server, 16), 0);
  ASSERT_EQ(::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length), 0);
  TempDir outside;
  const std::string picture = outside / "picture.png";
  WriteFile(picture, ReadFile(kPages + "pixel.png"));

  view_->ShowContent(u"leak.html?port=" + Utf8ToUtf16(std::to_string(ntohs(address.sin_port))) + u"&file=" +
                     Utf8ToUtf16(picture));
  ASSERT_TRUE(PumpUntil([&] { return values_.count(u"results") > 0; }, 20000));
  PumpFor(300);
  const std::string results = Utf16ToUtf8(values_[u"results"]);
  EXPECT_NE(results.find("\"own picture\":\"loaded\""), std::string::npos) << results;
  for (const char* probe : {"web picture", "file picture", "web script", "web fetch"})
    EXPECT_NE(results.find("\"" + std::string(probe) + "\":\"blocked\""), std::string::npos)
        << probe << ": " << results;
  const int connection = ::accept(server, nullptr, nullptr);
  EXPECT_LT(connection, 0) << "the page reached the network";
  if (connection >= 0) ::close(connection);
  ::close(server);
}

TEST_F(PackageViewTest, ClickedLinksMoveThePagesAndWebLinksGoToTheDefaultApplication) {
  view_->ShowContent(u"page1.html");
  ASSERT_TRUE(PumpUntil([&] { return view_->ContentLoads() == 1; }, 20000));
  double x = 0, y = 0;
  ASSERT_TRUE(ElementCentre("next", x, y));
  ASSERT_TRUE(ClickInView(x, y));
  ASSERT_TRUE(PumpUntil([&] { return view_->ContentLoads() == 2; }, 10000));
  EXPECT_EQ(view_->ContentAddress(), view_->Root() + "page2.html?from=1#top");
  EXPECT_EQ(unloaded_at_.size(), 1u) << "the launched page went by itself";

  view_->ShowContent(u"page1.html");
  ASSERT_TRUE(PumpUntil([&] { return view_->ContentLoads() == 3; }, 10000));
  ASSERT_TRUE(ElementCentre("web", x, y));
  ASSERT_TRUE(ClickInView(x, y));
  ASSERT_TRUE(PumpUntil([&] { return !opened_.empty(); }, 10000));
  EXPECT_EQ(opened_, std::vector<std::string>{"http://example.com/golf"});
  PumpFor(200);
  EXPECT_EQ(view_->ContentAddress(), view_->Root() + "page1.html") << "the page stays";
  EXPECT_EQ(unloaded_at_.size(), 2u) << "page2 went when page1 was shown again, and page1 stays";
}

TEST_F(PackageViewTest, APageLeavingMakesItsCallsBeforeTheViewMovesOn) {
  view_->ShowContent(u"unload.html");
  ASSERT_TRUE(PumpUntil([&] { return Called(u"LMSInitialize"); }, 20000));
  const std::size_t before = calls_.size();
  view_->ShowContent(u"page2.html");
  // Inside ShowContent: the leaving page's handlers ran, then the content was reported gone.
  ASSERT_EQ(unloaded_at_.size(), 1u);
  ASSERT_GE(calls_.size(), before + 3);
  EXPECT_EQ(calls_[before].Function, u"LMSCommit");
  EXPECT_EQ(calls_[before + 1].First, u"cmi.core.exit");
  EXPECT_EQ(calls_[before + 1].Second, u"suspend");
  EXPECT_EQ(calls_[before + 2].Function, u"LMSFinish");
  EXPECT_EQ(unloaded_at_[0], calls_.size());
  ASSERT_TRUE(PumpUntil([&] { return view_->ContentAddress() == view_->Root() + "page2.html"; }, 10000));

  // A player that moves on from inside the page's LMSFinish: the page has its
  // answer at once, and the next page comes once it has.
  on_call_ = [this](const TCall& call) {
    if (call.Function == u"LMSFinish") view_->ShowContent(u"page1.html");
  };
  view_->ShowContent(u"finish.html");
  ASSERT_TRUE(PumpUntil([&] { return view_->ContentAddress() == view_->Root() + "page1.html"; }, 10000));
  EXPECT_EQ(values_[u"after finish"], u"true");
  EXPECT_EQ(unloaded_at_.size(), 3u) << "page2 and finish.html went";
}

TEST_F(PackageViewTest, AWindowThePageOpensFindsTheApiThroughItsOpener) {
  view_->ShowContent(u"opener.html");
  ASSERT_TRUE(PumpUntil([&] { return view_->ContentLoads() == 1; }, 20000));
  // Without the learner's click no window opens.
  ASSERT_TRUE(PumpUntil([&] { return log_.find("without a click was refused") != std::string::npos; }, 5000))
      << log_;
  EXPECT_EQ(view_->OpenWindows(), 0);
  // A click asks for more windows than the player keeps open at once.
  double x = 0, y = 0;
  ASSERT_TRUE(ElementCentre("many", x, y));
  ASSERT_TRUE(ClickInView(x, y));
  ASSERT_TRUE(PumpUntil([&] { return log_.find("3 are open") != std::string::npos; }, 10000)) << log_;
  EXPECT_EQ(view_->OpenWindows(), 3);
  ASSERT_TRUE(PumpUntil([&] { return values_.count(u"found by") > 0; }, 20000)) << log_;
  EXPECT_EQ(values_[u"found by"], u"the opener's chain");
  // The windows go with the content that opened them.
  view_->ShowContent(u"page2.html");
  EXPECT_TRUE(PumpUntil([&] { return view_->OpenWindows() == 0; }, 5000));
  // A web address that a click opens goes to the default application.
  const int loads = view_->ContentLoads();
  view_->ShowContent(u"opener.html");
  ASSERT_TRUE(PumpUntil([&] { return view_->ContentLoads() > loads; }, 20000));
  ASSERT_TRUE(ElementCentre("one", x, y));
  ASSERT_TRUE(ClickInView(x, y));
  ASSERT_TRUE(PumpUntil([&] { return !opened_.empty(); }, 10000)) << log_;
  EXPECT_EQ(opened_, std::vector<std::string>{"http://example.com/popup"});
}

TEST_F(PackageViewTest, APageCannotTakeTheTopOfTheViewAway) {
  view_->ShowContent(u"blanktop.html");
  ASSERT_TRUE(
      PumpUntil([&] { return log_.find("the launcher is loaded again") != std::string::npos; }, 20000))
      << log_;
  EXPECT_NE(log_.find("replace the player's launcher with about:blank: refused"), std::string::npos) << log_;
  // The launcher is back, and the page that went is told.
  ASSERT_TRUE(PumpUntil([&] { return view_->Root() == webkit_web_view_get_uri(view_->View()); }, 5000));
  EXPECT_EQ(unloaded_at_.size(), 1u);
  // The launcher still answers, and clearing the content does not wait for a page that is not there.
  view_->ShowContent(u"");
  EXPECT_EQ(log_.find("did not go within"), std::string::npos) << log_;
  view_->ShowContent(u"finish.html");
  EXPECT_TRUE(PumpUntil([&] { return Called(u"LMSFinish"); }, 20000)) << log_;
}

TEST_F(PackageViewTest, AlertAndConfirmAreThePlayersBoxesTitledWithThePackage) {
  std::vector<std::string> seen;
  int answered = 0;
  hook_ = [&](GtkDialog* dialog) {
    if (!gtk_widget_get_visible(GTK_WIDGET(dialog))) return;
    GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
    std::string text;
    GList* children = gtk_container_get_children(GTK_CONTAINER(area));
    if (children && GTK_IS_LABEL(children->data)) text = gtk_label_get_text(GTK_LABEL(children->data));
    g_list_free(children);
    seen.push_back(std::string(gtk_window_get_title(GTK_WINDOW(dialog))) + ": " + text);
    ++answered;
    gtk_dialog_response(dialog, answered == 2 ? GTK_RESPONSE_CANCEL : GTK_RESPONSE_OK);
  };
  view_->ShowContent(u"dialogs.html");
  ASSERT_TRUE(PumpUntil([&] { return values_.count(u"confirmed") > 0; }, 20000)) << log_;
  EXPECT_EQ(values_[u"confirmed"], u"no");
  EXPECT_EQ(seen, (std::vector<std::string>{"Golf Explained: Check your answer",
                                            "Golf Explained: Leave the quiz?"}));
}

TEST_F(PackageViewTest, AScoThatClosesItsWindowLeavesTheView) {
  view_->ShowContent(u"close.html");
  ASSERT_TRUE(PumpUntil([&] { return !unloaded_at_.empty(); }, 20000));
  EXPECT_EQ(unloaded_at_[0], calls_.size()) << "after the page's own calls";
  EXPECT_TRUE(Called(u"LMSFinish"));
  EXPECT_TRUE(PumpUntil([&] { return view_->ContentAddress() == "about:blank"; }, 5000))
      << view_->ContentAddress();

  // A player that moved on from the LMSFinish keeps what it showed next.
  on_call_ = [this](const TCall& call) {
    if (call.Function == u"LMSFinish") view_->ShowContent(u"page2.html");
  };
  view_->ShowContent(u"close.html");
  ASSERT_TRUE(PumpUntil([&] { return view_->ContentAddress() == view_->Root() + "page2.html"; }, 10000));
  PumpFor(300);
  EXPECT_EQ(view_->ContentAddress(), view_->Root() + "page2.html");
}

TEST_F(PackageViewTest, APageSentToTheTopOfTheViewGoesIntoTheContentFrame) {
  view_->ShowContent(u"top.html");
  // api.html finds the API in its parent, so the launcher is still there.
  ASSERT_TRUE(PumpUntil([&] { return Called(u"LMSFinish"); }, 20000)) << log_;
  EXPECT_EQ(Utf16ToUtf8(calls_.back().First), "good ?from=top");
  EXPECT_STREQ(webkit_web_view_get_uri(view_->View()), view_->Root().c_str());
  EXPECT_EQ(unloaded_at_.size(), 1u) << "the page that went is told";
}

}  // namespace
}  // namespace drovane::testing_support
