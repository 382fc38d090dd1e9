// A lesson that makes the Flash runtime panic: "Home" brings the menu back.
#include <filesystem>
#include <string>

#include "desktop_fixture.h"
#include "support/test_movies.h"

namespace drovane::testing_support {
namespace {

const std::string kDemoCourse = std::string(DROVANE_BINARY_DIR) + "/demo-course/";

TEST_F(DesktopTest, HomeAfterALessonTheRuntimePanickedOnShowsTheMenu) {
  ASSERT_TRUE(FileExists(kDemoCourse + "cdrom/cdrom.swf")) << "the demo course is built with the tree";
  TempDir course;
  std::filesystem::copy(kDemoCourse, course.path(), std::filesystem::copy_options::recursive);
  TTestMovieOptions stage;
  stage.Width = 800;
  stage.Height = 600;
  WriteFile(course / "cdrom/cdrom.swf", FsCommandSenderMovie({{"menuShown", ""}}, false, stage));
  WriteFile(course / "SCO_0001/player.swf", PanicMovie());
  Start(course.path() + "/");
  ASSERT_TRUE(PumpUntil([&] { return LogHas("menuShown"); }, 60000));

  Form().MenuMovieFSCommand(u"GoToSCO", u"1");
  ASSERT_TRUE(PumpUntil([&] { return LogHas("the next movie starts on a fresh page"); }, 60000));

  player_->Window().AppendUtf8Line("-- Home --");
  Form().ButtonBackDVPClick();
  ASSERT_TRUE(PumpUntil(
      [&] {
        const std::string log = player_->Window().LogText();
        return log.find("menuShown", log.find("-- Home --")) != std::string::npos;
      },
      60000));
  ASSERT_TRUE(Form().MenuMovie);
  EXPECT_EQ(Form().MenuMovie->ReadyState(), 4);
}

}  // namespace
}  // namespace drovane::testing_support
