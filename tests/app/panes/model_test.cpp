// The detail-settings list as numbers, no views made: item kinds, children, sections, heights.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kvcontrollers/KVTBase.h"
#include "kvpanes/SettingListModel.h"

namespace sl = settinglist;

TEST(SettingListModel, ItemKindsByTheirTopBits) {
    struct Row {
        sl::Item item;
        // A pane item such as 0x40000111 has none of these flags. It is the leaf of the tree, so
        // it is not expandable either.
        bool header, headerValue, separator, expandable;
        int32_t id;
    } rows[] = {
        {0x10000101, true, false, false, true, 257},
        {0x10000000, true, false, false, true, 0},
        {0x1000FFFF, true, false, false, true, 0xFFFF},
        {0x10010101, false, false, false, false, 257},  // a bit above the id: no header
        {0x20000111, false, true, false, true, 273},
        {0x40000111, false, false, false, false, 273},
        {0x80000111, false, false, true, false, 273},
        {0x90000101, false, false, true, false, 257},   // the top bit wins over the header's
        {0xC0000000, false, false, true, false, 0},
        {0x30000101, false, false, false, false, 257},  // no kind the list knows
    };
    // The id is the low 16 bits, up to 0xFFFF = 65535, and is read whatever the kind is.
    // 0x10010101 still gives 257, though the extra bit above the id stops it from being a header.
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.item));
        EXPECT_EQ(sl::isHeader(r.item), r.header);
        EXPECT_EQ(sl::isHeaderValue(r.item), r.headerValue);
        EXPECT_EQ(sl::isSeparator(r.item), r.separator);
        EXPECT_EQ(sl::isExpandable(r.item), r.expandable);
        EXPECT_EQ(sl::idOf(r.item), r.id);
    }
}

TEST(SettingListModel, TheRootHasTwoChildrenPerSectionEveryOtherItemOne) {
    const std::vector<int32_t> visible = {269, 257, 513};
    // Answers -1 past the end, standing in for a visible list that has become shorter than the
    // count given out earlier.
    auto idAt = [&](int k) { return k < int(visible.size()) ? visible[size_t(k)] : -1; };
    EXPECT_EQ(sl::numberOfChildren(true, 3), 6);
    EXPECT_EQ(sl::numberOfChildren(true, 0), 0);
    // Below the root the count does not depend on how many sections are visible. Whether an item
    // can be opened at all is decided by isExpandable.
    EXPECT_EQ(sl::numberOfChildren(false, 3), 1);
    const sl::Item want[] = {0x1000010D, 0x8000010D, 0x10000101, 0x80000101, 0x10000201, 0x80000201};
    // Index i belongs to section i / 2, with the header at even and the separator at odd indexes.
    // For i = 3 that is section 1, id 257, and a separator: 0x80000101.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(sl::childOfItem(true, 0, i, idAt), want[i]) << i;
    // Past the visible list (it shrank since the count): a separator of id 0.
    EXPECT_EQ(sl::childOfItem(true, 0, 6, idAt), sl::kSeparator);
    // Indexes 6 and 7 both ask for section 3, which does not exist. The -1 must not be added into
    // the item, so the header's index gives a bare separator too.
    EXPECT_EQ(sl::childOfItem(true, 0, 7, idAt), sl::kSeparator);
    // Below a header (and a header with a value) its pane.
    EXPECT_EQ(sl::childOfItem(false, 0x10000112, 0, idAt), 0x40000112u);
    // Only the kind bits change. The id 0x112 = 274 is carried over from either kind of header.
    EXPECT_EQ(sl::childOfItem(false, 0x20000112, 0, idAt), 0x40000112u);
}

TEST(SettingListModel, SectionsAndRowHeights) {
    struct Row {
        int32_t id;
        const char* identifier;
        const char* key;
        double pane;
    } rows[] = {
        {257, "SettingLiveViewNav", "Setting_Detail_LiveView_Header", 256},
        {259, "SettingTimeLapse", "Setting_Detail_TimeLapse_Header", 100},
        {269, "SettingHistogram", "Setting_Detail_Histogram_Header", 92},
        {271, "SettingImageInfomation", "Setting_Detail_ImageInfomation_Header", 143},
        {272, "ImageQualitySettings", "Setting_Detail_ImageQuality_Header", 638},
        {273, "FocusMode", "Setting_Detail_Focus_Header", 194},
        {274, "ShootingSettings", "Setting_Detail_ShootingSettings_Header", 113},
        {276, "SequentialShooting", "Setting_Detail_SequentialShooting_Header", 300},
        {277, "SettingSetUp", "Setting_Detail_SetUp_Header", 307},
        {513, "SettingAssistTool", "Setting_Detail_AssistTool_Header", 331},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.id);
        const sl::Section* s = sl::sectionOf(r.id);
        // Fatal, because the next lines read through the pointer.
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(s->identifier, r.identifier);
        EXPECT_STREQ(s->headerKey, r.key);
        // The last two arguments are the navigator's reported height and the rotation. Both are 0
        // here, which gives the 256 in the row for 257.
        EXPECT_EQ(sl::heightOfItem(sl::kPane + sl::Item(r.id), 0, 0), r.pane);
        EXPECT_EQ(sl::heightOfItem(sl::kHeader + sl::Item(r.id), 0, 0), 30);
        EXPECT_EQ(sl::heightOfItem(sl::kHeaderValue + sl::Item(r.id), 0, 0), 30);
        EXPECT_EQ(sl::heightOfItem(sl::kSeparator + sl::Item(r.id), 0, 0), double(0.1f));
    }
    // A separator is single precision's 0.1, which is not the double 0.1 and not 0.
    EXPECT_NE(sl::kSeparatorHeight, 0.1);
    EXPECT_GT(sl::kSeparatorHeight, 0.0);
    // An id the list does not know: no section, a quarter of 237 for its pane.
    EXPECT_EQ(sl::sectionOf(300), nullptr);
    // 270 lies between the known ids 269 and 271, so this shows that the lookup goes by exact id
    // and not by range.
    EXPECT_EQ(sl::sectionOf(270), nullptr);
    EXPECT_EQ(sl::heightOfItem(sl::kPane + 300, 0, 0), 59.25);
    EXPECT_EQ(sl::heightOfItem(sl::kHeader + 300, 0, 0), 30);
}

TEST(SettingListModel, TheNavigatorsRowByRotationUntilItReportsAHeight) {
    struct Row {
        double reported;
        int rotation;
        double want;
    } rows[] = {
        {0, 0, 256}, {0, 1, 330}, {0, 2, 256}, {0, 3, 330}, {200, 0, 200}, {200, 1, 200}, {412.5, 3, 412.5},
    };
    // A reported height other than 0 wins over the rotation, fractions included: 412.5 stays 412.5
    // at rotation 3. With no report, rotations 1 and 3 give 330, and 0 and 2 give 256.
    for (const Row& r : rows)
        EXPECT_EQ(sl::heightOfItem(sl::kPane + sl::Item(KVT_KIND_LIVEVIEW_NAV), r.reported, r.rotation), r.want)
            << r.reported << " " << r.rotation;
}
