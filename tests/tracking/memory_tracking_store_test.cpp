// The in-memory store against the real ones: the same operations on the
// registry store and the file store, and on the in-memory store in each
// form, give the same places and read back the same documents.
#include "tracking/memory_tracking_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/errors.h"
#include "lib/xml.h"
#include "support/tracking_support.h"

namespace drovane {
namespace {

using testing_support::U16;
using testing_support::U8;

// What a document reads back as: its text, whether it exists, its added lines.
std::string Seen(const TTrackingStore& store, const TStorePlace& place) {
  const TStoredText text = store.ReadStored(place, true, kMaxOwnDocumentBytes);
  return (text.Exists ? "exists " : "none ") + std::to_string(text.AddedLines) + " " +
         std::to_string(text.AddedSize) + " " + U8(text.Widened());
}

class MemoryTrackingStoreTest : public ::testing::TestWithParam<const char*> {
 protected:
  bool Registry() const { return std::string(GetParam()) == "reg"; }
  TStoreNames Names() const { return {u"course", u"login", track_, u"tracking.xml", u"users.xml"}; }

  testing_support::TempStores stores_;
  std::u16string track_ = U16(stores_.temp / "track");
  const TTrackingStore& real_ = TTrackingStore::ForMode(U16(GetParam()));
  TMemoryTrackingStore memory_{Registry()};
};

TEST_P(MemoryTrackingStoreTest, PlacesAreTheRealStoresPlaces) {
  for (const std::u16string learner : {u"", u"bob", u"..\\x", u"a/../.."}) {
    SCOPED_TRACE(U8(learner));
    EXPECT_EQ(memory_.TrackingPlace(Names(), learner), real_.TrackingPlace(Names(), learner));
    EXPECT_EQ(memory_.TrackingReachable(Names(), learner), real_.TrackingReachable(Names(), learner));
    TStoreNames outside = Names();
    outside.TrackingId = learner;
    EXPECT_EQ(memory_.UsersPlace(outside), real_.UsersPlace(outside));
    EXPECT_EQ(memory_.UsersReachable(outside), real_.UsersReachable(outside));
  }
}

// The learner list with lines added after it, written again, kept aside; a
// learner's tracking; a document over the reader's bound.
TEST_P(MemoryTrackingStoreTest, DocumentsReadBackAsTheRealStoresReadThem) {
  const TStorePlace users = real_.UsersPlace(Names());
  const TStorePlace tracking = real_.TrackingPlace(Names(), u"bob");
  const std::u16string list = u"<users>\r\n<user login=\"ann\" />\r\n</users>";
  const std::u16string line1 = u"<user login=\"b\u00e9a\" />\r\n", line2 = u"<user login=\"cy\" />\r\n";
  const std::u16string document = u"<trackings><tracking login=\"bob\">\u00e9</tracking></trackings>";
  for (const TTrackingStore* store : std::vector<const TTrackingStore*>{&real_, &memory_}) {
    SCOPED_TRACE(store == &memory_ ? "in memory" : "real");
    std::vector<std::string> seen;
    seen.push_back(Seen(*store, users));
    std::string failure;
    ASSERT_TRUE(store->Prepare(users, failure)) << failure;
    ASSERT_TRUE(store->Write(users, list, NarrowAnsi(list), 0).Written);
    ASSERT_TRUE(store->AppendAdded(users, line1, NarrowAnsi(line1), 1, 0).Written);
    ASSERT_TRUE(store->AppendAdded(users, line2, NarrowAnsi(line2), 2, 0).Written);
    seen.push_back(Seen(*store, users));
    // Written whole again: the added lines are in the document now.
    const std::u16string whole = DocumentWithAdded(list, line1 + line2);
    ASSERT_TRUE(store->Write(users, whole, NarrowAnsi(whole), 0).Written);
    seen.push_back(Seen(*store, users));
    // Kept aside with a line added since: the line goes with it.
    ASSERT_TRUE(store->AppendAdded(users, line1, NarrowAnsi(line1), 1, 0).Written);
    const TStoreAside aside = store->KeepAside(users, users.Name + u".damaged-1");
    EXPECT_EQ(aside.Result, TStoreAside::TResult::Kept) << aside.Told;
    seen.push_back(Seen(*store, users));
    TStorePlace moved = users;
    moved.Name += u".damaged-1";
    seen.push_back(Seen(*store, moved));

    ASSERT_TRUE(store->Prepare(tracking, failure)) << failure;
    ASSERT_TRUE(store->Write(tracking, document, NarrowAnsi(document), 0).Written);
    seen.push_back(Seen(*store, tracking));
    std::string own;
    EXPECT_TRUE(store->ReadOwn(tracking, own));
    EXPECT_EQ(own, NarrowAnsi(document));
    EXPECT_EQ(U8(store->Read(tracking).Widened()), U8(document));
    EXPECT_THROW(store->ReadStored(tracking, true, 10), EInOutError);

    EXPECT_EQ(seen,
              (std::vector<std::string>{
                  "none 0 0 ",
                  "exists 2 " + std::to_string(line1.size() + line2.size()) + " " + U8(whole),
                  "exists 0 0 " + U8(whole),
                  "none 0 0 ",
                  "exists 1 " + std::to_string(line1.size()) + " " + U8(DocumentWithAdded(whole, line1)),
                  "exists 0 0 " + U8(document),
              }));
  }
}

// Failing writes and a learner open elsewhere, without touching a disk.
TEST_P(MemoryTrackingStoreTest, WritesFailWhileToldAndLocksAreHeldElsewhereWhereSet) {
  const TStorePlace tracking = memory_.TrackingPlace(Names(), u"bob");
  ASSERT_TRUE(memory_.Write(tracking, u"<a/>", "<a/>", 0).Written);
  memory_.WriteFailure = "No space left on device";
  std::string failure;
  EXPECT_FALSE(memory_.Prepare(tracking, failure));
  EXPECT_EQ(failure, "No space left on device");
  const TStoreWrite write = memory_.Write(tracking, u"<b/>", "<b/>", 0);
  EXPECT_FALSE(write.Written);
  EXPECT_EQ(write.Failure, "No space left on device");
  EXPECT_EQ(memory_.Document(tracking), u"<a/>");
  EXPECT_EQ(memory_.WriteCount(), 1u);

  TLearnerLock lock;
  EXPECT_EQ(memory_.Lock(lock, tracking), TLearnerLock::TResult::Held);
  memory_.HoldElsewhere(tracking);
  EXPECT_EQ(memory_.Lock(lock, tracking), TLearnerLock::TResult::HeldElsewhere);
}

INSTANTIATE_TEST_SUITE_P(BothForms, MemoryTrackingStoreTest, ::testing::Values("file", "reg"));

}  // namespace
}  // namespace drovane
