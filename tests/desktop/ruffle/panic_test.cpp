// A movie that makes the runtime panic costs that movie only: the next movie
// of the movie area plays on a fresh page.
#include "ruffle_fixture.h"

namespace drovane::testing_support {
namespace {

TEST_F(RuffleTest, AfterARuntimePanicTheNextMoviePlaysOnAFreshPage) {
  const std::string menu_movie = AddMovie("cdrom/cdrom.swf", FsCommandSenderMovie({{"menu", "shown"}}));
  const std::string lesson = AddMovie("SCO_0001/player.swf", PanicMovie());
  std::vector<TCommand> menu_commands, lesson_commands;
  {
    auto menu = Control(menu_commands);
    menu->SetMovie(Wide(menu_movie));
    ASSERT_TRUE(PumpUntil([&] { return !menu_commands.empty(); }));
    menu->SetVisible(false);
    auto sco = Control(lesson_commands);
    auto* ruffle = dynamic_cast<TRuffleMovieControl*>(sco.get());
    ASSERT_NE(ruffle, nullptr);
    sco->SetMovie(Wide(lesson));
    ASSERT_TRUE(PumpUntil([&] { return ruffle->Panicked(); }, 30000));
  }
  // "Home": the menu again, on a new control, as the form makes it.
  menu_commands.clear();
  auto menu = Control(menu_commands);
  menu->SetMovie(Wide(menu_movie));
  ASSERT_TRUE(PumpUntil([&] { return !menu_commands.empty(); }, 30000));
  EXPECT_EQ(menu_commands[0].Args, u"shown");
  EXPECT_EQ(menu->ReadyState(), 4);
  EXPECT_FALSE(dynamic_cast<TRuffleMovieControl*>(menu.get())->Panicked());
}

}  // namespace
}  // namespace drovane::testing_support
