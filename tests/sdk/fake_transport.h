#pragma once
// A scripted transport: a table of KPL function pointers that records every call and answers
// from a script, for tests of the PTP command layer and of the executors above it.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "sdkframe/PTPCommand.h"

struct FakeTransport {
    struct Call {
        std::string op;
        const void* session = nullptr;
        uint32_t code = 0;
        uint32_t type = 0;
        int64_t value = 0;
        std::string text{};  // a text written
    };

    std::mutex mutex;
    std::vector<Call> calls;
    // op -> public error code that op fails with (the call returns -1).
    std::map<std::string, int> fail;
    // op -> number of leading calls that fail, before the op succeeds.
    std::map<std::string, int> failTimes;
    int lastError = 0;
    std::map<uint16_t, int32_t> props;       // GetDevicePropValue answers
    std::map<uint16_t, std::string> texts;   // GetDevicePropValue answers of text properties
    std::vector<uint32_t> objects;           // GetObjectHandles answer
    uint32_t reportedObjectCount = 0;        // when nonzero, the count the camera claims
    std::map<uint32_t, uint32_t> objectSizes;
    std::map<uint32_t, std::string> objectNames;
    std::vector<const void*> usbDevices, ipDevices;
    // PTP DeviceInfo per device: {model, serial number}.
    std::map<const void*, std::pair<std::string, std::string>> deviceInfo;
    // The enumeration requests as the libraries received them.
    std::vector<uint8_t> usbRequest, ipRequest;
    // Data phase of the camera's change list (vendor operation 0x1015 of 0xD212).
    std::vector<uint8_t> changeList;
    _KPL_PTP_DEVICE_PROP_DESC_INT intDesc{};
    _KPL_PTP_DEVICE_PROP_DESC_STR strDesc{};

    void record(Call c) {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(std::move(c));
    }
    int count(const std::string& op) {
        std::lock_guard<std::mutex> lock(mutex);
        int n = 0;
        for (auto& c : calls) n += c.op == op;
        return n;
    }
    std::vector<Call> callsOf(const std::string& op) {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<Call> out;
        for (auto& c : calls)
            if (c.op == op) out.push_back(c);
        return out;
    }
    // For tests that script a failure while a polling thread runs.
    void setFail(const std::string& op, int code) {
        std::lock_guard<std::mutex> lock(mutex);
        fail[op] = code;
    }
    void clearFail(const std::string& op) {
        std::lock_guard<std::mutex> lock(mutex);
        fail.erase(op);
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex);
        calls.clear();
    }
    // Whether op fails now (and with which code, left in lastError).
    bool fails(const std::string& op);
};

extern FakeTransport* g_fake;

// Fills a library's table with the fakes; ip selects the IP enumeration answer.
void InstallFake(KPLPTPFunctions& fn, bool ip = false);

// Session handle the fake hands out for a device.
inline const void* FakeSessionOf(const void* device) {
    return reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(device) + 0x1000);
}
