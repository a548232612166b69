/*
 * Answers USB still-image transactions from a simulated camera and lets a test steer them from
 * outside. A transaction is counted, may wait at the hold point, then takes its reply from the
 * replacement hook or, failing that, from the simulator, and is counted again as finished. One
 * mutex guards the flags, counters and hook, and one condition variable serves both sides of the
 * hold. The free functions build and read the raw containers that such hooks work with.
 */
#pragma once
// The camera simulator's device core as a virtual USB still-image function, with hooks to
// hold a transaction or replace its reply.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "camsim/description.h"
#include "camsim/device.h"
#include "camsim/usb.h"
#include "kvplatform/usbcamera.h"

namespace usbtest {

using kvp::usb::Bytes;
using kvp::usb::StillImageFunction;

class SimFunction : public StillImageFunction {
public:
    SimFunction() {
        std::string err;
        loaded = camsim::loadDescription(device, KV_CAMSIM_MODELS_DIR "/ZRM9A.json", &err);
    }

    Reply transact(const Bytes& command, const Bytes* dataOut) override {
        {
            std::unique_lock<std::mutex> l(mu);
            ++calls;
            if (holdNext) {
                holdNext = false;
                held = true;
                cv.notify_all();
                // The hold comes before the hook and the simulator, so a held command has not yet
                // changed the camera's state. The wait gives up the mutex, so release() can get
                // in.
                cv.wait(l, [&] { return !held; });
            }
        }
        Reply r;
        std::function<std::optional<Reply>(const Bytes&)> hook;
        {
            std::lock_guard<std::mutex> l(mu);
            // The hook is copied so that it runs without the mutex: it may block or call
            // setReplace() itself without a deadlock.
            hook = replace;
        }
        // A nullopt from the hook passes the command on to the simulator, so a hook can replace
        // one operation and leave the rest alone.
        std::optional<Reply> replaced = hook ? hook(command) : std::nullopt;
        if (replaced) {
            r = *replaced;
        } else {
            camsim::UsbExchange x = camsim::usbTransaction(device, command, dataOut);
            r.status = x.status == camsim::UsbExchange::Ok        ? Status::Ok
                       : x.status == camsim::UsbExchange::Stalled ? Status::Stalled
                       : x.status == camsim::UsbExchange::Dropped ? Status::Dropped
                                                                  : Status::Malformed;
            r.data = std::move(x.data);
            r.response = std::move(x.response);
        }
        std::lock_guard<std::mutex> l(mu);
        ++finished;
        cv.notify_all();
        return r;
    }
    void cancelRequest(uint32_t) override {
        std::lock_guard<std::mutex> l(mu);
        ++cancels;
    }
    void deviceReset() override {
        std::lock_guard<std::mutex> l(mu);
        ++resets;
    }

    // Holds the next transaction until release().
    void holdNextTransaction() {
        std::lock_guard<std::mutex> l(mu);
        holdNext = true;
    }
    // Call this before release(): a release() that comes first finds nothing held, and the
    // transaction arriving later would wait for another one.
    void waitHeld() {
        std::unique_lock<std::mutex> l(mu);
        cv.wait(l, [&] { return held; });
    }
    void release() {
        std::lock_guard<std::mutex> l(mu);
        held = false;
        cv.notify_all();
    }
    int finishedCount() {
        std::lock_guard<std::mutex> l(mu);
        return finished;
    }
    void setReplace(std::function<std::optional<Reply>(const Bytes&)> f) {
        std::lock_guard<std::mutex> l(mu);
        replace = std::move(f);
    }

    camsim::Device device;
    bool loaded = false;
    std::mutex mu;
    std::condition_variable cv;
    bool holdNext = false, held = false;
    int calls = 0, finished = 0, cancels = 0, resets = 0;
    std::function<std::optional<Reply>(const Bytes&)> replace;
};

// A container with the given header fields and 32-bit parameters.
inline Bytes container(uint16_t type, uint16_t code, uint32_t tid, std::initializer_list<uint32_t> params,
                       std::optional<uint32_t> lengthField = std::nullopt) {
    // Two parameters give 12 + 8 = 20 bytes; a lengthField of 16 then makes the header disagree
    // with the real size.
    Bytes b(12 + 4 * params.size());
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
    };
    put32(0, lengthField.value_or(uint32_t(b.size())));
    b[4] = uint8_t(type);
    b[5] = uint8_t(type >> 8);
    b[6] = uint8_t(code);
    b[7] = uint8_t(code >> 8);
    put32(8, tid);
    size_t at = 12;
    for (uint32_t p : params) {
        put32(at, p);
        at += 4;
    }
    return b;
}

inline uint32_t tidOf(const Bytes& command) {
    return command.size() >= 12 ? command[8] | command[9] << 8 | command[10] << 16 | uint32_t(command[11]) << 24 : 0;
}
inline uint16_t codeOf(const Bytes& command) { return command.size() >= 8 ? uint16_t(command[6] | command[7] << 8) : 0; }

}  // namespace usbtest
