#include "tracking/tracking_store.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "base/errors.h"
#include "lib/xml.h"
#include "support/tracking_support.h"

namespace drovane {
namespace {

using testing_support::TempDir;
using testing_support::U16;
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

// A stored document is read whole at every size, short ones in one call and
// long ones a piece at a time; a file over the bound and one that is no
// regular file are refused, with the cause.
TEST(TrackingStoreTest, FileStoreReadsADocumentWholeAtEverySize) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  struct TCase {
    std::size_t size, max_bytes;
    const char* refused;  // a part of the message, nullptr when read
  };
  const TCase cases[] = {
      {1, kMaxOwnDocumentBytes, nullptr},
      {4096, kMaxOwnDocumentBytes, nullptr},
      {kMiB, kMaxOwnDocumentBytes, nullptr},
      {kMiB + 1, kMaxOwnDocumentBytes, nullptr},
      {3 * kMiB + 7, kMaxOwnDocumentBytes, nullptr},
      {1000, 999, "larger than 999 bytes"},
      {3 * kMiB, 2 * kMiB, "larger than"},
  };
  const TTrackingStore& store = TTrackingStore::ForMode(u"file");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.size);
    TempDir temp;
    std::string bytes(c.size, '\0');
    for (std::size_t i = 0; i < c.size; ++i) bytes[i] = static_cast<char>('a' + (i * 7919 + i / 4096) % 26);
    testing_support::WriteFile(temp.path() + "/t.xml", bytes);
    const TStorePlace place{false, true, U16(temp.path()), u"t.xml", u"bob"};
    if (c.refused) {
      try {
        store.ReadStored(place, false, c.max_bytes);
        ADD_FAILURE() << "read";
      } catch (const EInOutError& error) {
        EXPECT_NE(std::string(error.what()).find(c.refused), std::string::npos) << error.what();
      }
      continue;
    }
    const TStoredText text = store.ReadStored(place, false, c.max_bytes);
    EXPECT_TRUE(text.Exists);
    EXPECT_TRUE(text.Bytes == bytes) << text.Bytes.size();
  }
  TempDir temp;
  ASSERT_EQ(::mkfifo((temp.path() + "/t.xml").c_str(), 0600), 0);
  EXPECT_THROW(
      store.ReadStored({false, true, U16(temp.path()), u"t.xml", u"bob"}, false, kMaxOwnDocumentBytes),
      EInOutError);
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
