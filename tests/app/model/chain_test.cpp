// End to end on loopback, nothing faked: the model name and firmware text that the session
// bundle, the dispatcher, the model bundle and the PTP/IP library report for the simulated
// ZRM9A choose its knowledge class, as the camera object does when the session opens, with
// the ZRM9A's word and tables.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>

#include "camsim/description.h"
#include "camsim/device.h"
#include "camsim/discovery.h"
#include "camsim/ptpip_server.h"
#include "fake_ui_hook.h"
#include "kvmodel/KVCameraDependentModels.h"
#include "scratch_dir.h"
#include "session_chain.h"

namespace {

// Runs on the session thread.
long onEvent(void*, long event, uintptr_t opened) {
    if (event == KORVLR_EVENT_SESSION_OPENED) reinterpret_cast<std::atomic<bool>*>(opened)->store(true);
    return 0;
}

}  // namespace

TEST(ModelKnowledgeOverTheChain, TheSimulatedZRM9AGetsItsClass) {
    const char* build = std::getenv("KV_BUILD_DIR");
    ASSERT_NE(build, nullptr);
    const std::string resources = std::string(build) + "/tethrix.app/Contents/Resources";
    ScratchDir scratch;
    ASSERT_FALSE(scratch.path().empty());
    SessionChain chain;
    ASSERT_EQ(chain.load(resources, scratch.path() + "/KORVALUX"), "");
    auto ui = std::make_shared<FakeUiHook>();
    kvp::setUiHook(ui);

    camsim::Device dev;
    std::string err;
    ASSERT_TRUE(camsim::loadDescription(dev, std::string(KV_CAMSIM_MODELS_DIR) + "/ZRM9A.json", &err)) << err;
    const char* address = "127.0.26.1";
    chain.connectBy(QSDK_IF_NETWORK_ADDRESS, address);
    camsim::PtpIpServer server(dev, address);
    ASSERT_TRUE(server.start(&err)) << err;
    camsim::DiscoveryResponder responder(dev, address);
    ASSERT_TRUE(responder.start(&err)) << err;

    std::atomic<bool> opened{false};
    void* handle = nullptr;
    ASSERT_EQ(chain.Init(&handle, onEvent, reinterpret_cast<uintptr_t>(&opened)), 0);
    std::string product, firmware;
    if (pumpUntil([&] { return opened.load(); }, 60000)) {
        QSDK_DeviceInformation info{};
        EXPECT_EQ(chain.GetDeviceInfo(&handle, &info), 0);
        product = info.product;
        auto createIF = chain.function<PFN_CreateIF>("CreateIF");
        void* out = nullptr;
        if (createIF && createIF(handle, KORVLR_IF_QSDKAPI, &out) == 0 && out) {
            auto* sdk = static_cast<IKorvLR_QSDKAPI*>(out);
            char text[64] = {};
            EXPECT_EQ(sdk->KLR_GetFirmwareVersion(text), 0);
            firmware = text;
            sdk->release();
        }
    }
    chain.Exit(&handle);
    kvp::setUiHook(nullptr);
    responder.stop();
    server.stop();

    ASSERT_TRUE(opened) << "the session never opened the camera";
    EXPECT_EQ(product, "ZRM9A");
    EXPECT_EQ(firmware, "1.30");  // the camera's firmware property 0x130
    std::unique_ptr<CKVCameraDependent> model(CKVCameraDependent::CreateInstance(product, firmware));
    EXPECT_EQ(typeid(*model), typeid(CKVCameraDependentVela4)) << model->GetModelClass().className;
    EXPECT_NE(dynamic_cast<CKVCameraDependentVela2v2*>(model.get()), nullptr);
    EXPECT_STREQ(model->GetModelName(), "ZRM9A");
    EXPECT_EQ(model->m_PerformanceSettingsType, 2);
    EXPECT_EQ(model->m_Capability, 0x23FFED7Fu);
    EXPECT_EQ(model->m_Tables.size(), 37u);
}
