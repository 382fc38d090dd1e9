// The form on movies that never load (the null movie host): it starts and
// ticks without an answer from them.
#include <gtest/gtest.h>

#include "app/disc/dvp.h"
#include "app/movie/null_movie.h"
#include "support/form_fixture.h"

namespace drovane::testing_support {
namespace {

// The menu's control is made and given its movie; the ticks make no other,
// and nothing is told, since no movie ever calls or answers.
TEST(NullMoviesTest, AFormWhoseMoviesNeverLoadStartsAndWaitsQuietly) {
  TCourseDir course;
  TIsolatedEnv env(course.Temp());
  TNullMovieHost movies;
  TRecordingFormHost host;
  TFormDVP form(TFormHost{movies, host, host, host, host, host, host, host, host, &host},
                course.ProgramFolder());
  form.FormCreate();
  form.FormShow();
  for (int tick = 0; tick < 5 && host.TimerEnabled; ++tick) form.TimerSWFTimer();
  EXPECT_EQ(movies.CreatedCount(), 1);
  ASSERT_NE(form.MenuMovie, nullptr);
  EXPECT_EQ(form.MenuMovie->ReadyState(), 0);
  EXPECT_EQ(form.PlayerMovie, nullptr);
  EXPECT_TRUE(host.Borderless);
  EXPECT_TRUE(host.Errors.empty());
  EXPECT_TRUE(host.Messages.empty());
  EXPECT_EQ(host.Closed, 0);
}

}  // namespace
}  // namespace drovane::testing_support
