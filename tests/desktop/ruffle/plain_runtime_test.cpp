// The host's rewriting changes nothing a learner sees: each AVM1 movie of the
// fixtures, played by the host (callbacks and hooks added) and by a bare
// the same player element loading the file as it is, shows the same
// picture and sends the same commands.
#include "desktop/ruffle/ruffle_host.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "desktop/web/page_values.h"
#include "formats/swf/swf_file.h"
#include "ruffle_fixture.h"

namespace drovane::testing_support {
namespace {

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The share of pixels whose colour differs by more than a rounding.
double Differing(const TBitmap& a, const TBitmap& b) {
  if (a.Width != b.Width || a.Height != b.Height || a.Empty()) return 1;
  std::size_t differing = 0;
  for (std::size_t i = 0; i < a.Pixels.size(); ++i) {
    for (int shift = 0; shift < 24; shift += 8) {
      const int ca = static_cast<int>((a.Pixels[i] >> shift) & 0xFF),
                cb = static_cast<int>((b.Pixels[i] >> shift) & 0xFF);
      if (std::abs(ca - cb) > 24) {
        ++differing;
        break;
      }
    }
  }
  return static_cast<double>(differing) / static_cast<double>(a.Pixels.size());
}

TEST_F(RuffleTest, RealMoviesLookAndCommandAsInAPlainRuntime) {
  constexpr int kPlayMs = 2500, kStillMs = 1500;  // a movie at 1 frame a second moves within that
  int compared = 0;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(DROVANE_FIXTURES) + "/swf")) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".swf" || name.rfind("edge_", 0) == 0) continue;
    const std::string file = ReadAll(entry.path());
    try {
      if (ReadSwfInfo(file).IsActionScript3()) continue;
    } catch (const ESwfError&) {
      continue;  // LZMA (ZWS): handed over as it is
    }
    AddMovie("plain/" + name, file);
    const std::string hosted = AddMovie("hosted/" + name, file);
    std::vector<TCommand> commands;
    auto control = Control(commands);
    auto& ruffle = dynamic_cast<TRuffleMovieControl&>(*control);
    control->SetMovie(Wide(hosted));
    // A start of the runtime that never gets going (rare, under load) is
    // the runtime's and is tried once more, as the host itself does.
    if (!PumpUntil([&] { return control->ReadyState() == 4; })) {
      std::printf("%s: started again (ready state %d)\n", name.c_str(), control->ReadyState());
      control->SetMovie(Wide(hosted));
    }
    ASSERT_TRUE(PumpUntil([&] { return control->ReadyState() == 4; }))
        << name << " ready state " << control->ReadyState();
    PumpFor(kPlayMs);
    const TBitmap with_host = control->CaptureFrame();
    PumpFor(kStillMs);
    // A movie whose picture moves is compared by its commands alone.
    const bool still = Differing(with_host, control->CaptureFrame()) == 0;
    const std::string url = Utf16ToUtf8(control->GetVariable(u"_url").value_or(u""));
    const auto at = url.find("/hosted/");
    ASSERT_NE(at, std::string::npos) << name << ": " << url;
    const std::string plain = url.substr(0, at) + "/plain/" + url.substr(at + 8);
    const std::string base = plain.substr(0, plain.rfind('/') + 1);
    // The same player element loads the file as it is: no callbacks, no hooks.
    const std::size_t hosted_count = commands.size();
    ruffle.RunPageScript("drovane.load(ID, 1, {movie: " + JsString(Wide(plain)) +
                         ", base: " + JsString(Wide(base)) +
                         ", parameters: {}, options: {scale: 'showAll', letterbox: 'on', quality: 'high',"
                         " contextMenu: 'off', menu: false}, readyCommand: '', holdUntilReady: false,"
                         " hooks: false});");
    PumpFor(kPlayMs + kStillMs);
    const TBitmap without = control->CaptureFrame();
    std::string hosted_commands, plain_commands;
    for (std::size_t i = 0; i < commands.size(); ++i)
      (i < hosted_count ? hosted_commands : plain_commands) +=
          Utf16ToUtf8(commands[i].Command) + "(" + Utf16ToUtf8(commands[i].Args) + ")\n";
    EXPECT_EQ(hosted_commands, plain_commands) << name;
    if (!still) continue;
    EXPECT_LT(Differing(with_host, without), 0.01) << name;
    ++compared;
  }
  EXPECT_GT(compared, 5);
}

}  // namespace
}  // namespace drovane::testing_support
