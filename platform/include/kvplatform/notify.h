#pragma once
// A small notification centre: post by name and object; observers by object or any object,
// delivered on a given queue (or synchronously on the posting thread when none is given).
//
// A notification reaches every observer whose name matches (an observer with an empty name
// observes every name) and whose object is the posted object or nullptr (a post with a null
// object reaches only the observers of any object). Observers are served in the order they
// were added; one added during a post is not served by that post. A delivery on a queue is
// queued with DispatchQueue::async (post does not wait for it); the queue must outlive the
// observer. A callback may add or remove observers and post. A callback that throws is
// reported on standard error. defaultCenter() is never freed.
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
    // Returns 0 (no observer) when cb is empty.
    Token addObserver(const std::string& name, const void* object, DispatchQueue* queue, Callback cb);
    // After it returns, the callback is not started again (a delivery already running finishes).
    void removeObserver(Token token);
    // Addition: removes the observer, then waits until no delivery of it is running on another
    // thread (one running on the calling thread, i.e. removal from inside the callback, is not
    // waited for). On the main thread it waits through mainSafeWait. Use it before freeing
    // what the callback touches; do not call it while holding something the callback needs.
    void removeObserverAndWait(Token token);
    void post(const std::string& name, const void* object = nullptr, std::any userInfo = {});

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;
    struct Impl;

private:
    Impl* impl_;
};

}  // namespace kvp
