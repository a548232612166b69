// The session thread: detects and opens the camera the settings ask for, keeps it alive, keeps
// its card-recording setting in line with the settings and closes it again.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "korvlr_clock.h"
#include "korvlr_info.h"
#include "korvlr_session_ops.h"
#include "window_dialog.h"

// Runs the camera session as a loop that rereads the settings on each waking pass, then probes the
// open camera or looks for one to open. runSession hands an open session to keepAlive and a
// missing one to detectAndOpen; both bring card recording in line through applyMediaRecord. The
// state they share lives in _KORVLR_INFO, where boOpen tells whether a session is up and
// connectStatus is 0 for none, 1 for USB and 2 for network. Where locks nest, the dispatcher lock
// comes before cs_boOpen, and cs_boOpen before cs_cameraCondition.
KorvLRCriticalSection cs_boOpen;
KorvLRCriticalSection cs_cameraDeviceInfo;
KorvLRCriticalSection cs_cameraCondition;
KorvLRCriticalSection cs_setMediaRecord;
KorvLRCriticalSection cs_property;

namespace {

constexpr int64_t kCloseDelayMs = 600;
constexpr int64_t kSwitchDelayMs = 5000;
constexpr int64_t kPassUsbMs = 5000;
constexpr int64_t kPassNetworkMs = 1000;

// The ZRM models must stay in front: the ZRM edition probes only the first kProbeModelsZRM
// entries, indexes 0 to 4, so an entry added among them needs that constant raised too. The order
// also decides which name wins, as the probe stops at its first match.
const char* const kProbeModels[] = {"ZRM 5A", "ZRM 5B", "ZRM 9",  "ZRM9A",  "ZRM5A II", "Brio-5", "Drum-1",
                                    "Quill-2", "Quill-3", "Pell-4", "Pell-3", "Pell-2",   "Pell-1"};
constexpr int kProbeModelsZRM = 5;

bool zrmEdition() { return (kvsession::korvLROptions() & kKorvLROptionZRM) != 0; }
bool standAloneEdition() { return (kvsession::korvLROptions() & kKorvLROptionStandAlone) != 0; }

// A text field of a record from the dispatcher, cut at its width when it lacks its NUL.
std::string fieldText(const char* field, size_t width) { return std::string(field, strnlen(field, width)); }

// Returns 0 when the query for the error itself fails, so a caller cannot tell that case from an
// error number of 0.
long lastErrorNumber(CKorvSDK* sdk, QSDK_Handle h) {
    long api = 0, err = 0;
    if (sdk->m_pfnGetErrorNumber(h, &api, &err) != 0) return 0;
    return err;
}

// One shared bit is enough: a camera reporting tether together with other modes passes in either
// edition, while one reporting only stand-alone passes in the stand-alone edition alone.
bool modeAccepted(long mode) {
    long accepted = standAloneEdition() ? (QSDK_CAMERAMODE_TETHER | QSDK_CAMERAMODE_STANDALONE) : QSDK_CAMERAMODE_TETHER;
    return (mode & accepted) != 0;
}

// Close step of the thread: clears the open state, tells the application (event 7), waits
// for the camera to settle and closes it. The caller holds the dispatcher lock, which every
// close takes, and not cs_boOpen: the close of a silent camera waits behind the commands that
// time out on it, and whoever only asks whether a camera is open must not wait with it.
void closeSession(_KORVLR_INFO* info, bool full) {
    {
        // cs_boOpen stays held while cs_cameraCondition is taken below, so the open state and the
        // camera name are cleared as one step for whoever takes cs_boOpen first. A partial close
        // (full false), used when the connection kind changes, keeps the model and assist fields.
        KorvLRLock open(cs_boOpen);
        info->boOpen = 0;
        info->openExCameraMode = 0;
        info->connectStatus = 0;
        if (full) {
            info->boCommonModel = 0;
            info->boMFAssistSupport = 0;
            info->savedMFAssistMode = 0;
        }
        KorvLRLock cond(cs_cameraCondition);
        info->cameraCondition.cameraName[0] = 0;
    }
    // The event goes out before the handle is cleared, so the callback still receives the handle
    // of the camera that is closing, while boOpen already reads 0.
    if (info->pfnNotify) {
        korvlrNotify(info, KORVLR_EVENT_SESSION_CLOSED);
        sharedStore(info->throughImageZoom, 1);
    }
    korvlr::sleepMs(kCloseDelayMs);
    info->pKorvSDK->m_pfnClose(cameraHandle(info));
    setCameraHandle(info, nullptr);
}

// Drops a camera that was opened but never announced: boOpen is still 0 and no opened event was
// sent, so no closed event is sent either.
void closeNewHandle(_KORVLR_INFO* info) {
    korvlr::sleepMs(kCloseDelayMs);
    info->pKorvSDK->m_pfnClose(info->hCamera);
    setCameraHandle(info, nullptr);
}

// Brings the camera's card recording in line; the camera's mode has been checked by the caller.
bool applyMediaRecord(_KORVLR_INFO* info, bool jpeg, bool raw) {
    // Returns false only for a failure that should end the session. Live view and its zoom are put
    // aside for the change and restored after it, and cs_setMediaRecord keeps two callers from
    // interleaving these steps.
    CKorvSDK* sdk = info->pKorvSDK;
    QSDK_Handle h = info->hCamera;
    KorvLRLock media(cs_setMediaRecord);

    // Turns a result into "keep the session". With -1 the error number decides: a busy camera
    // counts as success although nothing was changed, because a later keepAlive pass compares the
    // setting again and retries. Any other nonzero result is a failure without a look at the error
    // number.
    auto verdict = [&](long r) {
        if (r == 0) return true;
        if (r != -1) return false;
        long err = lastErrorNumber(sdk, h);
        debugmsg("SetMediaRecord Failed. ErrorCode=[0x%04lx]", err);
        return err == QSDK_ERR_BUSY || err == QSDK_ERR_BUSY_RETRY;
    };

    long current = 0;
    long r = sdk->m_pfnGetMediaRecord(h, &current);
    if (r != 0) return verdict(r);
    // Raw is tested before JPEG only after the pair has been ruled out: jpeg false and raw true
    // gives QSDK_MEDIAREC_RAW, both false gives QSDK_MEDIAREC_NONE.
    long wanted = jpeg && raw ? QSDK_MEDIAREC_JPEG_RAW : raw ? QSDK_MEDIAREC_RAW : jpeg ? QSDK_MEDIAREC_JPEG : QSDK_MEDIAREC_NONE;
    // The usual outcome of a pass. Leaving here keeps the steps below, which interrupt live view,
    // from running every time the session is probed.
    if (current == wanted) return true;

    bool liveView = sharedLoad(info->boLiveView) != 0;
    if (liveView) sdk->m_pfnSetProp(h, QSDK_API_STOP_LIVEVIEW, 0);

    std::string product, vendor;
    {
        // The two names are copied out so that cs_cameraDeviceInfo is not held during the camera
        // commands that follow.
        KorvLRLock dev(cs_cameraDeviceInfo);
        product = fieldText(info->cameraDeviceInfo.product, sizeof info->cameraDeviceInfo.product);
        vendor = fieldText(info->cameraDeviceInfo.vendor, sizeof info->cameraDeviceInfo.vendor);
    }
    bool zoomChanged = false;
    long zoom = 0;
    if (product != "Pell-1" && vendor == "KORVALUX") {
        // The zoom is touched only if it could be read and is not already 1. With a zoom of 5 the
        // camera goes to 1, takes the new recording setting and returns to 5; zoomChanged
        // remembers that there is something to put back.
        if (sdk->m_pfnGetProp(h, QSDK_API_GET_LIVEVIEW_ZOOM, 1, &zoom) == 0 && zoom != 1) {
            sdk->m_pfnSetProp(h, QSDK_API_SET_LIVEVIEW_ZOOM, 1, 1L);
            zoomChanged = true;
        }
    }
    r = sdk->m_pfnSetMediaRecord(h, wanted);
    // The zoom is restored whether or not the recording change succeeded, and before live view
    // starts again.
    if (zoomChanged) sdk->m_pfnSetProp(h, QSDK_API_SET_LIVEVIEW_ZOOM, 1, zoom);
    // The restart flag is cleared only once live view is really running again; if the start fails,
    // the flag keeps its value.
    if (liveView && sdk->m_pfnSetProp(h, QSDK_API_START_LIVEVIEW, 0) == 0) sharedStore(info->boReStartLiveView, 0);
    return verdict(r);
}

void keepAlive(_KORVLR_INFO* info) {
    CKorvSDK* sdk = info->pKorvSDK;
    QSDK_DeviceInformation scratch{};
    // The answer is thrown away; the call only shows whether the camera still responds.
    // QSDK_ERR_BUSY_RETRY counts as alive, any other error ends the session.
    long r = sdk->m_pfnGetDeviceInfo(info->hCamera, &scratch);
    bool close = false;
    if (r != 0) {
        long err = lastErrorNumber(sdk, info->hCamera);
        if (err != QSDK_ERR_BUSY_RETRY) {
            debugmsg("ThreadSession:QSDK_GetDeviceInfo Failed. ErrorCode=[0x%04lx]", err);
            close = true;
        }
    }
    if (!close) {
        // The settings are read again here, so a change of the card settings reaches an open
        // camera on the next pass. A refused change closes the session just as a failed probe
        // does.
        const SessionSettings settings = RefreshSettings(info);
        close = !SetMediaRecord(info, settings.cardJPEG, settings.cardRAW);
    }
    if (close) {
        // Never under a running transfer: the dispatcher lock first, as every close takes it.
        KorvSDKLock dispatcher(sdk);
        // boOpen is read only after the dispatcher lock is held: the wait for that lock can be
        // long, and a session closed meanwhile must not be closed a second time.
        bool open;
        {
            KorvLRLock g(cs_boOpen);
            open = info->boOpen != 0;
        }
        if (open) closeSession(info, true);
    }
}

// One pass with no camera open. Returns with hCamera set only when the camera was opened.
void detectAndOpen(_KORVLR_INFO* info, const SessionSettings& settings, std::string& remembered,
                   double& dialogTime) {
    CKorvSDK* sdk = info->pKorvSDK;
    {
        KorvLRLock cond(cs_cameraCondition);
        memset(&info->cameraCondition, 0, sizeof info->cameraCondition);
    }
    std::string address;
    if (settings.wiFiDetectionMethod == 1) address = settings.cameraIPAddress;
    long flags = settings.connectType;
    const char* detectAddress = nullptr;
    // A discovered camera is looked for at its remembered address first, with flags rewritten from
    // discovery to address, so the later cameraOpen also goes by address. If that detection finds
    // nothing, remembered is cleared and the next pass does a full discovery again.
    if ((flags & QSDK_IF_NETWORK_DISCOVERY) && !remembered.empty()) {
        address = remembered;
        flags = QSDK_IF_NETWORK_ADDRESS;
        detectAddress = address.c_str();
        debugmsg("ThreadSession:QSDK_Detect(%ld,IP=[%s]) calll", 32L, address.c_str());
    } else if (flags & QSDK_IF_NETWORK_ADDRESS) {
        detectAddress = address.c_str();
        debugmsg("ThreadSession:QSDK_Detect(%ld,IP=[%s]) calll", flags, address.c_str());
    } else {
        debugmsg("ThreadSession:QSDK_Detect(%ld) calll", flags);
    }

    long count = 0;
    long r = sdk->m_pfnDetect(flags, detectAddress, nullptr, &count);
    if (r != 0 || count < 1) {
        HideMtpMessage(nullptr, nullptr, nullptr);
        // Moving the dialog time to now holds back a new USB mode dialog for 5 s after a pass that
        // found no camera.
        dialogTime = korvlr::nowSeconds();
        setCameraHandle(info, nullptr);
        remembered.clear();
        return;
    }

    long err = 0;
    if (cameraOpen(info, count, flags, address.c_str(), &err) != 0) {
        debugmsg("ThreadSession:QSDK_Open Failed. ErrorCode=[0x%04lx]", err);
        // The camera is there but in a mode this edition does not accept, so the user is asked to
        // change it. Detecting by model name finds out which camera to name in the dialog; if none
        // of the names matches, the preset model is used.
        if (err == QSDK_ERR_NOT_TETHER_MODE) {
            int n = zrmEdition() ? kProbeModelsZRM : static_cast<int>(sizeof kProbeModels / sizeof kProbeModels[0]);
            const char* model = zrmEdition() ? "ZRM 5A" : "Pell-2";
            for (int i = 0; i < n; ++i) {
                long found = 0;
                if (sdk->m_pfnDetect(flags, nullptr, kProbeModels[i], &found) == 0 && found >= 1) {
                    model = kProbeModels[i];
                    break;
                }
            }
            debugmsg("ThreadSession:QSDK_Open MTPMode");
            ShowMtpMessage(nullptr, nullptr, &dialogTime, model);
        }
        setCameraHandle(info, nullptr);
        return;
    }

    HideMtpMessage(nullptr, nullptr, nullptr);
    debugmsg("ThreadSession:QSDK_GetDeviceInfo calll");
    QSDK_DeviceInformation scratch{};
    r = sdk->m_pfnGetDeviceInfo(info->hCamera, &scratch);
    std::string product = fieldText(scratch.product, sizeof scratch.product);
    // The stand-alone edition turns this one product away even though its mode was accepted by
    // cameraOpen.
    if (r != 0 || (standAloneEdition() && product == "Ombrix K9")) {
        closeNewHandle(info);
        return;
    }
    // Only a true discovery pass stores the address. After a pass that used the remembered one,
    // flags no longer carries the discovery bit and the old value stays.
    if (flags & QSDK_IF_NETWORK_DISCOVERY) remembered = fieldText(scratch.address, sizeof scratch.address);

    const SessionSettings reread = RefreshSettings(info);
    ReadUseSerialTag(info);
    {
        KorvLRLock dev(cs_cameraDeviceInfo);
        info->cameraDeviceInfo = scratch;
    }
    // The card recording is set as the camera opens, before the application hears of it.
    bool mediaOk = !(info->openExCameraMode & QSDK_CAMERAMODE_TETHER) ||
                   applyMediaRecord(info, reread.cardJPEG, reread.cardRAW);
    // applyMediaRecord is called directly because SetMediaRecord returns true without doing
    // anything while boOpen is 0, as it still is here. A camera outside tether mode skips the step
    // and counts as fine.
    if (!mediaOk) {
        closeNewHandle(info);
        return;
    }
    {
        KorvLRLock cond(cs_cameraCondition);
        std::string vendor = fieldText(scratch.vendor, sizeof scratch.vendor);
        snprintf(info->cameraCondition.cameraName, sizeof info->cameraCondition.cameraName, "%s %s", vendor.c_str(),
                 product.c_str());
    }
    {
        KorvLRLock open(cs_boOpen);
        info->boOpen = 1;
    }
    // Read before the opened event, so the owner and comment texts are already in place when the
    // application hears of the session. The result is not checked: a camera that gives no texts
    // still opens.
    GetImageInfomation(info);
    korvlrNotify(info, KORVLR_EVENT_SESSION_OPENED);
    {
        KorvLRLock open(cs_boOpen);
        // This is a comparison for equality, not a bit test: any connectType other than exactly
        // QSDK_IF_USB gives 2. The switch test in runSession compares the same way, so an
        // unchanged setting never looks like a switch.
        info->connectStatus = reread.connectType == QSDK_IF_USB ? 1 : 2;
    }
}

}  // namespace

// Does nothing without an info or a callback. The handle is fetched at the time of the call, so
// callers must send an event while the handle they mean is still set.
void korvlrNotify(_KORVLR_INFO* info, long event) {
    if (info && info->pfnNotify) info->pfnNotify(cameraHandle(info), event, info->userParam);
}

namespace {

SessionSettings settingsOf(const _KORVLR_PROPERTY& p) {
    SessionSettings s;
    s.transferJPEG = p.TransferJPEG != 0;
    s.transferRAW = p.TransferRAW != 0;
    s.cardJPEG = p.CardJPEG != 0;
    s.cardRAW = p.CardRAW != 0;
    s.connectType = p.ConnectType;
    s.wiFiDetectionMethod = p.WiFiDetectionMethod;
    memcpy(s.cameraIPAddress, p.CameraIPAddress, sizeof p.CameraIPAddress);
    // The address in the record may fill its whole field without a NUL, so the copy needs room for
    // one byte more than that field.
    s.cameraIPAddress[sizeof p.CameraIPAddress] = 0;
    return s;
}

}  // namespace

SessionSettings RefreshSettings(_KORVLR_INFO* info) {
    // The record is large; the copy lives on the heap, not on a thread's stack.
    auto local = std::make_unique<_KORVLR_PROPERTY>();
    {
        KorvLRLock lock(cs_property);
        *local = info->property;
    }
    // The files are read outside cs_property: a slow read never holds up a reader.
    ReadProperty(local.get());
    {
        KorvLRLock lock(cs_property);
        info->property = *local;
    }
    // Built from the local copy rather than from info->property, so the caller gets one consistent
    // set of values even if the shared record changes right after the unlock.
    return settingsOf(*local);
}

// Returns 0 with the handle and mode stored in info, or the result of the last failed attempt with
// its error in *errorNumber. If nothing was tried at all, that is -1 with error 0. The address is
// tried first, then the enumerated devices in order: with count 2 these are "ENUM:0" and "ENUM:1".
int cameraOpen(_KORVLR_INFO* info, long count, long flags, const char* address, long* errorNumber) {
    CKorvSDK* sdk = info->pKorvSDK;
    long err = 0;
    int result = -1;
    // Opens one device by name and keeps it only if it passes the checks. On false no handle stays
    // open: a device that opened but was turned down is closed here, and info is left untouched.
    auto tryOpen = [&](const std::string& name, bool checkZRM) -> bool {
        QSDK_Handle h = nullptr;
        long mode = 0;
        long r = sdk->m_pfnOpenEx(name.c_str(), &h, &mode, nullptr);
        if (r != 0) {
            err = lastErrorNumber(sdk, info->hCamera);
            result = static_cast<int>(r);
            return false;
        }
        // A device reached by address has no index to ask for its model, so it must be opened
        // before its product name can be checked.
        if (checkZRM) {
            QSDK_DeviceInformation dev{};
            bool ok = sdk->m_pfnGetDeviceInfo(h, &dev) == 0 &&
                      fieldText(dev.product, sizeof dev.product).find("ZRM") != std::string::npos;
            if (!ok) {
                sdk->m_pfnClose(h);
                result = -1;
                return false;
            }
        }
        if (modeAccepted(mode)) {
            setCameraHandle(info, h);
            info->openExCameraMode = mode;
            result = 0;
            return true;
        }
        sdk->m_pfnClose(h);
        // The open itself succeeded, so the error is set by hand; detectAndOpen relies on this
        // value to show the USB mode dialog.
        err = QSDK_ERR_NOT_TETHER_MODE;
        result = -1;
        return false;
    };

    if (flags & QSDK_IF_NETWORK_ADDRESS) {
        if (tryOpen(std::string("IPV4:") + (address ? address : ""), zrmEdition())) {
            *errorNumber = 0;
            return 0;
        }
    }
    if ((flags & (QSDK_IF_USB | QSDK_IF_NETWORK_DISCOVERY)) && count >= 1) {
        for (long i = 0; i < count; ++i) {
            if (zrmEdition()) {
                char serial[256] = {}, model[256] = {};
                sdk->m_pfnGetSerialNo(i, serial, model);
                model[sizeof model - 1] = 0;
                // The ZRM edition filters by model name before opening, so other cameras on the
                // same computer are never opened by this loop.
                if (!strstr(model, "ZRM")) continue;
            }
            if (tryOpen("ENUM:" + std::to_string(i), false)) {
                *errorNumber = 0;
                return 0;
            }
        }
    }
    *errorNumber = err;
    return result;
}

bool SetMediaRecord(_KORVLR_INFO* info, bool jpeg, bool raw) {
    {
        KorvLRLock open(cs_boOpen);
        // With no session open, or a camera outside tether mode, there is nothing to bring in
        // line, and true keeps keepAlive from closing the session. cs_boOpen is released before
        // the camera commands begin.
        if (!info->boOpen || !(info->openExCameraMode & QSDK_CAMERAMODE_TETHER)) return true;
    }
    return applyMediaRecord(info, jpeg, raw);
}

int GetImageInfomation(_KORVLR_INFO* info) {
    CKorvSDK* sdk = info->pKorvSDK;
    long r = sdk->m_pfnGetProp(info->hCamera, QSDK_API_GET_OWNER, 2, info->ownerText1, info->ownerText2);
    // Both buffers are terminated even when the call failed, so readers always find an ended
    // string. Only -1 stops here; after any other result the comment is still read and its result
    // is the one returned.
    info->ownerText1[sizeof info->ownerText1 - 1] = 0;
    info->ownerText2[sizeof info->ownerText2 - 1] = 0;
    if (r == -1) return -1;
    r = sdk->m_pfnGetProp(info->hCamera, QSDK_API_GET_COMMENT, 1, info->comment);
    info->comment[sizeof info->comment - 1] = 0;
    return static_cast<int>(r);
}

int SetImageInfomation(_KORVLR_INFO* info, const char* text1, const char* text2, const char* comment) {
    CKorvSDK* sdk = info->pKorvSDK;
    long r = sdk->m_pfnSetProp(info->hCamera, QSDK_API_SET_OWNER, 2, text1, text2);
    // If the owner texts cannot be written, the comment on the camera is left as it was.
    if (r != 0) return static_cast<int>(r);
    return static_cast<int>(sdk->m_pfnSetProp(info->hCamera, QSDK_API_SET_COMMENT, 1, comment));
}

namespace {

// Init must succeed before anything else is called, and every later way out of the loop passes the
// m_pfnExit at the end. The stop event is checked at the top of a pass and again during the wait.
int64_t runSession(void* arg) {
    auto* info = static_cast<_KORVLR_INFO*>(arg);
    CKorvSDK* sdk = info->pKorvSDK;
    {
        KorvLRLock open(cs_boOpen);
        info->boOpen = 0;
        info->openExCameraMode = 0;
    }
    if (sdk->m_pfnInit(sdk->GetHModule()) != 0) {
        debugmsg("ThreadSession:QSDK_Init Failed.");
        return 0;
    }
    info->connectStatus = 0;
    std::string remembered;
    // Starting 5 s in the past lets the first dialog appear without waiting out the limit in
    // ShowMtpMessage.
    double dialogTime = korvlr::nowSeconds() - 5.0;

    while (WaitForSingleObject(info->hStopEvent, 0) == WAIT_TIMEOUT) {
        // Written by ReceiveNotification on another thread.
        if (!sharedLoad(info->boSleep)) {
            const SessionSettings settings = RefreshSettings(info);
            {
                KorvSDKLock dispatcher(sdk);
                const long type = settings.connectType;
                bool switched;
                {
                    KorvLRLock open(cs_boOpen);
                    // A status of 0 matches neither line, so nothing is closed when no session is
                    // up. Status 1 with a network type, or 2 with QSDK_IF_USB, is a switch.
                    switched = (info->connectStatus == 1 && type != QSDK_IF_USB) ||
                               (info->connectStatus == 2 && type == QSDK_IF_USB);
                }
                if (switched) {
                    closeSession(info, false);
                    // The dispatcher lock is still held during this pause, so whatever needs that
                    // lock waits until the 5 s are over.
                    korvlr::sleepMs(kSwitchDelayMs);
                }
            }
            bool open;
            {
                KorvLRLock g(cs_boOpen);
                open = info->boOpen != 0;
            }
            if (open) {
                EnterCriticalSectionForBackup(0);
                keepAlive(info);
                LeaveCriticalSectionForBackup(0);
            } else {
                detectAndOpen(info, settings, remembered, dialogTime);
            }
        }
        int64_t wait;
        {
            KorvLRLock g(cs_boOpen);
            // An open network camera is probed every second; USB sessions and passes without a
            // camera wait 5 s. The wait is on the stop event, so a stop ends it early.
            wait = info->boOpen && info->connectStatus == 2 ? kPassNetworkMs : kPassUsbMs;
        }
        if (korvlr::waitMs(info->hStopEvent, wait) != WAIT_TIMEOUT) break;
    }

    HideMtpMessage(nullptr, nullptr, nullptr);
    {
        KorvLRLock open(cs_boOpen);
        if (info->boOpen) {
            // The camera is closed before m_pfnExit, which runs in both branches to pair with the
            // Init above. No closed event is sent on this path.
            korvlr::sleepMs(kCloseDelayMs);
            sdk->m_pfnClose(info->hCamera);
            setCameraHandle(info, nullptr);
            sdk->m_pfnExit();
            info->boOpen = 0;
            info->openExCameraMode = 0;
        } else {
            sdk->m_pfnExit();
        }
    }
    return 0;
}

}  // namespace

// Every path returns 0, so the thread's result does not tell a failed Init or an exception from a
// normal stop.
int64_t ThreadSession(void* arg) {
    try {
        return runSession(arg);
    } catch (...) {
        // Nothing may escape into the thread's start routine.
        debugmsg("ThreadSession exception");
        return 0;
    }
}

void ReadUseSerialTag(_KORVLR_INFO* info) {
    if (!info) return;
    try {
        info->boUseSerialTag = kvsession::readUseSerialTag() ? 1 : 0;
    } catch (...) {
        // A failed read counts as "off". Caught here, it costs only this setting; left to
        // ThreadSession, the exception would end the whole session thread.
        info->boUseSerialTag = 0;
    }
}
