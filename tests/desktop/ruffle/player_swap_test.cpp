// Changes of movie, as the player makes them all day: what the page keeps
// afterwards (player elements, WebGL contexts), the fresh page each next
// movie gets, and what a hidden control's view leaves when it goes.
#include <string>
#include <vector>

#include "formats/swf/swf_builder.h"
#include "ruffle_fixture.h"

namespace drovane::testing_support {
namespace {

// A number of the page's stats ({"players":1,"elements":1,...}), or -1.
int Stat(const std::string& json, const std::string& name) {
  const auto at = json.find("\"" + name + "\":");
  return at == std::string::npos ? -1 : std::stoi(json.substr(at + name.size() + 3));
}

void OnFreed(gpointer flag, GObject*) { *static_cast<bool*>(flag) = true; }

// The arguments of the movie's first command of that name.
std::string Find(const std::vector<TCommand>& commands, const std::u16string& command) {
  for (const TCommand& c : commands)
    if (c.Command == command) return Utf16ToUtf8(c.Args);
  return "<none>";
}

class PlayerSwapTest : public RuffleTest {
 protected:
  void SetUp() override {
    RuffleTest::SetUp();
    // Two pictures that differ everywhere the test looks.
    movies_ = {AddMovie("cdrom/standard.swf", StandardPictureMovie()),
               AddMovie("cdrom/green.swf", PictureMovie(200, 150, TSwfColor::Rgb(0x00FF00), {}))};
  }

  std::string Stats(TFlashPlayerControl& control) {
    auto* ruffle = dynamic_cast<TRuffleMovieControl*>(&control);
    return ruffle ? ruffle->EvaluatePageScript("JSON.stringify(drovane.stats())").value_or("") : "";
  }

  // The last movie's picture, drawn after all the changes before it.
  void ExpectPictureOf(TFlashPlayerControl& control, int movie) {
    PumpFor(800);
    const TBitmap frame = control.CaptureFrame();
    ASSERT_EQ(frame.Width, Width);
    if (movie == 0) {
      EXPECT_EQ(frame.At(100, 100) & 0xFFFFFF, 0xFF0000u);
      EXPECT_EQ(frame.At(540, 380) & 0xFFFFFF, 0x0000FFu);
      EXPECT_EQ(frame.At(540, 100) & 0xFFFFFF, 0xFFFFFFu);
    } else {
      const std::pair<int, int> spots[] = {{100, 100}, {540, 380}, {540, 100}};
      for (const auto& [x, y] : spots) EXPECT_EQ(frame.At(x, y) & 0xFFFFFF, 0x00FF00u) << x << "," << y;
    }
  }

  static constexpr int Changes = 8;
  std::vector<std::string> movies_;
  std::vector<TCommand> commands_;
};

// The form's way: a new control for the next movie, then the old one released.
TEST_F(PlayerSwapTest, NewControlsForEachMovieLeaveOnePlayerAndReuseTheContexts) {
  std::unique_ptr<TFlashPlayerControl> shown;
  for (int i = 0; i < Changes; ++i) {
    auto next = Control(commands_);
    next->SetMovie(Wide(movies_[i % 2]));
    ASSERT_TRUE(PumpUntil([&] { return next->ReadyState() == 4; })) << "change " << i;
    shown = std::move(next);
  }
  const std::string stats = Stats(*shown);
  EXPECT_EQ(Stat(stats, "players"), 1) << stats;
  EXPECT_EQ(Stat(stats, "elements"), 1) << stats;
  // One context per player alive at once (two) and at most two idle ones.
  EXPECT_GE(Stat(stats, "contexts"), 1) << stats;
  EXPECT_LE(Stat(stats, "contexts"), 3) << stats;
  EXPECT_EQ(host_->Controls().size(), 1u);
  ExpectPictureOf(*shown, (Changes - 1) % 2);
}

// A control that is given one movie after another keeps its context.
TEST_F(PlayerSwapTest, OneControlGivenMovieAfterMovieKeepsItsContext) {
  auto control = Control(commands_);
  for (int i = 0; i < Changes; ++i) {
    control->SetMovie(Wide(movies_[i % 2]));
    ASSERT_TRUE(PumpUntil([&] { return control->ReadyState() == 4; })) << "change " << i;
  }
  const std::string stats = Stats(*control);
  EXPECT_EQ(Stat(stats, "elements"), 1) << stats;
  EXPECT_LE(Stat(stats, "contexts"), 2) << stats;
  ExpectPictureOf(*control, (Changes - 1) % 2);
}

// A long visit: once the player has a fresh page ready, the next movie
// starts there, reads what the movie before wrote into its shared objects,
// and the replaced page (with its web process) goes with its last movie.
TEST_F(PlayerSwapTest, EachNextMovieStartsOnAFreshPageAndTheReplacedPageGoes) {
  TempDir data;
  TRuffleHostOptions options = HostOptions();
  options.DataFolder = data.path();
  RestartHost(options);
  const std::string movie = AddMovie("SCO_0001/player.swf", SharedObjectMovie());

  std::vector<std::vector<TCommand>> commands(4);
  std::unique_ptr<TFlashPlayerControl> shown;
  bool freed[4] = {};
  std::vector<GObject*> views;
  std::vector<guint64> pages;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    if (shown) {
      ASSERT_TRUE(PumpUntil([&] { return host_->FreshPageReady(); }, 20000)) << "visit " << i;
    }
    auto next = Control(commands[i]);
    next->SetMovie(Wide(movie) + u"?mark=visit" + Wide(std::to_string(i)));
    shown = std::move(next);  // the form's way: the movie before goes after the next one is set
    ASSERT_TRUE(PumpUntil([&] { return Find(commands[i], u"flushed") != "<none>"; })) << "visit " << i;
    EXPECT_EQ(Find(commands[i], u"so"), i == 0 ? "undefined" : "visit" + std::to_string(i - 1));
    auto* ruffle = dynamic_cast<TRuffleMovieControl*>(shown.get());
    ASSERT_NE(ruffle, nullptr);
    EXPECT_EQ(ruffle->View(), host_->MovieView()) << "the new page is the one shown";
    const guint64 page = webkit_web_view_get_page_id(ruffle->View());
    for (const guint64 earlier : pages) EXPECT_NE(page, earlier) << "visit " << i;
    pages.push_back(page);
    views.push_back(G_OBJECT(ruffle->View()));
    g_object_weak_ref(views.back(), OnFreed, &freed[i]);
  }
  // Every page but the shown one has gone.
  EXPECT_TRUE(PumpUntil([&] { return freed[0] && freed[1] && freed[2]; }, 10000));
  EXPECT_FALSE(freed[3]);
  EXPECT_EQ(host_->Controls().size(), 1u);
  shown.reset();
  RestartHost(HostOptions());
  for (std::size_t i = 0; i < views.size(); ++i)
    if (!freed[i]) g_object_weak_unref(views[i], OnFreed, &freed[i]);
}

// The off-screen view of a hidden control (report pictures) goes with it.
TEST_F(PlayerSwapTest, AReleasedHiddenControlFreesItsView) {
  bool freed = false;
  GObject* view = nullptr;
  {
    auto hidden = host_->CreateControl(TControlPlacement::HiddenOffscreen);
    hidden->SetSize(200, 150);
    hidden->SetMovie(Wide(movies_[0]));
    ASSERT_TRUE(PumpUntil([&] { return hidden->ReadyState() == 4; }));
    auto* ruffle = dynamic_cast<TRuffleMovieControl*>(hidden.get());
    ASSERT_NE(ruffle, nullptr);
    view = G_OBJECT(ruffle->View());
    g_object_weak_ref(view, OnFreed, &freed);
  }
  EXPECT_TRUE(PumpUntil([&] { return freed; }, 5000));
  if (!freed) g_object_weak_unref(view, OnFreed, &freed);
  EXPECT_TRUE(host_->Controls().empty());
}

}  // namespace
}  // namespace drovane::testing_support
