#include "kvcontrollers/KVTSeriesLink.h"

#include <mutex>

namespace {
std::mutex& linkLock() {
    static std::mutex m;
    return m;
}
KVTSeriesLink& installed() {
    static KVTSeriesLink link;
    return link;
}
// A copy, so the call runs outside the lock and may install another link itself.
KVTSeriesLink current() {
    std::lock_guard<std::mutex> g(linkLock());
    return installed();
}
}  // namespace

void KVTSetSeriesLink(KVTSeriesLink link) {
    std::lock_guard<std::mutex> g(linkLock());
    installed() = std::move(link);
}

void KVTSeriesSetRunningSequence(KVTController* controller) {
    if (auto f = current().setRunningSequence) f(controller);
}

void KVTSeriesEndShooting(bool cancel) {
    if (auto f = current().endShooting) f(cancel);
}
