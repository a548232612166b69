/*
 * Keeps a list of changed camera properties up to date by polling, and tells the application
 * through its callback. The polling thread runs CheckPropList, which fetches the change list with
 * GetPropList, stores the entries under the list lock, lists new images and then sends events with
 * that lock released. Between polls it sleeps in WaitInterval, which a stop, a new interval or
 * PollNow can cut short. The polling thread cannot join itself, so a close asked for from there is
 * handed to a separate close thread; those tools are shared by all lists and guarded by one global
 * mutex. StartCheckPropList needs an earlier StopCheckPropList if a thread tool still exists.
 */
#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "sdkframe/CommonAPI.h"
#include "sdkframe/DebugLog.h"
#include "sdkframe/HandleData.h"
#include "sdkframe/PlatformDependent.h"
#include "sdkframe/SDKAPI.h"

using namespace NsSDK;

namespace {
// Atomic because it is set by one thread and read by a close thread; while it is null, a close
// thread does nothing.
std::atomic<CCameraPropertyList::SDKCloseStarter> g_closeStarter{nullptr};
// Guards the close-thread tools: the latest, and earlier ones not yet joined.
std::mutex g_closeThreadMutex;
std::vector<CToolThread*> g_earlierCloseThreads;

// For these codes a value belongs to one preset, so the list keeps an entry per code and preset,
// with the preset in value2.
bool IsCustomSetting(uint16_t code) { return code >= 0xD003 && code <= 0xD005; }
// Both errors are taken to mean that the camera is gone: they end the polling loop and suppress
// the events of that poll.
bool IsLost(SDKErr e) { return e == SDKErr_COMMUNICATION || e == SDKErr_TIMEOUT; }

// Holds the list lock for a scope, so early returns release it too. Check error() first: when
// entering failed the lock is not held, and the destructor leaves it alone.
class ListLockHold {
public:
    explicit ListLockHold(CCameraPropertyList& list) : m_list(list), m_err(list.EnterCriticalSection()) {}
    ~ListLockHold() {
        if (!m_err) m_list.LeaveCriticalSection();
    }
    SDKErr error() const { return m_err; }

private:
    CCameraPropertyList& m_list;
    SDKErr m_err;
};
}  // namespace

CToolThread* CCameraPropertyList::s_pToolThreadSDKClose = nullptr;

CCameraPropertyList::CCameraPropertyList() {
    m_PropList.reserve(PROP_LIST_RESERVE);
    CSDKAPI* first = CSDKAPI::GetInstance(nullptr, true);
    if (first && first->GetPlatformDependent()) m_pListLock = first->GetPlatformDependent()->CreateToolCriticalSection();
}

CCameraPropertyList::~CCameraPropertyList() {
    // The thread works on this list and its lock, so it has to end before the lock is deleted.
    StopCheckPropList();
    delete m_pListLock;
}

// ---------------------------------------------------------------- lock, callback, entries

SDKErr CCameraPropertyList::EnterCriticalSection() {
    // Catches up when the constructor found no first instance or no platform object to create the
    // lock from.
    if (!m_pListLock) {
        CSDKAPI* first = CSDKAPI::GetInstance(nullptr, true);
        if (first && first->GetPlatformDependent())
            m_pListLock = first->GetPlatformDependent()->CreateToolCriticalSection();
        if (!m_pListLock) return SDKErr_INTERNAL;
    }
    m_pListLock->EnterCriticalSection();
    return 0;
}

void CCameraPropertyList::LeaveCriticalSection() {
    if (m_pListLock) m_pListLock->LeaveCriticalSection();
}

void CCameraPropertyList::SetUserCallback(SDK_USEREVENTCALLBACK cb, unsigned long userValue) {
    m_pCallback = cb;
    m_ulUserValue = userValue;
}

void CCameraPropertyList::UserCallback(char** hCamera, long event) {
    if (m_pCallback) m_pCallback(hCamera, event, m_ulUserValue);
}

// Replaces an entry by erasing it and appending the new one, so the list runs from the oldest
// change to the latest: A, B and then A again leaves B, A. This form takes no lock; the caller
// must hold it.
void CCameraPropertyList::AddPropData(const PropData& entry) {
    const bool custom = IsCustomSetting(entry.propCode);
    auto same = std::find_if(m_PropList.begin(), m_PropList.end(), [&](const PropData& d) {
        // For a custom setting the preset must match too, so 0xD003 for preset 1 and for preset 2
        // stand side by side.
        return d.propCode == entry.propCode && (!custom || d.value2 == entry.value2);
    });
    if (same != m_PropList.end()) m_PropList.erase(same);
    m_PropList.push_back(entry);
}

void CCameraPropertyList::AddPropData(uint16_t propCode, int32_t value, int32_t value2) {
    ListLockHold hold(*this);
    if (hold.error()) return;
    AddPropData(PropData{propCode, value, value2});
}

// Touches only a code that is already listed; an unknown one is not added. The third argument is
// ignored.
void CCameraPropertyList::ModifyPropData(uint16_t propCode, int32_t value, int32_t) {
    ListLockHold hold(*this);
    if (hold.error()) return;
    auto it = std::find_if(m_PropList.begin(), m_PropList.end(),
                           [&](const PropData& d) { return d.propCode == propCode; });
    if (it != m_PropList.end()) AddPropData(PropData{propCode, value, 0});
}

// Works on the list passed in and takes no lock. An index past the end is ignored, and entries
// behind the removed one move down by one.
void CCameraPropertyList::DeletePropData(std::vector<PropData>& list, size_t index) {
    if (index < list.size()) list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
}

std::vector<CCameraPropertyList::PropData> CCameraPropertyList::Snapshot() {
    ListLockHold hold(*this);
    // The copy is made before the lock is left, so the caller can walk it while polling goes on.
    return m_PropList;
}

// Reads big-endian and signed: 01 02 gives 258, FF FE gives -2. Fewer than 2 bytes return false
// and leave value unchanged.
bool CCameraPropertyList::GetIntFrom2byte(const uint8_t* memory, size_t bytes, int16_t* value) {
    if (!memory || !value || bytes < 2) return false;
    *value = static_cast<int16_t>((memory[0] << 8) | memory[1]);
    return true;
}

bool CCameraPropertyList::GetIntFrom4byte(const uint8_t* memory, size_t bytes, int32_t* value) {
    // Too few bytes leave value unchanged, as in the two-byte reader. Each byte is widened to
    // unsigned before its shift, because a first byte of 0x80 or more would overflow a signed int.
    if (!memory || !value || bytes < 4) return false;
    *value = static_cast<int32_t>((uint32_t{memory[0]} << 24) | (uint32_t{memory[1]} << 16) |
                                  (uint32_t{memory[2]} << 8) | uint32_t{memory[3]});
    return true;
}

SDKErr CCameraPropertyList::GetDevicePropInt(char** hCamera, uint16_t propCode, KPL_PTP_DATA_TYPE dataType,
                                             long* value) {
    CParamForGetInt param(0, hCamera, propCode, dataType);
    param.GetApiParam(value);
    // The request is made only after the instance was accepted; otherwise that error is returned.
    SDKErr err = param.InitializeCommonAPI(CSDKAPI::GetInstance(hCamera, true));
    if (err) return err;
    return param.GetParamFunc();
}

// ---------------------------------------------------------------- polls

SDKErr CCameraPropertyList::ReadChangeEntry(char** hCamera, PropData& entry, bool* imageAdded) {
    // Runs inside GetPropList with the list lock held, which is why it uses the AddPropData form
    // that does not lock. The change entry itself names no preset, so the camera is asked for the
    // current one.
    if (IsCustomSetting(entry.propCode)) {
        long preset = 0;
        if (SDKErr err = GetDevicePropInt(hCamera, PROP_CUSTOM_PRESET, KPL_PTP_DATA_TYPE_UINT16, &preset)) return err;
        entry.value2 = static_cast<int32_t>(preset);
        AddPropData(entry);
        return 0;
    }
    if (entry.propCode == PROP_CAMERA_OPERATION) {
        // A reset changed many properties at once: read them all; the operation itself is no change.
        if (entry.value == 5) return ResetCamera(hCamera, TBL_SETUP_RESET, TBL_SETUP_RESET_COUNT, nullptr);
        if (entry.value == 4) return ResetCamera(hCamera, TBL_MENU_RESET, TBL_MENU_RESET_COUNT, nullptr);
        return 0;
    }
    // Only ever set here, never cleared, so one such code anywhere in the list is enough for
    // CheckPropList to look for new images.
    if (entry.propCode == 0xD20E || entry.propCode == 0xD210) *imageAdded = true;
    AddPropData(entry);
    return 0;
}

SDKErr CCameraPropertyList::GetPropList(char** hCamera, bool* imageAdded, bool* changed) {
    // Held through the camera request and the storing, so Snapshot waits until the whole list has
    // been taken over and does not see half of it.
    ListLockHold hold(*this);
    if (hold.error()) return hold.error();
    m_hCamera.store(hCamera);
    *imageAdded = false;
    *changed = false;
    CCameraHandleData* hd = CCameraHandleData::GetCameraHandleData(hCamera);
    if (!hd) return SDKErr_INVALIDHANDLE;
    CSDKAPI* instance = CSDKAPI::GetInstance(hCamera, true);
    if (!instance) return SDKErr_NOTSUPPORTEDVALUE;
    if (!instance->GetPlatformDependent()) return SDKErr_SEQUENCE;

    uint8_t buffer[PROP_LIST_BYTE_MAX_SIZE] = {};
    uint32_t params[1] = {PROP_CHANGED_LIST};
    int size = static_cast<int>(PROP_LIST_BYTE_MAX_SIZE);
    uint16_t response = 0;
    uint32_t responseParams[5] = {};
    int responseCount = 0;
    SDKErr err = instance->PTPCommand().VendorExtensionOperation(hd->m_hSession, 0x1015, KPL_PTP_DATA_DIR_IN, params,
                                                                 1, buffer, &size, &response, responseParams,
                                                                 &responseCount, POLL_TIMEOUT);
    if (err) return err;
    // The data is a big-endian 2-byte count followed by entries of 6 bytes, a 2-byte code and a
    // 4-byte value each.
    if (size <= 0) return SDKErr_INTERNAL;
    // Never trust the camera's count beyond the bytes it sent.
    const size_t received = std::min<size_t>(static_cast<size_t>(size), PROP_LIST_BYTE_MAX_SIZE);
    int16_t count = 0;
    if (!GetIntFrom2byte(buffer, received, &count)) return SDKErr_INTERNAL;
    // Nothing has changed. This is a success, and changed stays false, so no event is sent.
    if (count <= 0) return 0;
    // Takes the smaller of the announced and the received number: a count of 3 with 14 bytes gives
    // (14 - 2) / 6 = 2 entries, and the shortfall also asks for a relist below.
    const size_t entries = std::min<size_t>(static_cast<size_t>(count), (received - 2) / 6);
    if (entries == 0) return 0;
    // A camera keeps no more changes than one list carries and drops the oldest: a full list
    // may have lost a new image's entry, so the camera's objects are listed again.
    if (entries >= (PROP_LIST_BYTE_MAX_SIZE - 2) / 6 || static_cast<size_t>(count) > entries) hd->AskRelist();
    *changed = true;
    for (size_t i = 0; i < entries; ++i) {
        const uint8_t* p = buffer + 2 + i * 6;
        int16_t code = 0;
        int32_t value = 0;
        GetIntFrom2byte(p, 2, &code);
        GetIntFrom4byte(p + 2, 4, &value);
        PropData entry{static_cast<uint16_t>(code), value, 0};
        // An error ends the loop, but entries stored so far stay in the list and changed remains
        // true.
        if (SDKErr e = ReadChangeEntry(hCamera, entry, imageAdded)) return e;
    }
    return 0;
}

// Does one poll and sends its events. GetPropList has released the list lock by the time the
// callback runs, so the callback may read the list, from another thread too.
SDKErr CCameraPropertyList::CheckPropList(char** hCamera) {
    CCameraHandleData* hd = CCameraHandleData::GetCameraHandleData(hCamera);
    if (!hd) return SDKErr_INVALIDHANDLE;
    bool imageAdded = false, changed = false;
    SDKErr result = GetPropList(hCamera, &imageAdded, &changed);
    std::vector<int> kinds;
    int added = 0;
    const bool relist = hd->TakeRelist();
    if (!IsLost(result) && imageAdded) {
        hd->m_bBulb = false;
        hd->m_bMirrorUp = false;
        SDKErr e = hd->AddImageObj(hCamera, &added, kinds);
        // Sent whatever AddImageObj returned, and after it, so a failed listing does not hold the
        // capture event back.
        hd->ReceiveCaptureEvent(0xC006);
        result = e;
    } else if (!IsLost(result) && relist) {
        // No new image: only what a busy camera held back is listed again.
        result = hd->AddImageObj(hCamera, &added, kinds);
    }
    if (!IsLost(result)) {
        if (changed) UserCallback(hCamera, 2);
        // Only the objects the kinds list describes are reported.
        const size_t n = std::min<size_t>(static_cast<size_t>(std::max(added, 0)), kinds.size());
        for (size_t i = 0; i < n; ++i) {
            // Reads the last n kinds: with 5 kinds and n = 2 these are indexes 3 and 4.
            const int kind = kinds[kinds.size() - n + i];
            // Valid kinds are 1 to 7 without 5. Another one ends the reporting, so objects after
            // it get no event, but the error alone does not stop the polling.
            if (kind < 1 || kind > 7 || kind == 5) {
                result = SDKErr_NOTSUPPORTEDVALUE;
                break;
            }
            // Kind 4 is reported as event 3, kind 6 as event 4 and the other valid kinds as event
            // 1.
            UserCallback(hCamera, kind == 4 ? 3 : kind == 6 ? 4 : 1);
            if (kind != 4 && kind != 6) hd->ReceiveWBEvent(0x4002);
        }
    }
    if (IsLost(result) || result == SDKErr_CLOSEREQUEST) {
        // Raised before the callback, so the polling loop ends after this poll. For a close
        // request this flag is what ends it, since the loop itself breaks only on a lost camera.
        m_bStopCheckPropList.store(true);
        UserCallback(hCamera, 7);
    }
    return result;
}

// ---------------------------------------------------------------- resets

SDKErr CCameraPropertyList::ResetCamera(char** hCamera, const PropList* table, size_t rowCount, PropData* entries) {
    size_t next = 0;
    for (size_t i = 0; i < rowCount; ++i) {
        PropData entry{table[i].propCode, 0, 0};
        // Strings do not fit the integer value, so such a row is recorded as changed with value 0
        // and not read.
        if (table[i].dataType != KPL_PTP_DATA_TYPE_STR) {
            long value = 0;
            SDKErr err = GetDevicePropInt(hCamera, entry.propCode, table[i].dataType, &value);
            if (err == 44 || err == 59) continue;  // not supported, or busy: left out
            if (err) return err;
            entry.value = static_cast<int32_t>(value);
        }
        if (IsCustomSetting(entry.propCode)) {
            long preset = 0;
            if (SDKErr err = GetDevicePropInt(hCamera, PROP_CUSTOM_PRESET, KPL_PTP_DATA_TYPE_UINT16, &preset))
                return err;
            entry.value2 = static_cast<int32_t>(preset);
        }
        if (entries)
            entries[next++] = entry;
        else
            AddPropData(entry);
    }
    return 0;
}

// Expands a reset into the properties it touched without changing the list. Anything but a reset
// returns 0 with a null array. The caller owns the array and frees it with delete[], also when an
// error is returned, because the pointer is handed over before the reading starts.
SDKErr CCameraPropertyList::PropChangedNotify(char** hCamera, const PropData* entry, PropData** entries) {
    if (!entries) return SDKErr_NULLPOINTER;
    *entries = nullptr;
    if (!entry || entry->propCode != PROP_CAMERA_OPERATION) return 0;
    const PropList* table = nullptr;
    size_t rows = 0;
    if (entry->value == 5) {
        table = TBL_SETUP_RESET;
        rows = TBL_SETUP_RESET_COUNT;
    } else if (entry->value == 4) {
        table = TBL_MENU_RESET;
        rows = TBL_MENU_RESET_COUNT;
    } else {
        return 0;
    }
    // One zeroed entry more than rows ends the array.
    auto* array = new (std::nothrow) PropData[rows + 1]();
    if (!array) return SDKErr_NOMEMORY;
    *entries = array;
    return ResetCamera(hCamera, table, rows, array);
}

// ---------------------------------------------------------------- polling thread

bool CCameraPropertyList::StartCheckPropList(char** hCamera) {
    // A tool whose thread has already ended counts as well, so StopCheckPropList must come before
    // a restart.
    if (m_pThread) return false;
    CSDKAPI* instance = CSDKAPI::GetInstance(hCamera, true);
    if (!instance || !instance->GetPlatformDependent()) return false;
    m_bStopCheckPropList.store(false);
    m_hCamera.store(hCamera);
    CToolThread* thread = instance->GetPlatformDependent()->CreateToolThread();
    if (!thread) return false;
    // Set before the thread starts: its body reads it.
    m_pThread = thread;
    if (!thread->CreateThread(&CCameraPropertyList::ThreadCheckPropList, this)) {
        m_pThread = nullptr;
        delete thread;
        return false;
    }
    return true;
}

unsigned int CCameraPropertyList::ThreadCheckPropList(void* arg) {
    auto* self = static_cast<CCameraPropertyList*>(arg);
    char** hCamera = self->m_hCamera.load();
    if (!CCameraHandleData::GetCameraHandleData(hCamera)) return SDKErr_INVALIDHANDLE;
    CSDKAPI* instance = CSDKAPI::GetInstance(hCamera, true);
    if (!instance || !instance->GetPlatformDependent()) return 0;
    CToolUtility* utility = instance->GetPlatformDependent()->GetToolUtility();
    // Only this tool type offers the stop request that WaitInterval looks at; with another type
    // the loop waits out the full interval.
    auto* own = dynamic_cast<CToolThreadForMac*>(self->m_pThread);
    while (!self->m_bStopCheckPropList.load()) {
        SDKErr err = self->CheckPropList(hCamera);
        if (IsLost(err)) break;
        if (own) {
            // The interval counts from the end of the poll, so a slow poll does not shorten the
            // pause after it.
            if (self->WaitInterval(own, std::chrono::steady_clock::now())) break;
        } else {
            utility->Wait(self->m_uiInterval.load());
        }
    }
    return 0;
}

bool CCameraPropertyList::IsPollingThread() const { return m_pThread && m_pThread->IsCurrentThread(); }
// Returns true when the loop must end and false when the next poll is due. With an interval of
// 1000 ms, a change to 200 after 300 ms wakes the wait, finds 200 already passed and polls at
// once.
bool CCameraPropertyList::WaitInterval(CToolThreadForMac* own, std::chrono::steady_clock::time_point start) {
    // A capture during the poll itself is served by one more poll at once.
    // The wait is measured from its start against the interval read anew whenever it changes,
    // so a shorter one set during a long wait holds at once. A capture, and a stop, end it.
    std::unique_lock<std::mutex> lock(m_wakeMutex);
    for (;;) {
        if (m_bStopCheckPropList.load() || own->IsStopRequested()) return true;
        if (m_bPollNow) {
            // Uses up the request, so several PollNow calls during one wait or poll lead to a
            // single extra poll.
            m_bPollNow = false;
            return false;
        }
        const auto until = start + std::chrono::milliseconds(m_uiInterval.load());
        if (std::chrono::steady_clock::now() >= until) return false;
        // Read under the same mutex that WakePoll takes, so a wake after the checks above changes
        // the count and is not missed.
        const uint64_t seen = m_wakeCount;
        // The tool's own stop wakes its own wait, not this one: look at it now and then.
        const auto slice = std::min(until, std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
        m_wakeCond.wait_until(lock, slice, [&] { return m_wakeCount != seen; });
    }
}

void CCameraPropertyList::WakePoll(bool now) {
    {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        ++m_wakeCount;
        if (now) m_bPollNow = true;
    }
    m_wakeCond.notify_all();
}

void CCameraPropertyList::SetInterval(uint32_t ms) {
    // The new value is stored before the wake, so the woken thread computes its deadline from it.
    // An unchanged interval wakes nobody.
    if (m_uiInterval.exchange(ms) != ms) WakePoll(false);
}

void CCameraPropertyList::PollNow() { WakePoll(true); }

// Returns true once no polling thread is left, also when none was running. On false the tool and
// the callback stay in place, and the stop must be repeated from another thread.
bool CCameraPropertyList::StopCheckPropList() {
    if (m_pThread) {
        m_bStopCheckPropList.store(true);
        // The thread cannot join itself: it stops after the step it is in, and the tool stays
        // for a stop from another thread (a close from the callback goes to the close thread).
        if (IsPollingThread()) return false;
        WakePoll(false);
        // Cooperative: raises the tool's stop flag, wakes the wait and joins.
        if (!m_pThread->TerminateThread()) return false;
        delete m_pThread;
        m_pThread = nullptr;
    }
    // Cleared only after the join, because the polling thread reads both without a lock.
    m_pCallback = nullptr;
    m_ulUserValue = 0;
    return true;
}

// ---------------------------------------------------------------- close thread

void CCameraPropertyList::SetSDKCloseStarter(SDKCloseStarter starter) { g_closeStarter.store(starter); }

// Starts a thread that performs the close and returns without waiting for it. Success means only
// that the thread was started, not that the camera is closed.
SDKErr CCameraPropertyList::StartSDKClose(char** hCamera) {
    if (!hCamera) return SDKErr_SEQUENCE;
    CSDKAPI* instance = CSDKAPI::GetInstance(hCamera, true);
    if (!instance || !instance->GetPlatformDependent()) return SDKErr_SEQUENCE;
    std::vector<CToolThread*> finished;
    SDKErr err = 0;
    {
        std::lock_guard<std::mutex> lock(g_closeThreadMutex);
        // A close still running is not waited for here: it may itself be waiting for the
        // polling thread that asks for this one.
        auto& running = g_earlierCloseThreads;
        if (s_pToolThreadSDKClose) running.push_back(s_pToolThreadSDKClose);
        s_pToolThreadSDKClose = nullptr;
        for (auto it = running.begin(); it != running.end();) {
            // Finished tools are collected for deletion, so repeated closes do not pile them up;
            // the others stay for a later call or for EndSDKCloseThread.
            if ((*it)->IsFinished()) {
                finished.push_back(*it);
                it = running.erase(it);
            } else {
                ++it;
            }
        }
        CToolThread* thread = instance->GetPlatformDependent()->CreateToolThread();
        if (!thread) {
            err = SDKErr_NOMEMORY;
        } else if (!thread->CreateThread(&CCameraPropertyList::ThreadSDKClose, hCamera)) {
            delete thread;
            err = SDKErr_INTERNAL;
        } else {
            s_pToolThreadSDKClose = thread;
        }
    }
    // Deleting a tool joins its thread, so it is done after the mutex is released.
    for (CToolThread* t : finished) delete t;
    return err;
}

SDKErr CCameraPropertyList::CloseFromPollingThread(char** hCamera) {
    // Only the first call queues a close; later ones report success without starting another.
    if (m_bCloseQueued.exchange(true)) return 0;
    // On the polling thread this just raises the stop flag and returns false, which is expected
    // here: the loop ends once the current poll returns.
    StopCheckPropList();
    SDKErr err = StartSDKClose(hCamera);
    // No close is under way, so a later call may try again.
    if (err) m_bCloseQueued.store(false);
    return err;
}

unsigned int CCameraPropertyList::ThreadSDKClose(void* arg) {
    SDKCloseStarter close = g_closeStarter.load();
    if (close) close(static_cast<char**>(arg));
    return 0;
}

// Waits for the close threads that are still running, as deleting a tool joins it.
void CCameraPropertyList::EndSDKCloseThread() {
    std::vector<CToolThread*> threads;
    {
        std::lock_guard<std::mutex> lock(g_closeThreadMutex);
        // The tools are taken out under the mutex and joined without it. A close may be waiting
        // for a polling thread that needs this mutex in StartSDKClose, and holding it during the
        // join would block all three.
        threads.swap(g_earlierCloseThreads);
        if (s_pToolThreadSDKClose) threads.push_back(s_pToolThreadSDKClose);
        s_pToolThreadSDKClose = nullptr;
    }
    for (CToolThread* t : threads) delete t;
}
