// The live-view controller's registration and links, shared by the live view, the stand-in and
// test doubles.
#include "kvcontrollers/KVTCtrlLiveview.h"

#include <atomic>

#include "KVTLiveviewStandIn.h"
#include "kvcontrollers/KVTCtrlFinderGridLiveview.h"
#include "kvcontrollers/KVTCtrlFocusSetting.h"
#include "kvcontrollers/KVTCtrlGuideline.h"
#include "kvcontrollers/KVTCtrlLiveViewSwitchAndZoom.h"
#include "kvcontrollers/KVTCtrlLiveviewNav.h"
#include "kvcontrollers/KVTCtrlOverlaySetting.h"
#include "kvcontrollers/KVTCtrlSequentialShooting.h"
#include "kvcontrollers/KVTCtrlWhiteBlackWarn.h"

namespace {

// Does not own the live view. It is atomic because controllers look it up without a lock.
std::atomic<KVTCtrlLiveview*> g_registered{nullptr};

// Built on first use and kept to the end of the program, so it can take links before a live view
// exists.
KVTCtrlLiveview* standIn() {
    static KVTLiveviewStandIn instance;
    return &instance;
}

}  // namespace

// Never returns null, which is why callers use the result without a test.
KVTCtrlLiveview* KVTCtrlLiveview::GetInstance() {
    KVTCtrlLiveview* lv = g_registered.load();
    return lv ? lv : standIn();
}

void KVTCtrlLiveview::Register(KVTCtrlLiveview* liveview) { g_registered.store(liveview); }

KVTCtrlLiveview::~KVTCtrlLiveview() {
    KVTBase* held = nullptr;
    {
        std::lock_guard<std::mutex> g(m_csLinks);
        held = m_Links[kSwitchAndZoom];
        for (KVTBase*& l : m_Links) l = nullptr;
    }
    // Released after the lock is gone, because the release may run a destructor that comes back
    // for the same mutex.
    if (held) held->Release();
    KVTCtrlLiveview* self = this;
    // Clears the registration only if it still names this object, so a live view registered later
    // stays in place.
    g_registered.compare_exchange_strong(self, nullptr);
}

// Only the switch-and-zoom link owns a reference; the rest are plain pointers that their
// controllers must unlink. The new reference is taken before the old one is released, so linking
// the same controller again cannot bring its count to 0.
void KVTCtrlLiveview::SetLink(Link link, KVTBase* c) {
    if (link < 0 || link >= kLinkCount) return;
    if (link == kSwitchAndZoom && c) c->AddRef();
    KVTBase* old = nullptr;
    {
        std::lock_guard<std::mutex> g(m_csLinks);
        old = m_Links[link];
        m_Links[link] = c;
    }
    if (link == kSwitchAndZoom && old) old->Release();
}

void KVTCtrlLiveview::Unlink(Link link, KVTBase* c) {
    if (link < 0 || link >= kLinkCount || !c) return;
    bool release = false;
    {
        std::lock_guard<std::mutex> g(m_csLinks);
        // A link that has since been given to another controller is left alone, so a late
        // destructor cannot cut off its successor.
        if (m_Links[link] != c) return;
        m_Links[link] = nullptr;
        release = link == kSwitchAndZoom;
    }
    if (release) c->Release();
}

// The count is raised under the lock. A controller being destroyed needs that lock to unlink, so
// its memory cannot go away between the read and the attempt.
KVTCtrlLiveview::Ref KVTCtrlLiveview::GetLink(Link link) {
    if (link < 0 || link >= kLinkCount) return Ref();
    std::lock_guard<std::mutex> g(m_csLinks);
    KVTBase* c = m_Links[link];
    // A count already at 0 means the controller is in its destructor, about to unlink.
    return c && c->TryAddRef() ? Ref(c) : Ref();
}

void KVTCtrlLiveview::SetFocusSettingController(KVTCtrlFocusSetting* c) { SetLink(kFocusSetting, c); }
void KVTCtrlLiveview::SetGuidelineController(KVTCtrlGuideline* c) { SetLink(kGuideline, c); }
void KVTCtrlLiveview::SetOverlaySettingController(KVTCtrlOverlaySetting* c) { SetLink(kOverlaySetting, c); }
void KVTCtrlLiveview::SetWhiteBlackWarnController(KVTCtrlWhiteBlackWarn* c) { SetLink(kWhiteBlackWarn, c); }
void KVTCtrlLiveview::SetLiveviewNavController(KVTCtrlLiveviewNav* c) { SetLink(kNavigator, c); }
void KVTCtrlLiveview::SetFinderGridLiveviewController(KVTCtrlFinderGridLiveview* c) { SetLink(kFinderGrid, c); }
void KVTCtrlLiveview::SetSequentialShootingController(KVTCtrlSequentialShooting* c) {
    SetLink(kSequentialShooting, c);
}
void KVTCtrlLiveview::SetSwitchAndZoomController(KVTCtrlLiveviewSwitchAndZoom* c) { SetLink(kSwitchAndZoom, c); }

// Stores -1 when nothing was running. Resuming acts on 0 alone, so it restarts only a live view
// that was really stopped here.
void KVTCtrlLiveview::SuspendByStopping(KVTLiveViewSuspend& state) {
    state.stopResult = IsLiveViewActive() ? StopLiveView(false, false, true, 0) : -1;
}

void KVTCtrlLiveview::ResumeByStarting(KVTLiveViewSuspend& state) {
    if (state.stopResult != 0) return;
    // The field now takes the result of the start, so the caller can read there whether the resume
    // worked.
    state.stopResult = StartLiveView(0);
    if (state.stopResult != 0) {
        StopLiveView(false, false, true, 0);
        m_nZoom = 100;
    }
}

// Index counts from 1: 2 gives 160 and 3 gives 250. Index 1 and anything out of range give 100.
int32_t KVTDefaultZoomValue(int32_t index) {
    static const int32_t steps[] = {100, 160, 250, 400, 600, 1000};
    return index >= 2 && index <= kKVTDefaultZoomCount ? steps[index - 1] : 100;
}

// A zoom that is not one of the steps, such as 200, falls back to index 1.
int32_t KVTDefaultZoomIndex(int32_t zoom) {
    for (int32_t i = 1; i <= kKVTDefaultZoomCount; ++i)
        if (KVTDefaultZoomValue(i) == zoom) return i;
    return 1;
}

void KVTUnlinkFromLiveview(KVTCtrlLiveview::Link link, KVTBase* c) {
    // The controller may have linked itself before the live view registered its own.
    if (KVTCtrlLiveview* lv = g_registered.load()) lv->Unlink(link, c);
    standIn()->Unlink(link, c);
}
