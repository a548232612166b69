#pragma once
// The time-lapse settings of the sequential-shooting pane (interval, number of shots, on or
// off) and the interval engine that runs them.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "kvcamera/KVCallGate.h"
#include "kvcontrollers/KVTController.h"
#include "kvcontrollers/KVTIntervalEventControl.h"

class KVTCtrlTimelapse : public KVTController {
public:
    KVTCtrlTimelapse();
    // Unregisters and stops a running series first.
    ~KVTCtrlTimelapse() override;

    void NotifyEvent(uint64_t code, uint64_t param) override;
    bool IsAvailable(long priorityMode, const QSDK_DeviceInformation& info) override;
    void RestoreProperty() override;
    void RegisterProperties() override;
    void GetReferenceCameraPropKeys(DeviceKeyMap&) override {}

    // Virtual so that a test's controller can note what a pane sets, in order.
    virtual void SetHour(int32_t h);
    virtual void SetMin(int32_t m);
    virtual void SetSec(int32_t s);
    virtual void SetCount(int32_t c) { m_Count = c; }
    void SetTimeLapse(int32_t h, int32_t m, int32_t s, int32_t c);
    void StartTimeLapse();
    void StopTimeLapse();
    int32_t GetHour() const { return m_Hour; }
    int32_t GetMin() const { return m_Min; }
    int32_t GetSec() const { return m_Sec; }
    int32_t GetCount() const { return m_Count; }
    void GetHourRange(int32_t* lowest, int32_t* highest) const;
    void GetMinRange(int32_t* lowest, int32_t* highest) const;
    void GetSecRange(int32_t* lowest, int32_t* highest) const;
    void GetCountRange(int32_t* lowest, int32_t* highest) const;
    std::vector<std::string> GetHourNames() const;
    std::vector<long> GetHourValues() const;
    std::string GetHourString() const;
    std::vector<std::string> GetMinNames() const;
    std::vector<long> GetMinValues() const;
    std::string GetMinString() const;
    std::vector<std::string> GetSecNames() const;
    std::vector<long> GetSecValues() const;
    std::string GetSecString() const;
    std::vector<std::string> GetCountNames() const;
    std::vector<long> GetCountValues() const;
    std::string GetCountString() const;
    void EnableTimeLapse() { m_isEnable = true; }
    void DisableTimeLapse() { m_isEnable = false; }
    bool IsTimeLapseEnable() const { return m_isEnable; }
    // The series callback of the pane that shows the series. A pane that goes clears it with
    // its own context: only while the callback is still that pane's, and a call to the pane in
    // progress on another thread ends first (one on this thread is not waited for).
    void SetTimeLapseCallBack(CIntervalEventControl::Callback callback, void* context);
    void ClearTimeLapseCallBack(void* context);
    void RegisterSeries(bool on);

    CIntervalEventControl& GetEngine() { return m_Engine; }

private:
    static int64_t IntervalEvent(int32_t code, void* controller);
    void UpdateRanges();

    bool m_isEnable = false;
    int32_t m_Hour = 0, m_Min = 0, m_Sec = 10;
    int32_t m_Count = 10;
    int32_t m_HourRange[2] = {0, 24}, m_MinRange[2] = {0, 59}, m_SecRange[2] = {0, 59};
    CIntervalEventControl m_Engine;
    std::mutex m_csSeriesCallBack;
    CIntervalEventControl::Callback m_SeriesCallBack = nullptr;
    void* m_SeriesContext = nullptr;
    kvcamera::CallGate m_SeriesCalls;  // by context
};
