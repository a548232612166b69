// The controller root: reference count, view binding, flags and persisted members.
#include "kvcontrollers/KVTBase.h"
#include "kvcontrollers/KVTRefCount.h"

#include <algorithm>
#include <exception>

#include "kvos/korvlr_util.h"
#include "kvplatform/mainwait.h"

KVTBase::KVTBase(int32_t kind) : m_Kind(kind) {}

KVTBase::~KVTBase() = default;

bool KVTBase::IsAvailable(long, const QSDK_DeviceInformation&) {
    SetDisabled(false);
    return true;
}

void KVTBase::SetShowCtrl(bool shown) { m_bShowCtrl.store(shown); }
bool KVTBase::IsShowCtrl() { return m_bShowCtrl.load(); }
void KVTBase::GetReferenceCameraPropKeys(DeviceKeyMap&) {}
bool KVTBase::IsDisabled() { return m_Disabled.load() != 0; }

void KVTBase::SaveProperty() {
    try {
        m_Register.SetId(m_Kind);
        RegisterProperties();
        m_Register.Save();
    } catch (...) {
        KVTLogCaughtAt("KVTBase::SaveProperty (%d)", m_Kind);
    }
}

void KVTBase::RestoreProperty() {
    try {
        m_Register.SetId(m_Kind);
        RegisterProperties();
        m_Register.Load();
    } catch (...) {
        KVTLogCaughtAt("KVTBase::RestoreProperty (%d)", m_Kind);
    }
}

void KVTBase::RegisterProperties() {
    // The atomic flag has the layout of a plain bool.
    static_assert(sizeof(std::atomic<bool>) == 1);
    AddProperty(KVT_PROP_BOOL, "m_bShowCtrl", &m_bShowCtrl, 1, 0);
}

void KVTBase::AddProperty(uint32_t type, const char* name, void* address, uint32_t size, uint32_t flags) {
    m_Register.Add(type, name, address, size, flags);
}

int32_t KVTBase::AddRef() { return m_RefCount.fetch_add(1) + 1; }

bool KVTBase::TryAddRef() {
    int32_t seen = m_RefCount.load();
    do {
        if (seen <= 0) return false;
    } while (!m_RefCount.compare_exchange_weak(seen, seen + 1));
    return true;
}

void KVTBase::Release() {
    if (!KVTDropReference(m_RefCount, "KVTBase", m_Kind)) return;
    RegisterCallBack(nullptr, nullptr);
    delete this;
}

template <class Pred>
void KVTBase::WaitForCalls(Pred stillRunning) {
    const std::thread::id self = std::this_thread::get_id();
    auto done = [&] {
        return std::none_of(m_Running.begin(), m_Running.end(),
                            [&](const Running& r) { return r.thread != self && stillRunning(r); });
    };
    kvp::mainSafeWait([&](kvp::Millis d) {
        std::unique_lock<std::mutex> lock(m_csCallBack);
        if (d.count() <= 0) return done();
        return m_CallBackDone.wait_for(lock, d, done);
    });
}

void KVTBase::RegisterCallBack(KVTCallBack callback, void* context) {
    uint64_t generation;
    {
        std::lock_guard<std::mutex> g(m_csCallBack);
        m_CallBack = callback;
        m_Context = context;
        generation = ++m_Generation;
    }
    // Calls of an older binding on other threads must end first, so a view that unbinds is
    // never called after it went. A call on this thread is the one we are inside.
    WaitForCalls([&](const Running& r) { return r.generation < generation; });
}

bool KVTBase::UnregisterCallBack(void* context) {
    bool cleared = false;
    {
        std::lock_guard<std::mutex> g(m_csCallBack);
        if (m_CallBack && m_Context == context) {
            m_CallBack = nullptr;
            m_Context = nullptr;
            ++m_Generation;
            cleared = true;
        }
    }
    // Whoever is bound now, a call to the view that goes must end before it goes.
    WaitForCalls([&](const Running& r) { return r.context == context; });
    return cleared;
}

bool KVTBase::HasCallBack() {
    std::lock_guard<std::mutex> g(m_csCallBack);
    return m_CallBack != nullptr;
}

int64_t KVTBase::CallBack(uint64_t code) {
    KVTCallBack callback;
    void* context;
    const std::thread::id self = std::this_thread::get_id();
    {
        std::lock_guard<std::mutex> g(m_csCallBack);
        callback = m_CallBack;
        context = m_Context;
        if (!callback) return 0;
        m_Running.push_back({self, m_Generation, context});
    }
    // A view that drops its controller from inside the call must not free it under us.
    AddRef();
    int64_t result = 0;
    try {
        result = callback(code, context, 0, 0);
    } catch (...) {
        KVTLogCaughtAt("KVTBase::CallBack (%d, code %llu)", m_Kind, static_cast<unsigned long long>(code));
    }
    {
        std::lock_guard<std::mutex> g(m_csCallBack);
        auto it = std::find_if(m_Running.rbegin(), m_Running.rend(), [&](const Running& r) { return r.thread == self; });
        if (it != m_Running.rend()) m_Running.erase(std::next(it).base());
        m_CallBackDone.notify_all();
    }
    Release();
    return result;
}
