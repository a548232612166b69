// Map keys and their order, the value map, and the descriptor map that owns its descriptors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "kvmodel/DevicePropMap.h"

namespace {

// The order number is padded to four digits because string keys sort by character, not by number.
// With "%04d", orders 2 and 10 give "0002:" and "0010:", which sort as 2 before 10; unpadded,
// "10:" would come before "2:". This holds for 0 to 9999, and snprintf cuts a key off at 63
// characters.
std::string OrderedKey(int order, const char* name) {
    char key[64];
    std::snprintf(key, sizeof key, "%04d:%s", order, name);
    return key;
}

// A descriptor that logs its deletion, in order.
struct Counted {
    // The log is a function-local static shared by all Counted objects, so it outlives each map
    // and can be read after the map is gone. It also carries over from test to test, which is why
    // the fixture empties it.
    static std::vector<std::string>& Deleted() {
        static std::vector<std::string> deleted;
        return deleted;
    }
    explicit Counted(std::string t) : tag(std::move(t)) {}
    // Copying a DeviceMap builds its new descriptors from pointers, so this constructor has to
    // accept null. The " copy" suffix and the "default" tag let a test tell a copied descriptor
    // from a handed-over one and from one built out of a null entry.
    explicit Counted(const Counted* source) : tag(source ? source->tag + " copy" : "default") {}
    ~Counted() { Deleted().push_back(tag); }
    std::string tag;
};

class CountedMap : public ::testing::Test {
protected:
    void SetUp() override { Counted::Deleted().clear(); }
    static const std::vector<std::string>& deleted() { return Counted::Deleted(); }
};

}  // namespace

// Only the first colon splits the key, so "12:34:x" keeps its second one and gives "34:x". A key
// without a colon is the name itself, and "0001:" gives an empty name.
TEST(GetDevicePropName, TakesWhatFollowsTheFirstColon) {
    const struct {
        const char* key;
        const char* name;
    } cases[] = {
        {"0002:FocusArea", "FocusArea"},
        {"FocusArea", "FocusArea"},
        {"12:34:x", "34:x"},
        {"0001:", ""},
        {":AFMode", "AFMode"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(GetDevicePropName(c.key), c.name) << c.key;
}

TEST(DevicePropMap, OrderedKeysIterateInOrderNumberOrder) {
    DevicePropMap map;
    map["0010:B"].SetLong(2);
    map["0002:A"].SetLong(1);
    map["0001:C"].SetLong(0);
    std::vector<std::string> names;
    for (const auto& [key, value] : map) names.push_back(GetDevicePropName(key));
    EXPECT_EQ(names, (std::vector<std::string>{"C", "A", "B"}));

    // A focus change reaches the camera in order-number order, whatever order it was built in.
    DevicePropMap focus;
    focus[OrderedKey(2, "FocusArea")].SetEmpty();
    focus[OrderedKey(1, "AFMode")].SetEmpty();
    focus[OrderedKey(0, "NumberFocusPoint")].SetEmpty();
    std::vector<std::string> keys;
    for (const auto& [key, value] : focus) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"0000:NumberFocusPoint", "0001:AFMode", "0002:FocusArea"}));

    // Byte-wise: a prefix first, and bytes above 0x7F after every ASCII letter.
    DevicePropMap bytes;
    // A bare lookup is enough to insert the key. 0xC3 must compare as an unsigned byte: as a
    // signed char it would be negative and sort before "Z" instead of last.
    bytes["\xC3\xA9"];
    bytes["ab"];
    bytes["a"];
    bytes["Z"];
    keys.clear();
    for (const auto& [key, value] : bytes) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"Z", "a", "ab", "\xC3\xA9"}));
}

TEST(DevicePropMap, LookupCreatesAnEmptyEntry) {
    DevicePropMap map;
    // The status starts at -1, not 0, so an entry that was only looked up can't pass for one that
    // was read successfully.
    DevicePropValue& v = map["ShutterSpeed"];
    EXPECT_EQ(v.GetType(), DEVICEPROP_TYPE_NONE);
    EXPECT_EQ(v.m_Status, -1);
    EXPECT_TRUE(v.m_Params.empty());
    EXPECT_EQ(map.size(), 1u);
}

TEST(DevicePropMap, IsAllValid) {
    DevicePropMap map;
    // An empty map is valid, since no entry has a status other than 0.
    EXPECT_TRUE(DevicePropMap::IsAllValid(map));
    map["A"].m_Status = 0;
    map["B"].m_Status = 0;
    EXPECT_TRUE(DevicePropMap::IsAllValid(map));
    map["C"].m_Status = 0x2019;
    EXPECT_FALSE(DevicePropMap::IsAllValid(map));
    map["C"].m_Status = 0;
    map["D"];  // looked up, never read
    EXPECT_FALSE(DevicePropMap::IsAllValid(map));
}

// The inner scope destroys the map before the log is read. Four entries give three deletions,
// because "wanted" was only looked up and holds null, and the order is that of the keys, not of
// insertion.
TEST_F(CountedMap, DestroyingDeletesEveryDescriptorInMapOrderAndSkipsNull) {
    {
        DeviceMap<Counted*> map;
        map["c"] = new Counted("c");
        map["a"] = new Counted("a");
        map["b"] = new Counted("b");
        map["wanted"];
        EXPECT_EQ(map.size(), 4u);
        EXPECT_EQ(static_cast<Counted*>(map["wanted"]), nullptr);
    }
    EXPECT_EQ(deleted(), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(CountedMap, CopiesAreDeepAndANullEntryBecomesADefaultDescriptor) {
    DeviceMap<Counted*> source;
    source["a"] = new Counted("a");
    source["b"] = new Counted("b");
    source["null"];
    {
        DeviceMap<Counted*> copy(source);
        ASSERT_EQ(copy.size(), 3u);
        // The pointers must differ because both maps delete what they hold; a shared one would be
        // deleted twice.
        EXPECT_NE(static_cast<Counted*>(copy["a"]), static_cast<Counted*>(source["a"]));
        EXPECT_EQ(copy["a"]->tag, "a copy");
        EXPECT_EQ(copy["null"]->tag, "default");

        // CopyFrom clears the target first.
        DeviceMap<Counted*> target;
        target["old"] = new Counted("old");
        target.CopyFrom(source);
        // Only "old" is logged here, as the other maps of this scope are still alive.
        EXPECT_EQ(deleted(), std::vector<std::string>{"old"});
        EXPECT_EQ(target.find("old"), target.end());
        EXPECT_EQ(target.size(), 3u);

        DeviceMap<Counted*> assigned;
        assigned["gone"] = new Counted("gone");
        assigned = source;
        EXPECT_EQ(assigned["b"]->tag, "b copy");
    }
    // Three copies of three entries, and the two replaced; the source is untouched.
    EXPECT_EQ(deleted().size(), 2u + 9u);
    EXPECT_EQ(source["a"]->tag, "a");
    EXPECT_EQ(static_cast<Counted*>(source["null"]), nullptr);
}

TEST_F(CountedMap, ReplacingAnEntryDeletesTheOldDescriptor) {
    DeviceMap<Counted*> map;
    map["ISO"] = new Counted("first");
    map["ISO"] = new Counted("second");
    EXPECT_EQ(deleted(), std::vector<std::string>{"first"});
    Counted* same = map["ISO"];
    // Deleting before comparing would leave the map with a pointer to a destroyed object.
    map["ISO"] = same;  // the same descriptor again is kept
    EXPECT_EQ(deleted().size(), 1u);
    map["ISO"] = nullptr;
    EXPECT_EQ(deleted(), (std::vector<std::string>{"first", "second"}));
    map.Clear();
    EXPECT_TRUE(map.empty());
    // The count stays at two because the entry was already null when the map was cleared.
    EXPECT_EQ(deleted().size(), 2u);
}

TEST_F(CountedMap, AMoveHandsTheDescriptorsOver) {
    DeviceMap<Counted*> map;
    map["a"] = new Counted("a");
    DeviceMap<Counted*> moved(std::move(map));
    EXPECT_TRUE(map.empty());
    DeviceMap<Counted*> target;
    target["t"] = new Counted("t");
    // The target deletes its own "t" first. The tag "a", without " copy", shows that the
    // descriptor itself changed hands.
    target = std::move(moved);
    EXPECT_EQ(deleted(), std::vector<std::string>{"t"});
    EXPECT_EQ(target["a"]->tag, "a");
}

TEST(DeviceCapInfo, CopyFormsCopyEveryField) {
    DeviceCapInfo source;
    source.m_Kind = 2;
    source.m_NameList = {"AF-S", "MF"};
    source.m_ValueList = {1, 2};
    source.m_WarmCoolList = {-9, 9};
    source.m_RedGreenList = {-3, 0, 3};
    for (int i = 0; i < 8; ++i) source.m_Range[i] = 100 + i;

    auto same = [](const DeviceCapInfo& a, const DeviceCapInfo& b) {
        return a.m_Kind == b.m_Kind && a.m_NameList == b.m_NameList && a.m_ValueList == b.m_ValueList &&
               a.m_WarmCoolList == b.m_WarmCoolList && a.m_RedGreenList == b.m_RedGreenList &&
               std::equal(std::begin(a.m_Range), std::end(a.m_Range), std::begin(b.m_Range));
    };
    EXPECT_TRUE(same(DeviceCapInfo(&source), source));
    EXPECT_TRUE(same(DeviceCapInfo(nullptr), DeviceCapInfo()));

    DeviceCapInfo target(&source);
    target.CopyFrom(nullptr);
    EXPECT_TRUE(same(target, DeviceCapInfo()));
    // Three values that differ from the source's make an append visible: it would leave {5, 6, 7,
    // 1, 2} instead of {1, 2}.
    target.m_ValueList = {5, 6, 7};
    target.CopyFrom(&source);
    EXPECT_TRUE(same(target, source));  // replaced, not appended

    DeviceMap<DeviceCapInfo*> map;
    map["FocusPos"] = new DeviceCapInfo(&source);
    map["WBTune"];
    DeviceMap<DeviceCapInfo*> copy(map);
    EXPECT_TRUE(same(*copy["FocusPos"], source));
    EXPECT_TRUE(same(*copy["WBTune"], DeviceCapInfo()));
}
