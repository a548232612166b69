/*
 * Holds the interval and shot count of a time lapse, offers the choices for them and hands them to
 * an engine that runs the series. Each time setter recomputes the ranges, because the minutes and
 * seconds allowed depend on the hour and minute. RegisterSeries(true) has to come before a start
 * if engine events are to reach IntervalEvent, which passes them to the one registered callback. A
 * mutex guards that callback and its context, and a call gate lets a client wait for calls still
 * under way before it goes away.
 */
#include "kvcontrollers/KVTCtrlTimelapse.h"

#include <cstdio>

#include "kvcontrollers/KVTSeriesLink.h"

namespace {
constexpr int32_t kCountLowest = 1, kCountHighest = 999;

// Both ends of the range are included, so {0, 59} gives 60 texts. The values helper below walks
// the same range, which keeps the two lists matched index by index.
std::vector<std::string> names(const int32_t range[2], const char* format) {
    std::vector<std::string> out;
    for (int32_t v = range[0]; v <= range[1]; ++v) {
        char text[16];
        std::snprintf(text, sizeof text, format, v);
        out.push_back(text);
    }
    return out;
}
std::vector<long> values(const int32_t range[2]) {
    std::vector<long> out;
    for (int32_t v = range[0]; v <= range[1]; ++v) out.push_back(v);
    return out;
}
std::string text(const char* format, int32_t v) {
    char t[16];
    std::snprintf(t, sizeof t, format, v);
    return t;
}
int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }
}  // namespace

// The base class is constructed before m_Engine, so m_pCamera is set up by then. UpdateRanges fits
// the ranges to the starting time.
KVTCtrlTimelapse::KVTCtrlTimelapse() : KVTController(KVT_KIND_TIMELAPSE), m_Engine(m_pCamera) { UpdateRanges(); }

// Takes the listener off the engine while this object still exists, since the engine holds a bare
// pointer to it.
KVTCtrlTimelapse::~KVTCtrlTimelapse() { RegisterSeries(false); }

void KVTCtrlTimelapse::NotifyEvent(uint64_t code, uint64_t) { CallBack(code); }

bool KVTCtrlTimelapse::IsAvailable(long priorityMode, const QSDK_DeviceInformation& info) {
    if (priorityMode == 1) return false;
    return KVTBase::IsAvailable(priorityMode, info);
}

void KVTCtrlTimelapse::RestoreProperty() {
    KVTBase::RestoreProperty();
    // A settings file may hold anything: bring it into what the setters can make.
    SetHour(clamp(m_Hour, 0, 24));
    SetMin(clamp(m_Min, 0, 59));
    // Has to follow SetHour and SetMin, which set m_SecRange. A stored 30:75:80 becomes hour 24,
    // which zeroes minutes and seconds and narrows both ranges to 0, so the result is 24:00:00.
    SetSec(clamp(m_Sec, m_SecRange[0], m_SecRange[1]));
    // -1 is the extra choice at the end of GetCountValues and lies outside 1 to 999, so clamping
    // would turn it into 1.
    if (m_Count != -1) m_Count = clamp(m_Count, kCountLowest, kCountHighest);
    UpdateRanges();
}

void KVTCtrlTimelapse::RegisterProperties() {
    KVTBase::RegisterProperties();
    AddProperty(KVT_PROP_INT32, "hour", &m_Hour, 4, 0);
    AddProperty(KVT_PROP_INT32, "min", &m_Min, 4, 0);
    AddProperty(KVT_PROP_INT32, "sec", &m_Sec, 4, 0);
    AddProperty(KVT_PROP_INT32, "count", &m_Count, 4, 0);
    AddProperty(KVT_PROP_BOOL, "isEnable", &m_isEnable, 1, 0);
}

// Keeps the interval between one second and 24 hours: at hour 24 minutes and seconds can only be
// 0, and at 0:00 the seconds start at 1 so that the interval can't be zero.
void KVTCtrlTimelapse::UpdateRanges() {
    if (m_Hour == 24) {
        m_MinRange[0] = m_MinRange[1] = 0;
        m_SecRange[0] = m_SecRange[1] = 0;
    } else if (m_Hour == 0 && m_Min == 0) {
        m_MinRange[0] = 0, m_MinRange[1] = 59;
        m_SecRange[0] = 1, m_SecRange[1] = 59;
    } else {
        m_MinRange[0] = 0, m_MinRange[1] = 59;
        m_SecRange[0] = 0, m_SecRange[1] = 59;
    }
}

void KVTCtrlTimelapse::SetHour(int32_t h) {
    m_Hour = h;
    if (h == 24) {
        m_Min = 0;
        m_Sec = 0;
    } else if (h == 0 && m_Min == 0) {
        m_Sec = 1;
    }
    UpdateRanges();
}

// Seconds are raised to 1 only if they were 0: from 0:05:00, SetMin(0) gives 0:00:01, while
// 0:05:30 becomes 0:00:30.
void KVTCtrlTimelapse::SetMin(int32_t m) {
    m_Min = m;
    if (m == 0 && m_Hour == 0 && m_Sec == 0) m_Sec = 1;
    UpdateRanges();
}

void KVTCtrlTimelapse::SetSec(int32_t s) {
    m_Sec = s;
    UpdateRanges();
}

// The order matters: SetHour and SetMin may overwrite the seconds, so SetSec comes after them and
// the caller's value stands.
void KVTCtrlTimelapse::SetTimeLapse(int32_t h, int32_t m, int32_t s, int32_t c) {
    SetHour(h);
    SetMin(m);
    SetSec(s);
    SetCount(c);
    StartTimeLapse();
}

void KVTCtrlTimelapse::StartTimeLapse() { m_Engine.Start(m_Hour, m_Min, m_Sec, m_Count); }
void KVTCtrlTimelapse::StopTimeLapse() { m_Engine.Stop(); }

void KVTCtrlTimelapse::GetHourRange(int32_t* lo, int32_t* hi) const { *lo = m_HourRange[0], *hi = m_HourRange[1]; }
void KVTCtrlTimelapse::GetMinRange(int32_t* lo, int32_t* hi) const { *lo = m_MinRange[0], *hi = m_MinRange[1]; }
void KVTCtrlTimelapse::GetSecRange(int32_t* lo, int32_t* hi) const { *lo = m_SecRange[0], *hi = m_SecRange[1]; }
void KVTCtrlTimelapse::GetCountRange(int32_t* lo, int32_t* hi) const { *lo = kCountLowest, *hi = kCountHighest; }

// Hours are padded with a space and minutes and seconds with a zero, so 5 reads " 5" here and "05"
// there.
std::vector<std::string> KVTCtrlTimelapse::GetHourNames() const { return names(m_HourRange, "%2d"); }
std::vector<long> KVTCtrlTimelapse::GetHourValues() const { return values(m_HourRange); }
std::string KVTCtrlTimelapse::GetHourString() const { return text("%2d", m_Hour); }
std::vector<std::string> KVTCtrlTimelapse::GetMinNames() const { return names(m_MinRange, "%02d"); }
std::vector<long> KVTCtrlTimelapse::GetMinValues() const { return values(m_MinRange); }
std::string KVTCtrlTimelapse::GetMinString() const { return text("%02d", m_Min); }
std::vector<std::string> KVTCtrlTimelapse::GetSecNames() const { return names(m_SecRange, "%02d"); }
std::vector<long> KVTCtrlTimelapse::GetSecValues() const { return values(m_SecRange); }
std::string KVTCtrlTimelapse::GetSecString() const { return text("%02d", m_Sec); }

std::vector<std::string> KVTCtrlTimelapse::GetCountNames() const {
    std::vector<std::string> out;
    for (long v : GetCountValues()) out.push_back(std::to_string(v));
    return out;
}
// Holds 2 to 999 and then -1, 999 entries in all. GetCountNames is built from this list, so the
// two always line up.
std::vector<long> KVTCtrlTimelapse::GetCountValues() const {
    std::vector<long> out;
    for (long v = 2; v <= kCountHighest; ++v) out.push_back(v);
    out.push_back(-1);
    return out;
}
std::string KVTCtrlTimelapse::GetCountString() const { return text("%d", m_Count); }

void KVTCtrlTimelapse::SetTimeLapseCallBack(CIntervalEventControl::Callback callback, void* context) {
    std::lock_guard<std::mutex> g(m_csSeriesCallBack);
    m_SeriesCallBack = callback;
    m_SeriesContext = context;
}

void KVTCtrlTimelapse::ClearTimeLapseCallBack(void* context) {
    {
        std::lock_guard<std::mutex> g(m_csSeriesCallBack);
        // Only the client that registered the callback can remove it; a late call with an old
        // context leaves a newer registration alone.
        if (m_SeriesContext == context) {
            m_SeriesCallBack = nullptr;
            m_SeriesContext = nullptr;
        }
    }
    // Waits with the mutex released; otherwise a running callback that calls SetTimeLapseCallBack
    // would block on it and the wait could not end.
    m_SeriesCalls.WaitOut(reinterpret_cast<uintptr_t>(context));
}

void KVTCtrlTimelapse::RegisterSeries(bool on) {
    // The object's address serves as the key, so removal finds the entry made when registering.
    const uint64_t key = reinterpret_cast<uintptr_t>(this);
    if (on) {
        KVTSeriesSetRunningSequence(this);
        m_Engine.AddListener(key, &KVTCtrlTimelapse::IntervalEvent, this);
    } else {
        KVTSeriesSetRunningSequence(nullptr);
        // Removed before Stop, so an event raised by that stop does not come back into this
        // object.
        m_Engine.RemoveListener(key);
        m_Engine.Stop();
    }
}

int64_t KVTCtrlTimelapse::IntervalEvent(int32_t code, void* controller) {
    auto* self = static_cast<KVTCtrlTimelapse*>(controller);
    if (code == KVT_EVENTTYPE_INTERVAL_COMPLETE || code == KVT_EVENTTYPE_INTERVAL_STOPPED) KVTSeriesEndShooting(false);
    CIntervalEventControl::Callback callback;
    void* context;
    kvcamera::CallGate::Pass call;
    {
        std::lock_guard<std::mutex> g(self->m_csSeriesCallBack);
        callback = self->m_SeriesCallBack;
        context = self->m_SeriesContext;
        // The pass is taken under the mutex. A clear that gets the mutex later then finds this
        // call already entered under its context and can wait for it.
        if (callback) call = self->m_SeriesCalls.Enter(reinterpret_cast<uintptr_t>(context));
    }
    // Called without the mutex, so the callback may register another one. The pass lives until the
    // function returns and so covers the whole call.
    if (callback) callback(code, context);
    return 0;
}
