/*
 * Checks the text that QueueMovieCommand leaves in a movie's command variable: each item is a
 * name, a semicolon and a value, and a bar joins it to the items before. Most tests run on a
 * scripted movie and read the variable back through Queue(). The last one hands the function a
 * control that appends for itself and counts reads and writes instead.
 */
#include "app/disc/movie_queue.h"

#include <gtest/gtest.h>

#include "app/movie/scripted_movie.h"

namespace drovane {
namespace {

class QueueTest : public ::testing::Test {
 protected:
  std::u16string Queue() {
    return movie_.Variables().count(kQueue) ? movie_.Variables().at(kQueue) : u"<none>";
  }
  const std::u16string kQueue = u"API._sCommand";
  TScriptedMovieHost host_;
  // host_ has to be built before this, and movie_ after it: movie_ binds to the front of the
  // host's list, which CreateControl fills.
  std::unique_ptr<TFlashPlayerControl> control_ = host_.CreateControl(TControlPlacement::FillMovieArea);
  TScriptedMovieControl& movie_ = *host_.Controls().front();
};

TEST_F(QueueTest, ItemsJoinWithOneBarAndStayUnescaped) {
  QueueMovieCommand(control_.get(), u"onA", u"x;y|z");
  // An empty value keeps its semicolon, so this item adds |onB; to the text.
  QueueMovieCommand(control_.get(), u"onB", u"");
  EXPECT_EQ(Queue(), u"onA;x;y|z|onB;");
  EXPECT_EQ(movie_.Take(kQueue), u"onA;x;y|z|onB;");
  QueueMovieCommand(control_.get(), u"onC", u"1");  // a fresh queue after the movie took it
  EXPECT_EQ(Queue(), u"onC;1");
}

TEST_F(QueueTest, UndefinedIsReplacedNotAppendedTo) {
  movie_.SetOwnVariable(kQueue, u"undefined");
  QueueMovieCommand(control_.get(), u"onA", u"1");
  EXPECT_EQ(Queue(), u"onA;1");
  movie_.SetOwnVariable(kQueue, u"Undefined");  // only the exact text
  QueueMovieCommand(control_.get(), u"onB", u"2");
  EXPECT_EQ(Queue(), u"Undefined|onB;2");
}

TEST_F(QueueTest, AMovieStillLoadingOrNoControlLosesTheItem) {
  // An item sent at ready state 3 is dropped, not held back: nothing turns up once the state is 4.
  movie_.SetReadyState(3);
  QueueMovieCommand(control_.get(), u"onA", u"1");
  movie_.SetReadyState(4);
  EXPECT_EQ(Queue(), u"<none>");
  QueueMovieCommand(nullptr, u"onA", u"1");
  QueueMovieCommand(control_.get(), u"onB", u"2");
  EXPECT_EQ(Queue(), u"onB;2");
}

// A backend whose movie runs apart appends in one step of its own.
class TAppendingControl final : public TFlashPlayerControl {
 public:
  void ApplySettings(const TMovieSettings&) override {}
  void SetMovie(const std::u16string&) override {}
  void SetOnFSCommand(FSCommandHandler) override {}
  int ReadyState() const override { return ready; }
  std::optional<std::u16string> GetVariable(const std::u16string&) override {
    ++reads;
    return std::nullopt;
  }
  void SetVariable(const std::u16string&, const std::u16string&) override { ++writes; }
  // Returning true tells the caller that the item is queued, so it neither reads nor writes the
  // variable. The item comes ready joined, without a bar.
  bool AppendToQueue(const std::u16string& name, const std::u16string& item) override {
    appended.push_back(name + u"=" + item);
    return true;
  }
  TBitmap CaptureFrame() override { return {}; }
  void SetZoomRect(int, int, int, int) override {}
  void SetSize(int, int) override {}
  void SetVisible(bool) override {}

  int ready = 4, reads = 0, writes = 0;
  std::vector<std::u16string> appended;
};

TEST(QueueAppend, ABackendThatAppendsItselfIsNotReadNorWritten) {
  TAppendingControl control;
  QueueMovieCommand(&control, u"onA", u"x|y");
  // The ready state counts here too: onB never reaches AppendToQueue.
  control.ready = 1;
  QueueMovieCommand(&control, u"onB", u"lost");
  EXPECT_EQ(control.appended, std::vector<std::u16string>{u"API._sCommand=onA;x|y"});
  EXPECT_EQ(control.reads + control.writes, 0);
}

}  // namespace
}  // namespace drovane
