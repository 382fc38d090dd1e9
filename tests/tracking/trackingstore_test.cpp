#include "tracking/trackingstore.h"

#include <gtest/gtest.h>

#include "tracking/tracking_support.h"

namespace drovane {
namespace {

using testing_support::U8;

// Each mode's store: what it keeps, where, and which names it refuses.
TEST(TrackingStoreTest, ModesPlacesAndReach) {
  struct TCase {
    std::u16string_view mode;
    bool keeps, registry;
    std::string tracking_where, tracking_name, users_where;
    bool dotdot_reachable;
  };
  const TCase cases[] = {
      {u"reg", true, true, "\\Software\\tesmor\\tracking\\cd\\bob", "tracking",
       "\\Software\\tesmor\\tracking\\cd", true},
      {u"file", true, false, "D:\\t\\cd\\bob", "t.xml", "D:\\t\\cd", false},
      // Any other mode (letter case counts) keeps no tracking; its learner
      // list has the file form.
      {u"File", false, false, "D:\\t\\cd\\bob", "t.xml", "D:\\t\\cd", false},
      {u"", false, false, "D:\\t\\cd\\bob", "t.xml", "D:\\t\\cd", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(U8(c.mode));
    const TTrackingStore& store = TTrackingStore::ForMode(c.mode);
    const TStoreNames names{u"cd", u"login", u"D:\\t", u"t.xml", u"u.xml"};
    EXPECT_EQ(store.KeepsTracking(), c.keeps);
    const TStorePlace tracking = store.TrackingPlace(names, u"bob");
    EXPECT_EQ(tracking.Registry, c.registry);
    EXPECT_TRUE(tracking.Tracking);
    EXPECT_EQ(U8(tracking.Where), c.tracking_where);
    EXPECT_EQ(U8(tracking.Name), c.tracking_name);
    EXPECT_EQ(U8(tracking.Learner), "bob");
    EXPECT_EQ(U8(store.TrackingPlace(names, {}).Learner), "login");  // no learner given: the login
    const TStorePlace users = store.UsersPlace(names);
    EXPECT_FALSE(users.Tracking);
    EXPECT_EQ(U8(users.Where), c.users_where);
    EXPECT_TRUE(store.TrackingReachable(names, u"bob"));
    EXPECT_EQ(store.TrackingReachable(names, u"..\\x"), c.dotdot_reachable);
    const TStoreNames outside{u"a/../..", u"login", u"D:\\t", u"t.xml", u"u.xml"};
    EXPECT_EQ(store.UsersReachable(outside), c.dotdot_reachable);
  }
}

TEST(TrackingStoreTest, StaysBelowTrackPath) {
  const std::pair<std::u16string_view, bool> cases[] = {
      {u"", true},        {u"a\\b", true},   {u"..", false},
      {u"a/../b", false}, {u"a\\..", false}, {u"...", true},
      {u"..a", true},     {u"c:x", false},   {std::u16string_view(u"a\0b", 3), false},
  };
  for (const auto& [levels, below] : cases) EXPECT_EQ(StaysBelowTrackPath(levels), below) << U8(levels);
}

}  // namespace
}  // namespace drovane
