/*
 * Checks how GObjectPtr counts GObject references: its constructor adopts the reference it is
 * given and sinks a floating one, borrow adds a reference of its own, a move hands the reference
 * over without touching the count, and leaving scope drops exactly one. Each test takes an extra
 * reference of its own, so the object outlives the wrapper and its count can still be read
 * afterwards.
 */
#include "platform/gtk/gobject_ptr.hpp"

#include <gtest/gtest.h>

namespace kv::platform::gtk {
namespace {

guint references(gpointer object) {
    // Reads the count field directly. The tests are single-threaded, so the value cannot change
    // between the call and the comparison.
    return G_OBJECT(object)->ref_count;
}

TEST(GObjectPtr, TakesOverTheReferenceOfAConstructorAndReleasesIt) {
    GObject* object = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
    g_object_ref(object);  // the test's own, to look at the count afterwards
    {
        GObjectPtr<GObject> owned(object);
        EXPECT_EQ(references(object), 2u);
    }
    EXPECT_EQ(references(object), 1u);
    g_object_unref(object);
}

TEST(GObjectPtr, SinksTheFloatingReferenceOfAFreshObject) {
    GInitiallyUnowned* fresh = G_INITIALLY_UNOWNED(g_object_new(G_TYPE_INITIALLY_UNOWNED, nullptr));
    // A fresh GInitiallyUnowned starts with a floating reference. Sinking it turns that reference
    // into the wrapper's own without adding another, which is why the count below is 2 (wrapper
    // plus test) and not 3.
    ASSERT_TRUE(g_object_is_floating(fresh));
    g_object_ref(fresh);
    {
        GObjectPtr<GInitiallyUnowned> owned(fresh);
        EXPECT_FALSE(g_object_is_floating(fresh));
        EXPECT_EQ(references(fresh), 2u);
    }
    EXPECT_EQ(references(fresh), 1u);
    g_object_unref(fresh);
}

TEST(GObjectPtr, ABorrowedObjectGetsAReferenceOfItsOwn) {
    GObject* object = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
    {
        auto shared = GObjectPtr<GObject>::borrow(object);
        EXPECT_EQ(references(object), 2u);
        // Moving leaves the source empty and the count unchanged at 2, so only the destination
        // drops the reference at scope exit.
        auto moved = std::move(shared);
        EXPECT_FALSE(shared);
        EXPECT_EQ(moved.get(), object);
        EXPECT_EQ(references(object), 2u);
    }
    EXPECT_EQ(references(object), 1u);
    g_object_unref(object);
}

}  // namespace
}  // namespace kv::platform::gtk
