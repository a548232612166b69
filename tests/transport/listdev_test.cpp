/*
 * Checks that a list pairing device handles with sessions finds and removes entries by either one,
 * and still accepts additions after removals. Removal only unlinks: the tests delete each removed
 * session themselves, while sessions still listed at the end are left to the list.
 */
#include <gtest/gtest.h>

#include "listdev.h"
#include "ptpcontroller.h"

using kpl::CListDev;
using kpl::CPTPController;

namespace {
// The number serves only as an identity; these tests never read through the pointer.
const void* dev(uintptr_t i) { return reinterpret_cast<const void*>(i); }
}  // namespace

TEST(SessionList, FindsAndRemovesByIdentity) {
    CListDev list;
    auto* a = new CPTPController;
    auto* b = new CPTPController;
    auto* c = new CPTPController;
    list.Add(dev(1), a);
    list.Add(dev(2), b);
    list.Add(dev(3), c);
    EXPECT_EQ(list.GetDeviceCount(), 3u);
    EXPECT_FALSE(list.IsSession(nullptr));
    EXPECT_EQ(list.FindSession(nullptr), nullptr);
    EXPECT_EQ(list.FindDeviceHandle(nullptr), nullptr);
    EXPECT_EQ(list.FindSession(dev(2)), b);
    EXPECT_EQ(list.FindDeviceHandle(c), dev(3));
    EXPECT_TRUE(list.IsDevice(dev(1)));

    // Remove the middle, then the last, then add again: the end pointer must follow.
    EXPECT_TRUE(list.DelSession(b));
    delete b;
    EXPECT_FALSE(list.DelSession(b));
    EXPECT_TRUE(list.DelDevice(dev(3)));
    delete c;
    auto* d = new CPTPController;
    list.Add(dev(4), d);
    // Three added, b and c removed, d added: a and d remain.
    EXPECT_EQ(list.GetDeviceCount(), 2u);
    EXPECT_EQ(list.FindSession(dev(4)), d);
    EXPECT_FALSE(list.IsDevice(dev(3)));
    // The list's destructor frees a and d.
}

TEST(SessionList, RemovingTheOnlyNodeEmptiesIt) {
    CListDev list;
    auto* a = new CPTPController;
    list.Add(dev(1), a);
    EXPECT_TRUE(list.DelSession(a));
    delete a;
    EXPECT_EQ(list.GetDeviceCount(), 0u);
    EXPECT_FALSE(list.IsDevice(dev(1)));
    // Adding to the emptied list shows that no link to the deleted node is left.
    auto* b = new CPTPController;
    list.Add(dev(2), b);
    EXPECT_EQ(list.GetDeviceCount(), 1u);
    EXPECT_EQ(list.FindSession(dev(2)), b);
    // Empties the list again, this time by device handle instead of by session.
    EXPECT_TRUE(list.DelDevice(dev(2)));
    delete b;
    auto* c = new CPTPController;
    list.Add(dev(3), c);
    EXPECT_EQ(list.FindDeviceHandle(c), dev(3));
}
