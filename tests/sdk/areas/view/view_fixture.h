#pragma once
// The built model bundle over the app tree's PTP/IP library against the camera simulator: one
// camera per test binary case, opened once; helpers that call exports by name and read back
// the traffic the simulator recorded, without the poll's own reads.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "camsim/codec.h"
#include "camsim/description.h"
#include "camsim/device.h"
#include "camsim/discovery.h"
#include "camsim/ptpip_server.h"
#include "sdkframe/DetectOptions.h"
#include "sdkframe/SDKAPILayout.h"

namespace viewtest {

inline constexpr uint16_t kGetValue = 0x1015;
inline constexpr uint16_t kSetValue = 0x1016;
inline constexpr uint16_t kGetDesc = 0x1014;

// One operation the computer sent, with its data phase.
struct Op {
    uint16_t code = 0;
    uint32_t prop = 0;  // first parameter
    std::vector<uint8_t> data;
};

inline long OnEvent(char**, long, unsigned long) { return 0; }

class Camera {
public:
    explicit Camera(const char* address) : address_(address) {}
    ~Camera() { Stop(); }

    // Describes the camera; `tune` may change the device before the computer connects.
    void Start(const std::function<void(camsim::Device&)>& tune = {}) {
        const char* build = std::getenv("KV_BUILD_DIR");
        ASSERT_NE(build, nullptr);
        const std::string path =
            std::string(build) + "/tethrix.app/Contents/Resources/KV0013API.bundle/Contents/MacOS/KV0013API";
        lib_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib_, nullptr) << dlerror();
        std::string err;
        ASSERT_TRUE(camsim::loadDescription(dev, std::string(KV_CAMSIM_MODELS_DIR) + "/ZRM9A.json", &err)) << err;
        if (tune) tune(dev);
        server_ = std::make_unique<camsim::PtpIpServer>(dev, address_);
        ASSERT_TRUE(server_->start(&err)) << err;
        responder_ = std::make_unique<camsim::DiscoveryResponder>(dev, address_);
        ASSERT_TRUE(responder_->start(&err)) << err;
        ASSERT_EQ(Fn<long (*)(void*)>("SDK_Init")(nullptr), 0);
        SDK_DETECT_OPTIONS options{};
        options.TransportSelection = kvsdk::layout::kTransportIP;
        options.WifiEnum.pTargets = address_.c_str();
        options.WifiEnum.Flags = KPL_WIFI_ENUM_SEARCH_TARGETS;
        long n = 0;
        ASSERT_EQ(Fn<long (*)(void*, long*)>("SDK_Detect")(&options, &n), 0);
        ASSERT_EQ(n, 1);
        using OpenFn = long (*)(long, char***, long (*)(char**, long, unsigned long), unsigned long);
        ASSERT_EQ(Fn<OpenFn>("SDK_Open")(0, &h, callback ? callback : &OnEvent, 0), 0);
        ASSERT_NE(h, nullptr);
    }

    void Stop() {
        if (!lib_) return;
        if (h) Fn<long (*)(char**)>("SDK_Close")(h);
        h = nullptr;
        Fn<long (*)()>("SDK_Exit")();
        if (server_) server_->stop();
        if (responder_) responder_->stop();
        dlclose(lib_);
        lib_ = nullptr;
    }

    template <class F>
    F Fn(const char* name) {
        void* p = lib_ ? dlsym(lib_, name) : nullptr;
        if (!p) ADD_FAILURE() << "no export " << name;
        return reinterpret_cast<F>(p);
    }

    // The API code and reported code of the last error.
    std::pair<long, long> LastError() {
        long api = 0, code = 0;
        Fn<long (*)(char**, long*, long*)>("SDK_GetErrorNumber")(h, &api, &code);
        return {api, code};
    }

    // Operations since the last call, without the poll's change-list reads and the pre-step's
    // reset of the error status.
    std::vector<Op> Traffic() {
        std::vector<Op> ops;
        for (const auto& e : dev.recording()) {
            if (!e.fromComputer || e.channel != "ptpip") continue;
            camsim::Container c;
            if (camsim::decodeContainer(e.bytes.data(), e.bytes.size(), c) != camsim::DecodeError::None) continue;
            if (c.type == camsim::kCommand) {
                Op op;
                op.code = c.code;
                op.prop = c.params.empty() ? 0 : c.params[0];
                ops.push_back(op);
            } else if (c.type == camsim::kData && !ops.empty()) {
                ops.back().data = c.data;
            }
        }
        dev.clearRecording();
        std::vector<Op> out;
        for (auto& op : ops) {
            if (op.code == kGetValue && op.prop == 0xD212) continue;
            if ((op.code == kSetValue || op.code == kGetValue) && op.prop == 0xD21C) continue;  // error status
            if (op.code == 0x1006 || op.code == 0x1007 || op.code == 0x1004) continue;  // the poll's object look-ups
            out.push_back(op);
        }
        return out;
    }
    void Forget() { dev.clearRecording(); }

    // Declares a property as the tests need it (type, enumeration, current value).
    void Int(uint16_t code, uint16_t type, int64_t current, std::vector<int64_t> values = {}) {
        camsim::Property p;
        p.code = code;
        p.type = type;
        p.curInt = p.defInt = current;
        if (!values.empty()) {
            p.form = 2;
            p.values = std::move(values);
        }
        dev.addProperty(p);
    }
    void Text(uint16_t code, const std::string& current, std::vector<std::string> values = {}) {
        camsim::Property p;
        p.code = code;
        p.type = camsim::ptp::STR;
        p.curText = p.defText = current;
        if (!values.empty()) {
            p.form = 2;
            p.textValues = std::move(values);
        }
        dev.addProperty(p);
    }
    int64_t Cur(uint16_t code) { return dev.property(code)->curInt; }
    std::string CurText(uint16_t code) { return dev.property(code)->curText; }

    camsim::Device dev;
    char** h = nullptr;
    long (*callback)(char**, long, unsigned long) = nullptr;

private:
    std::string address_;
    void* lib_ = nullptr;
    std::unique_ptr<camsim::PtpIpServer> server_;
    std::unique_ptr<camsim::DiscoveryResponder> responder_;
};

// A PTP string of an ASCII text.
inline std::vector<uint8_t> PtpString(const std::string& s) {
    std::vector<uint8_t> b;
    if (s.empty()) {
        b.push_back(0);
        return b;
    }
    b.push_back(static_cast<uint8_t>(s.size() + 1));
    for (char c : s) {
        b.push_back(static_cast<uint8_t>(c));
        b.push_back(0);
    }
    b.push_back(0);
    b.push_back(0);
    return b;
}

inline std::vector<uint8_t> StringList(const std::vector<std::string>& texts, int count = -1) {
    const uint16_t n = static_cast<uint16_t>(count < 0 ? texts.size() : count);
    std::vector<uint8_t> b = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)};
    for (const auto& t : texts) {
        auto s = PtpString(t);
        b.insert(b.end(), s.begin(), s.end());
    }
    return b;
}

// The text of a PTP string data phase (a string property written).
inline std::string TextOf(const std::vector<uint8_t>& data) {
    std::string s;
    if (data.empty()) return s;
    for (size_t i = 0; i + 1 < data[0] && 2 + 2 * i < data.size(); ++i) s += static_cast<char>(data[1 + 2 * i]);
    return s;
}

inline int64_t LE16(const std::vector<uint8_t>& d) { return d.size() >= 2 ? (d[0] | (d[1] << 8)) : -1; }

}  // namespace viewtest
