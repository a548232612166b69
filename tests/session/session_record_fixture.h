/*
 * Points the clock, the settings folders and the bundle path at test-owned ones before the record
 * is built, so the settings it reads and writes stay in a scratch folder. Events from the SDK
 * object and the record go to one static recorder, while camera calls are logged by the fake; the
 * helpers turn both logs into vectors a test can compare. A derived SetUp has to run this one
 * first. TearDown puts clock and folders back, as they outlive a single test.
 */
#pragma once
// A session record with an open camera of the fake dispatcher, built as the session thread
// leaves it, without the thread: the operations on the record run on the test's own thread
// and a virtual clock.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_qapi_client.h"
#include "korvlr_clock.h"
#include "korvlr_info.h"
#include "korvlr_session_ops.h"
#include "kvsession/korvlr_property.h"
#include "scratch_dir.h"
#include "test_clock.h"

// Static lists, because the callback is a plain function without an object. Both grow together, so
// index i in one belongs to index i in the other. They are unlocked: calls must come from one
// thread.
struct RecordedEvents {
    static std::vector<long>& list() {
        static std::vector<long> v;
        return v;
    }
    static std::vector<void*>& cameras() {
        static std::vector<void*> v;
        return v;
    }
    static long record(void* camera, long event, uintptr_t user) {
        EXPECT_EQ(user, 0x5eu);
        list().push_back(event);
        cameras().push_back(camera);
        return 0;
    }
    static void clear() {
        list().clear();
        cameras().clear();
    }
};

class SessionRecord : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fake.ok());
        ASSERT_FALSE(scratch.path().empty());
        KorvLRClock c = testclock::Virtual::clock();
        korvlr::setClock(&c);
        kvsession::setFolderRoots({scratch.file("config"), scratch.file("Documents"), scratch.file("Pictures")});
        SetModulePath((fakeQapiFolder("full") + "/KorvLR_Pro.bundle").c_str());
        RecordedEvents::clear();

        // Zeroed memory, so each field not set below starts as 0 or null. It is released with
        // free, not delete.
        info = static_cast<_KORVLR_INFO*>(calloc(1, sizeof(_KORVLR_INFO)));
        ASSERT_NE(info, nullptr);
        info->pKorvSDK = new CKorvSDK(nullptr, "/", RecordedEvents::record, 0x5e);
        ASSERT_EQ(info->pKorvSDK->GetError(), CKorvSDK::kBound);
        info->pfnNotify = RecordedEvents::record;
        info->userParam = 0x5e;
        info->appPriorityMode = QSDK_PRIORITY_CAMERA;
        info->hDummyShootEvent = CreateEvent(nullptr, 1, 0, nullptr);
        info->lockFile = -1;
        info->boCanShoot = 1;
        info->boProfessional = 1;
        camera = fake.FakeQAPI_DeviceHandle(0);
        info->hCamera = camera;
        info->boOpen = 1;
        // The camera already has the priority the application wants.
        fake.FakeQAPI_SetValue("QSDK_GetPriorityMode", QSDK_PRIORITY_CAMERA);
        transferTypes(true, true);
    }

    void TearDown() override {
        // Still null when an ASSERT in SetUp failed early. The SDK object goes first, since free
        // runs no destructor for it.
        if (info) {
            delete info->pKorvSDK;
            if (info->hDummyShootEvent) CloseHandle(info->hDummyShootEvent);
            free(info);
        }
        korvlr::setClock(nullptr);
        kvsession::setFolderRoots({});
    }

    // Reads the whole record first, so the other settings are written back as they were.
    void transferTypes(bool jpeg, bool raw) {
        _KORVLR_PROPERTY p{};
        ReadProperty(&p);
        p.TransferJPEG = jpeg;
        p.TransferRAW = raw;
        WriteProperty(&p);
    }

    std::vector<long> events() const { return RecordedEvents::list(); }
    int count(const char* fn) const { return fake.FakeQAPI_CallCount(fn); }
    // The first argument of every call of fn.
    std::vector<long> firstArgs(const char* fn) const {
        std::vector<long> out;
        for (const auto& c : fake.calls(fn)) out.push_back(c.args[0]);
        return out;
    }
    // "SetProp 0x3301" and the like for every generic property call, in order.
    std::vector<std::string> propCalls() const {
        std::vector<std::string> out;
        for (const auto& c : fake.calls()) {
            bool get = !strcmp(c.name, "QSDK_GetProp"), set = !strcmp(c.name, "QSDK_SetProp");
            if (!get && !set) continue;
            char text[64];
            snprintf(text, sizeof text, "%s 0x%lx", get ? "GetProp" : "SetProp", c.args[0]);
            std::string s = text;
            // Values start at index 2; args[1] is left out. A set of 0x3301 whose args[2] is 5
            // gives "SetProp 0x3301 5".
            for (int i = 2; set && i < c.argc; ++i) s += " " + std::to_string(c.args[i]);
            out.push_back(s);
        }
        return out;
    }

    FakeQapi fake;
    ScratchDir scratch;
    _KORVLR_INFO* info = nullptr;
    QSDK_Handle camera = nullptr;
};
