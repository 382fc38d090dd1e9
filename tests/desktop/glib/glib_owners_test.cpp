// The owners of GLib references on plain GObjects: no display needed.
#include "desktop/glib/glib_owners.h"

#include <gtest/gtest.h>

#include <utility>

namespace drovane {
namespace {

// Counts the finalizations of the objects it watches.
struct TFinalized {
  int Count = 0;
  void Watch(GObject* object) {
    g_object_weak_ref(
        object, [](gpointer data, GObject*) { ++static_cast<TFinalized*>(data)->Count; }, this);
  }
};

GObject* NewObject() { return static_cast<GObject*>(g_object_new(G_TYPE_OBJECT, nullptr)); }

unsigned RefCount(GObject* object) { return g_atomic_int_get(&object->ref_count); }

TEST(GlibOwnersTest, AnObjectIsReleasedOnceWhenItsLastOwnerGoes) {
  TFinalized finalized;
  {
    TGObjectRef<GObject> owner(NewObject());
    finalized.Watch(owner.get());
    TGObjectRef<GObject> moved = std::move(owner);
    EXPECT_EQ(owner, nullptr);
    EXPECT_EQ(RefCount(moved.get()), 1u) << "a move takes no reference";
    TGObjectRef<GObject> assigned;
    assigned = std::move(moved);
    EXPECT_EQ(finalized.Count, 0);
  }
  EXPECT_EQ(finalized.Count, 1);

  TGObjectRef<GObject> reset(NewObject());
  finalized.Watch(reset.get());
  reset.reset(NewObject());  // the first object goes at once, the second stays
  EXPECT_EQ(finalized.Count, 2);
  finalized.Watch(reset.get());
  reset.reset();
  EXPECT_EQ(finalized.Count, 3);
}

TEST(GlibOwnersTest, RetainTakesAReferenceOfItsOwn) {
  TFinalized finalized;
  GObject* kept = NewObject();
  finalized.Watch(kept);
  {
    const TGObjectRef<GObject> retained = RetainGObject(kept);
    EXPECT_EQ(retained.get(), kept);
    EXPECT_EQ(RefCount(kept), 2u);
  }
  EXPECT_EQ(RefCount(kept), 1u);
  EXPECT_EQ(finalized.Count, 0) << "the caller's reference stays";
  g_object_unref(kept);
  EXPECT_EQ(finalized.Count, 1);
  EXPECT_EQ(RetainGObject<GObject>(nullptr), nullptr);
}

TEST(GlibOwnersTest, SinkTakesOverAFloatingReference) {
  TFinalized finalized;
  auto* floating = static_cast<GObject*>(g_object_new(G_TYPE_INITIALLY_UNOWNED, nullptr));
  ASSERT_TRUE(g_object_is_floating(floating));
  finalized.Watch(floating);
  {
    const TGObjectRef<GObject> owner = SinkGObject(floating);
    EXPECT_FALSE(g_object_is_floating(floating));
    EXPECT_EQ(RefCount(floating), 1u);
  }
  EXPECT_EQ(finalized.Count, 1);
}

TEST(GlibOwnersTest, MemoryErrorsBytesAndStringsAreFreedByTheirOwnRelease) {
  const TGChars text(g_strdup("drovane"));
  EXPECT_STREQ(text.get(), "drovane");
  const TGErrorRef error(g_error_new_literal(G_FILE_ERROR, G_FILE_ERROR_NOENT, "closed"));
  EXPECT_STREQ(error->message, "closed");
  const TGStrings parts(g_strsplit("a,b", ",", -1));
  EXPECT_STREQ(parts.get()[1], "b");

  GBytes* shared = g_bytes_new("abc", 3);
  {
    const TGBytesRef bytes(g_bytes_ref(shared));
    EXPECT_EQ(g_bytes_get_size(bytes.get()), 3u);
  }
  // The owner released its reference and no other: the bytes are still there.
  EXPECT_EQ(g_bytes_get_size(shared), 3u);
  g_bytes_unref(shared);
}

}  // namespace
}  // namespace drovane
