// ReadImage against the fake dispatcher with real JPEG and RAW files: what a query reports
// for each format, deletion of types that are not transferred and its notices, file-name
// proposals from the Exif data, the live-view double buffer and the priority and live-view
// restore that ends every call.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <tuple>
#include <vector>

#include "camsim/imagegen.h"
#include "kvplatform/plist.h"
#include "session_record_fixture.h"

namespace fs = std::filesystem;

namespace {

// The tests queue images on a fake camera, call ReadImageImpl first without a buffer to learn what
// is waiting and then with one to fetch it, and check the results against the session record, the
// recorded events and the calls that reached the fake. Helpers build images with known Exif data
// or damage them in one chosen place. Queue, call log and forced results last through a test, so
// the order of pushes, resets and queries is part of what is tested. The later tests call the JPEG
// extraction and card-name helpers directly.
std::vector<uint8_t> prefix(std::vector<uint8_t> data, size_t n) {
    data.resize(std::min(n, data.size()));
    return data;
}

camsim::ExifInfo exifOf(uint32_t frame, uint16_t kind = 0) {
    camsim::ExifInfo e;
    e.make = "KORVALUX";
    e.model = "Pell-2";
    e.dateTime = "2026:03:14 09:26:53";
    // The blank at the end is deliberate: the expected names are "KVLX1234.RKV" and "100_KVLX", so
    // the path has to be trimmed before it is split. Its number 1234 is fixed and independent of
    // the frame argument.
    e.cardPath = "\\DCIM\\100_KVLX\\KVLX1234.RKV ";
    e.frameNumber = frame;
    e.frameKind = kind;
    return e;
}

// The bytes of a little-endian IFD entry's tag and type, renamed so a reader no longer finds it.
void renameTag(std::vector<uint8_t>& data, uint16_t tag, uint16_t type, uint16_t newTag) {
    // Both values are stored low byte first: tag 0x1438 with type 4 is searched for as 38 14 04
    // 00. Including the type makes a chance match elsewhere in the file less likely.
    const uint8_t pattern[] = {uint8_t(tag), uint8_t(tag >> 8), uint8_t(type), uint8_t(type >> 8)};
    // Adding 4 to i, rather than taking 4 from the size, keeps the unsigned arithmetic from
    // wrapping on data shorter than the pattern. Only the first match is changed.
    for (size_t i = 0; i + 4 <= data.size(); ++i) {
        if (std::equal(pattern, pattern + 4, data.begin() + i)) {
            data[i] = uint8_t(newTag);
            data[i + 1] = uint8_t(newTag >> 8);
            return;
        }
    }
    // Without this failure a test would go on with an unchanged image and report a misleading
    // error later.
    ADD_FAILURE() << "tag not found";
}

// Stores the highest byte first, so 0xFFFFFFF0 becomes FF FF FF F0. There is no bounds check: the
// four bytes from "at" on must already exist in the data.
void putBe32(std::vector<uint8_t>& data, size_t at, uint32_t v) {
    data[at] = uint8_t(v >> 24);
    data[at + 1] = uint8_t(v >> 16);
    data[at + 2] = uint8_t(v >> 8);
    data[at + 3] = uint8_t(v);
}

// The fields start with values that the tests do not expect from a call that writes them, so an
// output left alone can be told from one set to 0 or to an empty string.
struct Outputs {
    int64_t size = -7;
    uint8_t raw = 9;
    int64_t kind = -7;
    char fileName[kFileNameSize];
    char cardFile[kCardTextSize];
    char cardFolder[kCardTextSize];
    uint8_t frameFlag = 9;
    char date[kDateTextSize];
    Outputs() {
        strcpy(fileName, "untouched");
        strcpy(cardFile, "untouched");
        strcpy(cardFolder, "untouched");
        strcpy(date, "untouched");
    }
};

class ReadingImages : public SessionRecord {
protected:
    // The null data pointer is what makes this a query. A still image that is to be transferred
    // stays at the head of the queue, so the next call with a buffer gets the same one. A
    // live-view frame is consumed by the query itself.
    int32_t query(Outputs& o) {
        return ReadImageImpl(info, nullptr, &o.size, &o.raw, &o.kind, o.fileName, o.cardFile, o.cardFolder,
                             &o.frameFlag, o.date);
    }
    // A query and the transfer of what it reported, as the application does it.
    int32_t read(Outputs& o, std::vector<uint8_t>* bytes = nullptr) {
        int32_t r = query(o);
        // A size of 0 stands for a live-view frame or a discarded image, and -7 for a size that
        // was never written. In these cases there is nothing to fetch, and the result of the query
        // is returned.
        if (r != 0 || o.size <= 0) return r;
        std::vector<uint8_t> buffer(static_cast<size_t>(o.size));
        // The same variables go in again, so the transfer receives the size, RAW flag and kind
        // that the query stored in them.
        r = ReadImageImpl(info, buffer.data(), &o.size, &o.raw, &o.kind, o.fileName, o.cardFile, o.cardFolder,
                          &o.frameFlag, o.date);
        if (bytes) *bytes = buffer;
        return r;
    }
    void push(long format, const std::vector<uint8_t>& data) {
        fake.FakeQAPI_PushObject(format, data.data(), static_cast<long>(data.size()));
    }
    // The content need not be a valid image as long as it is only queried. The fill byte lets the
    // live-view tests recognise which frame they got back.
    std::vector<uint8_t> frame(size_t size, uint8_t fill) { return std::vector<uint8_t>(size, fill); }
};

}  // namespace

TEST_F(ReadingImages, QueryReportsEachFormat) {
    // The low byte separates RAW (1) from JPEG (7), and the high byte gives the kind, though not
    // in numeric order: 0x301 is kind 2 and 0x601 is kind 1. Formats ending in 4 or 5 set only the
    // size, to 0, while 2 and 0x707 set nothing.
    struct Case {
        long format;
        int64_t size;  // -7: left untouched
        uint8_t raw;   // 9: left untouched
        int64_t kind;
    } cases[] = {
        {1, 100, 1, 0},     {0x301, 100, 1, 2}, {0x601, 100, 1, 1}, {0x801, 100, 1, 3},
        {7, 100, 0, 0},     {0x307, 100, 0, 2}, {0x607, 100, 0, 1}, {0x807, 100, 0, 3},
        {4, 0, 9, -7},      {0x304, 0, 9, -7},  {0x604, 0, 9, -7},  {0x804, 0, 9, -7},
        {5, 0, 9, -7},      {2, -7, 9, -7},     {0x707, -7, 9, -7},
    };
    for (const Case& c : cases) {
        // A queried still image stays queued, so without the reset it would answer the query of
        // the next case.
        fake.FakeQAPI_Reset();
        fake.FakeQAPI_SetValue("QSDK_GetPriorityMode", QSDK_PRIORITY_CAMERA);
        push(c.format, frame(100, 1));
        Outputs o;
        EXPECT_EQ(query(o), 0) << std::hex << c.format;
        EXPECT_EQ(o.size, c.size) << std::hex << c.format;
        EXPECT_EQ(o.raw, c.raw) << std::hex << c.format;
        EXPECT_EQ(o.kind, c.kind) << std::hex << c.format;
        // A query leaves the names alone and deletes nothing that is transferred.
        EXPECT_STREQ(o.fileName, "untouched");
        EXPECT_EQ(count("QSDK_DeleteImage"), 0);
    }
}

TEST_F(ReadingImages, EmptyQueueAndClosedSession) {
    Outputs o;
    o.size = 0;
    EXPECT_EQ(query(o), 0);
    EXPECT_EQ(o.size, 0);
    EXPECT_EQ(o.raw, 9);

    // A missing record gives -4, a closed session -1.
    EXPECT_EQ(ReadImageImpl(nullptr, nullptr, &o.size, &o.raw, &o.kind, nullptr, nullptr, nullptr, nullptr, nullptr), -4);
    // The session state has to be checked before the dispatcher is used: an image is waiting, yet
    // the call total must stay 0.
    info->boOpen = 0;
    fake.FakeQAPI_Reset();
    push(7, frame(10, 1));
    EXPECT_EQ(query(o), -1);
    EXPECT_EQ(fake.FakeQAPI_CallTotal(), 0);
}

TEST_F(ReadingImages, StillImageQueryReadsTheBufferCapacity) {
    // The first number ends up in shootFrameNum, the second in blankFrameNum. The query alone is
    // enough to read them, and it sends one event for the successful read.
    fake.FakeQAPI_PushBufferCapacity(42, 7);
    push(7, frame(10, 1));
    Outputs o;
    EXPECT_EQ(query(o), 0);
    EXPECT_EQ(info->shootFrameNum, 42);
    EXPECT_EQ(info->blankFrameNum, 7);
    EXPECT_EQ(events(), (std::vector<long>{KORVLR_EVENT_BUFFER_CAPACITY}));

    // A failed read keeps the counts and sends nothing.
    RecordedEvents::clear();
    fake.FakeQAPI_SetResult("QSDK_GetBufferCapacity", -1, 0x1001);
    push(7, frame(10, 1));
    EXPECT_EQ(query(o), 0);
    EXPECT_EQ(info->shootFrameNum, 42);
    EXPECT_TRUE(events().empty());
}

TEST_F(ReadingImages, UntransferredTypesAreDeletedWithNotices) {
    // The first argument is for JPEG and the second for RAW: here format 7 is deleted and format 1
    // is reported.
    transferTypes(false, true);
    auto step = [&](long format) {
        RecordedEvents::clear();
        push(format, frame(10, 1));
        Outputs o;
        int32_t r = query(o);
        std::vector<long> notices;
        // Capacity events accompany the queries of still images and are left out, so that the
        // expected lists hold only the deletion notices.
        for (long e : events())
            if (e != KORVLR_EVENT_BUFFER_CAPACITY) notices.push_back(e);
        return std::make_tuple(r, o.size, notices);
    };
    using N = std::vector<long>;
    // A deleted image is reported as -14 with size 0. The first deletion is silent and only raises
    // the count to 1; the notice starts with the second.
    EXPECT_EQ(step(7), std::make_tuple(-14, int64_t(0), N{}));
    EXPECT_EQ(info->jpegDeleteCount, 1);
    EXPECT_EQ(step(7), std::make_tuple(-14, int64_t(0), N{KORVLR_EVENT_DELETE_NOTICE}));
    EXPECT_EQ(step(0x307), std::make_tuple(-14, int64_t(0), N{KORVLR_EVENT_DELETE_NOTICE}));
    // The count stops at 2 although three images were deleted. It tells a first deletion from
    // later ones and is no tally.
    EXPECT_EQ(info->jpegDeleteCount, 2);
    EXPECT_EQ(count("QSDK_DeleteImage"), 3);
    EXPECT_EQ(fake.FakeQAPI_ObjectCount(), 0);
    // A transferred RAW image ends the run of deletions.
    EXPECT_EQ(step(1), std::make_tuple(0, int64_t(10), N{KORVLR_EVENT_DELETE_NOTICE_END}));
    EXPECT_EQ(info->jpegDeleteCount, 0);
    EXPECT_EQ(info->boDeleteNotice, 1);

    // A deletion the camera refuses leaves the image reported as it is.
    fake.FakeQAPI_Reset();
    fake.FakeQAPI_SetValue("QSDK_GetPriorityMode", QSDK_PRIORITY_CAMERA);
    fake.FakeQAPI_SetResult("QSDK_DeleteImage", -1, 0x1001);
    auto [r, size, notices] = step(7);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(size, 10);
}

TEST_F(ReadingImages, DeletionReadsTheCapacityAgain) {
    transferTypes(true, false);
    // The first pair answers the reading at the query, the second the one after the deletion. The
    // record must end with 6, since 5 still counts the state before the image was removed.
    fake.FakeQAPI_PushBufferCapacity(5, 1);
    fake.FakeQAPI_PushBufferCapacity(6, 1);
    push(1, frame(10, 1));
    Outputs o;
    EXPECT_EQ(query(o), -14);
    EXPECT_EQ(info->shootFrameNum, 6);
    EXPECT_EQ(info->rawDeleteCount, 1);
    EXPECT_EQ(events(), (std::vector<long>{KORVLR_EVENT_BUFFER_CAPACITY, KORVLR_EVENT_BUFFER_CAPACITY}));
}

// The count read at the query still has the image in the camera: the transfer reads it again,
// with live view running or not, so a shot the computer did not ask for (no live-view restart)
// is seen leaving the buffer.
TEST_F(ReadingImages, ATransferReadsTheCapacityAgainInLiveViewOrNot) {
    for (const bool live : {false, true}) {
        SCOPED_TRACE(live ? "live view" : "no live view");
        // The fake keeps its last count: the second pass starts afresh.
        fake.FakeQAPI_Reset();
        fake.FakeQAPI_SetValue("QSDK_GetPriorityMode", QSDK_PRIORITY_CAMERA);
        info->boLiveView = live ? 1 : 0;
        info->boReStartLiveView = 0;
        RecordedEvents::clear();
        const camsim::ExifInfo exif = exifOf(12);
        // The query takes the count 1 and the transfer the count 0. If the transfer did not read
        // again, shootFrameNum would stay at 1 and the second event would be missing.
        fake.FakeQAPI_PushBufferCapacity(1, 20);
        fake.FakeQAPI_PushBufferCapacity(0, 20);
        push(7, camsim::makeJpeg(32, 32, 1, &exif));
        Outputs o;
        EXPECT_EQ(read(o), 0);
        EXPECT_EQ(info->shootFrameNum, 0);
        EXPECT_EQ(events(), (std::vector<long>{KORVLR_EVENT_BUFFER_CAPACITY, KORVLR_EVENT_BUFFER_CAPACITY}));
    }
}

TEST_F(ReadingImages, ProposalsComeFromTheExifFrameNumber) {
    // The number is padded to eight digits, and of a longer one the last eight are kept. Names are
    // therefore not unique: frames 23456789 and 123456789 both propose 23456789.
    struct Case {
        const char* name;
        bool raw;
        uint32_t frame;
        const char* fileName;
    } cases[] = {
        {"JPEG", false, 1234, "00001234.JPG"},
        {"RAW", true, 1234, "00001234.RKV"},
        {"nine digits keep the last eight", false, 123456789, "23456789.JPG"},
        {"eight digits", true, 99999999, "99999999.RKV"},
    };
    for (const Case& c : cases) {
        // Frame kind 6 is what the frame flag of 1 below is derived from.
        camsim::ExifInfo exif = exifOf(c.frame, 6);
        push(c.raw ? 1 : 7, c.raw ? camsim::makeRaw(64, 48, 3, exif) : camsim::makeJpeg(64, 48, 3, &exif));
        Outputs o;
        EXPECT_EQ(read(o), 0) << c.name;
        EXPECT_STREQ(o.fileName, c.fileName) << c.name;
        // The card name comes from the path in the Exif data and keeps its own extension, so a
        // JPEG may report an RKV file.
        EXPECT_STREQ(o.cardFile, "KVLX1234.RKV") << c.name;
        EXPECT_STREQ(o.cardFolder, "100_KVLX") << c.name;
        EXPECT_STREQ(o.date, "2026:03:14 09:26:53") << c.name;
        EXPECT_EQ(o.frameFlag, 1) << c.name;
    }
    // A successful transfer takes its image off the queue; otherwise the next pass would read the
    // same image again.
    EXPECT_EQ(fake.FakeQAPI_ObjectCount(), 0);
}

// Eight places, a four-character extension and the terminator make thirteen bytes. A minus sign
// uses one of the eight places, so -12345678 keeps only its last seven digits and becomes
// "-2345678". The smallest 64-bit value has no positive counterpart, so its digits cannot be
// obtained by negating it.
TEST_F(ReadingImages, ProposalNeverOutgrowsItsThirteenBytes) {
    struct Case {
        int64_t frame;
        const char* text;
    } cases[] = {{0, "00000000.JPG"},
                 {5, "00000005.JPG"},
                 {100000000, "00000000.JPG"},
                 {-5, "-0000005.JPG"},
                 {-1234567, "-1234567.JPG"},
                 {-12345678, "-2345678.JPG"},
                 {std::numeric_limits<int32_t>::min(), "-7483648.JPG"},
                 {std::numeric_limits<int64_t>::min(), "-4775808.JPG"}};
    for (const Case& c : cases) {
        // Exactly the room the application gives; the sanitizer sees any byte beyond it.
        auto out = std::make_unique<char[]>(kFileNameSize);
        MakeFileNameProposal(c.frame, false, out.get(), kFileNameSize);
        EXPECT_STREQ(out.get(), c.text) << c.frame;
    }
    // A frame number read as a negative 32-bit value reaches the proposal intact.
    camsim::ExifInfo exif = exifOf(0xFFFFFFFFu);
    push(7, camsim::makeJpeg(32, 32, 1, &exif));
    Outputs o;
    EXPECT_EQ(read(o), 0);
    // As a signed 32-bit number 0xFFFFFFFF is -1, which is padded to seven digits after the sign.
    EXPECT_STREQ(o.fileName, "-0000001.JPG");
}

TEST_F(ReadingImages, ImagesWithoutAFrameNumber) {
    // Exif without the frame number: -6 and no proposal.
    camsim::ExifInfo exif = exifOf(77);
    std::vector<uint8_t> jpeg = camsim::makeJpeg(32, 32, 1, &exif);
    // Only the frame number's entry is hidden; the card path stays readable. So -6 does not mean
    // that all outputs are unset: the card file name is still delivered.
    renameTag(jpeg, 0x1438, 4, 0x1437);
    push(7, jpeg);
    Outputs o;
    EXPECT_EQ(read(o), -6);
    // The name is empty rather than "untouched": a transfer clears it before anything can fail, so
    // an empty name reliably means that there is no proposal.
    EXPECT_STREQ(o.fileName, "");
    EXPECT_STREQ(o.cardFile, "KVLX1234.RKV");

    // No Exif at all: no naming, and no error.
    push(7, camsim::makeJpeg(32, 32, 1, nullptr));
    Outputs plain;
    EXPECT_EQ(read(plain), 0);
    EXPECT_STREQ(plain.fileName, "");
    EXPECT_STREQ(plain.cardFile, "untouched");

    // A transfer the camera refuses.
    push(7, jpeg);
    Outputs failed;
    ASSERT_EQ(query(failed), 0);
    // The refusal is set after the query, so that the size is known and only the transfer fails.
    fake.FakeQAPI_SetResult("QSDK_ReadImage", -1, 0x1001);
    std::vector<uint8_t> buffer(static_cast<size_t>(failed.size));
    EXPECT_EQ(ReadImageImpl(info, buffer.data(), &failed.size, &failed.raw, &failed.kind, failed.fileName, nullptr,
                            nullptr, nullptr, nullptr),
              -6);
    EXPECT_STREQ(failed.fileName, "");

    // A transfer of size 0 still goes to the dispatcher; no bytes carry no Exif: 0, no name.
    fake.FakeQAPI_Reset();
    fake.FakeQAPI_SetValue("QSDK_GetPriorityMode", QSDK_PRIORITY_CAMERA);
    push(7, {});
    Outputs empty;
    empty.size = 0;
    empty.raw = 0;
    // A null pointer would turn the call into a query, so a transfer of no bytes still needs a
    // real address.
    uint8_t none[1] = {};
    EXPECT_EQ(ReadImageImpl(info, none, &empty.size, &empty.raw, &empty.kind, empty.fileName, empty.cardFile,
                            nullptr, nullptr, nullptr),
              0);
    std::vector<FakeQAPICall> reads = fake.calls("QSDK_ReadImage");
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].args[1], 0);
    EXPECT_STREQ(empty.fileName, "");
    EXPECT_STREQ(empty.cardFile, "untouched");
    // The dispatcher's refusal of it is a failed read.
    push(7, jpeg);
    empty.size = 0;
    EXPECT_EQ(ReadImageImpl(info, none, &empty.size, &empty.raw, &empty.kind, empty.fileName, nullptr, nullptr,
                            nullptr, nullptr),
              -6);
    // A refused read does not consume the image, which is still there for another attempt.
    EXPECT_EQ(fake.FakeQAPI_ObjectCount(), 1);
}

TEST_F(ReadingImages, RawHeaderOutsideTheDataIsRefused) {
    camsim::ExifInfo exif = exifOf(4321);
    std::vector<uint8_t> good = camsim::makeRaw(32, 32, 1, exif);
    // In 32 bits 0xFFFFFFF0 + 0x20 wraps to 0x10, which looks like an end well inside the data.
    // The bounds check must not rely on such a sum. The first case starts inside the data and only
    // its end lies outside, and a length of 0 is refused too.
    struct Case {
        const char* name;
        uint32_t offset, length;
    } cases[] = {
        {"length past the end", 256, uint32_t(good.size())},
        {"offset past the end", uint32_t(good.size()) + 1, 16},
        {"offset and length wrap", 0xFFFFFFF0u, 0x20},
        {"empty", 256, 0},
    };
    for (const Case& c : cases) {
        // Starting from the intact image leaves the two header fields as the only possible cause
        // of the refusal.
        std::vector<uint8_t> raw = good;
        putBe32(raw, kRawJpegOffsetAt, c.offset);
        putBe32(raw, kRawJpegLengthAt, c.length);
        push(1, raw);
        Outputs o;
        EXPECT_EQ(read(o), -6) << c.name;
        EXPECT_STREQ(o.fileName, "") << c.name;
        // The extraction function must refuse the same headers when called directly, not only
        // through a transfer.
        int64_t length = 100;
        std::vector<uint8_t> out(100);
        EXPECT_EQ(GetRawInJpeg(raw.data(), static_cast<int64_t>(raw.size()), out.data(), &length), -6) << c.name;
    }
    // Shorter than the header fields.
    std::vector<uint8_t> tiny(80, 0);
    push(1, tiny);
    Outputs o;
    EXPECT_EQ(read(o), -6);
}

TEST_F(ReadingImages, SerialTagLeavesTheCardNamesAlone) {
    // The setting affects only the names taken from the card path. The proposal from the frame
    // number is still made.
    info->boUseSerialTag = 1;
    camsim::ExifInfo exif = exifOf(12);
    push(7, camsim::makeJpeg(32, 32, 1, &exif));
    Outputs o;
    EXPECT_EQ(read(o), 0);
    EXPECT_STREQ(o.fileName, "00000012.JPG");
    EXPECT_STREQ(o.cardFile, "untouched");
    EXPECT_STREQ(o.cardFolder, "untouched");
}

TEST_F(ReadingImages, TheSerialTagSettingIsReadIntoTheRecord) {
    ReadUseSerialTag(nullptr);  // no record: nothing to set, nothing to crash
    // Starting from 1 shows that a missing settings file actively sets the field to 0 instead of
    // leaving the old value.
    info->boUseSerialTag = 1;
    ReadUseSerialTag(info);  // no settings file anywhere
    EXPECT_EQ(info->boUseSerialTag, 0);

    char folder[kKorvLRPathSize] = {};
    GetDefaultPath(folder, true);  // made when missing
    // An empty folder would place the settings file in the root directory, so the test stops here.
    ASSERT_NE(folder[0], 0);
    const std::string file = std::string(folder) + "/settings.plist";
    // The file is written with true first, so that the second pass has to replace a 1 that came
    // from the file.
    for (bool tag : {true, false}) {
        ASSERT_TRUE(kvp::writePlistFileAtomic(file, kvp::PlistValue(kvp::PlistDict{{"UseSerialTag", tag}})));
        ReadUseSerialTag(info);
        EXPECT_EQ(info->boUseSerialTag, tag ? 1 : 0);
    }
}

TEST_F(ReadingImages, DummyShotIsDiscardedWithItsPartner) {
    // The flag marks the next image as the dummy shot. Reading it clears the flag, signals the
    // event and remembers frame number 55, by which the JPEG of the same shot is recognised and
    // dropped too. Frame 56 must then pass.
    info->boDummyShoot = 1;
    camsim::ExifInfo exif = exifOf(55);
    push(1, camsim::makeRaw(32, 32, 1, exif));
    push(7, camsim::makeJpeg(32, 32, 1, &exif));
    exif.frameNumber = 56;
    push(7, camsim::makeJpeg(32, 32, 1, &exif));

    Outputs o;
    EXPECT_EQ(read(o), -1);
    EXPECT_EQ(o.size, 0);
    EXPECT_EQ(info->boDummyShoot, 0);
    EXPECT_EQ(info->dummyShootFrameNo, 55);
    // A timeout of 0 only polls: the event has to be signalled by the time the read returns.
    EXPECT_EQ(WaitForSingleObject(info->hDummyShootEvent, 0), WAIT_OBJECT_0);
    Outputs partner;
    EXPECT_EQ(read(partner), -1);
    // Once the partner is gone the remembered number returns to 0, which stands for no partner
    // expected.
    EXPECT_EQ(info->dummyShootFrameNo, 0);
    Outputs next;
    EXPECT_EQ(read(next), 0);
    EXPECT_STREQ(next.fileName, "00000056.JPG");

    // Frame number 0 is a frame like any other when no dummy shot is pending.
    exif.frameNumber = 0;
    push(7, camsim::makeJpeg(32, 32, 1, &exif));
    Outputs zero;
    EXPECT_EQ(read(zero), 0);
    EXPECT_STREQ(zero.fileName, "00000000.JPG");
}

TEST_F(ReadingImages, LiveViewDoubleBufferKeepsTheTwoOldestThenTheNewest) {
    // The query alone moves the frame from the camera into the internal buffer. It reports size 0
    // because the application fetches the frame with GetLiveVIewImage, not with a transfer.
    auto pushFrame = [&](uint8_t fill, size_t size) {
        push(4, frame(size, fill));
        Outputs o;
        EXPECT_EQ(query(o), 0);
        EXPECT_EQ(o.size, 0);
    };
    auto take = [&](uint8_t* fill, int64_t* size) {
        std::vector<uint8_t> out(kLiveViewBufferSize, 0);
        // The length goes in as the capacity and comes back as the size of the frame.
        int64_t length = static_cast<int64_t>(out.size());
        int32_t r = GetLiveVIewImage(info, out.data(), &length);
        *size = length;
        *fill = out[0];
        return r;
    };
    uint8_t fill = 0;
    int64_t size = 0;
    pushFrame(0xA1, 100);
    pushFrame(0xB2, 200);
    EXPECT_EQ(events(), (std::vector<long>{KORVLR_EVENT_LIVEVIEW_FRAME, KORVLR_EVENT_LIVEVIEW_FRAME}));
    EXPECT_EQ(take(&fill, &size), 0);
    EXPECT_EQ(fill, 0xA1);
    EXPECT_EQ(size, 100);
    EXPECT_EQ(take(&fill, &size), 0);
    EXPECT_EQ(fill, 0xB2);
    EXPECT_EQ(size, 200);
    // Each frame is handed out once, so with both halves read there is nothing left.
    EXPECT_EQ(take(&fill, &size), -1);

    // A third frame overwrites the newer of two waiting ones.
    pushFrame(1, 10);
    pushFrame(2, 20);
    pushFrame(3, 30);
    EXPECT_EQ(take(&fill, &size), 0);
    EXPECT_EQ(fill, 1);
    EXPECT_EQ(take(&fill, &size), 0);
    EXPECT_EQ(fill, 3);
    EXPECT_EQ(size, 30);

    // Too small a buffer gets the size and keeps the frame waiting.
    pushFrame(4, 40);
    std::vector<uint8_t> small(10);
    int64_t length = 10;
    // The result -2 is recoverable: the length now holds the 40 bytes needed, and a second call
    // with enough room gets the same frame.
    EXPECT_EQ(GetLiveVIewImage(info, small.data(), &length), -2);
    EXPECT_EQ(length, 40);
    EXPECT_EQ(take(&fill, &size), 0);
    EXPECT_EQ(fill, 4);
}

// A frame too large for its half cannot be read (the dispatcher keeps it queued): it is
// deleted unread, and the frames and images behind it come through.
TEST_F(ReadingImages, LiveViewFrameLargerThanItsHalfIsDeletedAndTheQueueMovesOn) {
    push(4, frame(kLiveViewBufferSize + 1, 7));
    push(4, frame(kLiveViewBufferSize, 8));  // exactly a half still fits
    camsim::ExifInfo exif = exifOf(42);
    push(7, camsim::makeJpeg(32, 32, 1, &exif));
    auto take = [&](int64_t* length, uint8_t* fill) {
        // Room for twice a half rules out a buffer that is too small, so a failure here can only
        // mean that no frame is waiting.
        std::vector<uint8_t> out(2 * kLiveViewBufferSize);
        *length = static_cast<int64_t>(out.size());
        int32_t r = GetLiveVIewImage(info, out.data(), length);
        *fill = out[0];
        return r;
    };
    int64_t length = 0;
    uint8_t fill = 0;

    Outputs o;
    EXPECT_EQ(query(o), 0);
    EXPECT_EQ(o.size, 0);
    EXPECT_EQ(count("QSDK_ReadImage"), 0);
    EXPECT_EQ(count("QSDK_DeleteImage"), 1);
    // The oversized frame left nothing behind in the buffer. The query still returned 0, so its
    // result does not tell whether a frame was stored.
    EXPECT_EQ(take(&length, &fill), -1);

    EXPECT_EQ(query(o), 0);
    EXPECT_EQ(take(&length, &fill), 0);
    EXPECT_EQ(length, static_cast<int64_t>(kLiveViewBufferSize));
    EXPECT_EQ(fill, 8);
    // Two events were sent for one stored frame. A receiver of this event must therefore be ready
    // to find no frame.
    EXPECT_EQ(events(), (std::vector<long>{KORVLR_EVENT_LIVEVIEW_FRAME, KORVLR_EVENT_LIVEVIEW_FRAME}));

    Outputs still;
    EXPECT_EQ(read(still), 0);
    EXPECT_STREQ(still.fileName, "00000042.JPG");
    EXPECT_EQ(fake.FakeQAPI_ObjectCount(), 0);

    // Without a callback no frame is pulled.
    info->pfnNotify = nullptr;
    push(4, frame(10, 1));
    EXPECT_EQ(query(o), 0);
    // The two reads are the fitting live-view frame and the still image. The frame pushed without
    // a callback adds none and stays queued.
    EXPECT_EQ(count("QSDK_ReadImage"), 2);
    EXPECT_EQ(fake.FakeQAPI_ObjectCount(), 1);
}

TEST_F(ReadingImages, TailRestoresPriorityAndLiveView) {
    info->appPriorityMode = QSDK_PRIORITY_PC;
    info->boLiveView = 1;
    info->boReStartLiveView = 1;
    info->throughImageZoom = 3;
    Outputs o;
    // The queue is empty: the restore does not depend on an image having arrived.
    o.size = 0;
    EXPECT_EQ(query(o), 0);
    EXPECT_EQ(firstArgs("QSDK_SetPriorityMode"), (std::vector<long>{QSDK_PRIORITY_PC}));
    // The saved zoom of 3 is sent first, and the second property follows only if that succeeded.
    EXPECT_EQ(propCalls(), (std::vector<std::string>{"SetProp 0x3327 3", "SetProp 0x3301"}));
    EXPECT_EQ(info->boReStartLiveView, 0);
    EXPECT_EQ(events(), (std::vector<long>{KORVLR_EVENT_PRIORITY_RESTORED, KORVLR_EVENT_BUFFER_CAPACITY}));

    // A failed zoom stops the restart; it is tried again at the next call.
    fake.FakeQAPI_Reset();
    // The camera already has the priority the application wants, so no SetPriorityMode call is
    // expected in this half.
    fake.FakeQAPI_SetValue("QSDK_GetPriorityMode", QSDK_PRIORITY_PC);
    // A pushed result is used up by one call, so only the first zoom fails. The restart flag stays
    // at 1 until a restart succeeds, and that is what makes the next query try again.
    fake.FakeQAPI_PushResult("QSDK_SetProp", -1, 0x1001);
    info->boReStartLiveView = 1;
    EXPECT_EQ(query(o), 0);
    EXPECT_EQ(info->boReStartLiveView, 1);
    EXPECT_EQ(query(o), 0);
    EXPECT_EQ(info->boReStartLiveView, 0);
    EXPECT_EQ(count("QSDK_SetPriorityMode"), 0);
}

TEST_F(ReadingImages, RawInJpegHandsOutTheEmbeddedCopy) {
    camsim::ExifInfo exif = exifOf(8);
    std::vector<uint8_t> jpeg = camsim::makeJpeg(40, 30, 2, &exif);
    // Both images are made from the same arguments, so the copy inside the RAW file can be
    // compared byte by byte with the separate JPEG.
    std::vector<uint8_t> raw = camsim::makeRaw(40, 30, 2, exif);
    int64_t rawSize = static_cast<int64_t>(raw.size());

    int64_t length = 0;
    // A null output buffer asks only for the length, which the caller needs to allocate the buffer
    // for the second call.
    EXPECT_EQ(GetRawInJpeg(raw.data(), rawSize, nullptr, &length), 0);
    EXPECT_EQ(length, static_cast<int64_t>(jpeg.size()));
    std::vector<uint8_t> out(jpeg.size());
    EXPECT_EQ(GetRawInJpeg(raw.data(), rawSize, out.data(), &length), 0);
    EXPECT_EQ(out, jpeg);
    // A shorter buffer gets what fits.
    std::vector<uint8_t> part(100);
    length = 100;
    // A partial copy returns 0 as well, with the length set to the bytes delivered. Only a
    // comparison with the length asked for beforehand reveals that the JPEG is incomplete.
    EXPECT_EQ(GetRawInJpeg(raw.data(), rawSize, part.data(), &length), 0);
    EXPECT_EQ(length, 100);
    EXPECT_TRUE(std::equal(part.begin(), part.end(), jpeg.begin()));
    // A buffer without a length has no bound.
    EXPECT_EQ(GetRawInJpeg(raw.data(), rawSize, out.data(), nullptr), -6);
}

TEST_F(ReadingImages, CardNamesOfAFileOnDisk) {
    camsim::ExifInfo exif = exifOf(9);
    // The last argument of the call decides how the file is parsed, not its extension or content:
    // c.rkv holds RAW data but is read as a JPEG, and nothing is found.
    struct Case {
        const char* file;
        bool raw;
        std::vector<uint8_t> data;
        bool found;
        uint64_t sparseTo = 0;  // a hole to this size after the data
    } cases[] = {
        {"a.jpg", false, camsim::makeJpeg(32, 32, 1, &exif), true},
        {"b.rkv", true, camsim::makeRaw(32, 32, 1, exif), true},
        {"c.rkv", false, camsim::makeRaw(32, 32, 1, exif), false},
        {"d.jpg", false, camsim::makeJpeg(32, 32, 1, nullptr), false},
        {"e.jpg", false, {}, false},
        // Only the header is read: files larger than memory are named as quickly.
        {"big.jpg", false, camsim::makeJpeg(32, 32, 1, &exif), true, 4ull << 30},
        {"big.rkv", true, camsim::makeRaw(32, 32, 1, exif), true, 4ull << 30},
        {"zeros.jpg", false, {}, false, 4ull << 30},
        {"zeros.rkv", true, {}, false, 4ull << 30},
        // A header cut short.
        {"cut.jpg", false, prefix(camsim::makeJpeg(32, 32, 1, &exif), 300), false},
        {"cut.rkv", true, prefix(camsim::makeRaw(32, 32, 1, exif), 60), false},
    };
    for (const Case& c : cases) {
        // The stream is a temporary that is closed at the end of the statement, so the data is on
        // file before the size is changed and the file is read.
        std::ofstream(scratch.file(c.file), std::ios::binary)
            .write(reinterpret_cast<const char*>(c.data.data()), static_cast<std::streamsize>(c.data.size()));
        // The size 4ull << 30 is 4294967296, one more than 32 bits can hold; cut to 32 bits it
        // would be 0.
        if (c.sparseTo) fs::resize_file(scratch.file(c.file), c.sparseTo);
        // The initial texts show that a failed lookup leaves both names as they were.
        char file[kCardTextSize] = "x", folder[kCardTextSize] = "y";
        EXPECT_EQ(GetExifMediaFileName(scratch.file(c.file).c_str(), file, folder, c.raw), c.found) << c.file;
        EXPECT_STREQ(file, c.found ? "KVLX1234.RKV" : "x") << c.file;
        EXPECT_STREQ(folder, c.found ? "100_KVLX" : "y") << c.file;
    }
    EXPECT_FALSE(GetExifMediaFileName(scratch.file("missing").c_str(), nullptr, nullptr, false));
}

TEST(CardPathHelpers, TrimFileNameAndFolderName) {
    // The file name is what follows the last backslash, and the folder is the one part before it.
    // "DCIM\" thus gives an empty file name and the folder "DCIM", while a text without a
    // backslash is all file name and has no folder.
    struct Case {
        const char* text;
        const char* trimmed;
        const char* file;
        const char* folder;
    } cases[] = {
        {"  DCIM\\100_KVLX\\KVLX0001.JPG \t", "DCIM\\100_KVLX\\KVLX0001.JPG", "KVLX0001.JPG", "100_KVLX"},
        {"100_KVLX\\KVLX0001.JPG", "100_KVLX\\KVLX0001.JPG", "KVLX0001.JPG", "100_KVLX"},
        {"KVLX0001.JPG", "KVLX0001.JPG", "KVLX0001.JPG", ""},
        {"DCIM\\", "DCIM\\", "", "DCIM"},
        {"   ", "", "", ""},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        char text[kCardTextSize];
        snprintf(text, sizeof text, "%s", c.text);
        Trim(text);
        EXPECT_STREQ(text, c.trimmed) << c.text;
        char file[kCardTextSize], folder[kCardTextSize];
        // Both functions change their argument in place, so each gets its own copy of the trimmed
        // text.
        snprintf(file, sizeof file, "%s", text);
        snprintf(folder, sizeof folder, "%s", text);
        GetFileName(file);
        GetFolderName(folder);
        EXPECT_STREQ(file, c.file) << c.text;
        EXPECT_STREQ(folder, c.folder) << c.text;
    }
}
