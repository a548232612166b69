// Each operation the simulator serves, one transaction at a time, through the in-process entry
// the virtual USB backend uses.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include "camsim/description.h"
#include "camsim/device.h"
#include "camsim/usb.h"
#include "qsdk/QSDK.h"
#include <jpeglib.h>
#include "live_frames.h"
#include "jpeg_markers.h"

using namespace camsim;

namespace {

// Sends PTP operations to a simulated ZRM9A and checks the replies, the device state and the
// recorded traffic. Camera::run numbers a transaction, encodes it, passes it to usbTransaction and
// unpacks the result into a Reply; the class's other helpers build on it. Tests usually open a
// session first, then read the change list to empty it before the action whose changes they check.
// During live view that same read also brings the next frame, which jpegPixel and whiteRunAt
// decode for its picture content. The description tests feed JSON text to the loader and mostly
// look at what it refuses.
struct Reply {
    UsbExchange::Status status;
    // Stays 0 when the transaction did not end in Ok, so a comparison with a PTP response code
    // then fails.
    uint16_t code = 0;
    std::vector<uint32_t> params;
    std::vector<uint8_t> data;
};

class Camera {
public:
    Camera() {
        std::string err;
        EXPECT_TRUE(loadDescription(dev, std::string(KV_CAMSIM_MODELS_DIR) + "/ZRM9A.json", &err)) << err;
    }
    // Runs one transaction. A non-null out adds a data phase from the computer, even when the
    // vector is empty; null means the operation has none.
    Reply run(uint16_t op, std::vector<uint32_t> params = {}, const std::vector<uint8_t>* out = nullptr) {
        // Incremented before use, so the first transaction is 1. The command, the data phase and
        // both checks below share this number.
        uint32_t t = ++tid;
        auto cmd = encodeContainer(makeCommand(op, t, std::move(params)));
        std::vector<uint8_t> data;
        if (out) data = encodeContainer(makeData(op, t, *out));
        UsbExchange x = usbTransaction(dev, cmd, out ? &data : nullptr);
        Reply r;
        r.status = x.status;
        // A stalled, dropped or malformed transaction is handed back with its status alone,
        // without trying to decode a response.
        if (x.status != UsbExchange::Ok) return r;
        Container resp;
        EXPECT_EQ(decodeContainer(x.response.data(), x.response.size(), resp), DecodeError::None);
        EXPECT_EQ(resp.type, kResponse);
        EXPECT_EQ(resp.transaction, t);
        r.code = resp.code;
        r.params = resp.params;
        // Operations that return no data leave x.data empty, and r.data then stays empty too.
        if (!x.data.empty()) {
            Container d;
            EXPECT_EQ(decodeContainer(x.data.data(), x.data.size(), d), DecodeError::None);
            EXPECT_EQ(d.transaction, t);
            r.data = d.data;
        }
        return r;
    }
    // A failed ASSERT in a helper returns from the helper only; the calling test carries on.
    void open() { ASSERT_EQ(run(ptp::OpenSession, {1}).code, ptp::OK); }
    // Writes a 16-bit value as two bytes, low byte first. Tests of refusals pass the expected
    // response code as want.
    void set16(uint16_t prop, uint16_t v, uint16_t want = ptp::OK) {
        std::vector<uint8_t> d = Writer().u16(v).take();
        ASSERT_EQ(run(ptp::SetDevicePropValue, {prop}, &d).code, want) << std::hex << prop;
    }
    // The change list, decoded (most significant byte first).
    std::vector<ChangeEntry> changes() {
        Reply r = run(ptp::GetDevicePropValue, {ptp::ChangeList});
        EXPECT_EQ(r.code, ptp::OK);
        std::vector<ChangeEntry> out;
        // Too short even for the count: treated as an empty list.
        if (r.data.size() < 2) return out;
        // A two-byte count, then six bytes per entry: two for the code and four for the value. One
        // entry makes 8 bytes.
        size_t n = size_t(r.data[0]) << 8 | r.data[1];
        EXPECT_EQ(r.data.size(), 2 + 6 * n);
        // The second condition keeps the loop inside the reply if the count claims more entries
        // than arrived; the EXPECT above reports the mismatch without stopping.
        for (size_t i = 0; i < n && 2 + 6 * i + 6 <= r.data.size(); ++i) {
            const uint8_t* p = r.data.data() + 2 + 6 * i;
            out.push_back({uint16_t(p[0] << 8 | p[1]),
                           uint32_t(p[2]) << 24 | uint32_t(p[3]) << 16 | uint32_t(p[4]) << 8 | p[5]});
        }
        return out;
    }
    // The newest live-view frame, fetched, and every waiting one deleted, as the computer does.
    std::vector<uint8_t> nextLiveFrame() {
        // Reading the change list makes the simulator bring up the next frame, so it has to come
        // before the handles are listed.
        changes();
        std::vector<uint32_t> h = handles();
        // No waiting object, for instance with live view off, gives an empty vector.
        if (h.empty()) return {};
        Reply frame = run(ptp::GetObject, {h.back()});
        // Deletes every listed handle, not just live frames, so this helper does not suit a test
        // that still needs pictures on the card.
        for (uint32_t x : h) run(ptp::DeleteObject, {x});
        return frame.data;
    }
    std::vector<uint32_t> handles() {
        // 0xFFFFFFFF asks for all storages; the zeros ask for no particular format and no parent
        // folder.
        Reply r = run(ptp::GetObjectHandles, {0xFFFFFFFF, 0, 0});
        EXPECT_EQ(r.code, ptp::OK);
        Reader rd(r.data.data(), r.data.size());
        uint32_t n = 0;
        EXPECT_TRUE(rd.u32(n));
        // The reply is a 32-bit count followed by that many 32-bit handles. If the count cannot be
        // read, n is still 0 and the list is empty.
        std::vector<uint32_t> h(n);
        for (auto& x : h) EXPECT_TRUE(rd.u32(x));
        return h;
    }
    // The function code has to be written first, since InitiateCapture acts on the value
    // CaptureFunction holds at that moment.
    void capture(uint16_t function) {
        set16(ptp::CaptureFunction, function);
        ASSERT_EQ(run(ptp::InitiateCapture, {0, 0}).code, ptp::OK);
    }
    Device dev;
    uint32_t tid = 0;
};

// Looks for the pair anywhere in the list, so unrelated changes around it do not matter.
bool hasChange(const std::vector<ChangeEntry>& c, uint16_t code, uint32_t value) {
    return std::any_of(c.begin(), c.end(), [&](const ChangeEntry& e) { return e.code == code && e.value == value; });
}

// The ObjectInfo fields the tests look at; the parser skips the rest.
struct ObjectInfoView {
    uint32_t storage = 0, size = 0, width = 0, height = 0;
    uint16_t format = 0;
    std::string name, date;
};
ObjectInfoView parseObjectInfo(const std::vector<uint8_t>& d) {
    ObjectInfoView v;
    Reader r(d.data(), d.size());
    uint16_t prot;
    // Reads in wire order. The 14 skipped bytes are the thumbnail's format, size, width and height
    // (2+4+4+4); the 18 are bit depth, parent, association type and description, and sequence
    // number (4+4+2+4+4). A short dataset ends the chain and leaves the later fields at their
    // defaults.
    EXPECT_TRUE(r.u32(v.storage) && r.u16(v.format) && r.u16(prot) && r.u32(v.size) && r.skip(14) &&
                r.u32(v.width) && r.u32(v.height) && r.skip(18) && r.str(v.name) && r.str(v.date));
    return v;
}

}  // namespace

TEST(CamsimDevice, DeviceInfoIsServedOutsideASessionAndNothingElseIs) {
    Camera cam;
    Reply info = cam.run(ptp::GetDeviceInfo);
    ASSERT_EQ(info.code, ptp::OK);
    Reader r(info.data.data(), info.data.size());
    uint16_t stdVersion, vendorVersion, mode;
    uint32_t vendorId;
    std::string desc;
    ASSERT_TRUE(r.u16(stdVersion) && r.u32(vendorId) && r.u16(vendorVersion) && r.str(desc) && r.u16(mode));
    EXPECT_EQ(stdVersion, 100);
    // Operations, events, properties, capture formats and image formats, each a 32-bit count
    // followed by 16-bit codes.
    for (int list = 0; list < 5; ++list) {
        uint32_t n;
        ASSERT_TRUE(r.u32(n));
        ASSERT_TRUE(r.skip(2 * size_t(n)));
    }
    std::string manufacturer, model, version, serial;
    ASSERT_TRUE(r.str(manufacturer) && r.str(model) && r.str(version) && r.str(serial));
    EXPECT_EQ(model, "ZRM9A");
    // The shipped serial has to pass the same kind of rule that makes the loader refuse texts such
    // as "../etc".
    EXPECT_TRUE(safeSerial(serial)) << serial;

    EXPECT_EQ(cam.run(ptp::GetStorageIDs).code, ptp::SessionNotOpen);
    // An unknown operation is reported as unsupported even with no session open, so that check
    // comes before the session check.
    EXPECT_EQ(cam.run(0x9999).code, ptp::OperationNotSupported);
}

TEST(CamsimDevice, SessionOpensOnceAndCloses) {
    Camera cam;
    // Session number 0 is refused and opens nothing: the open() that follows still succeeds.
    EXPECT_EQ(cam.run(ptp::OpenSession, {0}).code, ptp::InvalidParameter);
    cam.open();
    EXPECT_EQ(cam.run(ptp::OpenSession, {2}).code, ptp::SessionAlreadyOpen);
    EXPECT_EQ(cam.run(ptp::CloseSession).code, ptp::OK);
    EXPECT_FALSE(cam.dev.sessionOpen());
    EXPECT_EQ(cam.run(ptp::GetStorageIDs).code, ptp::SessionNotOpen);
    // After a close the device must accept a new session.
    cam.open();
}

TEST(CamsimDevice, StoragesAreListedAndDescribed) {
    Camera cam;
    cam.open();
    Reply ids = cam.run(ptp::GetStorageIDs);
    ASSERT_EQ(ids.code, ptp::OK);
    Reader r(ids.data.data(), ids.data.size());
    uint32_t n, id;
    // At least one storage is needed, because the first listed id is used for the description
    // below.
    ASSERT_TRUE(r.u32(n) && n >= 1 && r.u32(id));
    Reply info = cam.run(ptp::GetStorageInfo, {id});
    ASSERT_EQ(info.code, ptp::OK);
    Reader ri(info.data.data(), info.data.size());
    uint16_t type, fs, access;
    uint64_t max, free;
    uint32_t images;
    std::string desc, label;
    ASSERT_TRUE(ri.u16(type) && ri.u16(fs) && ri.u16(access) && ri.u64(max) && ri.u64(free) && ri.u32(images) &&
                ri.str(desc) && ri.str(label));
    // Nothing left over means the dataset has exactly the fields read above.
    EXPECT_EQ(ri.left(), 0u);
    EXPECT_LE(free, max);
    EXPECT_EQ(cam.run(ptp::GetStorageInfo, {0x00990001}).code, ptp::InvalidStorageID);
}

TEST(CamsimDevice, ObjectsAreListedDescribedReadAndDeleted) {
    Camera cam;
    cam.open();
    // These objects go straight into the device without a capture, so their bytes are known
    // exactly.
    Object a;
    a.name = "A.JPG";
    a.data = {1, 2, 3, 4};
    Object b;
    b.name = "B.JPG";
    b.data = {9};
    uint32_t ha = cam.dev.addObject(a), hb = cam.dev.addObject(b);
    // Handles are listed in the order the objects were added.
    EXPECT_EQ(cam.handles(), (std::vector<uint32_t>{ha, hb}));
    Reply num = cam.run(ptp::GetNumObjects, {0xFFFFFFFF, 0, 0});
    // The number comes back as a response parameter, not in a data phase.
    ASSERT_EQ(num.params, (std::vector<uint32_t>{2}));

    Reply info = cam.run(ptp::GetObjectInfo, {ha});
    ASSERT_EQ(info.code, ptp::OK);
    ObjectInfoView v = parseObjectInfo(info.data);
    EXPECT_EQ(v.name, "A.JPG");
    EXPECT_EQ(v.size, 4u);
    // A PTP date such as 20270101T000000: eight digits, a T and six digits.
    EXPECT_EQ(v.date.size(), 15u);

    EXPECT_EQ(cam.run(ptp::GetObject, {ha}).data, a.data);
    EXPECT_EQ(cam.run(ptp::GetObject, {0x777}).code, ptp::InvalidObjectHandle);
    EXPECT_EQ(cam.run(ptp::GetObjectInfo, {0x777}).code, ptp::InvalidObjectHandle);

    EXPECT_EQ(cam.run(ptp::DeleteObject, {ha}).code, ptp::OK);
    EXPECT_EQ(cam.handles(), (std::vector<uint32_t>{hb}));
    EXPECT_EQ(cam.run(ptp::DeleteObject, {ha}).code, ptp::InvalidObjectHandle);
    // Puts a second object back beside b, so that deleting 0xFFFFFFFF has to remove more than one.
    cam.dev.addObject(a);
    EXPECT_EQ(cam.run(ptp::DeleteObject, {0xFFFFFFFF}).code, ptp::OK);
    EXPECT_TRUE(cam.handles().empty());
}

TEST(CamsimDevice, SentObjectsLandOnTheCard) {
    Camera cam;
    cam.open();
    std::vector<uint8_t> payload = {0xFF, 0xD8, 0xFF, 0xD9};
    // SendObject needs a preceding SendObjectInfo to say what the bytes are.
    EXPECT_EQ(cam.run(ptp::SendObject, {}, &payload).code, ptp::NoValidObjectInfo);

    // The fixed part of an ObjectInfo, then the file name as a PTP string.
    Writer w;
    // With the next line this writes 52 fixed bytes: storage, format, protection, size, 14 bytes
    // of thumbnail fields, width, height, depth, parent, association and sequence. Four strings
    // follow, the name first.
    w.u32(0).u16(ptp::ExifJpeg).u16(0).u32(uint32_t(payload.size())).u16(0).u32(0).u32(0).u32(0);
    w.u32(640).u32(480).u32(24).u32(0).u16(0).u32(0).u32(0).str("UP.JPG").str("").str("").str("");
    std::vector<uint8_t> info = w.take();
    Reply r = cam.run(ptp::SendObjectInfo, {0, 0}, &info);
    ASSERT_EQ(r.code, ptp::OK);
    ASSERT_EQ(r.params.size(), 3u);
    // The response parameters are storage, parent and handle, so the new object's handle is the
    // third.
    uint32_t handle = r.params[2];
    EXPECT_EQ(cam.run(ptp::SendObject, {}, &payload).code, ptp::OK);
    auto o = cam.dev.object(handle);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->name, "UP.JPG");
    EXPECT_EQ(o->width, 640u);
    EXPECT_EQ(o->data, payload);

    // The same dataset as a fixed-size record with an 8-bit name.
    std::vector<uint8_t> record(1076, 0);
    // Offset 4 holds the format, low byte first: 0x01, 0x38 reads as 0x3801, the EXIF/JPEG code.
    record[4] = 0x01;
    record[5] = 0x38;
    std::string name = "REC.JPG";
    // The name starts right after the 52 fixed bytes, and the zeros behind it end it. The size
    // field is left at 0, yet the payload is still accepted.
    std::copy(name.begin(), name.end(), record.begin() + 52);
    r = cam.run(ptp::SendObjectInfo, {0, 0}, &record);
    ASSERT_EQ(r.code, ptp::OK);
    EXPECT_EQ(cam.run(ptp::SendObject, {}, &payload).code, ptp::OK);
    EXPECT_EQ(cam.dev.object(r.params[2])->name, "REC.JPG");

    // 20 bytes cannot hold the 52-byte fixed part.
    std::vector<uint8_t> cut(20, 0);
    EXPECT_EQ(cam.run(ptp::SendObjectInfo, {0, 0}, &cut).code, ptp::InvalidParameter);
}

TEST(CamsimDevice, IntegerPropertyDescriptionCarriesItsForm) {
    Camera cam;
    cam.open();
    Reply r = cam.run(ptp::GetDevicePropDesc, {ptp::ImageQuality});
    ASSERT_EQ(r.code, ptp::OK);
    Reader rd(r.data.data(), r.data.size());
    uint16_t code, type, count;
    uint8_t getset, form;
    int64_t def, cur;
    // The && chain reads from left to right, so type is already known when typed() uses it to
    // choose the width of the default and current values.
    ASSERT_TRUE(rd.u16(code) && rd.u16(type) && rd.u8(getset) && rd.typed(type, def) && rd.typed(type, cur) &&
                rd.u8(form) && rd.u16(count));
    EXPECT_EQ(code, ptp::ImageQuality);
    EXPECT_EQ(type, ptp::UINT16);
    EXPECT_EQ(getset, 1);
    // Form 2 is an enumeration: a 16-bit count, then that many values of the property's own type.
    EXPECT_EQ(form, 2);
    auto p = cam.dev.property(ptp::ImageQuality);
    ASSERT_TRUE(p);
    ASSERT_EQ(count, p->values.size());
    for (int64_t want : p->values) {
        int64_t v;
        ASSERT_TRUE(rd.typed(type, v));
        EXPECT_EQ(v, want);
    }
    // Catches a count that is smaller than the values really sent.
    EXPECT_EQ(rd.left(), 0u);
    EXPECT_EQ(cur, p->curInt);
    EXPECT_EQ(cam.run(ptp::GetDevicePropDesc, {0xD0FE}).code, ptp::DevicePropNotSupported);
}

TEST(CamsimDevice, RangeAndTextPropertyDescriptions) {
    Camera cam;
    std::string err;
    // Loads two properties made for this test into the device: a signed range and a text
    // enumeration whose current value differs from its default.
    ASSERT_TRUE(loadDescriptionText(cam.dev, R"({"properties": [
        {"code": "0xD0F1", "type": "INT16", "default": -3, "form": "range", "min": -9, "max": 9, "step": 3},
        {"code": "0xD0F2", "type": "STR", "default": "abc", "current": "xyz", "form": "enum", "values": ["abc", "xyz"]}]})",
                                    &err)) << err;
    cam.open();
    Reply r = cam.run(ptp::GetDevicePropDesc, {0xD0F1});
    ASSERT_EQ(r.code, ptp::OK);
    Reader a(r.data.data(), r.data.size());
    uint16_t code, type;
    uint8_t getset, form;
    int64_t def, cur, mn, mx, st;
    // A range ends the descriptor with minimum, maximum and step in the property's type. Reading
    // them as INT16 has to keep -9 negative.
    ASSERT_TRUE(a.u16(code) && a.u16(type) && a.u8(getset) && a.typed(type, def) && a.typed(type, cur) &&
                a.u8(form) && a.typed(type, mn) && a.typed(type, mx) && a.typed(type, st));
    EXPECT_EQ(type, ptp::INT16);
    EXPECT_EQ(def, -3);
    EXPECT_EQ(form, 1);
    EXPECT_EQ(mn, -9);
    EXPECT_EQ(mx, 9);
    EXPECT_EQ(st, 3);

    r = cam.run(ptp::GetDevicePropDesc, {0xD0F2});
    ASSERT_EQ(r.code, ptp::OK);
    Reader t(r.data.data(), r.data.size());
    std::string sdef, scur, e1, e2;
    uint16_t count;
    // Text properties use PTP strings for the default, the current value and each enumeration
    // entry.
    ASSERT_TRUE(t.u16(code) && t.u16(type) && t.u8(getset) && t.str(sdef) && t.str(scur) && t.u8(form) &&
                t.u16(count) && t.str(e1) && t.str(e2));
    EXPECT_EQ(type, ptp::STR);
    EXPECT_EQ(sdef, "abc");
    EXPECT_EQ(scur, "xyz");
    EXPECT_EQ(form, 2);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(e2, "xyz");

    // Values outside the form are refused, the others stored and listed as changes.
    std::vector<uint8_t> bad = Writer().u16(uint16_t(-4)).take(), good = Writer().u16(uint16_t(-6)).take();
    // -4 lies between -9 and 9 but off the step: it is 5 above the minimum, and 5 is not a
    // multiple of 3.
    EXPECT_EQ(cam.run(ptp::SetDevicePropValue, {0xD0F1}, &bad).code, ptp::InvalidDevicePropValue);
    // -6 is 3 above the minimum, exactly one step. It travels as 0xFFFA and must come back out as
    // -6.
    EXPECT_EQ(cam.run(ptp::SetDevicePropValue, {0xD0F1}, &good).code, ptp::OK);
    EXPECT_EQ(cam.dev.property(0xD0F1)->curInt, -6);
    std::vector<uint8_t> text = Writer().str("nope").take();
    EXPECT_EQ(cam.run(ptp::SetDevicePropValue, {0xD0F2}, &text).code, ptp::InvalidDevicePropValue);
}

TEST(CamsimDevice, PropertyValuesAreReadAndWritten) {
    Camera cam;
    cam.open();
    Reply r = cam.run(ptp::GetDevicePropValue, {ptp::DateTime});
    ASSERT_EQ(r.code, ptp::OK);
    Reader rd(r.data.data(), r.data.size());
    std::string date;
    ASSERT_TRUE(rd.str(date));
    EXPECT_EQ(date.size(), 15u);

    cam.set16(ptp::ImageQuality, 3);
    r = cam.run(ptp::GetDevicePropValue, {ptp::ImageQuality});
    // The value 3 as a 16-bit number, low byte first.
    EXPECT_EQ(r.data, (std::vector<uint8_t>{3, 0}));
    // 99 is not among the allowed values. The next line differs: AfStatus cannot be written from
    // the computer, whatever the value.
    cam.set16(ptp::ImageQuality, 99, ptp::InvalidDevicePropValue);
    cam.set16(ptp::AfStatus, 2, ptp::AccessDenied);
    // One byte for a 16-bit property is an error of format, reported apart from a value that is
    // merely not allowed.
    std::vector<uint8_t> shortValue = {1};
    EXPECT_EQ(cam.run(ptp::SetDevicePropValue, {ptp::ImageQuality}, &shortValue).code, ptp::InvalidDevicePropFormat);
    EXPECT_EQ(cam.run(ptp::GetDevicePropValue, {0xD0FE}).code, ptp::DevicePropNotSupported);
}

// The card recording takes every choice the session writes for the preferences' two card boxes
// (the value passes unchanged): a camera refusing one would be closed at each opening.
TEST(CamsimDevice, CardRecordingTakesEveryChoiceOfTheCardBoxes) {
    Camera cam;
    cam.open();
    for (long v : {QSDK_MEDIAREC_JPEG_RAW, QSDK_MEDIAREC_RAW, QSDK_MEDIAREC_JPEG, QSDK_MEDIAREC_NONE}) {
        cam.set16(ptp::MediaRecord, uint16_t(v));
        // Reading back shows that the choice was stored and not just answered with OK. The
        // expected high byte of 0 holds because the choices fit in one byte.
        Reply r = cam.run(ptp::GetDevicePropValue, {ptp::MediaRecord});
        EXPECT_EQ(r.data, (std::vector<uint8_t>{uint8_t(v), 0})) << v;
    }
}

TEST(CamsimDevice, ChangeListEmptiesAfterItIsRead) {
    Camera cam;
    cam.open();
    // Empties the list first, so that the count below covers just the two changes made here.
    cam.changes();
    cam.set16(ptp::ImageQuality, 3);
    // A change made on the camera's side is listed like one written by the computer.
    cam.dev.setPropertyInt(ptp::ImageQuality, 0x0105);
    auto c = cam.changes();
    // Two changes of one property stay two entries, in order; they are not merged into the latest
    // value.
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].code, ptp::ImageQuality);
    EXPECT_EQ(c[0].value, 3u);
    EXPECT_EQ(c[1].value, 0x0105u);  // big-endian on the wire, decoded by the helper
    EXPECT_TRUE(cam.changes().empty());
}

TEST(CamsimDevice, ChangeListNeverOutgrowsItsTransfer) {
    Camera cam;
    cam.open();
    // Of the values 0 to 499 the list keeps the last 200, 300 to 499, which makes a reply of 2 + 6
    // x 200 = 1202 bytes.
    for (int i = 0; i < 500; ++i) cam.dev.pushChange(0xD100, uint32_t(i));
    auto c = cam.changes();
    ASSERT_EQ(c.size(), 200u);
    EXPECT_EQ(c.back().value, 499u);  // the newest are kept
}

TEST(CamsimDevice, HalfPressReportsTheFocusResult) {
    Camera cam;
    cam.open();
    cam.changes();
    // Function 0x200 focuses and leaves the result in AfStatus; 0x4 below sets it back to 0.
    cam.capture(0x200);
    EXPECT_EQ(cam.dev.property(ptp::AfStatus)->curInt, 2);
    EXPECT_TRUE(hasChange(cam.changes(), ptp::AfStatus, 2));
    cam.capture(0x4);
    EXPECT_EQ(cam.dev.property(ptp::AfStatus)->curInt, 0);
    // The behaviour is taken out, changed and set again as a whole, so the other settings keep
    // their values.
    Behaviour b = cam.dev.behaviour();
    b.afResult = 3;
    cam.dev.setBehaviour(b);
    // 0x600 focuses as well, and now reports the configured result 3 where 0x200 gave 2 before.
    cam.capture(0x600);
    EXPECT_EQ(cam.dev.property(ptp::AfStatus)->curInt, 3);
    // None of these focus functions may leave a picture on the card.
    EXPECT_TRUE(cam.handles().empty());
}

TEST(CamsimDevice, FullPressMakesTheQualitysFiles) {
    struct Case {
        uint16_t quality;
        std::vector<std::string> suffixes;
    };
    // The expected file endings for each quality value, in handle order. When a shot makes two
    // files, the raw one comes first.
    const Case cases[] = {{1, {".RKV"}}, {2, {".JPG"}}, {4, {".RKV", ".JPG"}}, {7, {".RKV", ".JPG"}}};
    for (const Case& c : cases) {
        // A fresh camera for each case keeps the files of one quality out of the next one's
        // handles.
        Camera cam;
        cam.open();
        // Drained here so that the BufferCapacity entry looked for below comes from this capture.
        cam.changes();
        cam.set16(ptp::ImageQuality, c.quality);
        cam.capture(0x304);
        auto h = cam.handles();
        ASSERT_EQ(h.size(), c.suffixes.size()) << c.quality;
        for (size_t i = 0; i < h.size(); ++i) {
            ObjectInfoView v = parseObjectInfo(cam.run(ptp::GetObjectInfo, {h[i]}).data);
            EXPECT_EQ(v.name.substr(v.name.size() - 4), c.suffixes[i]) << c.quality;
            // The size announced in the ObjectInfo must match the number of bytes GetObject
            // delivers.
            EXPECT_EQ(v.size, cam.run(ptp::GetObject, {h[i]}).data.size());
            // Pictures on the card have this bit clear; live-view frames carry it in their
            // handles.
            EXPECT_EQ(h[i] & ptp::kLiveViewBit, 0u);
        }
        auto changes = cam.changes();
        EXPECT_TRUE(std::any_of(changes.begin(), changes.end(),
                                [](const ChangeEntry& e) { return e.code == ptp::BufferCapacity; }));
    }
}

TEST(CamsimDevice, BulbExposureEndsWithAnImage) {
    Camera cam;
    cam.open();
    cam.capture(0x500);
    EXPECT_TRUE(cam.dev.bulbActive());
    // While the exposure runs there is no file yet; the image appears when 0xC ends it.
    EXPECT_TRUE(cam.handles().empty());
    // Written by hand because capture() insists on OK: setting the function is accepted, and it is
    // InitiateCapture that gets refused.
    cam.set16(ptp::CaptureFunction, 0x500);
    EXPECT_EQ(cam.run(ptp::InitiateCapture, {0, 0}).code, ptp::GeneralError);  // already running
    cam.capture(0xC);
    EXPECT_FALSE(cam.dev.bulbActive());
    EXPECT_EQ(cam.handles().size(), 1u);
    cam.set16(ptp::CaptureFunction, 0xC);
    EXPECT_EQ(cam.run(ptp::InitiateCapture, {0, 0}).code, ptp::GeneralError);  // no bulb to end
}

TEST(CamsimDevice, RefusedCaptureLeavesItsErrorStatus) {
    Camera cam;
    cam.open();
    // A fault for one InitiateCapture, which answers GeneralError and also leaves 4 in ErrorStatus
    // for the computer to read.
    OpFault f;
    f.op = ptp::InitiateCapture;
    f.response = ptp::GeneralError;
    f.errorStatus = 4;
    f.remaining = 1;
    cam.dev.addFault(f);
    cam.set16(ptp::CaptureFunction, 0x304);
    EXPECT_EQ(cam.run(ptp::InitiateCapture, {0, 0}).code, ptp::GeneralError);
    EXPECT_EQ(cam.run(ptp::GetDevicePropValue, {ptp::ErrorStatus}).data, (std::vector<uint8_t>{4, 0}));
    EXPECT_TRUE(cam.handles().empty());
    // CaptureFunction still holds 0x304, so repeating InitiateCapture alone is enough to take the
    // picture.
    EXPECT_EQ(cam.run(ptp::InitiateCapture, {0, 0}).code, ptp::OK);  // the fault was used up
    EXPECT_EQ(cam.handles().size(), 1u);
}

TEST(CamsimDevice, LiveViewFramesHaveTheTopBitAndEndWithTheLiveView) {
    Camera cam;
    cam.open();
    cam.changes();
    ASSERT_EQ(cam.run(ptp::InitiateOpenCapture, {0, 0}).code, ptp::OK);
    auto c = cam.changes();
    // The change list announces the frame as LiveViewObject with value 1; the handle itself comes
    // from GetObjectHandles.
    EXPECT_TRUE(hasChange(c, ptp::LiveViewObject, 1));
    auto h = cam.handles();
    ASSERT_EQ(h.size(), 1u);
    EXPECT_NE(h[0] & ptp::kLiveViewBit, 0u);
    Reply frame = cam.run(ptp::GetObject, {h[0]});
    ASSERT_GE(frame.data.size(), 4u);
    // 0xFF 0xD8 is the marker that starts a JPEG.
    EXPECT_EQ(frame.data[0], 0xFF);
    EXPECT_EQ(frame.data[1], 0xD8);
    ASSERT_EQ(cam.run(ptp::DeleteObject, {h[0]}).code, ptp::OK);
    // Five reads without a delete would pile up five frames; the device holds no more than
    // liveViewPending of them.
    for (int i = 0; i < 5; ++i) cam.changes();
    EXPECT_EQ(cam.handles().size(), cam.dev.behaviour().liveViewPending);  // frames wait, bounded
    // Ending live view also removes the frames nobody fetched, and a later read of the change list
    // brings no new one.
    ASSERT_EQ(cam.run(ptp::TerminateOpenCapture).code, ptp::OK);
    EXPECT_TRUE(cam.handles().empty());
    cam.changes();
    EXPECT_TRUE(cam.handles().empty());
}

// Frames are as large as the live-view size asks, show the through zoom, and one frame on
// request is padded past 1 MiB; the observer sees every frame as it is served.
TEST(CamsimDevice, LiveViewFramesFollowSizeAndZoomAndOneIsOversizedOnRequest) {
    Camera cam;
    std::vector<std::vector<uint8_t>> made;
    // Keeps a copy of each frame, so that the bytes fetched over PTP can be compared with what the
    // observer saw.
    cam.dev.setLiveFrameObserver([&](uint32_t, const std::vector<uint8_t>& b) { made.push_back(b); });
    cam.open();
    ASSERT_EQ(cam.run(ptp::InitiateOpenCapture, {0, 0}).code, ptp::OK);
    auto next = [&] { return cam.nextLiveFrame(); };
    struct Case {
        uint16_t size, zoom;
        uint32_t width, height;
    };
    for (Case c : {Case{1, 1, 1024, 768}, Case{2, 2, 640, 480}, Case{3, 1, 320, 240}, Case{3, 5, 320, 240}}) {
        // Puts size and zoom into one number for the failure message: size 3 with zoom 5 shows as
        // 35.
        SCOPED_TRACE(c.size * 10 + c.zoom);
        // 0xD174 selects the frame size and 0xD01B the through zoom.
        cam.set16(0xD174, c.size);
        cam.set16(0xD01B, c.zoom);
        next();  // the frame encoded ahead before the change
        const std::vector<uint8_t> frame = next();
        const jpegmarkers::Look look = jpegmarkers::look(frame);
        EXPECT_TRUE(look.complete);
        EXPECT_EQ(look.width, c.width);
        EXPECT_EQ(look.height, c.height);
        ASSERT_FALSE(look.comments.empty());
        // The frame describes itself in a JPEG comment; size 2 with zoom 2 has to contain "640x480
        // zoom 2".
        EXPECT_NE(look.comments[0].find(std::to_string(c.width) + "x" + std::to_string(c.height) + " zoom " +
                                        std::to_string(c.zoom)),
                  std::string::npos)
            << look.comments[0];
        EXPECT_EQ(frame, made.back()) << "the observer sees the frame served";
    }
    // No frame is thrown away after this request, unlike after a size or zoom change: it must take
    // effect on the very next one.
    cam.dev.requestOversizedLiveFrame();
    const std::vector<uint8_t> big = next();
    EXPECT_GT(big.size(), size_t(1) << 20);
    const jpegmarkers::Look bigLook = jpegmarkers::look(big);
    // The padding must not spoil the picture: the large frame is still a complete JPEG and still
    // 320 wide.
    EXPECT_TRUE(bigLook.complete);
    EXPECT_EQ(bigLook.width, 320u);
    const std::vector<uint8_t> after = next();
    EXPECT_LT(after.size(), size_t(1) << 20) << "only one frame is oversized";
    EXPECT_TRUE(jpegmarkers::look(after).complete);
    ASSERT_EQ(cam.run(ptp::TerminateOpenCapture).code, ptp::OK);
}

// The RGB pixel at (x, y) of a baseline JPEG.
std::array<uint8_t, 3> jpegPixel(const std::vector<uint8_t>& jpeg, uint32_t x, uint32_t y) {
    jpeg_decompress_struct d;
    jpeg_error_mgr err;
    // The error handler has to be in place before jpeg_create_decompress, which may already report
    // through it.
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&d, TRUE);
    // Has to come after jpeg_read_header, which sets a default output colour space, and before
    // jpeg_start_decompress, which uses it.
    d.out_color_space = JCS_RGB;
    jpeg_start_decompress(&d);
    std::vector<uint8_t> row(size_t(d.output_width) * 3);
    std::array<uint8_t, 3> out{};
    // Reads on past the wanted row because jpeg_finish_decompress expects all rows to have been
    // read.
    while (d.output_scanline < d.output_height) {
        JSAMPROW r = row.data();
        // jpeg_read_scanlines advances output_scanline, so the number of the row being read is
        // taken beforehand.
        const uint32_t at = d.output_scanline;
        jpeg_read_scanlines(&d, &r, 1);
        if (at == y && x < d.output_width) std::copy_n(row.data() + 3 * x, 3, out.begin());
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return out;
}

// Near enough to a scene colour, after the encoder's loss.
bool near(const std::array<uint8_t, 3>& got, const uint8_t* want) {
    // Each channel may be off by up to 12: for white, 243 to 255 pass. One channel outside that
    // rejects the pixel.
    for (int i = 0; i < 3; ++i)
        if (std::abs(int(got[i]) - int(want[i])) > 12) return false;
    return true;
}

// The through zoom magnifies about the focus area in use, held inside the picture; a frame
// encoded ahead for the old area is not served once the area moves.
TEST(CamsimDevice, LiveViewZoomFollowsTheFocusArea) {
    Camera cam;
    cam.open();
    cam.set16(0xD174, 3);  // 320 x 240: a picture of 320 x 212 between belts of 14
    ASSERT_EQ(cam.run(ptp::InitiateOpenCapture, {0, 0}).code, ptp::OK);
    auto next = [&] { return cam.nextLiveFrame(); };
    // 0xD395 is a text property, so the area is sent as a PTP string.
    auto setArea = [&](const std::string& text) {
        std::vector<uint8_t> d = Writer().str(text).take();
        ASSERT_EQ(cam.run(ptp::SetDevicePropValue, {0xD395}, &d).code, ptp::OK);
    };
    static constexpr uint8_t kWhite[3] = {255, 255, 255}, kBlack[3] = {0, 0, 0};
    // One zoom and area with what the frame must then show, both as pixels at its centre and as
    // text in its JPEG comment.
    struct Case {
        uint16_t zoom;
        const char* area;
        const uint8_t* centre;  // the scene's colour just below and right of the frame's centre
        const char* comment;
    };
    const Case cases[] = {
        // The area's y counts upwards.
        {5, "-12,8,1", LiveScene::kTopLeft, "zoom 5 area -12,8"},
        {5, "12,8,1", LiveScene::kTopRight, "zoom 5 area 12,8"},
        {5, "-12,-8,3", LiveScene::kBottomLeft, "zoom 5 area -12,-8"},
        {5, "12,-8,1", LiveScene::kBottomRight, "zoom 5 area 12,-8"},
        // Held inside: the quarter about the top-left corner has the white patch at its middle.
        {2, "-12,8,1", kWhite, "zoom 2 area -12,8"},
        {2, "-400,900,1", kWhite, "zoom 2 area -400,900"},
        // Unzoomed the area moves nothing: below and right of the middle is the lower right quadrant.
        {1, "12,-8,1", LiveScene::kBottomRight, "zoom 1 area 12,-8"},
        // Not an area's text: the centre.
        {5, "7;3", LiveScene::kBottomRight, "zoom 5 area 0,0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.zoom) + " " + c.area);
        cam.set16(0xD01B, c.zoom);
        next();  // the frame waiting since before the zoom changed
        // Two frames are discarded before the area moves, so the zoom has settled and the frame
        // waiting now was made for the old area. The next fetch therefore tests that it is
        // replaced.
        next();
        setArea(c.area);
        // The first frame after the area moved already shows the new area.
        const std::vector<uint8_t> frame = next();
        const jpegmarkers::Look look = jpegmarkers::look(frame);
        ASSERT_TRUE(look.complete);
        ASSERT_EQ(look.width, 320u);
        ASSERT_FALSE(look.comments.empty());
        EXPECT_NE(look.comments[0].find(c.comment), std::string::npos) << look.comments[0];
        // 10 pixels off the middle, clear of the colour the encoder smears over a quadrant's edge.
        const std::array<uint8_t, 3> mid = jpegPixel(frame, 170, 130);
        // The sample at (170, 130) is 10 pixels right of and below the centre (160, 120) of a 320
        // x 240 frame.
        EXPECT_TRUE(near(mid, c.centre)) << int(mid[0]) << "," << int(mid[1]) << "," << int(mid[2]);
        // Row 5 lies in the upper belt, which covers rows 0 to 13, and zooming must not push the
        // picture into it.
        EXPECT_TRUE(near(jpegPixel(frame, 160, 5), kBlack)) << "the belts stay";
        // Back to the centre, so that each case starts from the same area and its own write is a
        // real move.
        setArea("0,0,1");
    }
    ASSERT_EQ(cam.run(ptp::TerminateOpenCapture).code, ptp::OK);
}

// The widest run of near-white pixels that covers column x of row y of a baseline JPEG.
uint32_t whiteRunAt(const std::vector<uint8_t>& jpeg, uint32_t x, uint32_t y) {
    // Decodes like jpegPixel but keeps the whole row y, then grows outwards from x in both
    // directions while pixels stay white. Returns 0 if the row or column lies outside the picture
    // or the starting pixel is not white.
    jpeg_decompress_struct d;
    jpeg_error_mgr err;
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&d, TRUE);
    d.out_color_space = JCS_RGB;
    jpeg_start_decompress(&d);
    std::vector<uint8_t> row(size_t(d.output_width) * 3), wanted;
    while (d.output_scanline < d.output_height) {
        JSAMPROW r = row.data();
        const uint32_t at = d.output_scanline;
        jpeg_read_scanlines(&d, &r, 1);
        // Stays empty when y is below the last row, which the check after decoding relies on.
        if (at == y) wanted = row;
    }
    const uint32_t width = d.output_width;
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    // Near-white means above 180 in all three channels, which leaves room for the encoder's loss
    // at the edges of the bar.
    auto white = [&](uint32_t i) { return wanted[3 * i] > 180 && wanted[3 * i + 1] > 180 && wanted[3 * i + 2] > 180; };
    if (wanted.empty() || x >= width || !white(x)) return 0;
    uint32_t from = x, to = x;
    while (from > 0 && white(from - 1)) --from;
    while (to + 1 < width && white(to + 1)) ++to;
    // Both ends belong to the run: from 500 to 520 is 21 pixels.
    return to - from + 1;
}

// A through-zoom code names a zoom step: the frame shows that step's magnification (the
// ZRM9A's 7 is 2x, 8 is 3.3x), not the code as a factor; the frame says which. The upright
// mark's bar, 1/50 of the picture wide, gives the magnification; a description's own list
// replaces the built-in one.
TEST(CamsimDevice, LiveViewZoomCodeShowsItsStepsMagnification) {
    struct Case {
        uint16_t code;
        double shown;
        const char* comment;
    };
    const Case builtIn[] = {{1, 1.0, "camsim magnified 1.00"}, {2, 2.5, "camsim magnified 2.50"},
                            {7, 2.0, "camsim magnified 2.00"}, {8, 3.3, "camsim magnified 3.30"},
                            {5, 8.0, "camsim magnified 8.00"}};
    // The second entry shows that a description's list replaces the built-in one rather than
    // adding to it: code 2 is not in that list and falls back to 1.00 instead of 2.50.
    const Case replaced[] = {{7, 1.5, "camsim magnified 1.50"}, {2, 1.0, "camsim magnified 1.00"}};
    for (bool own : {false, true}) {
        Camera cam;
        if (own) {
            camsim::Behaviour b = cam.dev.behaviour();
            std::string err;
            // A throwaway device parses the text, and just its zoom list is copied across, so the
            // camera under test keeps the rest of its shipped behaviour.
            Device d;
            ASSERT_TRUE(loadDescriptionText(d, R"({"behaviour": {"liveViewZooms": [{"value": 7, "zoom": 1.5}]}})", &err))
                << err;
            b.liveViewZooms = d.behaviour().liveViewZooms;
            cam.dev.setBehaviour(b);
        }
        cam.open();
        cam.set16(0xD174, 1);  // 1024 x 768: a picture of 1024 x 680 between belts of 44
        ASSERT_EQ(cam.run(ptp::InitiateOpenCapture, {0, 0}).code, ptp::OK);
        // Both branches build a vector because the two arrays differ in length and a conditional
        // expression needs one common type.
        for (const Case& c : own ? std::vector<Case>(std::begin(replaced), std::end(replaced))
                                 : std::vector<Case>(std::begin(builtIn), std::end(builtIn))) {
            SCOPED_TRACE(std::to_string(c.code) + (own ? " own list" : ""));
            cam.set16(0xD01B, c.code);
            cam.nextLiveFrame();  // encoded ahead before the change
            const std::vector<uint8_t> frame = cam.nextLiveFrame();
            const jpegmarkers::Look look = jpegmarkers::look(frame);
            // The first JPEG comment carries the zoom code that was set, the second the
            // magnification that results from it.
            ASSERT_EQ(look.comments.size(), 2u);
            EXPECT_NE(look.comments[0].find(" zoom " + std::to_string(c.code) + " "), std::string::npos)
                << look.comments[0];
            EXPECT_EQ(look.comments[1], c.comment);
            // The bar at 0.44 of the picture's height, 0.06 above the centre before the zoom.
            const uint32_t row = 44 + uint32_t((0.5 - 0.06 * c.shown) * 680);
            // The row follows the bar as the picture grows. At 2.0 it is 44 + (0.5 - 0.12) x 680,
            // cut to 302; at 8.0 it is 57, still inside the picture. Column 512 is the middle of
            // the frame.
            const double bar = whiteRunAt(frame, 512, row);
            // Unzoomed, the bar is 0.02 x 1024 = 20.48 pixels wide, so dividing by that gives the
            // magnification. The 15 percent margin at 2.0 accepts widths of about 35 to 47 pixels.
            EXPECT_NEAR(bar / (0.02 * 1024), c.shown, 0.15 * c.shown) << bar << " pixels";
        }
    }
    Device d;
    std::string err;
    // Refused are a zoom below 1, an entry without a zoom, and a single object where a list
    // belongs.
    for (const char* bad : {R"({"behaviour": {"liveViewZooms": [{"value": 7, "zoom": 0.5}]}})",
                            R"({"behaviour": {"liveViewZooms": [{"value": 7}]}})",
                            R"({"behaviour": {"liveViewZooms": {"value": 7, "zoom": 2}}})"})
        EXPECT_FALSE(loadDescriptionText(d, bad, &err)) << bad;
}

TEST(CamsimDevice, FirmwareTransferSetsTheUpdateStatus) {
    struct Case {
        size_t announced, sent;
        uint32_t status;
    };
    // The same 64 bytes are announced twice: sending them all ends in status 100, sending 10 of
    // them in 101.
    for (Case c : {Case{64, 64, 100}, Case{64, 10, 101}}) {
        Camera cam;
        cam.open();
        std::vector<uint8_t> info(114, 0);
        info[4] = 0x02;
        info[5] = 0xB8;
        // The announced length sits at offset 8, low byte first, the same place as the size in an
        // ObjectInfo.
        putLE32(info.data() + 8, uint32_t(c.announced));
        std::vector<uint8_t> image(c.sent, 0xAB);
        // As with SendObject, the data is refused until its info has been sent.
        EXPECT_EQ(cam.run(ptp::FirmwareSendData, {}, &image).code, ptp::NoValidObjectInfo);
        Reply r = cam.run(ptp::FirmwareSendInfo, {0, 0, 0}, &info);
        EXPECT_EQ(r.code, ptp::OK);
        EXPECT_EQ(r.params.size(), 3u);
        // Even the short transfer is answered with OK; the failure shows up solely as the
        // FirmupStatus entry in the change list.
        EXPECT_EQ(cam.run(ptp::FirmwareSendData, {}, &image).code, ptp::OK);
        EXPECT_TRUE(hasChange(cam.changes(), ptp::FirmupStatus, c.status));
    }
}

TEST(CamsimDevice, StallAndDropFaultsReachTheFrontEnd) {
    Camera cam;
    cam.open();
    // Two faults on one operation, each good for one use, are consumed in the order they were
    // added; the third call is served normally.
    cam.dev.addFault({ptp::GetStorageIDs, FaultKind::Stall, 0, std::nullopt, 1});
    cam.dev.addFault({ptp::GetStorageIDs, FaultKind::Drop, 0, std::nullopt, 1});
    EXPECT_EQ(cam.run(ptp::GetStorageIDs).status, UsbExchange::Stalled);
    EXPECT_EQ(cam.run(ptp::GetStorageIDs).status, UsbExchange::Dropped);
    EXPECT_EQ(cam.run(ptp::GetStorageIDs).code, ptp::OK);
}

TEST(CamsimDevice, MalformedCommandsAreRefusedNotServed) {
    Camera cam;
    // A well-formed container of the wrong kind: a data block where a command is expected,
    // carrying the code of OpenSession.
    std::vector<uint8_t> data = encodeContainer(makeData(ptp::OpenSession, 1, {1, 0, 0, 0}));
    EXPECT_EQ(usbTransaction(cam.dev, data, nullptr).status, UsbExchange::Malformed);
    // The length field says 16 but just 8 bytes are there.
    std::vector<uint8_t> cut = {16, 0, 0, 0, 1, 0, 2, 0x10};
    EXPECT_EQ(usbTransaction(cam.dev, cut, nullptr).status, UsbExchange::Malformed);
    // Neither attempt may have had an effect, although both name the OpenSession operation.
    EXPECT_FALSE(cam.dev.sessionOpen());
}

TEST(CamsimDevice, RecordingHoldsBothDirectionsInOrder) {
    Camera cam;
    cam.open();
    cam.run(ptp::GetStorageIDs);
    auto rec = cam.dev.recording();
    ASSERT_EQ(rec.size(), 5u);  // command, response, command, data, response
    EXPECT_TRUE(rec[0].fromComputer);
    EXPECT_FALSE(rec[1].fromComputer);
    EXPECT_TRUE(rec[2].fromComputer);
    EXPECT_FALSE(rec[3].fromComputer);
    // Equal times are allowed, since two entries may fall on the same clock reading.
    for (size_t i = 1; i < rec.size(); ++i) EXPECT_LE(rec[i - 1].nanos, rec[i].nanos);
    Container c;
    // Entry 3 is the storage list on its way to the computer; decoding it shows that the recording
    // holds the full container with its header.
    ASSERT_EQ(decodeContainer(rec[3].bytes.data(), rec[3].bytes.size(), c), DecodeError::None);
    EXPECT_EQ(c.type, kData);
    EXPECT_EQ(rec[0].channel, "usb");
}

TEST(CamsimDescription, UnsafeOrMalformedDescriptionsAreRejected) {
    // Each text breaks one rule. Some are less obvious: 300 does not fit a UINT8, "abc" has an odd
    // number of hex digits, and a current value of 4 is off the steps 1, 3, 5, 7, 9. The last text
    // is cut off in the middle.
    const char* cases[] = {
        R"({"identity": {"serial": "../etc"}})",
        R"({"identity": {"serial": "A B"}})",
        R"({"identity": {"serial": ""}})",
        R"({"identity": {"model": "bad\u0001"}})",
        R"({"properties": [{"code": "0xD001", "type": "FLOAT"}]})",
        R"({"properties": [{"code": "0xD001", "type": "UINT8", "default": 300}]})",
        R"({"properties": [{"code": "0x10000", "type": "UINT8"}]})",
        R"({"properties": [{"code": "0xD001", "type": "UINT16", "form": "range", "min": 5, "max": 1}]})",
        R"({"properties": [{"code": "0xD001", "type": "UINT16", "form": "sometimes"}]})",
        R"({"properties": [{"code": "0xD001", "type": "raw", "layout": "hex", "value": {"hex": "abc"}}]})",
        R"({"behaviour": {"imageWidth": 0}})",
        R"({"properties": [{"code": "0xD001", "type": "UINT16", "default": 3, "form": "enum", "values": [1, 2]}]})",
        R"({"properties": [{"code": "0xD001", "type": "UINT16", "current": 4, "form": "range", "min": 1, "max": 9, "step": 2}]})",
        R"([1, 2])",
        R"({"properties": [)",
    };
    for (const char* text : cases) {
        // A new device each time, so nothing a refused description may have left behind reaches
        // the next case.
        Device d;
        std::string err;
        EXPECT_FALSE(loadDescriptionText(d, text, &err)) << text;
        EXPECT_FALSE(err.empty()) << text;
    }
}

TEST(CamsimDescription, RawLayoutsEncodeTheirBytes) {
    std::vector<uint8_t> b;
    std::string err;
    ASSERT_TRUE(encodeRawLayout("strings", R"({"strings": ["A", ""]})", b, &err)) << err;
    // A 16-bit count of 2, then "A" as a PTP string: length 2 including its terminator, the
    // character and the terminator in two bytes each. The empty string is a single 0 byte.
    EXPECT_EQ(b, (std::vector<uint8_t>{2, 0, 2, 'A', 0, 0, 0, 0}));
    ASSERT_TRUE(encodeRawLayout("folder", R"({"name": "ABC", "number": 258})", b, &err)) << err;
    // 258 is 0x0102, so its bytes appear as 2, 1 at offsets 13 and 14 and would reveal a wrong
    // byte order. The leading 4 counts "ABC" and its terminator.
    ASSERT_EQ(b.size(), 17u);
    EXPECT_EQ(b[0], 4);
    EXPECT_EQ(b[13], 2);
    EXPECT_EQ(b[14], 1);
    ASSERT_TRUE(encodeRawLayout("folderlist",
                                R"({"current": 1, "folders": [{"name": "A", "number": 100}, {"name": "B", "number": 101, "status": 7}]})",
                                b, &err)) << err;
    // A head of 4 bytes and 25 bytes for each folder. Offset 21 within the second folder's record
    // is its status, 7.
    ASSERT_EQ(b.size(), 4u + 2 * 25);
    EXPECT_EQ(b[2], 1);
    EXPECT_EQ(b[4 + 25 + 21], 7);
    // A name of 11 characters is refused rather than shortened.
    EXPECT_FALSE(encodeRawLayout("folder", R"({"name": "TOOLONGNAME"})", b, &err));
}

TEST(CamsimDescription, ShippedModelServesEveryPropertyItLists) {
    Camera cam;
    cam.open();
    Reply info = cam.run(ptp::GetDeviceInfo);
    Reader r(info.data.data(), info.data.size());
    uint16_t u16;
    uint32_t u32, n;
    std::string s;
    // Steps over the fields ahead of the lists; u16 is reused because their values do not matter
    // here.
    ASSERT_TRUE(r.u16(u16) && r.u32(u32) && r.u16(u16) && r.str(s) && r.u16(u16));
    // Passes over the operations and events, so that the third list, the properties, comes next.
    for (int list = 0; list < 2; ++list) ASSERT_TRUE(r.u32(n) && r.skip(2 * size_t(n)));
    ASSERT_TRUE(r.u32(n));
    EXPECT_GT(n, 200u);
    for (uint32_t i = 0; i < n; ++i) {
        uint16_t code;
        ASSERT_TRUE(r.u16(code));
        Reply v = cam.run(ptp::GetDevicePropValue, {code});
        EXPECT_EQ(v.code, ptp::OK) << std::hex << code;
        EXPECT_FALSE(v.data.empty()) << std::hex << code;
        auto p = cam.dev.property(code);
        // Raw properties, and codes for which property() returns nothing, are checked by value
        // only; no descriptor is asked for.
        if (!p || p->isRaw()) continue;
        Reply d = cam.run(ptp::GetDevicePropDesc, {code});
        ASSERT_EQ(d.code, ptp::OK) << std::hex << code;
        // An integer enumeration has to contain its own current value, or the computer would be
        // shown a setting that is not on offer.
        if (p->form == 2 && !p->isText())
            EXPECT_NE(std::find(p->values.begin(), p->values.end(), p->curInt), p->values.end()) << std::hex << code;
    }
    // A raw property in its layout: the focus-limiter texts.
    Reply lim = cam.run(ptp::GetDevicePropValue, {0xD227});
    ASSERT_GE(lim.data.size(), 2u);
    Reader lr(lim.data.data(), lim.data.size());
    uint16_t count;
    ASSERT_TRUE(lr.u16(count));
    for (uint16_t i = 0; i < count; ++i) ASSERT_TRUE(lr.str(s));
    // Reading exactly count strings has to use up the value, which proves that the count and the
    // texts agree.
    EXPECT_EQ(lr.left(), 0u);
}

// The current AF mode and focus area are those of the focus mode in use: writes of either
// reach its own entry, writes of that entry show in them, and a focus-mode change brings the
// new mode's entries forward. Other modes' entries stay apart.
TEST(CamsimDevice, CurrentAFSettingsFollowTheFocusMode) {
    Camera cam;
    cam.open();
    auto now = [&](uint16_t code) { return cam.dev.property(code)->curInt; };
    auto text = [&](uint16_t code) { return cam.dev.property(code)->curText; };
    // Focus mode 0x8001 is in use from here, so the write to 0x501C must also land in 0xD02A and
    // leave the entry of the other mode alone.
    cam.set16(0x500A, 0x8001);
    cam.set16(0x501C, 0x8002);
    EXPECT_EQ(now(0xD02A), 0x8002);  // AF-S's own
    EXPECT_EQ(now(0xD02B), 0x8001);
    cam.set16(0xD02B, 0x8003);  // AF-C's, not in use
    // The write to 0xD02B is stored for later but must not show in the current AF mode yet.
    EXPECT_EQ(now(0x501C), 0x8002);
    std::vector<uint8_t> area = Writer().str("3,4,2").take();
    ASSERT_EQ(cam.run(ptp::SetDevicePropValue, {0xD395}, &area).code, ptp::OK);
    // The area has gone to the entry of the mode in use, while 0xD372, which belongs to the other
    // mode, still has its starting text.
    EXPECT_EQ(text(0xD347), "3,4,2");
    EXPECT_EQ(text(0xD372), "0,0,1");
    cam.set16(0x500A, 0x8002);
    // The value 0x8003 written earlier to 0xD02B now becomes current, and the area returns to
    // "0,0,1" from 0xD372.
    EXPECT_EQ(now(0x501C), 0x8003);
    EXPECT_EQ(text(0xD395), "0,0,1");
    cam.set16(0x500A, 1);  // manual focus keeps its own at index 4
    cam.set16(0x501C, 0x8002);
    EXPECT_EQ(now(0xD02D), 0x8002);
    // The write made in manual focus went to 0xD02D and did not reach the entry of the mode left
    // behind.
    EXPECT_EQ(now(0xD02B), 0x8003);
}

// The focus limiter: a write of "limit,mode," to 0xD225 sets A (1) or B (2) of the indicator to
// its current position and lists the indicator as changed; other limits leave it.
TEST(CamsimDevice, TheLimiterPositionWriteMovesAOrBToTheFocusPosition) {
    Camera cam;
    cam.open();
    // The fourth and fifth fields are the ones the writes below move: limit 1 turns 256 into 512,
    // and limit 2 turns 768 into 512.
    ASSERT_EQ(cam.dev.property(0xD226)->curText, "512,448,576,256,768,1,");
    // The cases run in order on one camera, so each expected text includes the effect of the
    // writes before it.
    struct Case {
        const char* write;
        const char* want;
        bool changed;
    } cases[] = {
        {"1,2,", "512,448,576,512,768,1,", true},
        {"3,2,", "512,448,576,512,768,1,", false},
        {"", "512,448,576,512,768,1,", false},
        {"2,2,", "512,448,576,512,512,1,", true},
    };
    for (const Case& c : cases) {
        // Emptied before each write, so that an entry from an earlier case is not counted for this
        // one.
        cam.changes();
        std::vector<uint8_t> d = Writer().str(c.write).take();
        ASSERT_EQ(cam.run(ptp::SetDevicePropValue, {0xD225}, &d).code, ptp::OK) << c.write;
        EXPECT_EQ(cam.dev.property(0xD226)->curText, c.want) << c.write;
        bool listed = false;
        // Looks for the indicator 0xD226 alone; other entries in the list do not affect the
        // result.
        for (const ChangeEntry& e : cam.changes()) listed = listed || e.code == 0xD226;
        EXPECT_EQ(listed, c.changed) << c.write;
    }
}

// The custom white-balance area 0xD18B is that of the custom mode in use: each custom mode keeps
// its own, a white-balance change to a custom mode brings its area forward (listed as changed),
// and outside the custom modes a write is kept by no mode. The camera's own dial (a control set)
// counts as a change of mode too.
TEST(CamsimDevice, CustomWhiteBalanceAreaFollowsTheCustomMode) {
    Camera cam;
    cam.open();
    auto area = [&] { return cam.dev.property(0xD18B)->curText; };
    const std::string home = "512,512,1,1,";
    ASSERT_EQ(area(), home);
    // One write in a sequence that runs on a single camera, so later steps depend on the areas
    // stored by earlier ones. A mode change lists 0xD18B only if its text really changes: the
    // first step brings forward an area equal to the current one and lists nothing.
    struct Step {
        uint16_t code;
        int64_t value;       // the white-balance mode written, for 0x5005
        const char* text;    // the area written, for 0xD18B
        const char* want;    // 0xD18B afterwards
        bool listed;         // 0xD18B in the change list
    } steps[] = {
        {0x5005, 0x8008, nullptr, "512,512,1,1,", false},
        {0xD18B, 0, "100,200,2,1,", "100,200,2,1,", true},
        {0x5005, 0x8009, nullptr, "512,512,1,1,", true},   // the second mode's own, not yet used
        {0xD18B, 0, "300,400,3,1,", "300,400,3,1,", true},
        {0x5005, 0x8008, nullptr, "100,200,2,1,", true},   // the first mode's kept area
        {0x5005, 2, nullptr, "100,200,2,1,", false},        // daylight: the text stays
        {0xD18B, 0, "7,8,1,1,", "7,8,1,1,", true},          // kept by no mode
        {0x5005, 0x8009, nullptr, "300,400,3,1,", true},
        {0x5005, 0x800C, nullptr, "512,512,1,1,", true},    // the fifth custom mode
    };
    for (const Step& s : steps) {
        cam.changes();
        // Steps on 0x5005 have a null text and use value; the others use text and ignore value.
        if (s.code == 0x5005) {
            cam.set16(0x5005, uint16_t(s.value));
        } else {
            std::vector<uint8_t> d = Writer().str(s.text).take();
            ASSERT_EQ(cam.run(ptp::SetDevicePropValue, {0xD18B}, &d).code, ptp::OK);
        }
        EXPECT_EQ(area(), s.want) << std::hex << s.code << " " << s.value;
        bool listed = false;
        for (const ChangeEntry& e : cam.changes()) listed = listed || e.code == 0xD18B;
        EXPECT_EQ(listed, s.listed) << std::hex << s.code << " " << s.value;
    }
    // What the computer reads is the mode's area.
    Reply r = cam.run(ptp::GetDevicePropValue, {0xD18B});
    std::string read;
    Reader(r.data.data(), r.data.size()).str(read);
    EXPECT_EQ(read, "512,512,1,1,");
    // The dial turned on the camera: the control set follows as a written mode does.
    ASSERT_TRUE(cam.dev.setPropertyInt(0x5005, 0x8008));
    // setPropertyInt acts on the device directly, without a PTP transaction, and still brings the
    // first mode's area forward.
    EXPECT_EQ(area(), "100,200,2,1,");
    // An area set on the camera's side must be kept for the mode in use as well: going to 0x8009
    // and back to 0x8008 has to return it.
    ASSERT_TRUE(cam.dev.setPropertyText(0xD18B, "9,9,1,1,"));
    ASSERT_TRUE(cam.dev.setPropertyInt(0x5005, 0x8009));
    ASSERT_TRUE(cam.dev.setPropertyInt(0x5005, 0x8008));
    EXPECT_EQ(area(), "9,9,1,1,");
}
