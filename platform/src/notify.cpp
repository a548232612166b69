// The notification centre. Each observer is a shared record; a delivery (immediate, or queued
// on the observer's queue) checks the record's removed flag under the record's lock as it
// starts, so removal stops every later start, including deliveries already queued.
#include "kvplatform/notify.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "core_internal.h"
#include "kvplatform/dispatch.h"
#include "kvplatform/mainwait.h"

namespace kvp {

namespace {

// The const fields are set once and read without a lock; m guards removed and running. Queued
// deliveries share ownership, so a record outlives its removal from the centre until the last of
// them is done with it.
struct Observer {
    Observer(std::string n, const void* o, DispatchQueue* q, NotificationCenter::Callback c)
        : name(std::move(n)), object(o), queue(q), cb(std::move(c)) {}
    const std::string name;
    const void* const object;
    DispatchQueue* const queue;
    const NotificationCenter::Callback cb;

    std::mutex m;
    std::condition_variable cv;
    bool removed = false;
    int running = 0;  // deliveries in progress, on any thread
};

// Used as a stack that may hold one observer several times, since a callback can post a
// notification that reaches itself.
thread_local std::vector<const Observer*> tDelivering;  // observers this thread is serving

// The check of removed and the rise of running share one hold of the lock, so a remover either
// stops this delivery or sees it counted. The callback runs unlocked, which lets it post or remove
// itself.
void deliver(const std::shared_ptr<Observer>& o, const Notification& n) {
    {
        std::lock_guard<std::mutex> l(o->m);
        if (o->removed) return;
        ++o->running;
    }
    tDelivering.push_back(o.get());
    core::runGuarded("notification observer", [&] { o->cb(n); });
    tDelivering.pop_back();
    {
        std::lock_guard<std::mutex> l(o->m);
        --o->running;
    }
    o->cv.notify_all();
}

}  // namespace

struct NotificationCenter::Impl {
    std::mutex m;
    // Starts at 1 because addObserver returns 0 for an empty callback.
    Token next = 1;
    std::map<Token, std::shared_ptr<Observer>> observers;  // in the order added

    // Erasing the entry lets just one caller get the record for a token; a repeated or unknown
    // token gives null. The centre's lock is released on return, so it is never held together with
    // a record's lock.
    std::shared_ptr<Observer> take(Token token) {
        std::lock_guard<std::mutex> l(m);
        auto it = observers.find(token);
        if (it == observers.end()) return nullptr;
        auto o = std::move(it->second);
        observers.erase(it);
        return o;
    }
};

NotificationCenter::NotificationCenter() : impl_(new Impl) {}

NotificationCenter::~NotificationCenter() { delete impl_; }

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter* center = new NotificationCenter;  // intentionally immortal
    return *center;
}

NotificationCenter::Token NotificationCenter::addObserver(const std::string& name, const void* object,
                                                          DispatchQueue* queue, Callback cb) {
    if (!cb) return 0;
    auto o = std::make_shared<Observer>(name, object, queue, std::move(cb));
    std::lock_guard<std::mutex> l(impl_->m);
    Token t = impl_->next++;
    impl_->observers.emplace(t, std::move(o));
    return t;
}

void NotificationCenter::removeObserver(Token token) {
    auto o = impl_->take(token);
    if (!o) return;
    std::lock_guard<std::mutex> l(o->m);
    o->removed = true;
}

void NotificationCenter::removeObserverAndWait(Token token) {
    auto o = impl_->take(token);
    if (!o) return;
    {
        std::lock_guard<std::mutex> l(o->m);
        o->removed = true;
    }
    // Deliveries on this thread's own stack cannot end while it waits here, so they are allowed
    // for. With running at 2, one of them this thread's, the wait is over when running falls to 1.
    const int mine = static_cast<int>(std::count(tDelivering.begin(), tDelivering.end(), o.get()));
    mainSafeWait([&](Millis d) {
        std::unique_lock<std::mutex> l(o->m);
        if (d.count() > 0) o->cv.wait_for(l, d, [&] { return o->running <= mine; });
        return o->running <= mine;
    });
}

void NotificationCenter::post(const std::string& name, const void* object, std::any userInfo) {
    // Matching observers are copied under the lock and served after it is released, so callbacks
    // may add or remove observers. One added meanwhile misses this post.
    std::vector<std::shared_ptr<Observer>> targets;
    {
        std::lock_guard<std::mutex> l(impl_->m);
        for (const auto& [token, o] : impl_->observers) {
            if (!o->name.empty() && o->name != name) continue;
            if (o->object != nullptr && o->object != object) continue;
            targets.push_back(o);
        }
    }
    if (targets.empty()) return;
    auto n = std::make_shared<const Notification>(Notification{name, object, std::move(userInfo)});
    for (const auto& o : targets) {
        // Without a queue the callback runs on the posting thread before post returns.
        if (o->queue) {
            o->queue->async([o, n] { deliver(o, *n); });
        } else {
            deliver(o, *n);
        }
    }
}

}  // namespace kvp
