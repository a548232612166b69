#pragma once
// The set-up pane's controller: card format, reset, the camera clock and its date display,
// the settings backup, the frame-guide grid window's preparation, the folder suffix and choice,
// and the file-name prefixes.
#include <atomic>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "kvcontrollers/KVTController.h"

class KVTCtrlSetUp : public KVTController {
public:
    // Largest settings block taken from the camera.
    static constexpr long kMaxBackupSize = 16L << 20;
    // Longest vendor or product text in the backup file name, in bytes.
    static constexpr size_t kMaxNamePart = 64;

    KVTCtrlSetUp();
    ~KVTCtrlSetUp() override;

    void NotifyEvent(uint64_t code, uint64_t param) override;
    void EnableControl() override;
    void DisableControl() override;
    bool IsAvailable(long priorityMode, const QSDK_DeviceInformation& info) override;
    void SetShowCtrl(bool shown) override;
    void GetReferenceCameraPropKeys(DeviceKeyMap& pollList) override;

    // This pane's setters write at once, without looking for the allowed values first.
    KVT_PROPERTY_READ(DispMMode, "DispMMode", KVT_PLAIN)
    void SetDispMMode(long value);
    KVT_PROPERTY_READ(PerformanceSettings, "PerformanceSettings", KVT_PLAIN)
    void SetPerformanceSettings(long value);
    KVT_PROPERTY_GET(DateTimeDispFormat, "DateTimeDispFormat", KVT_PLAIN)
    KVT_PROPERTY_LISTS(DateTimeDispFormat, "DateTimeDispFormat", KVT_PLAIN)
    long SetDateTimeDispFormat(long value);
    KVT_PROPERTY_GET(FrameGuideMode, "FrameGuideMode", KVT_PLAIN)
    KVT_PROPERTY_LISTS(FrameGuideMode, "FrameGuideMode", KVT_PLAIN)
    void SetFrameGuideMode(long value);
    KVT_PROPERTY_VALUES(FormatMemoryCard, "FormatMemoryCard", KVT_PLAIN)
    KVT_PROPERTY_VALUES(ResetSetting, "ResetSetting", KVT_PLAIN)

    bool IsModelPell1();
    bool IsModelDrum1();
    bool IsMediaReady(long slot);
    long FormatMemoryCard(long slot);
    long FormatMemoryCard1() { return FormatMemoryCard(1); }
    long FormatMemoryCard2() { return FormatMemoryCard(2); }
    long ResetSetting(long kind);
    std::string GetDateTimeString(const struct tm& when);
    long SetDateTime(const struct tm& when);

    // The camera's settings block (null, size 0, when nothing was read) and back.
    std::unique_ptr<uint8_t[]> GetBackupSettings(long* size);
    long SetBackupSettings(uint8_t* block, long size);
    // The proposed base name of a backup file, for now or for a given local time.
    std::string GetBackupFileName();
    std::string GetBackupFileName(const struct tm& when);

    long StartFinderGrid();
    void EndFinderGrid();

    long GetFoldernameSuffix(std::string* suffix, long* folderNumber);
    long SetFoldernameSuffix(const char* suffix);
    long SelectFolder(const char* suffix, long folderNumber);
    long GetFolderInfo(long* numFolders, long* currentIndex, long priorityIndex, void* folderInfo);
    long SuspendLiveView();
    long ResumeLiveView();
    void EnableForceMode();

    long GetsRGBFilenamePrefix(std::string* prefix) { return ReadPrefix("sRGBFilenamePrefix", prefix); }
    long GetAdobeRGBFilenamePrefix(std::string* prefix) { return ReadPrefix("AdobeRGBFilenamePrefix", prefix); }
    long SetsRGBFilenamePrefix(const char* prefix) { return WritePrefix("sRGBFilenamePrefix", prefix); }
    long SetAdobeRGBFilenamePrefix(const char* prefix) { return WritePrefix("AdobeRGBFilenamePrefix", prefix); }

    long UpdateDevicePropDesc(const char* name);

    // The frame-guide grid window's state, for the window and tests.
    bool IsPriorityChangedForGrid() const { return m_bPriorityChangedForGrid; }
    bool IsLiveViewStartedForGrid() const { return m_bLiveViewStartedForGrid; }

protected:
    // Releases the camera's AF and AE locks through the camera-controls controller; false when
    // one stays set. Tests stand in for it.
    virtual bool UnlockAFAELock();

private:
    // A one-entry write with notify set and the family's time-out; the entry's status.
    long Write(const char* name, DevicePropValue value);
    // Write, then a refresh when the status is -1.
    void WriteOrRefresh(const char* name, long value);
    long WriteFolder(const char* suffix, long folderNumber);
    long ReadPrefix(const char* name, std::string* prefix);
    long WritePrefix(const char* name, const char* prefix);
    bool IsCameraPriority();
    void Refresh();

    bool m_bLiveViewWasRunning = false;
    long m_lSavedZoom = 1;
    std::atomic<bool> m_bKeysToFront{false};
    bool m_bPriorityChangedForGrid = false;
    bool m_bLiveViewStartedForGrid = false;
};

// A text from the camera made safe for a file name: [A-Za-z0-9._ -] kept, every other byte
// "_", no leading dot, at most max bytes; the text ends at its first NUL or at size bytes.
std::string KVTSafeNamePart(const char* text, size_t size, size_t max);
