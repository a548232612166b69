/*
 * Brings up an SDK instance on the fake transport and opens a camera session through CPTPCommand
 * directly, without the detect and open commands. SetUp installs the fakes, enumerates the one
 * scripted device, opens it and attaches a handle to the instance; TearDown takes this down in
 * reverse. ScriptedCommand lets a test pass a function as the work of a command and run it through
 * the executors.
 */
#pragma once
// One started SDK instance over the scripted transport, with one open camera handle.
#include <gtest/gtest.h>

#include <functional>

#include "fake_transport.h"
#include "sdkframe/GetErrorNumber.h"
#include "sdkframe/HandleData.h"
#include "sdkframe/PlatformDependent.h"
#include "sdkframe/SDKAPI.h"

class FrameFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The installed functions dereference g_fake, so it has to be set before the enumeration
        // below.
        g_fake = &fake;
        fake.usbDevices = {reinterpret_cast<const void*>(0x5000)};
        instance = CSDKAPI::InitInstance();
        ASSERT_NE(instance, nullptr);
        platform = new CPlatformDependentForMac;
        instance->SetPlatformDependentPointer(platform);
        instance->SetErrorNumberObj(new CCameraGetErrorNumber);
        instance->SetInstanceLock(platform->CreateToolCriticalSection());
        instance->SetPreProcessCommand(new CCameraCommandApiPreProcess);
        CPTPCommand& ptp = instance->PTPCommand();
        InstallFake(ptp.Library(CPTPCommand::LIB_USB).Functions());
        ptp.SetTransportSelection(CPTPCommand::TRANSPORT_USB);
        std::vector<const void*> devices;
        ASSERT_EQ(ptp.EnumDevice(&usbRecord, sizeof usbRecord, devices, 1000), 0);
        ASSERT_EQ(devices.size(), 1u);
        ASSERT_EQ(ptp.OpenSession(devices[0], &session, 1000), 0);
        handleData = new CCameraHandleData;
        ASSERT_TRUE(handleData->Initialize());
        handleData->m_hDevice = devices[0];
        handleData->m_hSession = session;
        hCamera = handleData->Handle();
        CSDKAPI::AttachHandle(hCamera, instance);
        // Drops the calls made by the setup, so that tests count from zero. The script itself
        // stays.
        fake.clear();
    }
    void TearDown() override {
        delete handleData;
        CSDKAPI::ExitInstance();
        // The error codes are static and would carry over into the next test.
        CGetErrorNumber::st_iApiCode = 0;
        CGetErrorNumber::st_iErrCode = 0;
        g_fake = nullptr;
    }
    std::pair<long, long> ErrorPair(char** h) {
        // The start value -7 shows up in the result if a code was not written.
        long api = -7, code = -7;
        EXPECT_EQ(CGetErrorNumber::GetErrorNumber(h, &api, &code), 0);
        return {api, code};
    }

    FakeTransport fake;
    _KPL_USB_ENUM usbRecord{};
    CSDKAPI* instance = nullptr;
    CPlatformDependentForMac* platform = nullptr;
    CCameraHandleData* handleData = nullptr;
    const void* session = nullptr;
    char** hCamera = nullptr;
};

// A command whose work is a function, for driving the executors.
class ScriptedCommand : public CCommand {
public:
    ScriptedCommand(int api, char** h, std::function<NsSDK::SDKErr(CSDKAPI&, CPTPCommand&)> work)
        : CCommand(api, h), m_work(std::move(work)) {}
    NsSDK::SDKErr CommandExec(CSDKAPI& inst, CPTPCommand& ptp) override { return m_work(inst, ptp); }
    // Makes the protected timeout of the base class visible to tests.
    long Timeout() const { return m_lCmdTimeout; }

private:
    std::function<NsSDK::SDKErr(CSDKAPI&, CPTPCommand&)> m_work;
};
