// The interfaces of CreateIF against the fake dispatcher: the settings interface and its
// events, the session interface's releases, priority and live-view operations, and the
// pass-through interface, whose every operation must reach the dispatcher unchanged.
#include <functional>
#include <vector>

#include "korvlr/KorvLR_IF.h"
#include "session_record_fixture.h"

namespace {

// The fake records arguments as long, so a pointer has to become a number before it can be
// compared with what arrived.
long P(const void* p) { return static_cast<long>(reinterpret_cast<intptr_t>(p)); }

class Interfaces : public SessionRecord {
protected:
    // T must be the interface that belongs to the type number, since the cast from void* checks
    // nothing. The pointer starts at 1, so a null result shows that the call wrote it.
    template <typename T>
    T* create(long type) {
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(CreateIFImpl(info, type, &out), 0);
        return static_cast<T*>(out);
    }
    // A reset drops the recorded calls and the scripted answers, so a test can count from zero
    // halfway through. The priority mode is then scripted again as CAMERA, because the reset takes
    // that away too.
    void script() {
        fake.FakeQAPI_Reset();
        fake.FakeQAPI_SetValue("QSDK_GetPriorityMode", QSDK_PRIORITY_CAMERA);
    }
};

// One pass-through operation: the dispatcher function it must reach, the call to make and the
// arguments the fake should have recorded, with pointers as numbers.
struct Pass {
    const char* fn;
    std::function<int64_t(IKorvLR_QSDKAPI*)> call;
    std::vector<long> args;
};

}  // namespace

TEST_F(Interfaces, CreateIFHandsOutOneObjectPerKnownType) {
    for (long type : {1L, 2L, 3L}) {
        void* out = nullptr;
        EXPECT_EQ(CreateIFImpl(info, type, &out), 0);
        ASSERT_NE(out, nullptr) << type;
        // The void pointer is first turned back into the interface it was handed out as, and only
        // then into the common base. A direct cast from void* to the base would be wrong if the
        // base did not sit at the same address.
        auto* obj = static_cast<IKorvLR_OBJ*>(
            type == 1 ? static_cast<IKorvLR_OBJ*>(static_cast<IKorvLR_Property*>(out))
            : type == 2 ? static_cast<IKorvLR_OBJ*>(static_cast<IKorvLR*>(out))
                        : static_cast<IKorvLR_OBJ*>(static_cast<IKorvLR_QSDKAPI*>(out)));
        // The answer 2 shows that the object is handed out already holding one reference, so the
        // caller owes exactly one release.
        EXPECT_EQ(obj->addref(), 2) << type;
        EXPECT_EQ(obj->release(), 1) << type;
        EXPECT_EQ(obj->release(), 0) << type;  // deleted; the sanitizer checks it is freed once
    }
    // An unknown type still returns 0, and the pointer is what tells: it goes from 1 to null.
    // Callers have to test the pointer, not the result.
    for (long type : {0L, 4L, -1L}) {
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(CreateIFImpl(info, type, &out), 0);
        EXPECT_EQ(out, nullptr) << type;
    }
    // A null output address is accepted and also gives 0.
    EXPECT_EQ(CreateIFImpl(info, 2, nullptr), 0);
}

TEST_F(Interfaces, SettingsInterfaceWritesReadsAndTells) {
    auto* prop = create<IKorvLR_Property>(KORVLR_IF_PROPERTY);
    ASSERT_NE(prop, nullptr);
    _KORVLR_PROPERTY p{};
    ReadProperty(&p);
    p.TransferJPEG = 0;
    p.CardJPEG = 1;
    p.CardRAW = 0;
    EXPECT_EQ(prop->WriteProperty(&p), 0);
    _KORVLR_PROPERTY back{};
    EXPECT_EQ(prop->ReadProperty(&back), 0);
    EXPECT_EQ(back.TransferJPEG, 0);
    EXPECT_EQ(events(), (std::vector<long>{KORVLR_EVENT_SETTINGS_WRITTEN, KORVLR_EVENT_SETTINGS_READ}));
    // Both events, the write and the read, carry the session's camera as their source.
    EXPECT_EQ(RecordedEvents::cameras(), (std::vector<void*>{camera, camera}));

    // A tethered camera gets the card recording; one that refuses it makes the write fail.
    info->openExCameraMode = QSDK_CAMERAMODE_TETHER;
    // The camera reports JPEG_RAW while the settings ask for CardJPEG 1 and CardRAW 0, so exactly
    // one change, to JPEG, is sent.
    fake.FakeQAPI_SetValue("QSDK_GetMediaRecord", QSDK_MEDIAREC_JPEG_RAW);
    EXPECT_EQ(prop->WriteProperty(&p), 0);
    EXPECT_EQ(firstArgs("QSDK_SetMediaRecord"), (std::vector<long>{QSDK_MEDIAREC_JPEG}));
    // Here the camera refuses the question for its present recording mode, and that alone is
    // enough to make the write return -1.
    fake.FakeQAPI_SetResult("QSDK_GetMediaRecord", -1, 0x1001);
    EXPECT_EQ(prop->WriteProperty(&p), -1);
    EXPECT_EQ(events().back(), KORVLR_EVENT_SETTINGS_WRITTEN);
    EXPECT_EQ(prop->release(), 0);
}

TEST_F(Interfaces, PassThroughReachesTheDispatcherUnchanged) {
    auto* q = create<IKorvLR_QSDKAPI>(KORVLR_IF_QSDKAPI);
    ASSERT_NE(q, nullptr);
    // The closures below refer to these variables by address, and the expected arguments hold the
    // same addresses, so they have to outlive the whole case table.
    long a = 3, b = 0, c = 0, d = 0, list[8] = {};
    char text[256] = {};
    unsigned char buf[16] = {};
    QSDK_DeviceInformation dev{};
    QSDK_LensInformation lens{};
    QSDK_ImageInformation img{};
    // Cap lists record the count's value, the list and then the count's address.
    auto capped = [&](const char* fn, auto member) {
        // The expected 3 is the value of a at the moment of the call, which is why a is set again
        // before each case.
        return Pass{fn, [&, member](IKorvLR_QSDKAPI* x) { return (x->*member)(&a, list); }, {3, P(list), P(&a)}};
    };
    auto getter = [&](const char* fn, auto member) {
        return Pass{fn, [&, member](IKorvLR_QSDKAPI* x) { return (x->*member)(&a); }, {P(&a)}};
    };
    auto setter = [&](const char* fn, auto member, long v) {
        // The value and the member pointer are captured by copy because they are parameters of
        // this helper; a reference to them would be dead by the time the case runs.
        return Pass{fn, [member, v](IKorvLR_QSDKAPI* x) { return (x->*member)(v); }, {v}};
    };
    using Q = IKorvLR_QSDKAPI;
    // Operations whose arguments follow one of the three helper shapes use the helper. The others
    // are written out, such as CapAperture, which takes a plain 5 ahead of the count and list
    // addresses.
    std::vector<Pass> cases = {
        getter("QSDK_GetPriorityMode", &Q::KLR_GetPriorityMode),
        setter("QSDK_SetPriorityMode", &Q::KLR_SetPriorityMode, 2),
        capped("QSDK_CapAEMode", &Q::KLR_CapAEMode),
        getter("QSDK_GetAEMode", &Q::KLR_GetAEMode),
        setter("QSDK_SetAEMode", &Q::KLR_SetAEMode, 11),
        {"QSDK_CapLensZoomPos", [&](Q* x) { return x->KLR_CapLensZoomPos(&a, &b, &c, &d); }, {P(&a), P(&b), P(&c), P(&d)}},
        getter("QSDK_GetLensZoomPos", &Q::KLR_GetLensZoomPos),
        setter("QSDK_SetLensZoomPos", &Q::KLR_SetLensZoomPos, 12),
        {"QSDK_CapAperture", [&](Q* x) { return x->KLR_CapAperture(5, &a, list); }, {5, P(&a), P(list)}},
        getter("QSDK_GetAperture", &Q::KLR_GetAperture),
        setter("QSDK_SetAperture", &Q::KLR_SetAperture, 280),
        {"QSDK_CapShutterSpeed", [&](Q* x) { return x->KLR_CapShutterSpeed(&a, list, &b); }, {P(&a), P(list), P(&b)}},
        {"QSDK_GetShutterSpeed", [&](Q* x) { return x->KLR_GetShutterSpeed(&a, &b); }, {P(&a), P(&b)}},
        {"QSDK_SetShutterSpeed", [&](Q* x) { return x->KLR_SetShutterSpeed(13, 1); }, {13, 1}},
        capped("QSDK_CapSensitivity", &Q::KLR_CapSensitivity),
        getter("QSDK_GetSensitivity", &Q::KLR_GetSensitivity),
        setter("QSDK_SetSensitivity", &Q::KLR_SetSensitivity, 800),
        capped("QSDK_CapWBMode", &Q::KLR_CapWBMode),
        getter("QSDK_GetWBMode", &Q::KLR_GetWBMode),
        setter("QSDK_SetWBMode", &Q::KLR_SetWBMode, 0x8007),
        capped("QSDK_CapWBColorTemp", &Q::KLR_CapWBColorTemp),
        getter("QSDK_GetWBColorTemp", &Q::KLR_GetWBColorTemp),
        setter("QSDK_SetWBColorTemp", &Q::KLR_SetWBColorTemp, 5500),
        capped("QSDK_CapExposureBias", &Q::KLR_CapExposureBias),
        getter("QSDK_GetExposureBias", &Q::KLR_GetExposureBias),
        setter("QSDK_SetExposureBias", &Q::KLR_SetExposureBias, -3),
        capped("QSDK_CapMeteringMode", &Q::KLR_CapMeteringMode),
        getter("QSDK_GetMeteringMode", &Q::KLR_GetMeteringMode),
        setter("QSDK_SetMeteringMode", &Q::KLR_SetMeteringMode, 4),
        capped("QSDK_CapDynamicRange", &Q::KLR_CapDynamicRange),
        setter("QSDK_SetDynamicRange", &Q::KLR_SetDynamicRange, 200),
        getter("QSDK_GetDynamicRange", &Q::KLR_GetDynamicRange),
        capped("QSDK_CapForceMode", &Q::KLR_CapForceMode),
        setter("QSDK_SetForceMode", &Q::KLR_SetForceMode, 6),
        capped("QSDK_CapDriveMode", &Q::KLR_CapDriveMode),
        getter("QSDK_GetDriveMode", &Q::KLR_GetDriveMode),
        setter("QSDK_SetDriveMode", &Q::KLR_SetDriveMode, 7),
        capped("QSDK_CapMode", &Q::KLR_CapMode),
        getter("QSDK_GetMode", &Q::KLR_GetMode),
        setter("QSDK_SetMode", &Q::KLR_SetMode, 8),
        capped("QSDK_CapRelease", &Q::KLR_CapRelease),
        capped("QSDK_CapReleaseEx", &Q::KLR_CapReleaseEx),
        getter("QSDK_GetReleaseStatus", &Q::KLR_GetReleaseStatus),
        {"QSDK_ReadImageInfo", [&](Q* x) { return x->KLR_ReadImageInfo(&img); }, {P(&img)}},
        {"QSDK_ReadImage", [&](Q* x) { return x->KLR_ReadImage(buf, sizeof buf); }, {P(buf), 16}},
        {"QSDK_ReadPreview", [&](Q* x) { return x->KLR_ReadPreview(buf, sizeof buf); }, {P(buf), 16}},
        {"QSDK_GetErrorNumber", [&](Q* x) { return x->KLR_GetErrorNumber(&a, &b); }, {P(&a), P(&b)}},
        {"QSDK_GetBufferCapacity", [&](Q* x) { return x->KLR_GetBufferCapacity(&a, &b); }, {P(&a), P(&b)}},
        capped("QSDK_CapMediaRecord", &Q::KLR_CapMediaRecord),
        setter("QSDK_SetMediaRecord", &Q::KLR_SetMediaRecord, 3),
        getter("QSDK_GetMediaRecord", &Q::KLR_GetMediaRecord),
        {"QSDK_GetDeviceInfo", [&](Q* x) { return x->KLR_GetDeviceInfo(&dev); }, {P(&dev)}},
        {"QSDK_GetDeviceInfoEx", [&](Q* x) { return x->KLR_GetDeviceInfoEx(&dev, &a, &b); }, {P(&dev), P(&a), P(&b)}},
        {"QSDK_GetFirmwareVersion", [&](Q* x) { return x->KLR_GetFirmwareVersion(text); }, {P(text)}},
        {"QSDK_GetLensInfo", [&](Q* x) { return x->KLR_GetLensInfo(&lens); }, {P(&lens)}},
        {"QSDK_GetLensVersion", [&](Q* x) { return x->KLR_GetLensVersion(text); }, {P(text)}},
        {"QSDK_SetBackupSettings", [&](Q* x) { return x->KLR_SetBackupSettings(16, buf); }, {16, P(buf)}},
        {"QSDK_GetBackupSettings", [&](Q* x) { return x->KLR_GetBackupSettings(&a, buf); }, {P(&a), P(buf)}},
    };
    EXPECT_EQ(cases.size(), 58u);  // every slot but addref, release and the three generic calls

    for (const Pass& c : cases) {
        fake.FakeQAPI_Reset();
        a = 3;
        // The dispatcher's own answer comes back, whatever it is.
        fake.FakeQAPI_SetResult(c.fn, 77, 0);
        // 77 is neither the usual 0 nor -1, so an operation that mapped the answer to success or
        // failure would be caught.
        EXPECT_EQ(c.call(q), 77) << c.fn;
        std::vector<FakeQAPICall> calls = fake.calls();
        // Exactly one call is required before calls[0] is read; an extra query by the pass-through
        // would fail here as well.
        ASSERT_EQ(calls.size(), 1u) << c.fn;
        EXPECT_STREQ(calls[0].name, c.fn);
        EXPECT_EQ(calls[0].handle, camera) << c.fn;
        EXPECT_EQ(std::vector<long>(calls[0].args, calls[0].args + calls[0].argc), c.args) << c.fn;
    }

    // No camera: -1 from each, the dispatcher untouched and the outputs left alone.
    info->boOpen = 0;
    fake.FakeQAPI_Reset();
    // With boOpen at 0 the operations answer by themselves.
    for (const Pass& c : cases) EXPECT_EQ(c.call(q), -1) << c.fn;
    EXPECT_EQ(fake.FakeQAPI_CallTotal(), 0);
    // The output is given a recognisable value, so a write on the closed path would show.
    a = 99;
    EXPECT_EQ(q->KLR_GetAEMode(&a), -1);
    EXPECT_EQ(a, 99);

    // Created before the camera opened, it forwards once one is open.
    info->boOpen = 1;
    // The same object is used throughout, so it has to look at boOpen on each call and not
    // remember what it found when it was created.
    fake.FakeQAPI_SetValue("QSDK_GetAEMode", 4);
    EXPECT_EQ(q->KLR_GetAEMode(&a), 0);
    EXPECT_EQ(a, 4);
    EXPECT_EQ(q->release(), 0);
}

// The second argument tells how many values follow it. They are written as long literals, because
// a variable argument list does not turn an int into a long.
TEST_F(Interfaces, GenericPropertyCallsCarryTheirValues) {
    auto* q = create<IKorvLR_QSDKAPI>(KORVLR_IF_QSDKAPI);
    ASSERT_NE(q, nullptr);
    long out = 0;
    fake.FakeQAPI_SetPropOutput(0x1234, 1, 66);
    // Two values follow, 5 and the address of out. The scripted 66 comes back through that
    // address.
    EXPECT_EQ(q->KLR_GetProp(0x1234, 2, 5L, &out), 0);
    EXPECT_EQ(out, 66);
    std::vector<FakeQAPICall> calls = fake.calls("QSDK_GetProp");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].handle, camera);
    EXPECT_EQ(std::vector<long>(calls[0].args, calls[0].args + calls[0].argc),
              (std::vector<long>{0x1234, 2, 5, P(&out)}));

    // Ten values is the most that is passed on. The eleven below and the count of -1 are answered
    // with -1 before the dispatcher is reached, while a count of 0 is valid.
    EXPECT_EQ(q->KLR_CapProp(0x99, 10, 1L, 2L, 3L, 4L, 5L, 6L, 7L, 8L, 9L, 10L), 0);
    calls = fake.calls("QSDK_CapProp");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(std::vector<long>(calls[0].args, calls[0].args + calls[0].argc),
              (std::vector<long>{0x99, 10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(q->KLR_CapProp(0x99, 11, 1L, 2L, 3L, 4L, 5L, 6L, 7L, 8L, 9L, 10L, 11L), -1);
    EXPECT_EQ(q->KLR_SetProp(0x99, -1), -1);
    EXPECT_EQ(q->KLR_SetProp(0x99, 0), 0);
    // CapProp and SetProp were each called twice, but one call of each was refused, so one of each
    // arrived.
    EXPECT_EQ(count("QSDK_CapProp"), 1);
    EXPECT_EQ(count("QSDK_SetProp"), 1);
    fake.FakeQAPI_SetResult("QSDK_GetProp", 77, 0);
    EXPECT_EQ(q->KLR_GetProp(0x1234, 1, &out), 77);

    // Starting live view through here ends the restart mark; nothing else does.
    struct Case {
        long api;
        long result;
        uint8_t restart;
    } cases[] = {{QSDK_API_START_LIVEVIEW, 0, 0}, {QSDK_API_START_LIVEVIEW, -1, 1}, {QSDK_API_STOP_LIVEVIEW, 0, 1}};
    for (const Case& c : cases) {
        // The mark is set anew for each case. A successful start clears it to 0; a start that
        // fails with -1 and a stop that succeeds leave it at 1.
        info->boReStartLiveView = 1;
        fake.FakeQAPI_SetResult("QSDK_SetProp", c.result, 0x1001);
        EXPECT_EQ(q->KLR_SetProp(c.api, 0), c.result);
        EXPECT_EQ(info->boReStartLiveView, c.restart) << std::hex << c.api << " " << c.result;
    }
    info->boOpen = 0;
    EXPECT_EQ(q->KLR_GetProp(0x1234, 1, &out), -1);
    EXPECT_EQ(q->release(), 0);
}

TEST_F(Interfaces, AppReleaseResults) {
    auto* s = create<IKorvLR>(KORVLR_IF_SESSION);
    ASSERT_NE(s, nullptr);
    long second = 0;
    // No picture taken.
    fake.FakeQAPI_SetCaptureResult(0);
    // With no picture taken, 0x304 is a failure, while 0x500 succeeds because it is not judged by
    // a picture.
    EXPECT_EQ(s->AppRelease(0x304, &second), -1);
    EXPECT_EQ(s->AppRelease(0x500, &second), 0);
    // A picture that arrives.
    fake.FakeQAPI_SetCaptureResult(1);
    fake.FakeQAPI_PushBufferCapacity(10, 0);
    // The reading falls from 10 to 9 after the release, and that change is the sign that the
    // picture has arrived.
    fake.FakeQAPI_PushBufferCapacity(9, 0);
    EXPECT_EQ(s->AppRelease(0x104, &second), 0);
    // A picture that never arrives.
    fake.FakeQAPI_PushBufferCapacity(9, 0);
    // The capacity stays at 9 this time, so the wait runs out and its own number, 0x2002, comes
    // back instead of -1.
    EXPECT_EQ(s->AppRelease(0x104, &second), 0x2002);
    // A refusal gives the camera's error number; never 0 for a failure.
    fake.FakeQAPI_SetResult("QSDK_Release", -1, 0x1001);
    EXPECT_EQ(s->AppRelease(0x500, &second), 0x1001);
    // Passed on as it is, an error number of 0 would look like success, so -1 takes its place.
    fake.FakeQAPI_SetResult("QSDK_Release", -1, 0);
    EXPECT_EQ(s->AppRelease(0x500, &second), -1);
    info->boOpen = 0;
    EXPECT_EQ(s->AppRelease(0x500, &second), -1);
    EXPECT_EQ(s->release(), 0);
}

// The exceptions depend on the call, the code and the mode together. In mode 2, AppRelease with 15
// and AppReleaseEX with 16 leave the mark at 0; the same 15 marks a restart in mode 0 or when it
// goes through AppReleaseEX.
TEST_F(Interfaces, ReleasesMarkLiveViewForRestartExceptTheCancel) {
    auto* s = create<IKorvLR>(KORVLR_IF_SESSION);
    ASSERT_NE(s, nullptr);
    struct Case {
        bool ex;
        long code;
        ShootMode mode;
        uint8_t restart;
    } cases[] = {{false, 15, 2, 0}, {false, 15, 0, 1}, {false, 0x500, 2, 1}, {true, 16, 2, 0}, {true, 15, 2, 1}};
    for (const Case& c : cases) {
        // Sets the live-view state afresh for each case. Without it a mark could carry over: the
        // fourth case expects 0 right after the third has left 1.
        s->SetAppLiveViewMode(true, false);
        s->SetShootMode(c.mode);
        long second = 0;
        if (c.ex) s->AppReleaseEX(c.code, &second);
        else s->AppRelease(c.code, &second);
        EXPECT_EQ(s->IsAppReStartLiveView(), c.restart) << c.ex << " " << c.code << " " << c.mode;
    }
    EXPECT_EQ(s->release(), 0);
}

TEST_F(Interfaces, PriorityModeKeepsTheViewMode) {
    auto* s = create<IKorvLR>(KORVLR_IF_SESSION);
    ASSERT_NE(s, nullptr);
    fake.FakeQAPI_SetPropOutput(QSDK_API_GET_VIEWMODE, 1, 7);
    // Going to PC first reads the view mode (0x4220), keeps the 7 it gets and then sets 2 through
    // 0x4219. Going back to CAMERA writes the kept 7, so the user's view returns. The expected
    // call list below shows this order.
    EXPECT_EQ(s->SetAppCameraPriorityMode(QSDK_PRIORITY_PC, 500, true), 0);
    EXPECT_EQ(info->savedViewMode, 7);
    EXPECT_EQ(s->GetAppCameraPriorityMode(false), QSDK_PRIORITY_PC);
    EXPECT_EQ(s->SetAppCameraPriorityMode(QSDK_PRIORITY_CAMERA, 500, true), 0);
    EXPECT_EQ(propCalls(), (std::vector<std::string>{"GetProp 0x4220", "SetProp 0x4219 1 2", "SetProp 0x4219 1 7"}));
    EXPECT_EQ(firstArgs("QSDK_SetPriorityMode"), (std::vector<long>{2, 1}));

    // A busy camera is asked again; a refusal ends it and keeps the wanted mode.
    script();
    fake.FakeQAPI_PushResult("QSDK_SetPriorityMode", -1, 0x1006);
    fake.FakeQAPI_PushResult("QSDK_SetPriorityMode", -1, 0x1006);
    EXPECT_EQ(s->SetAppCameraPriorityMode(QSDK_PRIORITY_PC, 500, false), 0);
    // Two busy answers were queued, so the third try is the one that succeeds.
    EXPECT_EQ(count("QSDK_SetPriorityMode"), 3);
    fake.FakeQAPI_PushResult("QSDK_SetPriorityMode", -1, 0x1001);
    EXPECT_EQ(s->SetAppCameraPriorityMode(QSDK_PRIORITY_CAMERA, 500, false), -1);
    // The refused change to CAMERA did not touch the stored mode, which is still the PC set by the
    // change before it.
    EXPECT_EQ(s->GetAppCameraPriorityMode(false), QSDK_PRIORITY_PC);
    // Refreshed from the camera.
    EXPECT_EQ(s->GetAppCameraPriorityMode(true), QSDK_PRIORITY_PC);

    // Set, not queued, this busy answer never gives way to a success. The call reports it as -100
    // and a refusal as -5, the same two numbers the camera condition uses.
    fake.FakeQAPI_SetResult("QSDK_SetPriorityMode", -1, 0x1006);
    EXPECT_EQ(s->SetTempPCPriorityModeForShoot(), -100);
    fake.FakeQAPI_SetResult("QSDK_SetPriorityMode", -1, 0x1001);
    EXPECT_EQ(s->SetTempPCPriorityModeForShoot(), -5);
    // The refusal is still scripted at this point; the reset returns 0 all the same, and the
    // stored mode ends at CAMERA.
    EXPECT_EQ(s->ReSetAppCameraPriorityMode(), 0);
    EXPECT_EQ(s->GetAppCameraPriorityMode(false), QSDK_PRIORITY_CAMERA);
    info->boOpen = 0;
    EXPECT_EQ(s->SetAppCameraPriorityMode(QSDK_PRIORITY_PC, 500, true), -1);
    EXPECT_EQ(s->release(), 0);
}

TEST_F(Interfaces, FocusAssistIsSavedAtLiveViewStartAndRestored) {
    auto* s = create<IKorvLR>(KORVLR_IF_SESSION);
    ASSERT_NE(s, nullptr);
    // Two conditions are tried in turn: without support there is nothing to restore, and with
    // support but no saved mode there is nothing either. Both return 0 and send no call.
    EXPECT_EQ(s->RestoreMFAssistMode(), 0);
    s->SetMFAssistSupport(true);
    EXPECT_EQ(s->RestoreMFAssistMode(), 0);
    EXPECT_EQ(fake.FakeQAPI_CallTotal(), 0);

    fake.FakeQAPI_SetPropValue(QSDK_API_GET_MFASSIST, 3);
    // A start reads the focus assist mode (0x2262) before it sends the start (0x3301), so the
    // saved 3 is the mode from before live view.
    EXPECT_EQ(s->SetAppStartLiveView(true), 0);
    EXPECT_EQ(s->IsAppStartLiveView(), 1);
    EXPECT_EQ(info->savedMFAssistMode, 3);
    // Saved once: a second start keeps the first mode.
    fake.FakeQAPI_SetPropValue(QSDK_API_GET_MFASSIST, 5);
    // A saved mode other than 0 means one is already held, so the second start does not read
    // again. The camera's 5 is ignored and the restore writes 3, then clears the saved value to 0.
    EXPECT_EQ(s->SetAppStartLiveView(true), 0);
    EXPECT_EQ(s->RestoreMFAssistMode(), 0);
    EXPECT_EQ(info->savedMFAssistMode, 0);
    EXPECT_EQ(propCalls(), (std::vector<std::string>{"GetProp 0x2262", "SetProp 0x3301", "SetProp 0x3301",
                                                     "SetProp 0x2261 3"}));

    // A start that fails forgets the mode.
    script();
    fake.FakeQAPI_SetPropValue(QSDK_API_GET_MFASSIST, 3);
    fake.FakeQAPI_SetResult("QSDK_SetProp", -1, 0x1001);
    EXPECT_EQ(s->SetAppStartLiveView(true), -1);
    // The one read shows that the mode had been fetched before the start failed; the 0 below is
    // therefore a saved mode taken back, not one that was never read.
    EXPECT_EQ(count("QSDK_GetProp"), 1);
    EXPECT_EQ(info->savedMFAssistMode, 0);
    // The stop also goes out as a SetProp call, so the scripted failure has to end first.
    fake.FakeQAPI_SetResult("QSDK_SetProp", 0, 0);
    EXPECT_EQ(s->SetAppStopLiveView(), 0);
    EXPECT_EQ(s->IsAppStartLiveView(), 0);
    EXPECT_EQ(s->release(), 0);
}

TEST_F(Interfaces, OwnerTextsStayInTheirFields) {
    auto* s = create<IKorvLR>(KORVLR_IF_SESSION);
    ASSERT_NE(s, nullptr);
    std::string longText(400, 'x');
    // A null text is stored as an empty one. The 400 characters are cut to 255, which leaves room
    // for the terminator in a field of 256.
    EXPECT_EQ(s->SetImageInfomation(longText.c_str(), nullptr, "note"), 0);
    char t1[256], t2[257], comment[256];
    EXPECT_EQ(s->GetImageInfomation(t1, t2, comment), 0);
    EXPECT_EQ(strlen(t1), 255u);
    EXPECT_STREQ(t2, "");
    EXPECT_STREQ(comment, "note");
    // Each output may be null, for a caller that wants only some of the texts.
    EXPECT_EQ(s->GetImageInfomation(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(fake.FakeQAPI_CallTotal(), 0);

    // A dummy shot resets its event when it begins.
    SetEvent(info->hDummyShootEvent);
    s->SetDummyShoot(true);
    EXPECT_EQ(s->GetDummyShoot(), 1);
    // A wait of 0 ms only looks at the event. It was signalled just before the shot began, so a
    // timeout here proves that the shot reset it.
    EXPECT_EQ(WaitForSingleObject(s->GetDummyShootEventHandle(), 0), WAIT_TIMEOUT);
    EXPECT_EQ(s->release(), 0);
}
