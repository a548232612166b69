#pragma once
// The reference-counted root of every controller and container: the view callback, the shown
// and disabled flags, the controller id and the persisted-member registry.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "kvcamera/KVCamera.h"
#include "kvcamera/KVTLogCaught.h"
#include "kvcontrollers/KVTEventCodes.h"
#include "kvcontrollers/PropertyRegister.h"

class DeviceKeyMap;

// Controller ids; an id also keys the controller's section of the settings file.
enum KVTKind : int32_t {
    KVT_KIND_CONTAINER = 256,
    KVT_KIND_LIVEVIEW_NAV = 257,
    KVT_KIND_TIMELAPSE = 259,
    KVT_KIND_OVERLAY_SETTING = 260,
    KVT_KIND_GUIDELINE = 261,
    KVT_KIND_CAMERA = 262,
    KVT_KIND_WHITE_BLACK_WARN = 263,
    KVT_KIND_PRIORITY = 264,
    KVT_KIND_MEDIA_INFO = 265,
    KVT_KIND_LIVEVIEW_SWITCH_AND_ZOOM = 266,
    KVT_KIND_LIVEVIEW = 267,
    KVT_KIND_BATTERY = 268,
    KVT_KIND_HISTOGRAM = 269,
    KVT_KIND_TITLE_PAIN = 270,
    KVT_KIND_IMAGE_INFOMATION = 271,
    KVT_KIND_IMAGE_QUALITY_SETTINGS = 272,
    KVT_KIND_FOCUS_SETTING = 273,
    KVT_KIND_SHOOTING_SETTINGS = 274,
    KVT_KIND_SEQUENTIAL_SHOOTING = 276,
    KVT_KIND_SET_UP = 277,
    KVT_KIND_AF_AREA = 278,
    KVT_KIND_GUIDELINE_VIEW = 280,
    KVT_KIND_FINDER_GRID_LIVEVIEW = 281,
    KVT_KIND_FINDER_GRID_WINDOW = 282,
    KVT_KIND_CONTAINER_ASSIST_TOOL = 513,
    KVT_KIND_CONTAINER_DATA_SOURCE = 514,
    KVT_KIND_CONTAINER_CAMERA_OPERATION = 515,
    KVT_KIND_CONTAINER_FINDER_GRID_WINDOW = 516,
};


// The view callback: (code, context, 0, 0); its result is what CallBack answers;
// a negative one ends the live view's fan-out.
typedef int64_t (*KVTCallBack)(uint64_t code, void* context, uint64_t, uint64_t);

class KVTBase {
public:
    explicit KVTBase(int32_t kind);
    KVTBase(const KVTBase&) = delete;
    KVTBase& operator=(const KVTBase&) = delete;

    virtual ~KVTBase();
    virtual void NotifyEvent(uint64_t code, uint64_t param) = 0;
    virtual void EnableControl() = 0;
    virtual void DisableControl() = 0;
    virtual void HideControl() = 0;
    // Clears the disabled flag and answers true.
    virtual bool IsAvailable(long priorityMode, const QSDK_DeviceInformation& info);
    virtual void SetShowCtrl(bool shown);
    virtual bool IsShowCtrl();
    virtual void GetReferenceCameraPropKeys(DeviceKeyMap& pollList);
    virtual void SaveProperty();
    virtual void RestoreProperty();
    virtual bool IsDisabled();
    virtual void RegisterProperties();
    virtual void AddProperty(uint32_t type, const char* name, void* address, uint32_t size, uint32_t flags);

    int32_t AddRef();
    // Takes a reference unless the count already reached 0 (the object is being destroyed).
    bool TryAddRef();
    // Deletes at the step from 1 to 0 only; a release with no reference left frees nothing.
    void Release();
    int32_t GetRefCount() const { return m_RefCount.load(); }
    // Binds (or with a null callback unbinds) the view. Returns only when no call of the
    // previous callback runs any more, except one on this very thread.
    void RegisterCallBack(KVTCallBack callback, void* context);
    // A view that goes away unbinds itself: the callback is cleared only while it still names
    // that context (another view may have bound since), and a call to that context in progress
    // on another thread ends first; one on this thread (the view unbinding from inside its own
    // call) is not waited for. True when it cleared the binding.
    bool UnregisterCallBack(void* context);
    int32_t GetKind() const { return m_Kind; }

protected:
    // Calls the view callback, when one is bound, with (code, context, 0, 0), and answers its
    // result (0 with none bound, or when it throws).
    int64_t CallBack(uint64_t code);
    bool HasCallBack();
    void SetDisabled(bool disabled) { m_Disabled.store(disabled ? 1 : 0); }

    PropertyRegister m_Register;
    std::atomic<bool> m_bShowCtrl{false};

private:
    struct Running {
        std::thread::id thread;
        uint64_t generation;
        void* context;
    };
    // Waits until no call that `stillRunning` names runs on another thread.
    template <class Pred>
    void WaitForCalls(Pred stillRunning);
    // Guards callback, context and the calls running.
    std::mutex m_csCallBack;
    std::condition_variable m_CallBackDone;
    KVTCallBack m_CallBack = nullptr;
    void* m_Context = nullptr;
    uint64_t m_Generation = 0;
    std::vector<Running> m_Running;

    std::atomic<int32_t> m_Disabled{0};
    std::atomic<int32_t> m_RefCount{1};
    const int32_t m_Kind;
};
