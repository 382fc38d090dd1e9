// Sound of the movies through a real PulseAudio daemon of the test's own:
// what the sink played is recorded from its monitor and the test tone is
// measured in it (length, level, frequency).
#include <functional>
#include <memory>

#include "ruffle_fixture.h"
#include "sound_server.h"

namespace drovane::testing_support {
namespace {

constexpr double kFrequency = 1000;  // ten whole periods in a 10 ms window
constexpr double kToneSeconds = 1.0;
constexpr double kToneLevel = 0.5 / std::numbers::sqrt2;  // RMS of the movie's sine at half of full scale

class SoundTest : public RuffleTest {
 protected:
  void SetUp() override {
    server_ = std::make_unique<TSoundServer>();
    ASSERT_TRUE(server_->Ready()) << "no PulseAudio daemon (pulseaudio from scripts/setup)";
    RuffleTest::SetUp();  // the web process starts now and finds the daemon
  }
  void TearDown() override {
    RuffleTest::TearDown();
    server_.reset();
  }

  // Plays the movie on a new control of the movie area and records until
  // the tone must be over; the control goes afterwards, as at a change of SCO.
  // started: called once the movie runs (its first frame is done).
  TToneMeasure Visit(const std::string& movie, const std::string& name,
                     const std::function<void(TFlashPlayerControl&)>& started = {}) {
    TRecorder recorder(*server_, scratch_ / (name + ".raw"));
    std::vector<TCommand> commands;
    auto control = Control(commands);
    control->SetMovie(Wide(movie));
    if (started) {
      EXPECT_TRUE(PumpUntil([&] { return control->ReadyState() == 4; })) << name;
      started(*control);
    }
    EXPECT_TRUE(PumpUntil([&] { return !commands.empty(); })) << name << ": the tone's frame never ran";
    PumpFor(static_cast<int>(kToneSeconds * 1000) + 600);
    control.reset();
    return MeasureTone(recorder.Stop(), kFrequency);
  }

  static void ExpectWholeTone(const TToneMeasure& m, const std::string& name) {
    // A lost start (the output still opening) takes 0.5 s and more.
    EXPECT_GE(m.Seconds, kToneSeconds - 0.06) << name;
    EXPECT_LE(m.Seconds, kToneSeconds + 0.06) << name;
    EXPECT_NEAR(m.Level, kToneLevel, kToneLevel * 0.25) << name;
    EXPECT_GT(m.Purity, 0.95) << name;
  }

  // The audio of the control's page as a script sees it.
  static std::string AudioStats(TFlashPlayerControl& on) {
    auto* ruffle = dynamic_cast<TRuffleMovieControl*>(&on);
    return ruffle ? ruffle->EvaluatePageScript("JSON.stringify(drovaneAudio.stats())").value_or("") : "";
  }

  // The program starts on the menu; the page opens the sound device once,
  // which takes seconds here, while the learner looks at the menu.
  std::unique_ptr<TFlashPlayerControl> ShowMenu(std::vector<TCommand>& commands) {
    auto menu = Control(commands);
    menu->SetMovie(Wide(AddMovie("cdrom/cdrom.swf", FsCommandSenderMovie({{"menu", ""}}))));
    EXPECT_TRUE(PumpUntil([&] { return !commands.empty(); }));
    EXPECT_TRUE(
        PumpUntil([&] { return AudioStats(*menu).find("\"outputOpen\":true") != std::string::npos; }, 15000));
    menu->SetVisible(false);
    return menu;
  }

  std::unique_ptr<TSoundServer> server_;
  TempDir scratch_;
};

TEST_F(SoundTest, ASoundStartedInFrameOnePlaysWholeOnEveryVisit) {
  const std::string movie = AddMovie("SCO_0001/player.swf", ToneMovie(kFrequency, kToneSeconds));
  std::vector<TCommand> menu_commands;
  auto menu = ShowMenu(menu_commands);
  for (int visit = 1; visit <= 5; ++visit) {
    // The first visits start on a fresh page prepared meanwhile (whose
    // output must be open by then); the last comes at once, on the page of
    // the visit before.
    if (visit < 5) {
      EXPECT_TRUE(PumpUntil([&] { return host_->FreshPageReady(); }, 20000)) << visit;
    }
    const TToneMeasure m = Visit(movie, "visit" + std::to_string(visit));
    std::printf("visit %d: %.2f s of tone, level %.3f, purity %.3f\n", visit, m.Seconds, m.Level, m.Purity);
    ExpectWholeTone(m, "visit " + std::to_string(visit));
  }
  // The menu's page, behind the lessons' since the first: one output, still
  // open; only the menu holds a share of it (the lessons played on pages of
  // their own, which went with them).
  EXPECT_EQ(AudioStats(*menu),
            "{\"audioState\":\"running\",\"outputOpen\":true,\"audioViews\":1,\"hidden\":false}");
}

TEST_F(SoundTest, AMinimisedWindowKeepsTheMovieTickingAndSounding) {
  // The tone starts in frame 45, 1.5 s in: it only plays if the movie keeps
  // running its frames once the window is gone.
  const std::string movie = AddMovie("SCO_0001/late.swf", ToneMovie(kFrequency, kToneSeconds, 45));
  std::vector<TCommand> menu_commands;
  auto menu = ShowMenu(menu_commands);
  const TToneMeasure m = Visit(movie, "hidden", [&](TFlashPlayerControl& lesson) {
    // Unmapped, as a minimised window is (there is no window manager here).
    gtk_widget_hide(window_);
    ASSERT_TRUE(
        PumpUntil([&] { return AudioStats(lesson).find("\"hidden\":true") != std::string::npos; }, 5000));
  });
  std::printf("minimised: %.2f s of tone, level %.3f, purity %.3f\n", m.Seconds, m.Level, m.Purity);
  ExpectWholeTone(m, "minimised window");
}

}  // namespace
}  // namespace drovane::testing_support
