#pragma once
// Initialises the frame with a scripted device layer playing one library, and opens a
// session on camera 1 unless told not to.
#include <gtest/gtest.h>

#include "kpl/kpl.h"
#include "ptp_bytes.h"
#include "ptpcontroller.h"
#include "scripted_layer.h"

namespace kpltest {

class KplFixture : public ::testing::Test {
protected:
    void start(kpl::TransportKind kind, unsigned cameras = 1, bool open = true) {
        ScriptedDeviceLayer::s_kind = kind;
        kpl::CPTPController::s_pfnPause = [](uint32_t) {};
        ASSERT_EQ(KPL_Init(nullptr), 0);
        dev = ScriptedDeviceLayer::s_instance;
        ASSERT_NE(dev, nullptr);
        dev->setCameras(cameras);
        if (open) {
            session = KPL_Open(dev->camera(1));
            ASSERT_NE(session, nullptr);
        }
    }
    void TearDown() override { KPL_Exit(); }

    // The error word and kept response of the open session.
    uint32_t word() const { return static_cast<const kpl::CPTPController*>(session)->m_dwLastError; }
    uint32_t keptResponse() const { return static_cast<const kpl::CPTPController*>(session)->m_dwLastResponse; }

    ScriptedDeviceLayer* dev = nullptr;
    void* session = nullptr;
};

}  // namespace kpltest
