// The tagged property value: its edge cases, the text of every wrong-kind getter, and copies,
// moves, clears and destruction of every kind (leaks and double frees show under ASan).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kvmodel/DevicePropValue.h"

namespace {

// The text a getter throws, or "" when it returns.
std::string Thrown(const std::function<void()>& getter) {
    try {
        // Only a thrown C string is caught. An exception of another type leaves this helper and
        // ends the calling test as a failure.
        getter();
    } catch (const char* text) {
        return text;
    }
    // The empty string stands for a normal return, so a getter that threw an empty text would look
    // like one that answered.
    return "";
}

// Record bytes that differ from zero everywhere, so a short or misplaced copy shows.
template <class T>
T Filled(unsigned char seed) {
    T record;
    auto* bytes = reinterpret_cast<unsigned char*>(&record);
    // Byte i becomes the low eight bits of seed + i. Seed 9 over the 14 bytes of a folder name
    // gives 9, 10 and so on up to 22, so a copy shifted by one byte no longer matches.
    for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<unsigned char>(seed + i);
    return record;
}

// Each record takes its own seed, so the payload of one kind cannot pass for the start of another.
const _FOCUS_AREA kArea = Filled<_FOCUS_AREA>(1);
// The two elements start with different bytes, 2 and 3, so a setter that stored the first element
// twice or swapped them would fail the comparison.
const DevicePropValue::MediaCapacityPair kCapacity = {Filled<_MEDIA_CAPACITY>(2), Filled<_MEDIA_CAPACITY>(3)};
const DevicePropValue::MediaStatusPair kMediaStatus = {Filled<_MEDIA_STATUS>(4), Filled<_MEDIA_STATUS>(5)};
const _WB_TUNE kTune = Filled<_WB_TUNE>(6);
const _FRAME_GUIDE_GRID_INFO kGrid = Filled<_FRAME_GUIDE_GRID_INFO>(7);
const _COPY_RIGHT kCopyright = Filled<_COPY_RIGHT>(8);
const _FOLDER_NAME kFolder = Filled<_FOLDER_NAME>(9);
const _CROP_AREA_FRAME_INFO kCrop = Filled<_CROP_AREA_FRAME_INFO>(10);
const _CUSTOM_WB_MODE kCustomWB = Filled<_CUSTOM_WB_MODE>(11);
const _FOCUS_LIMITER kLimiter = Filled<_FOCUS_LIMITER>(12);
const _FOCUS_LIMITER_POS kLimiterPos = Filled<_FOCUS_LIMITER_POS>(13);
const _COLOR_MONOCHROME kMonochrome = Filled<_COLOR_MONOCHROME>(14);
const _COMMAND_DIAL_STATUS kDial = Filled<_COMMAND_DIAL_STATUS>(15);
// The list includes a negative number and 2 to the power 40, which does not fit in 32 bits, so a
// lost sign or a narrowed element shows.
const DevicePropValue::LongList kList = {3, -1, 1LL << 40};
const DevicePropValue::StringLongMap kMap = {{"a", 1}, {"b", -2}};
// This block has static storage and was never allocated from the heap. A value that refers to it
// must leave it alone on Clear and destruction, and it outlives every value in the tests.
unsigned char gCallerBlock[5] = {1, 2, 3, 4, 5};

// One way to fill a value of each kind, with the bytes its payload then holds.
struct Kind {
    const char* name;
    // Three kinds share DEVICEPROP_TYPE_ALLOC: the owned block, the block by reference and the
    // request marker. The type alone therefore does not identify a kind.
    DevicePropType type;
    std::function<void(DevicePropValue&)> set;
    // Null has two meanings, told apart by type: the vector and the map are compared by their
    // contents, while the request marker must have no payload at all.
    const void* bytes;  // the payload's bytes for the byte kinds, else null
    // The number of bytes compared, which is not always what the setter was given. The block by
    // reference passes size 0 but compares all 5 bytes, and the text "f/2.8" counts 6 because its
    // terminator is part of the payload.
    size_t size;
};

// The table drives both the wrong-kind test and the copy test, so a kind added here is covered by
// both. A new type also needs a row in the getter table, or its own getter is never tried.
const std::vector<Kind>& Kinds() {
    // Static storage lets the lambda below use the number without capturing it and keeps the
    // stored address valid after this function returns.
    static const int64_t kLong = -42;
    // Built once, on the first call from a test. Rows keep pointers to the constants above instead
    // of copies, so those constants must live as long as the table.
    static const std::vector<Kind> kinds = {
        {"long", DEVICEPROP_TYPE_LONG, [](DevicePropValue& v) { v.SetLong(kLong); }, &kLong, 8},
        {"owned block", DEVICEPROP_TYPE_ALLOC, [](DevicePropValue& v) { v.SetAlloc(gCallerBlock, 3); },
         gCallerBlock, 3},
        {"block by reference", DEVICEPROP_TYPE_ALLOC, [](DevicePropValue& v) { v.SetAlloc(gCallerBlock, 0); },
         gCallerBlock, 5},
        {"request marker", DEVICEPROP_TYPE_ALLOC, [](DevicePropValue& v) { v.SetEmpty(); }, nullptr, 0},
        {"String", DEVICEPROP_TYPE_STRING, [](DevicePropValue& v) { v.SetString("f/2.8"); }, "f/2.8", 6},
        {"FocusArea", DEVICEPROP_TYPE_FOCUSAREA, [](DevicePropValue& v) { v.SetFocusArea(kArea); }, &kArea,
         24},
        {"MediaCapacity", DEVICEPROP_TYPE_MEDIACAPACITY,
         [](DevicePropValue& v) { v.SetMediaCapacity(kCapacity); }, &kCapacity, 64},
        {"MediaStatus", DEVICEPROP_TYPE_MEDIASTATUS,
         [](DevicePropValue& v) { v.SetMediaStatus(kMediaStatus); }, &kMediaStatus, 16},
        {"WhiteBalanceTune", DEVICEPROP_TYPE_WHITEBALANCETUNE,
         [](DevicePropValue& v) { v.SetWhiteBalanceTune(kTune); }, &kTune, 16},
        {"FrameGuideGridInfo", DEVICEPROP_TYPE_FRAMEGUIDEGRIDINFO,
         [](DevicePropValue& v) { v.SetFrameGuideGridInfo(kGrid); }, &kGrid, 224},
        {"Copyright", DEVICEPROP_TYPE_COPYRIGHT, [](DevicePropValue& v) { v.SetCopyright(kCopyright); },
         &kCopyright, 512},
        {"vector<long>", DEVICEPROP_TYPE_VECTOR_LONG, [](DevicePropValue& v) { v.SetVectorLong(kList); },
         nullptr, 0},
        {"map<string, long>", DEVICEPROP_TYPE_MAP_STRING_LONG,
         [](DevicePropValue& v) { v.SetMapStringLong(kMap); }, nullptr, 0},
        {"FolderName", DEVICEPROP_TYPE_FOLDERNAME, [](DevicePropValue& v) { v.SetFolderName(kFolder); },
         &kFolder, 14},
        {"CropAreaFrameInfo", DEVICEPROP_TYPE_CROPAREAFRAMEINFO,
         [](DevicePropValue& v) { v.SetCropAreaFrameInfo(kCrop); }, &kCrop, 64},
        {"CustomWBMode", DEVICEPROP_TYPE_CUSTOMWBMODE,
         [](DevicePropValue& v) { v.SetCustomWBMode(kCustomWB); }, &kCustomWB, 32},
        {"FocusLimiter", DEVICEPROP_TYPE_FOCUSLIMITER,
         [](DevicePropValue& v) { v.SetFocusLimiter(kLimiter); }, &kLimiter, 104},
        {"FocusLimiterPos", DEVICEPROP_TYPE_FOCUSLIMITERPOS,
         [](DevicePropValue& v) { v.SetFocusLimiterPos(kLimiterPos); }, &kLimiterPos, 16},
        {"ColorMonochrome", DEVICEPROP_TYPE_COLORMONOCHROME,
         [](DevicePropValue& v) { v.SetColorMonochrome(kMonochrome); }, &kMonochrome, 16},
        {"CommandDialStatus", DEVICEPROP_TYPE_COMMANDDIALSTATUS,
         [](DevicePropValue& v) { v.SetCommandDialStatus(kDial); }, &kDial, 32},
    };
    return kinds;
}

// A value of the kind holds exactly what was set.
void ExpectHolds(const Kind& k, const DevicePropValue& v) {
    // A failed fatal check leaves only this helper and the calling test goes on. Checking the type
    // first keeps the getters below from throwing on a value of the wrong kind.
    ASSERT_EQ(v.GetType(), k.type) << k.name;
    // The vector and the map come before the null test because their rows also have null bytes and
    // would otherwise be taken for the request marker.
    if (k.type == DEVICEPROP_TYPE_VECTOR_LONG) {
        EXPECT_EQ(v.GetVectorLong(), kList);
    } else if (k.type == DEVICEPROP_TYPE_MAP_STRING_LONG) {
        EXPECT_EQ(v.GetMapStringLong(), kMap);
    } else if (!k.bytes) {
        EXPECT_EQ(v.GetAlloc(), nullptr) << k.name;
    } else {
        // The pointer is checked first because memcmp on a null payload would be undefined.
        ASSERT_NE(v.GetAlloc(), nullptr) << k.name;
        EXPECT_EQ(std::memcmp(v.GetAlloc(), k.bytes, k.size), 0) << k.name;
    }
}

// The state of a new value, which the copy test also demands of a moved-from one. The display name
// counts too, so a value that had a name and was merely cleared does not qualify.
bool IsEmpty(const DevicePropValue& v) {
    return v.GetType() == DEVICEPROP_TYPE_NONE && v.m_Status == -1 && v.m_DisplayName.empty() &&
           v.m_Params.empty();
}

}  // namespace

TEST(DevicePropValue, EdgeCases) {
    struct Case {
        const char* name;
        std::function<void()> run;
    };
    // Each case builds its own value, so the order of the rows does not matter. A fatal check
    // inside a lambda would end only that case.
    const Case cases[] = {
        {"a new value is empty and its getters throw",
         [] {
             DevicePropValue v;
             EXPECT_TRUE(IsEmpty(v));
             EXPECT_EQ(Thrown([&] { v.GetLong(); }), "Not long");
             EXPECT_EQ(Thrown([&] { v.GetAlloc(); }), "Not Alloc");
         }},
        {"a block of size 0 is the caller's pointer and is never freed",
         [] {
             unsigned char onStack[4] = {9, 8, 7, 6};
             DevicePropValue v;
             // The return value tells whether the value made its own block: false for a size of
             // zero or less, true for a positive size.
             EXPECT_FALSE(v.SetAlloc(onStack, 0));
             EXPECT_EQ(v.GetType(), DEVICEPROP_TYPE_ALLOC);
             EXPECT_EQ(v.GetAlloc(), onStack);
             v.Clear();  // freeing a stack address would abort under ASan
             EXPECT_EQ(v.GetType(), DEVICEPROP_TYPE_NONE);
             // A negative size behaves like zero: the caller's pointer is kept and nothing is
             // copied.
             EXPECT_FALSE(v.SetAlloc(onStack, -5));
             EXPECT_EQ(v.GetAlloc(), onStack);
         }},
        {"a block of positive size is an owned copy",
         [] {
             unsigned char source[3] = {1, 2, 3};
             DevicePropValue v;
             EXPECT_TRUE(v.SetAlloc(source, 3));
             EXPECT_NE(v.GetAlloc(), source);
             // Changing the source after the call proves the copy was made by SetAlloc: the stored
             // byte must still be 1, not 99.
             source[0] = 99;
             EXPECT_EQ(static_cast<unsigned char*>(v.GetAlloc())[0], 1);
         }},
        {"a block without a source is zero-filled",
         [] {
             DevicePropValue v;
             // With no source the value still owns a block of the requested size, hence true, and
             // its content must be defined.
             EXPECT_TRUE(v.SetAlloc(nullptr, 4));
             const unsigned char zero[4] = {};
             EXPECT_EQ(std::memcmp(v.GetAlloc(), zero, 4), 0);
         }},
        {"SetEmpty on a number releases it and drops the request parameters",
         [] {
             DevicePropValue v;
             v.SetLong(5);
             // Status and parameters are moved away from their defaults first, so the checks below
             // show that SetEmpty reset them while releasing the number.
             v.m_Status = 0;
             v.m_Params = {1, 2};
             v.SetEmpty();
             EXPECT_EQ(v.GetType(), DEVICEPROP_TYPE_ALLOC);
             EXPECT_EQ(v.GetAlloc(), nullptr);
             EXPECT_EQ(v.m_Status, -1);
             EXPECT_TRUE(v.m_Params.empty());
         }},
        {"SetEmpty on a new value keeps its parameters, and Clear then changes nothing",
         [] {
             DevicePropValue v;
             v.m_Params = {0, 2};
             v.m_Status = 7;
             // Parameters set before SetEmpty survive here because a new value has no payload to
             // release. On a value that holds a number, the same call drops them, as the case
             // above shows.
             v.SetEmpty();
             // The marker has a type but no payload, so Clear finds nothing to release and leaves
             // type, parameters and status as they are.
             v.Clear();
             EXPECT_EQ(v.GetType(), DEVICEPROP_TYPE_ALLOC);
             EXPECT_EQ(v.m_Params, (std::vector<int64_t>{0, 2}));
             EXPECT_EQ(v.m_Status, 7);
         }},
        {"Clear of a value with a payload resets type, status and parameters but not the text",
         [] {
             DevicePropValue v;
             v.SetLong(1);
             v.m_Status = 0;
             v.m_Params = {4};
             v.m_DisplayName = "1/250";
             v.Clear();
             EXPECT_EQ(v.GetType(), DEVICEPROP_TYPE_NONE);
             EXPECT_EQ(v.m_Status, -1);
             EXPECT_TRUE(v.m_Params.empty());
             EXPECT_EQ(v.m_DisplayName, "1/250");
         }},
        {"GetAlloc of a FocusArea is its 24-byte payload",
         [] {
             DevicePropValue v;
             v.SetFocusArea(kArea);
             // Both getters must return the same address: GetAlloc exposes the payload itself, not
             // a copy of it.
             EXPECT_EQ(v.GetAlloc(), v.GetFocusArea());
             EXPECT_EQ(std::memcmp(v.GetAlloc(), &kArea, 24), 0);
         }},
        {"an empty text is a one-byte payload",
         [] {
             DevicePropValue v;
             v.SetString("");
             EXPECT_EQ(v.GetType(), DEVICEPROP_TYPE_STRING);
             EXPECT_EQ(static_cast<const char*>(v.GetAlloc())[0], '\0');
             // A null text is stored as an empty one, so GetString still returns a readable
             // string.
             v.SetString(nullptr);
             EXPECT_STREQ(v.GetString(), "");
         }},
        {"SetFolderName copies exactly 14 bytes",
         [] {
             struct {
                 _FOLDER_NAME name;
                 unsigned char after[2];
             } source = {kFolder, {0xEE, 0xEE}};
             DevicePropValue v;
             v.SetFolderName(source.name);
             EXPECT_EQ(std::memcmp(v.GetFolderName(), &kFolder, 14), 0);
         }},
        {"a setter given the value's own payload copies it before releasing it",
         [] {
             DevicePropValue v;
             v.SetFocusArea(kArea);
             // The argument refers into the payload that this call replaces. Releasing the old
             // payload before copying would read freed memory, so the setter must copy first.
             v.SetFocusArea(*v.GetFocusArea());
             EXPECT_EQ(std::memcmp(v.GetFocusArea(), &kArea, 24), 0);
             v.SetString("ISO 200");
             // The same rule for a text passed as a pointer into the value's own buffer.
             v.SetString(v.GetString());
             EXPECT_STREQ(v.GetString(), "ISO 200");
             v.SetVectorLong(kList);
             v.SetVectorLong(v.GetVectorLong());
             EXPECT_EQ(v.GetVectorLong(), kList);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.run();
    }
}

// Every getter on every kind: the matching getter and GetAlloc answer, every other getter
// throws its own text and leaves the value as it was.
TEST(DevicePropValue, EveryWrongKindThrowsItsText) {
    struct Getter {
        DevicePropType type;
        const char* text;
        std::function<void(const DevicePropValue&)> get;
    };
    // There is no row for DEVICEPROP_TYPE_ALLOC, so on the three kinds of that type all of these
    // getters must throw. GetAlloc is checked separately in the loop.
    const Getter getters[] = {
        {DEVICEPROP_TYPE_LONG, "Not long", [](const DevicePropValue& v) { v.GetLong(); }},
        {DEVICEPROP_TYPE_STRING, "Not String", [](const DevicePropValue& v) { v.GetString(); }},
        {DEVICEPROP_TYPE_FOCUSAREA, "Not FocusArea", [](const DevicePropValue& v) { v.GetFocusArea(); }},
        {DEVICEPROP_TYPE_MEDIACAPACITY, "Not MediaCapacity",
         [](const DevicePropValue& v) { v.GetMediaCapacity(); }},
        {DEVICEPROP_TYPE_MEDIASTATUS, "Not MediaStatus",
         [](const DevicePropValue& v) { v.GetMediaStatus(); }},
        {DEVICEPROP_TYPE_WHITEBALANCETUNE, "Not WhiteBalanceTune",
         [](const DevicePropValue& v) { v.GetWhiteBalanceTune(); }},
        {DEVICEPROP_TYPE_FRAMEGUIDEGRIDINFO, "Not FrameGuideGridInfo",
         [](const DevicePropValue& v) { v.GetFrameGuideGridInfo(); }},
        {DEVICEPROP_TYPE_COPYRIGHT, "Not Copyright", [](const DevicePropValue& v) { v.GetCopyright(); }},
        {DEVICEPROP_TYPE_VECTOR_LONG, "Not vector<long>",
         [](const DevicePropValue& v) { v.GetVectorLong(); }},
        {DEVICEPROP_TYPE_MAP_STRING_LONG, "Not map<string, long>",
         [](const DevicePropValue& v) { v.GetMapStringLong(); }},
        {DEVICEPROP_TYPE_FOLDERNAME, "Not FolderName", [](const DevicePropValue& v) { v.GetFolderName(); }},
        {DEVICEPROP_TYPE_CROPAREAFRAMEINFO, "Not CropAreaFrameInfo",
         [](const DevicePropValue& v) { v.GetCropAreaFrameInfo(); }},
        {DEVICEPROP_TYPE_CUSTOMWBMODE, "Not CustomWBMode",
         [](const DevicePropValue& v) { v.GetCustomWBMode(); }},
        {DEVICEPROP_TYPE_FOCUSLIMITER, "Not FocusLimiter",
         [](const DevicePropValue& v) { v.GetFocusLimiter(); }},
        {DEVICEPROP_TYPE_FOCUSLIMITERPOS, "Not FocusLimiterPos",
         [](const DevicePropValue& v) { v.GetFocusLimiterPos(); }},
        {DEVICEPROP_TYPE_COLORMONOCHROME, "Not ColorMonochrome",
         [](const DevicePropValue& v) { v.GetColorMonochrome(); }},
        {DEVICEPROP_TYPE_COMMANDDIALSTATUS, "Not CommandDialStatus",
         [](const DevicePropValue& v) { v.GetCommandDialStatus(); }},
    };
    for (const Kind& k : Kinds()) {
        DevicePropValue v;
        k.set(v);
        for (const Getter& g : getters) {
            // An empty text means the getter must return. With 20 kinds and 17 getters this makes
            // 340 checks, of which 17 are matches and 323 must throw.
            const std::string want = g.type == k.type ? "" : g.text;
            EXPECT_EQ(Thrown([&] { g.get(v); }), want) << "getter of " << g.text << " on " << k.name;
        }
        // GetAlloc accepts every kind in the table, the vector, the map and the marker included.
        // Only a value without a type makes it throw "Not Alloc".
        EXPECT_EQ(Thrown([&] { v.GetAlloc(); }), "") << k.name;
        // Runs after all the failed getters, so a getter that altered the value before throwing is
        // noticed here.
        ExpectHolds(k, v);
    }
}

TEST(DevicePropValue, CopiesAreDeepAndMovesHandOver) {
    for (const Kind& k : Kinds()) {
        SCOPED_TRACE(k.name);
        DevicePropValue source;
        k.set(source);
        // Set after the payload, because a setter that releases an old value may reset status and
        // parameters.
        source.m_Status = 0;
        source.m_DisplayName = "shown";
        source.m_Params = {1, 2, 3};

        DevicePropValue copy(source);
        ExpectHolds(k, copy);
        EXPECT_EQ(copy.m_Status, 0);
        EXPECT_EQ(copy.m_DisplayName, "shown");
        EXPECT_EQ(copy.m_Params, source.m_Params);
        // The name is the test here because the owned block has the same type, yet its copies must
        // behave differently.
        const bool byReference = std::string(k.name) == "block by reference";
        if (byReference) {
            // A copy of a referenced block shares the caller's pointer, since the value does not
            // own those bytes.
            EXPECT_EQ(copy.GetAlloc(), gCallerBlock);
        } else if (source.GetAlloc()) {
            // An owned payload needs a block of its own, or both values would free the same one.
            // The request marker has a null payload and skips this check.
            EXPECT_NE(copy.GetAlloc(), source.GetAlloc());
        }

        // Assignment over a value that owns something else releases that.
        DevicePropValue assigned;
        assigned.SetVectorLong({7, 8});
        assigned = source;
        ExpectHolds(k, assigned);
        // Self-assignment through a reference. An assignment that released its payload before
        // copying would lose the only source of the data.
        DevicePropValue& alias = assigned;
        assigned = alias;
        ExpectHolds(k, assigned);

        // Clearing the source leaves the copies whole.
        source.Clear();
        ExpectHolds(k, copy);

        // From here on copy must be empty but still usable, because IsEmpty reads it and its
        // destructor still runs at the end of the iteration.
        DevicePropValue moved(std::move(copy));
        ExpectHolds(k, moved);
        EXPECT_EQ(moved.m_Params, (std::vector<int64_t>{1, 2, 3}));
        EXPECT_TRUE(IsEmpty(copy));

        DevicePropValue target;
        target.SetString("released on assignment");
        // The text already held by target has to be released here, otherwise it leaks. The moved
        // value ends up empty, as after move construction.
        target = std::move(moved);
        ExpectHolds(k, target);
        EXPECT_TRUE(IsEmpty(moved));

        target.Clear();
        assigned.Clear();
        // The second Clear finds no payload left and must not free the first one again.
        assigned.Clear();
    }
    // After all copies, moves and clears the caller's block must be intact, as no value ever owned
    // it.
    EXPECT_EQ(gCallerBlock[0], 1);
}

// The forwarding forms store and read what the working operations do.
TEST(DevicePropValue, ForwardingForms) {
    // One value passes through all the forms in turn, so each assignment also replaces a payload
    // of a different kind.
    DevicePropValue v;
    v.AssignLong(12);
    EXPECT_EQ(static_cast<int64_t>(v), 12);
    v = "text";
    EXPECT_STREQ(static_cast<const char*>(v), "text");
    // The conversion to void* gives the same address as GetAlloc, here for a text.
    EXPECT_EQ(static_cast<void*>(v), v.GetAlloc());

    v = kArea;
    EXPECT_EQ(std::memcmp(static_cast<_FOCUS_AREA*>(v), &kArea, sizeof kArea), 0);
    v.Set(kCapacity);
    // The array decays to a pointer for memcmp, but sizeof still covers both elements, 64 bytes in
    // all.
    EXPECT_EQ(std::memcmp(static_cast<_MEDIA_CAPACITY*>(v), kCapacity, sizeof kCapacity), 0);
    v = kMediaStatus;
    EXPECT_EQ(v.GetType(), DEVICEPROP_TYPE_MEDIASTATUS);
    v.Set(kFolder);
    EXPECT_EQ(std::memcmp(static_cast<_FOLDER_NAME*>(v), &kFolder, 14), 0);
    v = kLimiter;
    EXPECT_EQ(static_cast<_FOCUS_LIMITER*>(v)->stRange.lNum, kLimiter.stRange.lNum);
    v.Set(kList);
    // The conversion yields a reference to the stored list, not a pointer as for the records.
    EXPECT_EQ(static_cast<DevicePropValue::LongList&>(v), kList);
    v = kMap;
    EXPECT_EQ(static_cast<DevicePropValue::StringLongMap&>(v), kMap);
    // The value holds a map at this point, so the conversion must fail with the same text as
    // GetLong. The outer cast only discards the result.
    EXPECT_EQ(Thrown([&] { static_cast<void>(static_cast<int64_t>(v)); }), "Not long");
}
