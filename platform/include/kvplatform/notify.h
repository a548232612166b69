#pragma once
// A small notification centre: post by name and object; observers by object or any object,
// delivered on a given queue (or synchronously on the posting thread when none is given).
#include <any>
#include <cstdint>
#include <functional>
#include <string>

#include "kvplatform/export.h"

namespace kvp {

class DispatchQueue;

struct Notification {
    std::string name;
    const void* object = nullptr;
    std::any userInfo;
};

class KVP_API NotificationCenter {
public:
    using Token = uint64_t;
    using Callback = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    // object == nullptr observes every object. queue == nullptr delivers on the poster's thread.
    Token addObserver(const std::string& name, const void* object, DispatchQueue* queue, Callback cb);
    // After it returns, the callback is not started again (a delivery already running finishes).
    void removeObserver(Token token);
    void post(const std::string& name, const void* object = nullptr, std::any userInfo = {});

    NotificationCenter();
    ~NotificationCenter();
    struct Impl;

private:
    Impl* impl_;
};

}  // namespace kvp
