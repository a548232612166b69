#pragma once
// The live-view controller as the controllers see it: the process-wide instance (the live
// view's own once it registers one, a headless stand-in before), and the links through which it
// calls controllers back. A call through a link holds a reference taken under the links' lock,
// and a controller unlinks itself under that lock, so no call reaches a controller that is
// being destroyed.
#include <cstddef>
#include <mutex>

#include "kvcamera/KVCamera.h"
#include "kvcontrollers/KVLiveViewController.h"
#include "kvcontrollers/KVTBase.h"

class KVTCtrlLiveview : public CKVLiveViewController {
public:
    enum Link { kFocusSetting, kGuideline, kOverlaySetting, kWhiteBlackWarn, kNavigator, kFinderGrid,
                kSequentialShooting, kSwitchAndZoom, kHistogram, kLinkCount };

    // A reference to a linked controller, empty when none is linked or it is being destroyed.
    class Ref {
    public:
        Ref() = default;
        explicit Ref(KVTBase* c) : c_(c) {}
        Ref(Ref&& o) noexcept : c_(o.c_) { o.c_ = nullptr; }
        Ref& operator=(Ref&&) = delete;
        ~Ref() {
            if (c_) c_->Release();
        }
        KVTBase* get() const { return c_; }
        explicit operator bool() const { return c_ != nullptr; }

    private:
        KVTBase* c_ = nullptr;
    };

    // The registered live-view controller, or the stand-in; never null.
    static KVTCtrlLiveview* GetInstance();
    // Registers the live view's controller (null returns to the stand-in). The caller keeps it
    // alive while registered.
    static void Register(KVTCtrlLiveview* liveview);

    ~KVTCtrlLiveview() override;

    // The custom white-balance area asked for and not yet active (the stand-in keeps none).
    virtual void SetCustomWBAreaStarting(bool) {}

    // The typed link setters: a later call replaces the link, null clears it; only the
    // switch-and-zoom controller is referenced.
    void SetFocusSettingController(KVTCtrlFocusSetting* c) override;
    void SetGuidelineController(KVTCtrlGuideline* c) override;
    void SetOverlaySettingController(KVTCtrlOverlaySetting* c) override;
    void SetWhiteBlackWarnController(KVTCtrlWhiteBlackWarn* c) override;
    void SetLiveviewNavController(KVTCtrlLiveviewNav* c) override;
    void SetFinderGridLiveviewController(KVTCtrlFinderGridLiveview* c) override;
    void SetSequentialShootingController(KVTCtrlSequentialShooting* c) override;
    void SetSwitchAndZoomController(KVTCtrlLiveviewSwitchAndZoom* c) override;
    // The histogram controller lives with the live view, above the controllers: it links itself
    // from its constructor, where its class is complete.
    template <class Histogram>
    void SetHistogramController(Histogram* c) {
        SetLink(kHistogram, c);
    }
    void SetHistogramController(std::nullptr_t) { SetLink(kHistogram, nullptr); }

    void SetLink(Link link, KVTBase* c);
    // Clears the link when it still names c (a controller's destructor calls it).
    void Unlink(Link link, KVTBase* c);
    Ref GetLink(Link link);
    // The linked controller cast to its class (the caller knows which class a link holds).
    template <class T>
    T* Linked(const Ref& ref) {
        return static_cast<T*>(ref.get());
    }

protected:
    using PollingHeld = kvcamera::PollingHeld;

    // Live view stopped around a change and started again afterwards, for a live-view
    // controller that keeps nothing else across the change: the stop's result says whether it
    // ran (0) and the start's replaces it; the other fields stay as the caller set them.
    void SuspendByStopping(KVTLiveViewSuspend& state);
    void ResumeByStarting(KVTLiveViewSuspend& state);

private:
    std::mutex m_csLinks;
    KVTBase* m_Links[kLinkCount] = {};
};

// The zoom steps without a camera's list: 100, 160, 250, 400, 600, 1000 (100 outside them).
int32_t KVTDefaultZoomValue(int32_t index);
inline constexpr int32_t kKVTDefaultZoomCount = 6;
// The step of a zoom among them, 1 for any other zoom.
int32_t KVTDefaultZoomIndex(int32_t zoom);

// Unlinks a controller from whichever live-view controller is current at its destruction.
void KVTUnlinkFromLiveview(KVTCtrlLiveview::Link link, KVTBase* c);
