#include "app/movie/scripted_movie.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/movie/movie_url.h"

namespace drovane {
namespace {

struct TRecorder : TScriptedMovieObserver {
  std::vector<std::string> events;
  void MovieSet(TScriptedMovieControl& c) override { events.push_back("movie " + std::to_string(c.Id())); }
  void VariableSet(TScriptedMovieControl& c, const std::u16string& name, const std::u16string&) override {
    events.push_back("setvar " + std::to_string(c.Id()) + " " + std::string(name.begin(), name.end()));
  }
  void Released(TScriptedMovieControl& c) override { events.push_back("release " + std::to_string(c.Id())); }
};

TEST(ScriptedMovie, MovieSideAndHostSideMeetInTheVariables) {
  TRecorder recorder;
  TScriptedMovieHost host(&recorder);
  std::unique_ptr<TFlashPlayerControl> control = host.CreateControl(TControlPlacement::FillMovieArea);
  auto& scripted = *host.Controls().front();
  EXPECT_EQ(control->ReadyState(), 4);

  std::vector<std::u16string> calls;
  control->SetOnFSCommand(
      [&](const std::u16string& c, const std::u16string& a) { calls.push_back(c + u"|" + a); });
  control->SetMovie(u"/c/cdrom\\cdrom.swf?sLogin=");
  scripted.Fire(u"GoToSCO", u"3");
  EXPECT_EQ(calls, std::vector<std::u16string>{u"GoToSCO|3"});

  control->SetVariable(u"API._sCommand", u"a;b");
  EXPECT_EQ(control->GetVariable(u"API._sCommand"), u"a;b");
  EXPECT_EQ(scripted.Take(u"API._sCommand"), u"a;b");
  EXPECT_EQ(control->GetVariable(u"API._sCommand"), u"");  // the movie reset it
  EXPECT_EQ(scripted.Take(u"missing"), std::nullopt);

  control.reset();
  EXPECT_TRUE(host.Controls().empty());
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"movie 1", "setvar 1 API._sCommand", "release 1"}));
}

TEST(ScriptedMovie, ALoadingMovieDropsWritesAndGivesNoReads) {
  TScriptedMovieHost host;
  auto control = host.CreateControl(TControlPlacement::FillMovieArea);
  auto& scripted = *host.Controls().front();
  scripted.SetOwnVariable(u"x", u"1");
  scripted.SetReadyState(3);
  EXPECT_EQ(control->GetVariable(u"x"), std::nullopt);
  control->SetVariable(u"x", u"2");
  scripted.SetReadyState(4);
  EXPECT_EQ(control->GetVariable(u"x"), u"1");
}

TEST(MovieUrl, PathEndsAtTheMovieFileEvenWhenTheLoginHoldsAQuestionMark) {
  struct Case {
    std::u16string url, path, query;
  } cases[] = {
      {u"/c/cdrom\\cdrom.swf?sLogin=a?b&sParam=", u"/c/cdrom\\cdrom.swf", u"sLogin=a?b&sParam="},
      {u"/c/SCO_0001\\Player.SWF?bAPIBased=1", u"/c/SCO_0001\\Player.SWF", u"bAPIBased=1"},
      {u"/c/odd?dir/movie.bin?x=1", u"/c/odd", u"dir/movie.bin?x=1"},
      {u"/c/cdrom\\cdrom.swf", u"/c/cdrom\\cdrom.swf", u""},
  };
  for (const Case& c : cases) {
    const TMovieUrl url = SplitMovieUrl(c.url);
    EXPECT_EQ(url.Path, c.path);
    EXPECT_EQ(url.Query, c.query);
  }
}

}  // namespace
}  // namespace drovane
