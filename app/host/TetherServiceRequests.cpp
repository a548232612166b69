// The tether service: the host's requests and the tables they answer with.
#include "kvtether/TetherService.h"

#include <cmath>
#include <cstring>

#include "TetherServiceParts.h"
#include "korvlr/KorvLR_IF.h"
#include "kvcamera/KVTLogCaught.h"
#include "kvplatform/ending.h"
#include "kvplatform/log.h"
#include "qsdk/QSDK.h"

using namespace tetherservice;

namespace {

// Answers the host's requests: it lists the camera, sets the device id, starts shots, describes
// and queues images, reports settings and shuts down. Answers go out under the request's
// messageId, as "ok" or, through SendErrorMessage, as "error". Capture ids are looked up in
// m_ImageManager, and a download moves its image from there to m_DownloadQueue. Shots run on
// threads of their own, started under m_csShotThreads, so a request does not wait for an exposure.
// Shutdown either puts the camera back and calls its callback at once, or stores the callback
// while downloads remain.
constexpr uint32_t kInvalidCaptureId = 65535;
constexpr const char* kInvalidCaptureIdText = "invalid capture id";
// The unsigned form of -1: CreateCameraSettingsTable returns it cast to int32_t, while the host is
// sent 4294967295.
constexpr uint32_t kSettingsError = 4294967295u;
// A "doCapture" that shoots nothing: the reason is its description.
constexpr uint32_t kCaptureRefused = 4294967295u;
// Five reads with a pause of one second between them, so at most four seconds of sleeping before
// CreateDeviceTable gives up.
constexpr int kDeviceInfoReads = 5;

}  // namespace

// Returns null when there is no camera or its information cannot be read. The retries sleep on the
// calling thread, so a caller must be able to wait.
std::unique_ptr<AgLuaTETable> CImageCaptureTetherService::CreateDeviceTable() {
    if (!m_Camera) return nullptr;
    QSDK_DeviceInformation info{};
    int64_t r = -1;
    for (int read = 1; read <= kDeviceInfoReads; ++read) {
        // Cleared for each try, so nothing a failed read left behind mixes into the next result.
        std::memset(&info, 0, sizeof info);
        r = m_Camera->GetDeviceInfo(&info);
        if (r == 0) break;
        // The session copies a record it keeps: it fails only once the camera is gone, which
        // no wait brings back (it is added again when found), and the host waits meanwhile.
        if (read == kDeviceInfoReads || r == KORVLR_ERR_NO_SESSION) {
            debugmsg("GetDeviceInfo ERROR = [%d]", int(r));
            return nullptr;
        }
        serviceClock().SleepMs(1000);
        debugmsg("GetDeviceInfo retry");
    }
    debugmsg("GetDeviceInfo OK");
    const std::string serial = FieldText(info.serialNumber, sizeof info.serialNumber);
    auto t = std::make_unique<AgLuaTETable>();
    t->setValue("device_id", Text(serial.empty() ? "Unknown" : serial));
    t->setValue("name", Text(FieldText(info.vendor, sizeof info.vendor) + " " + FieldText(info.product, sizeof info.product)));
    t->setValue("serialNumber", Text(serial));
    return t;
}

// Returns 0 and fills out only when the whole table was built. If anything throws, out is left as
// it was and the result is nonzero.
int32_t CImageCaptureTetherService::CreateCameraSettingsTable(std::unique_ptr<AgLuaTETable>& out) {
    try {
        auto t = std::make_unique<AgLuaTETable>();
        auto text = [&](const char* key, const std::string& value) {
            debugmsg("%s:%s", key, value.c_str());
            t->setValue(key, Text(value));
        };
        if (m_isMovieMode.load()) {
            // The host still finds all four keys in movie mode, each with an empty text.
            for (const char* key : {"isoSpeed", "aperture", "shutter", "whiteBalance"}) text(key, "");
        } else {
            const KVCAMERA_CONDITION c = LastCondition();
            const int64_t iso = c.lSensitivity;
            // Values from -4 to -1 become text: -3 gives "AUTO3", and -1 gives "AUTO1", or plain
            // "AUTO" when IsPell1 holds. Other values are sent as a number, so the host must
            // accept both types under this key.
            if (iso >= -4 && iso <= -1) {
                const bool plain = iso == -1 && m_Camera && m_Camera->IsPell1();
                text("isoSpeed", plain ? std::string("AUTO") : "AUTO" + std::to_string(-iso));
            } else {
                debugmsg("%s:%ld", "isoSpeed", long(iso));
                t->setValue("isoSpeed", Number(double(iso)));
            }
            text("aperture", FieldText(c.szApertureText, sizeof c.szApertureText));
            text("shutter", FieldText(c.szShutterSpeedText, sizeof c.szShutterSpeedText));
            text("whiteBalance", FieldText(c.szWBText, sizeof c.szWBText));
        }
        out = std::move(t);
        return 0;
    } catch (...) {
        KVTLogCaught("CImageCaptureTetherService::CreateCameraSettingsTable");
        return int32_t(kSettingsError);
    }
}

// A null description leaves the error_description key out altogether. The code travels as a
// double, which holds each 32-bit value exactly.
void CImageCaptureTetherService::SendErrorMessage(int32_t messageId, uint32_t code, const char* description) {
    AgLuaTETable t;
    t.setValue("error_code", Number(double(code)));
    if (description) {
        debugmsg("SendErrorMessage - error code: %xd, message: %s", code, description);
        t.setValue("error_description", Text(description));
    } else {
        debugmsg("SendErrorMessage - error code: %xd", code);
    }
    SendMessageToHost(messageId, "error", &t);
}

// ---- Parameters ----

std::string CImageCaptureTetherService::ReadTextParameter(const AgLuaTE* data, const char* key) {
    // Data that is not a table and a missing key both give an empty string, so the caller cannot
    // tell them from an empty value.
    if (!data || data->tag() != kAgLuaTETable) return {};
    const AgLuaTE* v = static_cast<const AgLuaTETable*>(data)->getValue(key);
    return v ? v->stringValue() : std::string();
}

// Accepts only a number, not a text that looks like one. A fraction is cut off, so 12.9 gives 12.
// On failure *id keeps its value, which is why the callers set it to 0 before they log it.
bool CImageCaptureTetherService::ReadCaptureId(const AgLuaTE* data, const char* key, int32_t* id) {
    if (!data || data->tag() != kAgLuaTETable) return false;
    const AgLuaTE* v = static_cast<const AgLuaTETable*>(data)->getValue(key);
    if (!v || v->tag() != kAgLuaTENumber) return false;
    const double d = v->numberValue();
    // Truncation toward zero is only defined for a finite value that lands inside int32.
    if (!std::isfinite(d) || d <= -2147483649.0 || d >= 2147483648.0) return false;
    *id = int32_t(d);
    return true;
}

// ---- Requests ----

void CImageCaptureTetherService::ListDevicesRequest(int32_t messageId, const AgLuaTE*) {
    debugmsg("<<< listDevices >>>");
    auto devices = std::make_unique<AgLuaTETable>();
    if (m_Camera && m_Camera->IsConnected()) {
        // When the table cannot be built, the host still gets "ok", with an empty device list.
        if (std::unique_ptr<AgLuaTETable> device = CreateDeviceTable()) {
            // The key is 1 because Lua lists count from 1.
            devices->setValue(Number(1), std::move(device));
            // ShutdownRequest looks at this flag: only after a device was listed does it leave its
            // work until the queued downloads are done.
            m_isDeviceAdded.store(true);
        }
    }
    AgLuaTETable answer;
    answer.setValue("devices", std::move(devices));
    SendMessageToHost(messageId, "ok", &answer);
}

void CImageCaptureTetherService::GetDeviceInfoRequest(int32_t, const AgLuaTE*) { debugmsg("<<< getDeviceInfo >>>"); }

void CImageCaptureTetherService::ConnectDeviceRequest(int32_t, const AgLuaTE* data) {
    debugmsg("<<< connectDevice >>>");
    const std::string id = ReadTextParameter(data, "device_id");
    {
        // Both locks are held while the two ids change, m_csConnect taken first. They are released
        // before the event below is set, so the reading thread does not wake into a held lock.
        std::lock_guard connect(m_csConnect);
        std::lock_guard held(m_csDeviceID);
        // A nonempty id is what lets the reading thread announce the existing images and read new
        // ones; an empty one keeps it from doing so.
        m_DeviceID = id;
        m_LastDeviceID.clear();
    }
    debugmsg("m_DeviceID=[%s]", id.c_str());
    // The images found at start are told now, beside a first release rather than before it.
    if (m_hReadWakeEvent) SetEvent(m_hReadWakeEvent);
}

void CImageCaptureTetherService::DisconnectDeviceRequest(int32_t, const AgLuaTE*) {
    debugmsg("<<< disconnectDevice >>>");
}

void CImageCaptureTetherService::DoCaptureRequest(int32_t messageId, const AgLuaTE*) {
    debugmsg("<<< doCapture >>>");
    // Decided before the answer, so that "ok" means a shot, or a bulb start or end, is on its way.
    const std::string refused = StartCapture();
    // StartCapture gives an empty string when its thread was started and a reason otherwise.
    if (!refused.empty()) {
        debugmsg("doCapture refused: %s", refused.c_str());
        SendErrorMessage(messageId, kCaptureRefused, refused.c_str());
        return;
    }
    debugmsg("doCapture OK st=[%d]", 0);
    SendMessageToHost(messageId, "ok", nullptr);
}

// Starts the thread that suits the camera's shoot mode and returns at once. An empty result means
// the thread was started, not that the shot succeeded; any other result is the text the host
// receives.
std::string CImageCaptureTetherService::StartCapture() {
    if (!m_Camera || !m_Camera->HasSession() || !m_Camera->IsConnected()) return "no camera is connected";
    std::string why;
    // Shooting on would only fill the camera with images that wait behind it.
    if (ImageWaitsUnsaved(&why)) return "an image waits to be saved (" + why + ")";
    if (m_isMovieMode.load()) return "the camera is in movie mode";
    // The camera is asked outside the handle lock: camera locks come before the service's.
    switch (m_Camera->GetShootMode()) {
    case KVCAMERA_SHOOTMODE_SEQUENTIAL:
        debugmsg("busy:ShootMode Sequential!!");
        return "the camera is shooting a sequence";
    // While a bulb exposure is open, a second doCapture ends it instead of starting a shot.
    case KVCAMERA_SHOOTMODE_BULB: {
        // Held over both the running test and the start, so two requests cannot both find the
        // handle free and start a thread into it.
        std::lock_guard g(m_csShotThreads);
        if (ShotThreadRunning(m_hBulbEndThread)) return "the bulb exposure is being ended";
        return StartShotThread(m_hBulbEndThread, &BulbEndThreadProc) ? "" : "the bulb exposure could not be ended";
    }
    case KVCAMERA_SHOOTMODE_NORMAL: {
        debugmsg("busy:ShootMode Normal!!");
        // Asking the camera whether it can cancel waits behind a transfer that stalls; the
        // host's requests must not, so the cancel has a thread of its own.
        std::lock_guard g(m_csShotThreads);
        // Both outcomes return a reason, so the host gets an error for this request even when a
        // cancel was started.
        if (ShotThreadRunning(m_hCancelThread) || !StartShotThread(m_hCancelThread, &CancelThreadProc))
            return "a shot is running";
        return "a shot is running; it is cancelled where the camera can";
    }
    case KVCAMERA_SHOOTMODE_NONE: {
        if (!m_Camera->IsCanShoot()) {
            debugmsg("busy:can not shoot!!");
            return "the camera cannot shoot now";
        }
        const bool bulb = m_Camera->IsBulb();
        std::lock_guard g(m_csShotThreads);
        if (!bulb) {
            if (ShotThreadRunning(m_hShootThread)) return "a shot is running";
            return StartShotThread(m_hShootThread, &ShootThreadProc) ? "" : "the shot could not be started";
        }
        // A bulb start has to wait for both bulb threads, while an ordinary shot looks only at its
        // own.
        if (ShotThreadRunning(m_hBulbEndThread) || ShotThreadRunning(m_hBulbStartThread))
            return "a bulb exposure is starting or ending";
        return StartShotThread(m_hBulbStartThread, &BulbStartThreadProc) ? "" : "the bulb exposure could not be started";
    }
    default:
        return "the camera is in an unknown shooting state";
    }
}

void CImageCaptureTetherService::DownloadThumbnailRequest(int32_t messageId, const AgLuaTE*) {
    debugmsg("<<< downloadThumbnail >>>");
    SendErrorMessage(messageId, kInvalidCaptureId, kInvalidCaptureIdText);
}

void CImageCaptureTetherService::GetCaptureInfoRequest(int32_t messageId, const AgLuaTE* data) {
    debugmsg("<<< getCaptureInfo >>>");
    int32_t id = 0;
    const bool known = ReadCaptureId(data, "capture_id", &id);
    debugmsg("getCaptureInfo: %d", id);
    // An id that cannot be read and one that is not registered get the same error. An image
    // already queued by startDownload is no longer found here.
    CImageItemRef item = known ? m_ImageManager.Find(id) : CImageItemRef();
    if (!item) {
        SendErrorMessage(messageId, kInvalidCaptureId, kInvalidCaptureIdText);
        return;
    }
    AgLuaTETable t;
    t.setValue("capture_id", Number(id));
    t.setValue("size", Number(double(item->size)));
    t.setValue("isFolder", Number(0));
    t.setValue("option", Number(0));
    t.setValue("szFileName", Text(item->displayName));
    SendMessageToHost(messageId, "ok", &t);
}

void CImageCaptureTetherService::StartDownloadRequest(int32_t messageId, const AgLuaTE* data) {
    debugmsg("<<< startDownload >>>");
    int32_t id = 0;
    const bool known = ReadCaptureId(data, "capture_id", &id);
    debugmsg("startDownload: %d", id);
    CImageItemRef item = known ? m_ImageManager.Find(id) : CImageItemRef();
    if (!item || !m_hDownloadMutex) {
        SendErrorMessage(messageId, kInvalidCaptureId, kInvalidCaptureIdText);
        return;
    }
    // Sent before the image is queued, so this answer goes ahead of whatever the taker of the
    // queue sends about the same id.
    SendMessageToHost(messageId, "ok", nullptr);
    // Queued before the id leaves the registry, so the idle test never sees it in neither.
    if (WaitForSingleObject(m_hDownloadMutex, kInfinite) == 0) {
        // The entry carries the image itself, so the download does not need the registry once the
        // id is removed below.
        m_DownloadQueue.push_back({id, item});
        ReleaseMutex(m_hDownloadMutex);
        // Raised once for each queued entry, and only after the mutex is free, so a thread it
        // wakes can get at the queue.
        ReleaseSemaphore(m_hDownloadSemaphore, 1, nullptr);
    }
    // From here a second startDownload with this id is answered as an invalid capture id.
    m_ImageManager.Remove(id);
}

void CImageCaptureTetherService::GetCameraSettingsRequest(int32_t messageId, const AgLuaTE*) {
    debugmsg("<<< getCameraSettings m_Camera=[0x%08x] >>>", unsigned(reinterpret_cast<uintptr_t>(m_Camera)));
    std::unique_ptr<AgLuaTETable> table;
    const int32_t r = m_Camera ? CreateCameraSettingsTable(table) : int32_t(kSettingsError);
    if (r != 0 || !table) {
        debugmsg("getCameraSettings error=[%d]", r);
        // Without a description, the host receives only the error code.
        SendErrorMessage(messageId, kSettingsError, nullptr);
        return;
    }
    SendMessageToHost(messageId, "ok", table.get());
}

// Ends the service's use of the camera in one of two ways. With downloads still queued it stores
// the callback and returns without calling it; otherwise it restores the camera here and then
// calls it.
void CImageCaptureTetherService::ShutdownRequest(ShutdownCallback callback, void* context) {
    debugmsg("CImageCaptureTetherService::ShutdownRequest start");
    // From here a camera that goes silent is not waited for; the shot in hand still comes
    // while its bytes do.
    kvp::beginProcessEnd();
    if (m_isDeviceAdded.load() && GetDownloadQueueCount() != 0) {
        {
            std::lock_guard held(m_csDeviceID);
            // With the id empty, ReadNewImage fetches nothing new from the camera while the queue
            // drains.
            m_DeviceID.clear();
            m_LastDeviceID.clear();
        }
        {
            std::lock_guard g(m_csShutdownCallback);
            m_shutdownCallback = callback;
            m_shutdownContext = context;
        }
        debugmsg("CImageCaptureTetherService::ShutdownRequest end");
        return;
    }
    debugmsg("%s EnterCriticalSectionForBackup", "ShutdownRequest");
    if (m_Camera) {
        m_Camera->EnterCriticalSectionForBackup(KVCAMERA_BACKUPLOCK_SHUTDOWN);
        // An exception is logged here and goes no further, so the backup lock is always left and
        // the callback still runs.
        try {
            if (m_Camera->IsConnected()) {
                if (m_Camera->GetShootMode() == KVCAMERA_SHOOTMODE_BULB) {
                    // An open bulb exposure is ended before live view, zoom and priority are put
                    // back.
                    m_Camera->SetShootMode(KVCAMERA_SHOOTMODE_NONE);
                    if (m_Camera->IsSupportReleaseEx())
                        m_Camera->ShootEx(QSDK_RELEASEEX_BULB_END, nullptr, true, true, 10000);
                    else
                        m_Camera->Shoot(QSDK_RELEASE_BULB_END, nullptr, true, true, 10000);
                }
                bool stopped = false;
                // True only when live view was running and its stop returned 0; the manual focus
                // assist mode below is restored only in that case.
                if (m_Camera->IsAppStartLiveView()) stopped = m_Camera->StopLiveView(0) == 0;
                if (!m_Camera->IsPell1()) {
                    int64_t zoom = 1;
                    // The zoom is changed only when it could be read and is not already 1, and the
                    // autofocus settings are restored only along with it.
                    if (m_Camera->GetThroughImageZoom(&zoom) == 0 && zoom != 1) {
                        m_Camera->ChangeLiveViewZoom(1, false, false, 10000);
                        m_Camera->RestoreAFSettings(false);
                    }
                }
                if (stopped) m_Camera->RestoreMFAssistMode();
                m_Camera->SetAppCameraPriorityMode(QSDK_PRIORITY_CAMERA, 0, 0);
            }
        } catch (...) {
            KVTLogCaught("ShutdownRequest");
        }
        m_Camera->LeaveCriticalSectionForBackup(KVCAMERA_BACKUPLOCK_SHUTDOWN);
    }
    debugmsg("%s LeaveCriticalSectionForBackup", "ShutdownRequest");
    // Called after the backup lock is left, so the callback does not run under it. A null callback
    // is allowed.
    if (callback) callback(context);
    debugmsg("CImageCaptureTetherService::ShutdownRequest end");
}
