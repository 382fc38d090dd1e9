// Links and keys of the shown movie: getURL in every form reaches the rule
// for links, and the keyboard reaches the movie without a click.
#include <algorithm>
#include <string>
#include <vector>

#include "ruffle_fixture.h"

namespace drovane::testing_support {
namespace {

bool Logged(const std::vector<std::string>& log, const std::string& part) {
  return std::any_of(log.begin(), log.end(),
                     [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

TEST_F(RuffleTest, LinksOfEveryFormFollowTheRuleForLinks) {
  AddMovie("SCO_0001/docs/guide.pdf", "%PDF-1.4\n");
  const std::string movie = AddMovie("SCO_0001/player.swf", LinkMovie({
                                                                {"http://example.com/blank", "_blank"},
                                                                {"https://example.com/new", "_new"},
                                                                {"http://example.com/named", "glossary"},
                                                                {"mailto:learner@example.com", ""},
                                                                {"docs/guide.pdf", "_blank"},
                                                                {"file:///etc/passwd", "_blank"},
                                                                {"docs/missing.pdf", "_blank"},
                                                            }));
  std::vector<TCommand> commands;
  auto control = Control(commands);
  control->SetMovie(Wide(movie));
  ASSERT_TRUE(PumpUntil([&] { return !commands.empty(); }));
  PumpUntil([&] { return opened_.size() >= 4 && !course_files_.empty(); }, 3000);
  PumpFor(300);
  // New windows are asked for at once; the one link that replaces the page
  // (the mail, without a window: a frame can hold only one) comes after them.
  EXPECT_EQ(opened_, (std::vector<std::string>{"http://example.com/blank", "https://example.com/new",
                                               "http://example.com/named", "mailto:learner@example.com"}));
  EXPECT_EQ(course_files_, std::vector<std::string>{"SCO_0001/docs/guide.pdf"});
  EXPECT_TRUE(Logged(log_, "link refused: file:///etc/passwd"));
  // A relative name resolves against the movie's own address in the course.
  EXPECT_TRUE(std::any_of(log_.begin(), log_.end(), [](const std::string& l) {
    return l.starts_with("link refused: drovane://player/course/") &&
           l.ends_with("/SCO_0001/docs/missing.pdf");
  }));
  EXPECT_TRUE(Logged(log_, "opening with the default application: mailto:learner@example.com"));
}

}  // namespace
}  // namespace drovane::testing_support
