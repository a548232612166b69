// The process-wide live-view controller, made once by the maker the live view installs.
#include "kvcamera/KVLiveViewController.h"

#include <atomic>
#include <mutex>

namespace {

std::atomic<CKVLiveViewController::Maker> g_maker{nullptr};

}  // namespace

void CKVLiveViewController::SetMaker(Maker maker) { g_maker.store(maker); }

CKVLiveViewController* CKVLiveViewController::GetInstance() {
    static std::mutex mutex;
    static CKVLiveViewController* instance = nullptr;
    std::lock_guard<std::mutex> g(mutex);
    if (!instance) {
        if (Maker maker = g_maker.load()) instance = maker();
    }
    return instance;
}
