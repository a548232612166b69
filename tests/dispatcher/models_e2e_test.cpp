// The three models end to end on loopback, nothing faked: the simulator plays each model from
// its description, the app tree's dispatcher with the three model bundles finds each camera at
// its own address and opens it with its own bundle; through the session bundle the second and
// third models open under their product names, shoot, and feed the model-knowledge factory.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "camsim/description.h"
#include "camsim/device.h"
#include "camsim/discovery.h"
#include "camsim/ptpip_server.h"
#include "fake_ui_hook.h"
#include "kvmodel/KVCameraDependentModels.h"
#include "qsdk/QSDK.h"
#include "scratch_dir.h"
#include "session_chain.h"

namespace {

const std::string kModels = KV_CAMSIM_MODELS_DIR;
constexpr uint16_t kImageSize = 0x5003;
constexpr uint16_t kFocusMode = 0x500A;
constexpr uint16_t kFirmware = 0xD153;

camsim::Device& loaded(camsim::Device& dev, const std::string& file) {
    std::string err;
    EXPECT_TRUE(camsim::loadDescription(dev, kModels + "/" + file, &err)) << file << ": " << err;
    return dev;
}

// A camera of the simulator at its own address, answering the discovery exchange too.
struct SimCamera {
    camsim::Device dev;
    std::unique_ptr<camsim::PtpIpServer> server;
    std::unique_ptr<camsim::DiscoveryResponder> responder;
    std::string address;

    bool start(const std::string& file, const std::string& at) {
        loaded(dev, file);
        address = at;
        std::string err;
        server = std::make_unique<camsim::PtpIpServer>(dev, address);
        responder = std::make_unique<camsim::DiscoveryResponder>(dev, address);
        const bool ok = server->start(&err) && responder->start(&err);
        EXPECT_TRUE(ok) << err;
        return ok;
    }
    ~SimCamera() {
        if (responder) responder->stop();
        if (server) server->stop();
    }
    // An enumeration of n values for the focus mode, as the tests ask for.
    void offerFocusModes(size_t n) {
        camsim::Property p = dev.property(kFocusMode).value();
        p.values.clear();
        for (size_t i = 0; i < n; ++i) p.values.push_back(static_cast<int64_t>(i + 1));
        p.defInt = p.curInt = 1;
        dev.addProperty(p);
    }
};

}  // namespace

// The two other models name the first as their base and list only what differs.
TEST(ModelDescriptions, TheOtherModelsInheritTheFirstAndListTheirDifferences) {
    camsim::Device base, second, third;
    loaded(base, "ZRM9A.json");
    loaded(second, "KV0000.json");
    loaded(third, "ZRM9.json");
    struct Case {
        camsim::Device* dev;
        const char* model;
        const char* firstSize;
        int64_t firmware;
    } cases[] = {{&base, "ZRM9A", "8256x5504", 0x130}, {&second, "KV0000", "6000x4000", 0x110}, {&third, "ZRM9", "6240x4160", 0x400}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        EXPECT_EQ(c.dev->identity().model, c.model);
        EXPECT_EQ(c.dev->identity().manufacturer, "KORVALUX");  // the base's
        EXPECT_EQ(c.dev->property(kImageSize)->curText, c.firstSize);
        EXPECT_EQ(c.dev->property(kFirmware)->curInt, c.firmware);
        // A property neither lists is the base's.
        EXPECT_EQ(c.dev->property(0x5007)->values, base.property(0x5007)->values);
    }
    EXPECT_EQ(second.property(kImageSize)->textValues.size(), 12u);
    EXPECT_EQ(third.property(0xD36B)->curText, "100,80,55,90");
    for (const char* file : {"KV0000.json", "ZRM9.json"}) {
        std::ifstream in(kModels + "/" + file);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find("\"base\": \"ZRM9A.json\""), std::string::npos) << file;
    }

    // A base is a file of the description's own folder, and a chain of bases ends.
    ScratchDir scratch;
    ASSERT_FALSE(scratch.path().empty());
    const auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(scratch.path() + "/" + name) << text;
        return scratch.path() + "/" + name;
    };
    write("a.json", R"({"base": "b.json"})");
    write("b.json", R"({"base": "a.json"})");
    for (const std::string& text : {std::string(R"({"base": "../ZRM9A.json"})"), std::string(R"({"base": "/etc/hosts"})"),
                                    std::string(R"({"base": ".."})"), std::string(R"({"base": 7})"),
                                    std::string(R"({"base": "missing.json"})"), std::string(R"({"base": "a.json"})")}) {
        camsim::Device d;
        std::string err;
        EXPECT_FALSE(camsim::loadDescription(d, write("c.json", text), &err)) << text;
        EXPECT_FALSE(err.empty());
    }
    write("own.json", R"({"base": "d.json", "identity": {"model": "X1"}, "properties": [{"code": "0x5007", "type": "UINT16", "default": 5}]})");
    write("d.json", R"({"identity": {"model": "D", "serial": "D-1"}, "properties": [{"code": "0x5007", "type": "UINT16", "default": 1}, {"code": "0x5008", "type": "UINT16", "default": 2}]})");
    camsim::Device own;
    std::string err;
    ASSERT_TRUE(camsim::loadDescription(own, scratch.path() + "/own.json", &err)) << err;
    EXPECT_EQ(own.identity().model, "X1");
    EXPECT_EQ(own.identity().serial, "D-1");
    EXPECT_EQ(own.property(0x5007)->curInt, 5);
    EXPECT_EQ(own.property(0x5008)->curInt, 2);
}

// Three cameras of the three models running at three addresses, one dispatcher with the three
// bundles on the shared transports: each camera is found by its address and opened by its own
// bundle, and answers as its build does. A transport library holds one session at a time, so
// the cameras are opened in turn.
TEST(ThreeModelsOverIp, EachCameraIsFoundAtItsAddressAndOpenedByItsOwnBundle) {
    const char* build = std::getenv("KV_BUILD_DIR");
    ASSERT_NE(build, nullptr);
    void* lib = dlopen((std::string(build) + "/tethrix.app/Contents/Resources/QAPI.bundle/Contents/MacOS/QAPI").c_str(),
                       RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
#define BIND(name, params) auto name = reinterpret_cast<PFN_QSDK_##name>(dlsym(lib, "QSDK_" #name));
    QSDK_ENTRY_POINTS(BIND)
#undef BIND
    struct Camera {
        const char* file;
        const char* address;
        const char* product;
        bool fullRows;     // API codes 0x2262 and 0x2102 among the build's rows
        size_t room;       // allowed values the build holds
        SimCamera sim;
    } cameras[] = {{"ZRM9A.json", "127.0.29.1", "ZRM9A", true, 760, {}},
                   {"KV0000.json", "127.0.29.2", "KV0000", false, 760, {}},
                   {"ZRM9.json", "127.0.29.3", "ZRM 9", true, 400, {}}};
    for (Camera& c : cameras) ASSERT_TRUE(c.sim.start(c.file, c.address));
    ASSERT_EQ(Init(nullptr), 0);
    for (Camera& c : cameras) {
        SCOPED_TRACE(c.product);
        long n = 0;
        ASSERT_EQ(Detect(QSDK_IF_NETWORK_ADDRESS, c.address, nullptr, &n), 0);
        ASSERT_EQ(n, 1);
        // The model filter names products: only the camera's own finds it.
        for (const Camera& other : cameras) {
            ASSERT_EQ(Detect(QSDK_IF_NETWORK_ADDRESS, c.address, other.product, &n), 0);
            EXPECT_EQ(n, &other == &c ? 1 : 0) << other.product;
        }
        ASSERT_EQ(Detect(QSDK_IF_NETWORK_ADDRESS, c.address, nullptr, &n), 0);
        char serial[256] = {}, model[256] = {};
        ASSERT_EQ(GetSerialNo(0, serial, model), 0);
        EXPECT_STREQ(model, c.product);
        EXPECT_EQ(std::string(serial), c.sim.dev.identity().serial);
        QSDK_Handle h = nullptr;
        long mode = 0;
        ASSERT_EQ(OpenEx((std::string("IPV4:") + c.address).c_str(), &h, &mode, nullptr), 0);
        QSDK_DeviceInformation info{};
        ASSERT_EQ(GetDeviceInfo(h, &info), 0);
        EXPECT_STREQ(info.product, c.product);
        EXPECT_STREQ(info.address, c.address);
        EXPECT_EQ(std::string(info.serialNumber), c.sim.dev.identity().serial);

        long value = -1, api = 0, err = 0;
        if (c.fullRows) {
            EXPECT_EQ(GetProp(h, 0x2262, 1, &value), 0);
        } else {
            EXPECT_EQ(GetProp(h, 0x2262, 1, &value), -1);
            EXPECT_EQ(GetErrorNumber(h, &api, &err), 0);
            EXPECT_EQ(err, 0x1005);  // not supported
        }
        if (c.fullRows) {
            ASSERT_EQ(GetProp(h, 0x2102, 1, &value), 0);
            EXPECT_EQ(value, 7);  // each model's own text of its large 3:2 size
        }
        ASSERT_EQ(GetProp(h, 0x2202, 1, &value), 0);  // a row of every build
        EXPECT_EQ(value, 0x8001);

        // Allowed values on request, beyond the third build's room and beyond every build's.
        for (size_t offered : {size_t{401}, size_t{761}}) {
            SCOPED_TRACE(offered);
            c.sim.offerFocusModes(offered);
            std::vector<long> values(1000, 0);
            long count = static_cast<long>(values.size());
            const long r = CapProp(h, 0x2209, 2, &count, values.data());
            if (offered <= c.room) {
                EXPECT_EQ(r, 0);
                EXPECT_EQ(count, static_cast<long>(offered));
            } else {
                EXPECT_EQ(r, -1);
                EXPECT_EQ(GetErrorNumber(h, &api, &err), 0);
                EXPECT_EQ(err, 0x9001);
            }
        }
        EXPECT_EQ(Close(h), 0);
    }
    EXPECT_EQ(Exit(), 0);
}

namespace {

long onEvent(void*, long event, uintptr_t opened) {
    if (event == KORVLR_EVENT_SESSION_OPENED) reinterpret_cast<std::atomic<bool>*>(opened)->store(true);
    return 0;
}

class ModelOverTheSession : public ::testing::Test, protected SessionChain {
protected:
    void open(const char* file, const char* address) {
        const char* build = std::getenv("KV_BUILD_DIR");
        ASSERT_NE(build, nullptr);
        ASSERT_FALSE(scratch.path().empty());
        // The session's settings, the camera's address among them, are this case's own.
        setenv("HOME", scratch.path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", scratch.file(".config").c_str(), 1);
        ASSERT_EQ(load(std::string(build) + "/tethrix.app/Contents/Resources", scratch.path() + "/KORVALUX"), "");
        kvp::setUiHook(ui);
        ASSERT_TRUE(camera.start(file, address));
        connectBy(QSDK_IF_NETWORK_ADDRESS, address);
        ASSERT_EQ(Init(&handle, onEvent, reinterpret_cast<uintptr_t>(&opened)), 0);
        ASSERT_TRUE(pumpUntil([&] { return opened.load(); }, 60000)) << "the session never opened the camera";
        void* out = nullptr;
        auto createIF = function<PFN_CreateIF>("CreateIF");
        ASSERT_TRUE(createIF && createIF(handle, KORVLR_IF_QSDKAPI, &out) == 0 && out);
        sdk = static_cast<IKorvLR_QSDKAPI*>(out);
    }
    void TearDown() override {
        if (sdk) sdk->release();
        if (handle) Exit(&handle);
        kvp::setUiHook(nullptr);
    }
    std::string product() {
        QSDK_DeviceInformation info{};
        EXPECT_EQ(GetDeviceInfo(&handle, &info), 0);
        return info.product;
    }
    // The knowledge class the factory gives for what the chain reports.
    std::unique_ptr<CKVCameraDependent> knowledge() {
        char text[64] = {};
        EXPECT_EQ(sdk->KLR_GetFirmwareVersion(text), 0);
        return std::unique_ptr<CKVCameraDependent>(CKVCameraDependent::CreateInstance(product(), text));
    }
    // One release through the session; the image read back is the camera's, byte for byte.
    void shootAndCompare() {
        auto shoot = function<PFN_Shoot>("Shoot");
        auto readImage = function<PFN_ReadImage>("ReadImage");
        ASSERT_TRUE(shoot && readImage);
        ASSERT_EQ(shoot(&handle), 0);
        const std::vector<camsim::Object> served = camera.dev.objects();
        ASSERT_EQ(served.size(), 1u);
        int64_t size = 0;
        uint8_t raw = 0;
        ASSERT_EQ(readImage(&handle, nullptr, &size, &raw, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
        std::vector<uint8_t> bytes(static_cast<size_t>(size));
        ASSERT_EQ(readImage(&handle, bytes.data(), &size, &raw, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(bytes, served[0].data);
    }

    ScratchDir scratch;
    std::shared_ptr<FakeUiHook> ui = std::make_shared<FakeUiHook>();
    SimCamera camera;
    std::atomic<bool> opened{false};
    void* handle = nullptr;
    IKorvLR_QSDKAPI* sdk = nullptr;
};

}  // namespace

TEST_F(ModelOverTheSession, TheThirdModelOpensAsZRM9AndItsFirmwareChoosesItsClass) {
    open("ZRM9.json", "127.0.29.5");
    if (HasFatalFailure()) return;
    EXPECT_EQ(product(), "ZRM 9");
    struct Case {
        int64_t firmware;
        const std::type_info& model;
    } cases[] = {{0x199, typeid(CKVCameraDependentVela2)},
                 {0x200, typeid(CKVCameraDependentVela2v2)},
                 {0x400, typeid(CKVCameraDependentVela2v4)}};
    for (const Case& c : cases) {
        ASSERT_TRUE(camera.dev.setPropertyInt(kFirmware, c.firmware, false));
        auto model = knowledge();
        EXPECT_EQ(typeid(*model), c.model) << std::hex << c.firmware << " " << model->GetModelClass().className;
    }
    shootAndCompare();
}

TEST_F(ModelOverTheSession, TheSecondModelOpensAsKV0000GetsTheCommonModelAndRefusesWhatItLacks) {
    open("KV0000.json", "127.0.29.6");
    if (HasFatalFailure()) return;
    EXPECT_EQ(product(), "KV0000");
    auto model = knowledge();
    EXPECT_EQ(typeid(*model), typeid(CKVCameraDependentCommon)) << model->GetModelClass().className;
    long mf = -1;
    EXPECT_NE(sdk->KLR_GetProp(0x2262, 1, &mf), 0);  // not among the second build's rows
    shootAndCompare();
}
