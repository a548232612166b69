#pragma once
// The sequential-shooting pane's controller: exposure bracketing, focus bracketing with its
// range and end points (picked on the live image too), the time-lapse switch with its embedded
// controller, which series the release runs, and the bracketing series on a thread of its own.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kvcontrollers/KVTController.h"

class KVTCtrlTimelapse;

// The camera's focus-position range: the third to seventh range fields of its descriptor.
struct KVTFocusRange {
    int64_t A = 0, B = 0, C = 0, E = 0, S = 0;
    static KVTFocusRange Of(const DeviceCapInfo& d) { return {d.m_Range[2], d.m_Range[3], d.m_Range[4], d.m_Range[5], d.m_Range[6]}; }
    int64_t LowEnd() const { return B < A ? B - E : A - C; }
    int64_t Span() const { return C + E + (A > B ? A - B : B - A); }
    // A usable range: a step and a width, and every position within 32 bits.
    bool IsRange() const;
};

// Where a focus series runs between two end points, and how many shots it makes at the step.
struct KVTFocusSeriesRange {
    int32_t start = 0, end = 0, count = 0;
};
KVTFocusSeriesRange KVTComputeFocusSeriesRange(const KVTFocusRange& r, int32_t endPoint1, int32_t endPoint2);

// One step of an exposure series: its offset, the targets and whether either changed.
struct KVTExposureStep {
    int32_t i;
    long offset, shutter, aperture;
    bool shutterChanged, apertureChanged;
    bool centreSkipped;
};
std::vector<KVTExposureStep> KVTExposureBracketSteps(int order, int step, int count, long s0, long sFirst, long sLast, long a0,
                                                     long aFirst, long aLast, long aeMode);
// The index of the value among values: the equal one, else the nearer neighbour (the larger
// on a tie); 0 when the value is not a number or the list is empty.
long KVTFindNearestValueIndex(const DevicePropValue& value, const std::vector<int64_t>& values);

struct BKTSavedSettings {
    long ShutterSpeed, Aperture, AEMode, DynamicRange, FocusMode, Sensitivity, ExposureBias;
};

class KVTCtrlSequentialShooting : public KVTController {
public:
    static constexpr int32_t kEndPointUnset = 2097;
    static constexpr int32_t kSliderScale = 4096;

    KVTCtrlSequentialShooting();
    // Stops and joins a running series first.
    ~KVTCtrlSequentialShooting() override;

    void NotifyEvent(uint64_t code, uint64_t param) override;
    void EnableControl() override;
    void DisableControl() override;
    bool IsAvailable(long priorityMode, const QSDK_DeviceInformation& info) override;
    void GetReferenceCameraPropKeys(DeviceKeyMap& pollList) override;
    void SaveProperty() override;
    void RestoreProperty() override;
    void RegisterProperties() override;

    // Exposure bracketing and the time-lapse switch.
    bool IsExposureBKTOn() const { return m_isExposureBKTOn; }
    void SetExposureBKTOn(bool on);
    int GetExposureBKTShootOrder() const { return m_ExposureBKTShootOrder; }
    void SetExposureBKTShootOrder(int order) { m_ExposureBKTShootOrder = order; }
    int GetExposureBKTShootStep() const { return m_ExposureBKTShootStep; }
    void SetExposureBKTShootStep(int step);
    int GetExposureBKTShootCnt() const { return m_ExposureBKTShootCnt; }
    void SetExposureBKTShootCnt(int count) { m_ExposureBKTShootCnt = count; }
    std::vector<std::string> GetExposureBKTShootOrderNames();
    std::vector<long> GetExposureBKTShootOrderValues();
    std::string GetExposureBKTShootOrderString();
    std::vector<std::string> GetExposureBKTShootStepNames();
    std::vector<long> GetExposureBKTShootStepValues();
    std::string GetExposureBKTShootStepString();
    std::vector<std::string> GetExposureBKTShootCntNames();
    std::vector<long> GetExposureBKTShootCntValues();
    std::string GetExposureBKTShootCntString();
    int GetExposureBKTShootCntRange(int* first, int* last);
    bool IsTimeLapseOn() const { return m_isTimeLapseOn; }
    void SetTimeLapseOn(bool on);
    void UpdateSequenceRegistration();
    // The embedded time-lapse controller; a view that keeps it takes a reference of its own.
    KVTCtrlTimelapse* GetTimelapse() const { return m_pTimelapse; }

    // Focus bracketing.
    void SetFocusBKTOn(bool on, bool notify);
    bool IsFocusBKTOn() const { return m_bFocusBKTOn; }
    int GetFocusBKTEndPoint1();
    int GetFocusBKTEndPoint2();
    void SetFocusBKTEndPoint(int which, int slider);
    int GetFocusBKTShootCnt();
    int SetFocusBKTShootCnt(int count);
    void SelectFocusBKTEndPoint(int which, bool on);
    void SetFocusBKTEndPointFromCamera(int which);
    // Either picking flag; the live view clears both through it when it leaves picking.
    bool IsFocusBKTEndPointSelecting() const { return m_bEndPoint1Selecting || m_bEndPoint2Selecting; }
    void SetFocusBKTEndPoint1Selecting(bool on) { m_bEndPoint1Selecting = on; }
    void SetFocusBKTEndPoint2Selecting(bool on) { m_bEndPoint2Selecting = on; }
    bool IsFocusBKTEndPoint1Selecting() const { return m_bEndPoint1Selecting; }
    bool IsFocusBKTEndPoint2Selecting() const { return m_bEndPoint2Selecting; }
    void SetLiveViewStartedForFocusBKT(bool on) { m_bLiveViewStartedForFocusBKT = on; }
    bool IsLiveViewStartedForFocusBKT() const { return m_bLiveViewStartedForFocusBKT; }
    void SetPriorityChangedForFocusBKT(bool on) { m_bPriorityChangedForFocusBKT = on; }
    bool IsPriorityChangedForFocusBKT() const { return m_bPriorityChangedForFocusBKT; }
    bool HasFocusBKTRange();
    int FocusSliderToPosition(int slider);
    int FocusPositionToSlider(int which);
    // The stored series positions, for the pane.
    int GetFocusBKTStartPosition() const { return m_nFocusStart; }
    int GetFocusBKTEndPosition() const { return m_nFocusEnd; }

    // The series.
    void StartBKTShoot();
    void StopBKTShoot();
    void RequestStopBKTShoot() { m_bStopRequested = true; }
    bool IsBKTShootRunning() const { return m_bSeriesRunning; }
    int GetShotCounter() const { return m_nShotCounter; }
    int GetShotTotal() const { return m_nShotTotal; }
    void BKTShoot_Exec();
    void SaveBKTSettings(BKTSavedSettings& out);
    void ExposureBKTShoot(BKTSavedSettings saved);
    long FocusBKTShoot(BKTSavedSettings saved);
    int CountExposureBKTShots(long s0, long sFirst, long sLast, long a0, long aFirst, long aLast, long aeMode);
    long GetCurrentValueIndex(const char* name);
    static long FindNearestValueIndex(const DevicePropValue& value, const std::vector<int64_t>& values) {
        return KVTFindNearestValueIndex(value, values);
    }

private:
    static void BKTShootThreadProc(KVTCtrlSequentialShooting* self);
    void ResetFocusBKT();
    // The focus descriptor's range, when it is one.
    bool FocusRange(KVTFocusRange* out);
    void ApplySeriesRange(const KVTFocusRange& r);
    long StepRelease();
    long ModeRelease();
    long FocusRelease();
    long DummyShot();
    void RefreshCaches();
    void ClampRestored();

    // Series.
    std::mutex m_csSeries;
    std::mutex m_csThread;
    std::thread m_Thread;
    std::atomic<std::thread::id> m_SeriesThreadId{};
    std::atomic<bool> m_bSeriesRunning{false};
    std::atomic<bool> m_bStopRequested{false};
    std::atomic<bool> m_bSettingsHeld{false};
    // Exposure bracketing.
    bool m_isExposureBKTOn = false;
    int m_ExposureBKTShootOrder = 0;
    int m_ExposureBKTShootStep = 0;
    int m_ExposureBKTShootCnt = 3;
    DeviceMap<DeviceCapInfo*> m_FocusPosDesc;
    std::mutex m_csFocusPosDesc;
    // Focus bracketing.
    std::atomic<bool> m_bFocusBKTOn{false};
    std::atomic<bool> m_bEndPoint1Selecting{false};
    std::atomic<bool> m_bEndPoint2Selecting{false};
    std::atomic<bool> m_bLiveViewStartedForFocusBKT{false};
    std::atomic<bool> m_bPriorityChangedForFocusBKT{false};
    std::atomic<int> m_nFocusComputedCnt{0};
    std::atomic<int> m_nFocusUserCnt{0};
    std::atomic<int> m_nFocusSpan{kSliderScale};
    std::atomic<int> m_nEndPoint1{kEndPointUnset};
    std::atomic<int> m_nEndPoint2{kEndPointUnset};
    std::atomic<int> m_nFocusStart{0};
    std::atomic<int> m_nFocusEnd{0};
    std::atomic<int> m_nShotCounter{0};
    std::atomic<int> m_nShotTotal{0};
    bool m_isTimeLapseOn = false;
    KVTCtrlTimelapse* m_pTimelapse;
};
