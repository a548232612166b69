// The tether service: the capture records, their registry, the download queue and its thread.
#include "kvtether/TetherService.h"

#include "TetherServiceParts.h"
#include "kvplatform/log.h"

using namespace tetherservice;

// Counts references to capture records, gives them ids and tells the host when a queued one is
// complete. The registry maps an id to its record under its own lock. Queue entries carry both id
// and record; a mutex guards the queue and a semaphore wakes the thread, which takes entries from
// the front and sends one message for each. To stop the thread, the flag must be set before the
// semaphore is released.
std::atomic<int32_t> g_CaptureIdCounter{0};

void CImageItemInfo::AddRef() { count_.fetch_add(1); }

void CImageItemInfo::Release() {
    int32_t n = count_.load();
    do {
        if (n < 1) {
            // A release more than the record was counted: it may already be gone elsewhere.
            debugmsg("CImageItemInfo::Release below 1 (%d)", int(n));
            return;
        }
    } while (!count_.compare_exchange_weak(n, n - 1));
    // A failed exchange reloads n, so here it holds the count just before this call's decrement.
    // When two releases meet a count of 2, one ends with 2 and the other with 1, and just the
    // latter deletes.
    if (n == 1) delete this;
}

int32_t CDownloadImageManager::Add(CImageItemRef item) {
    std::lock_guard held(lock_);
    const int32_t id = ++g_CaptureIdCounter;
    items_[id] = std::move(item);
    return id;
}

CImageItemRef CDownloadImageManager::Find(int32_t id) {
    std::lock_guard held(lock_);
    auto it = items_.find(id);
    return it != items_.end() ? it->second : CImageItemRef();
}

void CDownloadImageManager::Remove(int32_t id) {
    CImageItemRef gone;  // let go after the lock
    std::lock_guard held(lock_);
    auto it = items_.find(id);
    if (it == items_.end()) return;
    gone = std::move(it->second);
    items_.erase(it);
}

size_t CDownloadImageManager::Count() {
    std::lock_guard held(lock_);
    return items_.size();
}

int32_t CImageCaptureTetherService::ClearDownloadQueue() {
    if (!m_hDownloadMutex) return 0;
    if (WaitForSingleObject(m_hDownloadMutex, kInfinite) != 0) return -1;
    m_DownloadQueue.clear();
    ReleaseMutex(m_hDownloadMutex);
    return 0;
}

int32_t CImageCaptureTetherService::GetDownloadQueueCount() {
    // A missing mutex or a failed wait also gives 0, which a caller cannot tell from an empty
    // queue. An entry the thread has already taken is no longer counted.
    if (!m_hDownloadMutex || WaitForSingleObject(m_hDownloadMutex, kInfinite) != 0) return 0;
    const int32_t n = int32_t(m_DownloadQueue.size());
    ReleaseMutex(m_hDownloadMutex);
    return n;
}

int64_t CImageCaptureTetherService::downloadFileThreadEntry(void* parameter) {
    if (!parameter) return 1;
    static_cast<CImageCaptureTetherService*>(parameter)->downloadFileThread();
    return 0;
}

void CImageCaptureTetherService::downloadFileThread() {
    debugmsg("downloadFileThread start");
    for (;;) {
        if (serviceClock().Wait(m_hDownloadSemaphore, kInfinite) != 0 || m_bStopDownload.load()) break;
        // One wake drains the whole queue, so a surplus release finds it empty and the thread
        // waits again. The stop flag is not looked at until the drain ends.
        for (;;) {
            CDownloadItem item;
            if (WaitForSingleObject(m_hDownloadMutex, kInfinite) != 0) break;
            const bool any = !m_DownloadQueue.empty();
            if (any) {
                item = std::move(m_DownloadQueue.front());
                m_DownloadQueue.pop_front();
            }
            ReleaseMutex(m_hDownloadMutex);
            if (!any) break;
            Contained("downloadFileThread", [&] { DownloadOneItem(item); });
        }
    }
    debugmsg("downloadFileThread end");
}

void CImageCaptureTetherService::DownloadOneItem(const CDownloadItem& item) {
    AgLuaTETable t;
    t.setValue("capture_id", Number(item.captureId));
    t.setValue("file_path", Text(item.item ? item.item->path : std::string()));
    SendMessageToHost(0, "fileDownloadComplete", &t);
}
