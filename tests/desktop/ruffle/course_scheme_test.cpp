#include "desktop/ruffle/course_scheme.h"

#include <gtest/gtest.h>

namespace drovane::testing_support {
namespace {

TEST(CourseScheme, Addresses) {
  EXPECT_EQ(ParseSchemeUri("drovane://player/course/SCO_0001/a.swf?x=1#y").Area, TSchemeArea::Course);
  EXPECT_EQ(ParseSchemeUri("drovane://player/course/SCO_0001/a.swf?x=1#y").Rest, "SCO_0001/a.swf");
  EXPECT_EQ(ParseSchemeUri("drovane://player/runtime/ruffle.js").Area, TSchemeArea::Runtime);
  EXPECT_EQ(ParseSchemeUri("drovane://player/movie/3/1").Rest, "3/1");
  // A root-relative path of a movie: the whole path names a course file.
  EXPECT_EQ(ParseSchemeUri("drovane://player/SCO_0002/a.swf?x").Area, TSchemeArea::Root);
  EXPECT_EQ(ParseSchemeUri("drovane://player/SCO_0002/a.swf?x").Rest, "SCO_0002/a.swf");
  EXPECT_EQ(ParseSchemeUri("drovane://player/").Area, TSchemeArea::None);
  EXPECT_EQ(ParseSchemeUri("drovane://other/course/a").Area, TSchemeArea::None);
  EXPECT_EQ(ParseSchemeUri("https://player/course/a").Area, TSchemeArea::None);
}

}  // namespace
}  // namespace drovane::testing_support
