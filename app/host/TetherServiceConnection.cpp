// The tether service: the camera's connection and condition as the host is told of them.
#include "kvtether/TetherService.h"

#include <cstring>

#include "TetherServiceParts.h"
#include "korvlr/KorvLR_IF.h"
#include "kvplatform/log.h"

using namespace tetherservice;

std::string CImageCaptureTetherService::DeviceID() {
    std::lock_guard held(m_csDeviceID);
    return m_DeviceID;
}

std::string CImageCaptureTetherService::LastDeviceID() {
    std::lock_guard held(m_csDeviceID);
    return m_LastDeviceID;
}

KVCAMERA_CONDITION CImageCaptureTetherService::LastCondition() {
    std::lock_guard g(m_csLastCondition);
    return m_LastCondition;
}

void CImageCaptureTetherService::ClearLastCameraCondition() {
    std::lock_guard g(m_csLastCondition);
    std::memset(&m_LastCondition, 0, sizeof m_LastCondition);
}

void CImageCaptureTetherService::confirmCameraConnect() {
    ShutdownCallback parked = nullptr;
    void* context = nullptr;
    {
        std::lock_guard g(m_csShutdownCallback);
        parked = m_shutdownCallback;
        context = m_shutdownContext;
    }
    if (parked) {
        if (GetDownloadQueueCount() == 0) {
            debugmsg("CImageCaptureTetherService::confirmCameraConnect shutdownCallback call");
            {
                std::lock_guard g(m_csShutdownCallback);
                m_shutdownCallback = nullptr;
                m_shutdownContext = nullptr;
            }
            parked(context);
        }
        return;
    }
    if (!m_Camera) return;
    QSDK_DeviceInformation info{};
    m_Camera->GetDeviceInfo(&info);
    const std::string serial = FieldText(info.serialNumber, sizeof info.serialNumber);
    std::string current;
    {
        std::lock_guard held(m_csDeviceID);
        if (!m_LastDeviceID.empty() && m_LastDeviceID == serial) {
            m_DeviceID = m_LastDeviceID;
            m_LastDeviceID.clear();
        }
        current = m_DeviceID;
    }
    const bool connected = m_Camera->IsConnected();
    if (connected == m_isDeviceAdded.load() && current == serial) return;

    // "listDevices" marks the camera known to the host without naming it. Forgotten here, a
    // host that lists again before the next pass would mark it again, and "deviceAdded" never
    // came: a listed camera that is here and unnamed is announced now instead.
    bool listedOnly = false;
    if (connected && current.empty() && m_isDeviceAdded.load()) {
        std::lock_guard held(m_csDeviceID);
        listedOnly = m_DeviceID.empty() && m_LastDeviceID.empty();
    }

    if (!m_isDeviceAdded.load() || listedOnly) {
        std::unique_ptr<AgLuaTETable> device = CreateDeviceTable();
        if (!device) {
            debugmsg("confirmCameraConnect Device is NULL");
            return;
        }
        SendMessageToHost(0, "deviceAdded", device.get());
        debugmsg("Send Message deviceAdded = [%s]", serial.c_str());
        // Named only once the host has it queued: the reading pass starts telling images on the
        // name, and no image may reach the host before its camera. A name the host gave since
        // (connectDevice) stays.
        {
            std::lock_guard held(m_csDeviceID);
            if (m_DeviceID == current) m_DeviceID = serial;
            m_LastDeviceID.clear();
        }
        m_isDeviceAdded.store(true);
        // The images found at start are told from now, while the host answers "deviceAdded".
        if (m_hReadWakeEvent) SetEvent(m_hReadWakeEvent);
        return;
    }

    std::string last;
    {
        std::lock_guard held(m_csDeviceID);
        if (!m_DeviceID.empty()) {
            m_LastDeviceID = m_DeviceID;
            m_DeviceID.clear();
        }
        last = m_LastDeviceID;
    }
    {
        std::lock_guard reading(m_csReading);
        // An image that waits to be saved is still announced to the host when it is.
        if (m_isReading || m_hasUnsaved.load() || m_ImageManager.Count() != 0 || GetDownloadQueueCount() != 0)
            return;
        if (!last.empty()) {
            debugmsg("Send Message deviceRemoved deviceID=[%s]", last.c_str());
            AgLuaTETable t;
            t.setValue("device_id", Text(last));
            SendMessageToHost(0, "deviceRemoved", &t);
        } else {
            debugmsg("m_LastDeviceID Not Set");
        }
        {
            std::lock_guard held(m_csDeviceID);
            m_LastDeviceID.clear();
        }
        m_isDeviceAdded.store(false);
    }
}

void CImageCaptureTetherService::SetMovieMode(bool on) {
    m_isMovieMode.store(on);
    m_bMovieMode.store(on ? 1 : 0);
}

void CImageCaptureTetherService::chkCameraCondition(bool scheduled) {
    if (!m_Camera) return;
    if (!m_Camera->IsConnected()) {
        // Entering movie mode disabled the controls (105); a camera gone in it leaves it, and
        // without the matching 106 every controller would stay disabled, also for the next camera.
        const bool wasMovie = m_isMovieMode.exchange(false);
        SetMovieMode(false);
        if (wasMovie) m_Camera->NotifyEvent(KVT_EVENTTYPE_SHOOT_END);
    }
    bool movie;
    if (m_Camera->IsSupportMode()) {
        long mode = 1;
        m_Camera->KLR_GetMode(&mode);
        movie = mode >= 257 && mode <= 264;
    } else {
        long drive = 4;
        m_Camera->KLR_GetDriveMode(&drive);
        movie = drive == 8;
    }
    if (movie != m_isMovieMode.load()) {
        SetMovieMode(movie);
        debugmsg("chkCameraCondition m_isMovieMode=[%d]", movie ? 1 : 0);
        if (movie) {
            SendCameraSettingsChanged();
            m_Camera->ClearCameraCondition();
            // The host now shows empty settings: the first poll after movie mode must report,
            // even when nothing changed meanwhile.
            ClearLastCameraCondition();
            m_Camera->NotifyEvent(KVT_EVENTTYPE_UPDATE);
            m_Camera->NotifyEvent(KVT_EVENTTYPE_SHOOT_START);
            return;
        }
        m_Camera->NotifyEvent(KVT_EVENTTYPE_SHOOT_END);
    } else if (movie) {
        return;
    }
    // Other readers' fresh reads store the camera as they found it (a shot's busy release
    // status, a half press's AF lock), and the panes show what is stored; this poll may no
    // longer find it, and its own record then says nothing changed.
    auto shown = std::make_unique<KVCAMERA_CONDITION>();
    std::memset(shown.get(), 0, sizeof(KVCAMERA_CONDITION));
    m_Camera->GetCameraCondition(*shown, true, scheduled);
    auto record = std::make_unique<KVCAMERA_CONDITION>();
    std::memset(record.get(), 0, sizeof(KVCAMERA_CONDITION));
    if (m_Camera->GetCameraCondition(*record, false, scheduled) != 0) return;
    if (m_Camera->IsPollingStopRequested()) return;
    bool changed = true;
    {
        std::lock_guard g(m_csLastCondition);
        if (std::memcmp(record.get(), &m_LastCondition, sizeof m_LastCondition) == 0) {
            if (std::memcmp(record.get(), shown.get(), sizeof m_LastCondition) == 0) return;
            changed = false;
        } else {
            std::memcpy(&m_LastCondition, record.get(), sizeof m_LastCondition);
        }
    }
    if (changed) {
        debugmsg("----- Camera Setting Changed! -----");
        SendCameraSettingsChanged();
    }
    // The host heard of this state already; the panes are told to read it again.
    m_Camera->NotifyEvent(KVT_EVENTTYPE_UPDATE);
}

void CImageCaptureTetherService::SendCameraSettingsChanged() {
    std::unique_ptr<AgLuaTETable> table;
    if (CreateCameraSettingsTable(table) == 0 && table) SendMessageToHost(0, "cameraSettingsChanged", table.get());
}
