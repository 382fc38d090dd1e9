// A movie's file prompt (FileReference.browse): the shown movie keeps the
// runtime's prompt, a hidden control (report pictures) answers it at once.
#include "ruffle_fixture.h"

namespace drovane::testing_support {
namespace {

// The runtime's prompt is a box on a veil that it adds to the page; once
// answered, it goes.
constexpr const char* kPrompt = "document.getElementById('rfd-overlay') ? 'open' : 'none'";

TEST_F(RuffleTest, AFilePromptStaysOnTheShownMovieAndIsCancelledOnAHiddenControl) {
  const std::string movie = AddMovie("SCO_0001/browse.swf", FileBrowseMovie());
  for (const auto& [placement, expected] : std::vector<std::pair<TControlPlacement, std::string>>{
           {TControlPlacement::FillMovieArea, "open"}, {TControlPlacement::HiddenOffscreen, "none"}}) {
    std::vector<TCommand> commands;
    auto control = host_->CreateControl(placement);
    control->SetOnFSCommand([&](const std::u16string& c, const std::u16string& a) {
      commands.push_back({c, a});
    });
    TMovieSettings settings;
    settings.AllowScriptAccess = u"always";
    control->ApplySettings(settings);
    control->SetSize(200, 150);
    control->SetMovie(Wide(movie));
    ASSERT_TRUE(PumpUntil([&] { return !commands.empty(); })) << expected;
    EXPECT_EQ(commands[0].Command, u"browse");
    auto* ruffle = dynamic_cast<TRuffleMovieControl*>(control.get());
    ASSERT_NE(ruffle, nullptr);
    // The prompt comes a moment after the call.
    PumpFor(1500);
    EXPECT_EQ(ruffle->EvaluatePageScript(kPrompt), expected);
  }
}

}  // namespace
}  // namespace drovane::testing_support
