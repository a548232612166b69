// The fake session bundle's virtual camera, journal, scripts and event thread, and the three
// interfaces it hands out.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <string>
#include <string_view>
#include <type_traits>

#include "fake_korvlr_core.h"

namespace fakekorvlr {
namespace {

constexpr size_t kTextWidth = 256;  // what the dispatcher writes into every text output
constexpr size_t kProposedNameSize = 13;
constexpr size_t kCardTextSize = 261;
constexpr size_t kDateSize = 20;
constexpr long kMaxVariadic = 10;

template <class T>
int64_t num(T v) {
    if constexpr (std::is_pointer_v<T>) return static_cast<int64_t>(reinterpret_cast<uintptr_t>(v));
    else return static_cast<int64_t>(v);
}

void copyText(char* out, size_t size, const std::string& text) {
    if (!out || size == 0) return;
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = 0;
}

struct Record {
    KORVLR_NOTIFY_PROC notify = nullptr;
    uintptr_t userParam = 0;
};

class Fake final : public Control {
public:
    ~Fake() = default;

    void Reset() override {
        std::lock_guard<std::mutex> g(mu_);
        journal_.clear();
        info_ = {};
        values_.clear();
        texts_.clear();
        lists_.clear();
        props_.clear();
        images_.clear();
        scripts_.clear();
        latency_.clear();
        for (auto& b : barriers_) b.second.armed = false;
        cv_.notify_all();
        lastApi_ = lastError_ = 0;
        initResult_ = 0;
        base_.reset();
        priorityAnswers_.clear();
        priorityTries_.clear();
        for (Section& sec : sections_) sec = {};
    }

    std::vector<Call> Journal() override {
        std::lock_guard<std::mutex> g(mu_);
        return journal_;
    }
    void ClearJournal() override {
        std::lock_guard<std::mutex> g(mu_);
        journal_.clear();
    }
    void Note(const std::string& text) override {
        std::lock_guard<std::mutex> g(mu_);
        journal_.push_back({"note", {}, text});
    }

    void SetDeviceInfo(const QSDK_DeviceInformation& info) override {
        std::lock_guard<std::mutex> g(mu_);
        info_ = info;
    }
    void SetValues(const std::string& call, std::vector<int64_t> values) override {
        std::lock_guard<std::mutex> g(mu_);
        values_[call] = std::move(values);
    }
    std::vector<int64_t> Values(const std::string& call) override {
        std::lock_guard<std::mutex> g(mu_);
        auto it = values_.find(call);
        return it == values_.end() ? std::vector<int64_t>{} : it->second;
    }
    void SetText(const std::string& call, std::string text) override {
        std::lock_guard<std::mutex> g(mu_);
        texts_[call] = std::move(text);
    }
    void SetList(const std::string& call, std::vector<int64_t> list, int64_t reportedCount) override {
        std::lock_guard<std::mutex> g(mu_);
        lists_[call] = {std::move(list), reportedCount};
    }
    void SetPropValues(long apiCode, std::vector<int64_t> values) override {
        std::lock_guard<std::mutex> g(mu_);
        props_[apiCode] = std::move(values);
    }
    std::vector<int64_t> PropValues(long apiCode) override {
        std::lock_guard<std::mutex> g(mu_);
        auto it = props_.find(apiCode);
        return it == props_.end() ? std::vector<int64_t>{} : it->second;
    }
    void PushImage(Image image) override {
        std::lock_guard<std::mutex> g(mu_);
        images_.push_back(std::move(image));
    }
    size_t ImagesWaiting() override {
        std::lock_guard<std::mutex> g(mu_);
        return images_.size();
    }

    void Script(const std::string& call, std::vector<Result> results) override {
        std::lock_guard<std::mutex> g(mu_);
        auto& q = scripts_[call];
        q.insert(q.end(), results.begin(), results.end());
    }
    void SetLatency(const std::string& call, int milliseconds) override {
        std::lock_guard<std::mutex> g(mu_);
        latency_[call] = milliseconds;
    }
    void ArmBarrier(const std::string& call) override {
        std::lock_guard<std::mutex> g(mu_);
        barriers_[call].armed = true;
    }
    bool WaitAtBarrier(const std::string& call, int timeoutMs) override {
        std::unique_lock<std::mutex> l(mu_);
        return cv_.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] { return barriers_[call].waiting > 0; });
    }
    void ReleaseBarrier(const std::string& call) override {
        std::lock_guard<std::mutex> g(mu_);
        barriers_[call].armed = false;
        cv_.notify_all();
    }

    void SetInitResult(int32_t status) override {
        std::lock_guard<std::mutex> g(mu_);
        initResult_ = status;
    }
    void Open() override {
        std::lock_guard<std::mutex> g(mu_);
        connected_ = true;
        queueLocked(KORVLR_EVENT_SESSION_OPENED);
    }
    void Close() override {
        std::lock_guard<std::mutex> g(mu_);
        connected_ = false;
        queueLocked(KORVLR_EVENT_SESSION_CLOSED);
    }
    void Raise(long event) override {
        std::lock_guard<std::mutex> g(mu_);
        queueLocked(event);
    }
    bool WaitDelivered(int timeoutMs) override {
        std::unique_lock<std::mutex> l(mu_);
        return cv_.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] { return events_.empty() && !delivering_; });
    }
    void SetBaseCondition(const _CAMERA_CONDITION& condition) override {
        std::lock_guard<std::mutex> g(mu_);
        base_ = condition;
    }
    void writeBase(_CAMERA_CONDITION* out) {
        std::lock_guard<std::mutex> g(mu_);
        if (base_ && out) std::memcpy(out, &*base_, sizeof *out);
    }
    void ScriptPriorityAnswers(std::vector<Result> answers) override {
        std::lock_guard<std::mutex> g(mu_);
        priorityAnswers_.insert(priorityAnswers_.end(), answers.begin(), answers.end());
    }
    std::vector<int64_t> PriorityTries() override {
        std::lock_guard<std::mutex> g(mu_);
        return priorityTries_;
    }
    // The session's retry of a priority set against the camera's scripted answers: the status
    // of the last try.
    int64_t setPriority(long timeoutMs) {
        std::lock_guard<std::mutex> g(mu_);
        priorityTries_.clear();
        int64_t elapsedMs = 0;
        while (true) {
            Result answer;
            if (!priorityAnswers_.empty()) {
                answer = priorityAnswers_.front();
                priorityAnswers_.pop_front();
            }
            elapsedMs += kPriorityTryMs;
            priorityTries_.push_back(elapsedMs);
            if (answer.status == 0) return 0;
            lastApi_ = 0;
            lastError_ = answer.errorNumber;
            if (answer.errorNumber != kBusy || elapsedMs >= timeoutMs) return answer.status;
        }
    }
    // The session's backup sections 0 and 1: recursive, held by one thread at a time.
    void enterSection(int index) {
        if (index < 0 || index > 1) return;
        std::unique_lock<std::mutex> l(mu_);
        Section& sec = sections_[index];
        const std::thread::id self = std::this_thread::get_id();
        cv_.wait(l, [&] { return sec.depth == 0 || sec.owner == self; });
        sec.owner = self;
        ++sec.depth;
    }
    void leaveSection(int index) {
        if (index < 0 || index > 1) return;
        std::lock_guard<std::mutex> g(mu_);
        Section& sec = sections_[index];
        if (sec.depth == 0 || sec.owner != std::this_thread::get_id()) return;
        if (--sec.depth == 0) sec.owner = {};
        cv_.notify_all();
    }
    int LiveInterfaces(long type) override {
        std::lock_guard<std::mutex> g(mu_);
        return type >= 1 && type <= 3 ? live_[type] : 0;
    }

    // Journals the call, holds it at an armed barrier, sleeps its latency and takes its next
    // scripted result.
    Result enter(const std::string& name, std::vector<int64_t> args, std::string text = {}) {
        Result r;
        int sleepMs = 0;
        {
            std::unique_lock<std::mutex> l(mu_);
            journal_.push_back({name, args, std::move(text), std::hash<std::thread::id>()(std::this_thread::get_id())});
            auto b = barriers_.find(name);
            if (b != barriers_.end() && b->second.armed) {
                ++b->second.waiting;
                cv_.notify_all();
                cv_.wait(l, [&] { return !barriers_[name].armed; });
                --barriers_[name].waiting;
            }
            if (auto it = latency_.find(name); it != latency_.end()) sleepMs = it->second;
            if (auto it = scripts_.find(name); it != scripts_.end() && !it->second.empty()) {
                r = it->second.front();
                it->second.pop_front();
            }
            if (r.status != 0) {
                lastApi_ = args.empty() ? 0 : static_cast<long>(args[0]);
                lastError_ = r.errorNumber;
            }
        }
        if (sleepMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
        return r;
    }

    int64_t value(const std::string& call, size_t index, int64_t fallback) {
        std::lock_guard<std::mutex> g(mu_);
        auto it = values_.find(call);
        return it != values_.end() && index < it->second.size() ? it->second[index] : fallback;
    }
    void store(const std::string& call, std::vector<int64_t> values) {
        std::lock_guard<std::mutex> g(mu_);
        values_[call] = std::move(values);
    }
    // Sets or clears bits of a stored first value.
    void changeBits(const std::string& call, int64_t bits, bool set) {
        std::lock_guard<std::mutex> g(mu_);
        std::vector<int64_t>& v = values_[call];
        if (v.empty()) v.push_back(0);
        v[0] = set ? (v[0] | bits) : (v[0] & ~bits);
    }
    bool hasText(const std::string& call) {
        std::lock_guard<std::mutex> g(mu_);
        return texts_.count(call) != 0;
    }
    // A text output of the dispatcher's width, zero-filled after the text.
    void text(const std::string& call, char* out) {
        if (!out) return;
        std::lock_guard<std::mutex> g(mu_);
        std::memset(out, 0, kTextWidth);
        auto it = texts_.find(call);
        if (it != texts_.end()) std::memcpy(out, it->second.data(), std::min(it->second.size(), kTextWidth - 1));
    }
    // The live-view frame set as the text of "IKorvLR::GetLiveVIewImage", taken by the read as the
    // session does: -1 without one, -2 with the length needed when it does not fit. An empty
    // text is a session that answers a frame of no bytes.
    int32_t frame(uint8_t* buffer, int64_t* length) {
        std::lock_guard<std::mutex> g(mu_);
        auto it = texts_.find("IKorvLR::GetLiveVIewImage");
        if (it == texts_.end() || !length) return -1;
        const int64_t size = static_cast<int64_t>(it->second.size());
        if (!buffer || *length < size) {
            *length = size;
            return -2;
        }
        std::memcpy(buffer, it->second.data(), it->second.size());
        *length = size;
        texts_.erase(it);
        return 0;
    }
    // A count-then-list call: a null list asks for the count, else *count is the room.
    int64_t list(const std::string& call, long* count, long* out) {
        if (!count) return -1;
        std::lock_guard<std::mutex> g(mu_);
        const List& l = lists_[call];
        if (!out) {
            *count = l.reported != kOwnLength ? static_cast<long>(l.reported) : static_cast<long>(l.items.size());
            return 0;
        }
        const size_t n = std::min(static_cast<size_t>(std::max(*count, 0L)), l.items.size());
        std::copy(l.items.begin(), l.items.begin() + n, out);
        *count = static_cast<long>(n);
        return 0;
    }
    void errorNumber(long* api, long* error) {
        std::lock_guard<std::mutex> g(mu_);
        if (api) *api = lastApi_;
        if (error) *error = lastError_;
    }
    std::vector<int64_t> propValues(long api) { return PropValues(api); }
    void setProp(long api, std::vector<int64_t> values) { SetPropValues(api, std::move(values)); }

    bool connected() {
        std::lock_guard<std::mutex> g(mu_);
        return connected_;
    }
    QSDK_DeviceInformation deviceInfo() {
        std::lock_guard<std::mutex> g(mu_);
        return info_;
    }
    int32_t initResult() {
        std::lock_guard<std::mutex> g(mu_);
        return initResult_;
    }
    void interfaceMade(long type, int delta) {
        std::lock_guard<std::mutex> g(mu_);
        live_[type] += delta;
    }

    // The first waiting image, under the lock.
    template <class F>
    auto withImages(F&& f) {
        std::lock_guard<std::mutex> g(mu_);
        return f(images_);
    }

    void startEvents(Record* record) {
        std::lock_guard<std::mutex> g(mu_);
        record_ = record;
        stop_ = false;
        thread_ = std::thread([this] { deliver(); });
    }
    // Delivers what is queued, the close of an open camera last, then ends the thread.
    void stopEvents() {
        std::thread t;
        {
            std::lock_guard<std::mutex> g(mu_);
            stop_ = true;
            cv_.notify_all();
            t = std::move(thread_);
        }
        if (t.joinable()) t.join();
        std::lock_guard<std::mutex> g(mu_);
        events_.clear();
        record_ = nullptr;
    }

private:
    struct Barrier {
        bool armed = false;
        int waiting = 0;
    };
    struct Section {
        std::thread::id owner;
        int depth = 0;
    };
    struct List {
        std::vector<int64_t> items;
        int64_t reported = kOwnLength;
    };

    void queueLocked(long event) {
        events_.push_back(event);
        cv_.notify_all();
    }

    void deliver() {
        std::unique_lock<std::mutex> l(mu_);
        while (true) {
            cv_.wait(l, [&] { return stop_ || !events_.empty(); });
            if (events_.empty()) {
                if (!connected_) break;
                // On its way out the session closes an open camera.
                connected_ = false;
                events_.push_back(KORVLR_EVENT_SESSION_CLOSED);
            }
            const long event = events_.front();
            events_.pop_front();
            delivering_ = true;
            const Record target = record_ ? *record_ : Record{};
            l.unlock();
            if (target.notify) target.notify(kCameraHandle, event, target.userParam);
            l.lock();
            delivering_ = false;
            cv_.notify_all();
        }
    }

    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<Call> journal_;
    QSDK_DeviceInformation info_{};
    std::map<std::string, std::vector<int64_t>> values_;
    std::map<std::string, std::string> texts_;
    std::map<std::string, List> lists_;
    std::map<long, std::vector<int64_t>> props_;
    std::deque<Image> images_;
    std::map<std::string, std::deque<Result>> scripts_;
    std::map<std::string, int> latency_;
    std::map<std::string, Barrier> barriers_;
    std::optional<_CAMERA_CONDITION> base_;
    Section sections_[2];
    std::deque<Result> priorityAnswers_;
    std::vector<int64_t> priorityTries_;
    long lastApi_ = 0, lastError_ = 0;
    int32_t initResult_ = 0;
    bool connected_ = false;
    int live_[4] = {};
    Record* record_ = nullptr;
    std::thread thread_;
    bool stop_ = false;
    std::deque<long> events_;
    bool delivering_ = false;
};

Fake& fake() {
    static Fake* f = new Fake;  // never destroyed: the test may look after its last camera
    return *f;
}

// Release status bit 8 while a shot runs in the session, as the camera reports it.
struct ShotRunning {
    static constexpr int64_t kBit = 0x100;
    ShotRunning() { fake().changeBits("KLR_GetReleaseStatus", kBit, true); }
    ~ShotRunning() { fake().changeBits("KLR_GetReleaseStatus", kBit, false); }
    ShotRunning(const ShotRunning&) = delete;
    ShotRunning& operator=(const ShotRunning&) = delete;
};

Record* record(void** handle) { return handle ? static_cast<Record*>(*handle) : nullptr; }

// The reference count of every interface.
template <class Base>
class Counted : public Base {
public:
    explicit Counted(long type) : type_(type) { fake().interfaceMade(type_, 1); }
    int64_t addref() override { return ++count_; }
    int64_t release() override {
        fake().enter("release", {type_});
        const int64_t left = --count_;
        if (left <= 0) {
            fake().interfaceMade(type_, -1);
            delete this;
        }
        return left;
    }

protected:
    virtual ~Counted() = default;

private:
    long type_;
    std::atomic<int64_t> count_{1};
};

class Property final : public Counted<IKorvLR_Property> {
public:
    Property() : Counted(KORVLR_IF_PROPERTY) {}
    int64_t WriteProperty(_KORVLR_PROPERTY* r) override {
        return fake().enter("IKorvLR_Property::WriteProperty", {num(r)}).status;
    }
    int64_t ReadProperty(_KORVLR_PROPERTY* r) override {
        // The record's click operation as a test set it (the rest stays as the caller had it).
        const std::vector<int64_t> click = fake().Values(kRecordClickOperation);
        if (r && !click.empty()) r->lvDispClickOpeMode = int32_t(click[0]);
        const std::vector<int64_t> histogram = fake().Values(kRecordHistogramMode);
        if (r && !histogram.empty()) r->hgDispMode = int32_t(histogram[0]);
        return fake().enter("IKorvLR_Property::ReadProperty", {num(r)}).status;
    }
};

#define S_NAME(op) "IKorvLR::" #op
// An operation that only answers its status.
#define S_OP(op, params, ...) \
    int64_t op params override { return fake().enter(S_NAME(op), {__VA_ARGS__}).status; }
// An operation that stores its value under the name of its read.
#define S_STORE(op, read, params, ...)                                                  \
    int64_t op params override {                                                        \
        const Result r = fake().enter(S_NAME(op), {__VA_ARGS__});                       \
        if (r.status == 0) fake().store(S_NAME(read), {__VA_ARGS__});                   \
        return r.status;                                                                \
    }
// A read of a stored value; a scripted status stands for the value.
#define S_READ(type, op, fallback, params, ...)                                           \
    type op params override {                                                             \
        const Result r = fake().enter(S_NAME(op), {__VA_ARGS__});                         \
        return static_cast<type>(r.status ? r.status : fake().value(S_NAME(op), 0, fallback)); \
    }

class Session final : public Counted<IKorvLR> {
    static std::string imageText(int i) { return "IKorvLR::GetImageInfomation #" + std::to_string(i); }

public:
    Session() : Counted(KORVLR_IF_SESSION) {}

    int64_t SetAppCameraPriorityMode(long mode, long timeoutMs, bool keepViewMode) override {
        const Result r = fake().enter(S_NAME(SetAppCameraPriorityMode), {mode, timeoutMs, keepViewMode});
        const int64_t status = r.status != 0 ? r.status : fake().setPriority(timeoutMs);
        if (status == 0) fake().store(S_NAME(GetAppCameraPriorityMode), {mode});
        return status;
    }
    // The temporary computer priority of a shot, as the session's priority reads it.
    int64_t SetTempPCPriorityModeForShoot() override {
        const Result r = fake().enter(S_NAME(SetTempPCPriorityModeForShoot), {});
        if (r.status == 0) fake().store(S_NAME(GetAppCameraPriorityMode), {QSDK_PRIORITY_PC});
        return r.status;
    }
    int64_t ReSetAppCameraPriorityMode() override {
        const Result r = fake().enter(S_NAME(ReSetAppCameraPriorityMode), {});
        if (r.status == 0) fake().store(S_NAME(GetAppCameraPriorityMode), {QSDK_PRIORITY_CAMERA});
        return r.status;
    }
    S_READ(int64_t, GetAppCameraPriorityMode, QSDK_PRIORITY_CAMERA, (bool refresh), refresh)
    int64_t SetAppStartLiveView(bool withFocusAssist) override {
        const Result r = fake().enter(S_NAME(SetAppStartLiveView), {withFocusAssist});
        if (r.status == 0) fake().store(S_NAME(IsAppStartLiveView), {1});
        return r.status;
    }
    int64_t SetAppStopLiveView() override {
        const Result r = fake().enter(S_NAME(SetAppStopLiveView), {});
        if (r.status == 0) fake().store(S_NAME(IsAppStartLiveView), {0});
        return r.status;
    }
    S_READ(int8_t, IsAppStartLiveView, 0, ())
    S_READ(int8_t, IsAppReStartLiveView, 0, ())
    S_OP(SetAppLiveViewMode, (bool running, bool restart), running, restart)
    S_STORE(SetShootMode, GetShootMode, (ShootMode mode), mode)
    S_READ(ShootMode, GetShootMode, 0, ())
    QSDK_Handle GetCameraHandle() override {
        fake().enter(S_NAME(GetCameraHandle), {});
        return kCameraHandle;
    }
    S_OP(GetCameraCondition, (_CAMERA_CONDITION * c), num(c))
    int32_t GetLiveVIewImage(uint8_t* buffer, int64_t* length) override {
        const Result r = fake().enter(S_NAME(GetLiveVIewImage), {num(buffer), num(length)});
        return static_cast<int32_t>(r.status ? r.status : fake().frame(buffer, length));
    }
    int32_t GetRawInJpeg(const uint8_t* raw, int64_t rawSize, uint8_t* buffer, int64_t* length) override {
        const Result r = fake().enter(S_NAME(GetRawInJpeg), {num(raw), rawSize, num(buffer), num(length)});
        return static_cast<int32_t>(r.status ? r.status : -6);
    }
    int64_t GetDefaultFolder(char* buffer, bool withConditions) override {
        if (buffer) buffer[0] = 0;
        return fake().enter(S_NAME(GetDefaultFolder), {num(buffer), withConditions}).status;
    }
    int64_t GetUserDocumentsFolder(char* buffer, bool withConditions) override {
        if (buffer) buffer[0] = 0;
        return fake().enter(S_NAME(GetUserDocumentsFolder), {num(buffer), withConditions}).status;
    }
    S_OP(CopySettingsFolder, ())
    int64_t AppRelease(long code, long* second) override { return release(S_NAME(AppRelease), code, second); }
    int64_t AppReleaseEX(long code, long* second) override { return release(S_NAME(AppReleaseEX), code, second); }
    // The session keeps the three image texts and hands them out at the dispatcher's width.
    int64_t SetImageInfomation(const char* t1, const char* t2, const char* c) override {
        const Result r = fake().enter(S_NAME(SetImageInfomation), {num(t1), num(t2), num(c)});
        const char* given[3] = {t1, t2, c};
        for (int i = 0; i < 3; ++i)
            if (r.status == 0) fake().SetText(imageText(i), given[i] ? std::string(given[i], strnlen(given[i], 255)) : "");
        return r.status;
    }
    int64_t GetImageInfomation(char* t1, char* t2, char* c) override {
        char* out[3] = {t1, t2, c};
        for (int i = 0; i < 3; ++i) fake().text(imageText(i), out[i]);
        return fake().enter(S_NAME(GetImageInfomation), {num(t1), num(t2), num(c)}).status;
    }
    S_STORE(SetDummyShoot, GetDummyShoot, (bool flag), flag)
    S_READ(int8_t, GetDummyShoot, 0, ())
    HANDLE GetDummyShootEventHandle() override {
        fake().enter(S_NAME(GetDummyShootEventHandle), {});
        return nullptr;
    }
    S_OP(SetThroughImageZoom, (long value), value)
    // The professional edition unless a test says otherwise.
    int8_t IsProfessional() override { return fake().value(S_NAME(IsProfessional), 0, 1) != 0; }
    bool GetExifMediaFileName(const char* path, char* fileName, char* folderName, bool raw) override {
        fake().enter(S_NAME(GetExifMediaFileName), {num(path), num(fileName), num(folderName), raw});
        return false;
    }
    S_OP(SetKorvLROption, (uint64_t bits), static_cast<int64_t>(bits))
    S_READ(int32_t, GetConnectStatus, 0, ())
    S_STORE(SetCanShoot, IsCanShoot, (bool flag), flag)
    bool IsCanShoot() override { return fake().value(S_NAME(IsCanShoot), 0, 1) != 0; }
    int64_t GetBufferCapacity(long* shootFrames, long* blankFrames) override {
        const Result r = fake().enter(S_NAME(GetBufferCapacity), {num(shootFrames), num(blankFrames)});
        if (r.status == 0 && shootFrames) *shootFrames = fake().value(S_NAME(GetBufferCapacity), 0, 0);
        if (r.status == 0 && blankFrames) *blankFrames = fake().value(S_NAME(GetBufferCapacity), 1, 0);
        return r.status;
    }
    S_STORE(SetBufferCapacity, GetBufferCapacity, (long shootFrames, long blankFrames), shootFrames, blankFrames)
    S_OP(SetCommonModel, (bool flag), flag)
    S_READ(int64_t, GetOpenExCameraMode, 0, ())
    int64_t EnterCriticalSectionForBackup(int index) override {
        const Result r = fake().enter(S_NAME(EnterCriticalSectionForBackup), {index});
        if (r.status == 0) fake().enterSection(index);
        return r.status;
    }
    int64_t LeaveCriticalSectionForBackup(int index) override {
        const Result r = fake().enter(S_NAME(LeaveCriticalSectionForBackup), {index});
        fake().leaveSection(index);
        return r.status;
    }
    S_OP(SetMFAssistSupport, (bool flag), flag)
    S_OP(RestoreMFAssistMode, ())

protected:
    ~Session() override = default;

private:
    int64_t release(const char* name, long code, long* second) {
        ShotRunning running;
        const Result r = fake().enter(name, {code, num(second)});
        if (r.status == 0 && second) *second = 0;
        return r.status;
    }
};

#define Q_NAME(op) "KLR_" #op
// A read of one value.
#define Q_GET(op)                                                                   \
    int64_t KLR_##op(long* value) override {                                        \
        const Result r = fake().enter(Q_NAME(op), {num(value)});                    \
        if (r.status == 0 && value) *value = fake().value(Q_NAME(op), 0, 0);        \
        return r.status;                                                            \
    }
// A write of one value, kept for the read of the same name.
#define Q_SET(op, read)                                                             \
    int64_t KLR_##op(long value) override {                                         \
        const Result r = fake().enter(Q_NAME(op), {value});                         \
        if (r.status == 0) fake().store(Q_NAME(read), {value});                     \
        return r.status;                                                            \
    }
// A count and a list.
#define Q_CAP(op)                                                                   \
    int64_t KLR_##op(long* count, long* list) override {                            \
        const Result r = fake().enter(Q_NAME(op), {num(count), num(list)});         \
        return r.status ? r.status : fake().list(Q_NAME(op), count, list);          \
    }

class QSDKAPI final : public Counted<IKorvLR_QSDKAPI> {
public:
    QSDKAPI() : Counted(KORVLR_IF_QSDKAPI) {}

    Q_GET(GetPriorityMode)
    Q_SET(SetPriorityMode, GetPriorityMode)
    Q_CAP(CapAEMode)
    Q_GET(GetAEMode)
    Q_SET(SetAEMode, GetAEMode)
    int64_t KLR_CapLensZoomPos(long* wide, long* tele, long* wideLimit, long* teleLimit) override {
        const Result r = fake().enter(Q_NAME(CapLensZoomPos), {num(wide), num(tele), num(wideLimit), num(teleLimit)});
        if (r.status) return r.status;
        long* outs[] = {wide, tele, wideLimit, teleLimit};
        for (size_t i = 0; i < 4; ++i)
            if (outs[i]) *outs[i] = fake().value(Q_NAME(CapLensZoomPos), i, 0);
        return 0;
    }
    Q_GET(GetLensZoomPos)
    Q_SET(SetLensZoomPos, GetLensZoomPos)
    int64_t KLR_CapAperture(long kind, long* count, long* list) override {
        const Result r = fake().enter(Q_NAME(CapAperture), {kind, num(count), num(list)});
        return r.status ? r.status : fake().list(Q_NAME(CapAperture), count, list);
    }
    Q_GET(GetAperture)
    Q_SET(SetAperture, GetAperture)
    int64_t KLR_CapShutterSpeed(long* count, long* list, long* extension) override {
        const Result r = fake().enter(Q_NAME(CapShutterSpeed), {num(count), num(list), num(extension)});
        if (r.status) return r.status;
        if (extension) *extension = 0;
        return fake().list(Q_NAME(CapShutterSpeed), count, list);
    }
    int64_t KLR_GetShutterSpeed(long* code, long* extension) override {
        const Result r = fake().enter(Q_NAME(GetShutterSpeed), {num(code), num(extension)});
        if (r.status == 0 && code) *code = fake().value(Q_NAME(GetShutterSpeed), 0, 0);
        if (r.status == 0 && extension) *extension = fake().value(Q_NAME(GetShutterSpeed), 1, 0);
        return r.status;
    }
    int64_t KLR_SetShutterSpeed(long code, long extension) override {
        const Result r = fake().enter(Q_NAME(SetShutterSpeed), {code, extension});
        if (r.status == 0) fake().store(Q_NAME(GetShutterSpeed), {code, extension});
        return r.status;
    }
    Q_CAP(CapSensitivity)
    Q_GET(GetSensitivity)
    Q_SET(SetSensitivity, GetSensitivity)
    Q_CAP(CapWBMode)
    Q_GET(GetWBMode)
    Q_SET(SetWBMode, GetWBMode)
    Q_CAP(CapWBColorTemp)
    Q_GET(GetWBColorTemp)
    Q_SET(SetWBColorTemp, GetWBColorTemp)
    Q_CAP(CapExposureBias)
    Q_GET(GetExposureBias)
    Q_SET(SetExposureBias, GetExposureBias)
    Q_CAP(CapMeteringMode)
    Q_GET(GetMeteringMode)
    Q_SET(SetMeteringMode, GetMeteringMode)
    Q_CAP(CapDynamicRange)
    Q_SET(SetDynamicRange, GetDynamicRange)
    Q_GET(GetDynamicRange)
    Q_CAP(CapForceMode)
    Q_SET(SetForceMode, GetForceMode)
    Q_CAP(CapDriveMode)
    Q_GET(GetDriveMode)
    Q_SET(SetDriveMode, GetDriveMode)
    Q_CAP(CapMode)
    Q_GET(GetMode)
    Q_SET(SetMode, GetMode)
    Q_CAP(CapRelease)
    Q_CAP(CapReleaseEx)
    Q_GET(GetReleaseStatus)

    // The generic calls: API code, count, then count values. Reads write the values stored
    // for the code into the outputs in order; writes store theirs; capability calls answer
    // the list "KLR_CapProp 0x<code>" through their first two arguments (count, list).
#define Q_VARIADIC(op)                                                       \
    std::vector<int64_t> args;                                               \
    va_list ap;                                                              \
    va_start(ap, count);                                                     \
    const int64_t status = enterVariadic(Q_NAME(op), apiCode, count, ap, &args); \
    va_end(ap);                                                              \
    if (status) return status;
    int64_t KLR_CapProp(long apiCode, long count, ...) override {
        Q_VARIADIC(CapProp)
        if (count < 2) return 0;
        char name[32];
        std::snprintf(name, sizeof name, "KLR_CapProp 0x%04lX", apiCode);
        auto out = [&](size_t i) { return reinterpret_cast<long*>(args[i]); };
        switch (apiCode) {
        case 0x2234:  // AF modes of a focus-mode index
            return count < 3 ? -1 : fake().list(name, out(3), out(4));
        case 0x2196: {  // the two monochrome lists
            if (count < 4) return -1;
            const std::string one = std::string(name) + " #0", two = std::string(name) + " #1";
            const int64_t r = fake().list(one, out(2), out(4));
            return r ? r : fake().list(two, out(3), out(5));
        }
        case 0x2259: {  // the focus-position record: the size, then the block
            *out(2) = static_cast<long>(fake().value(name, 0, 64));
            for (size_t i = 0; i < 8; ++i) out(3)[i] = fake().value(name, i + 1, 0);
            return 0;
        }
        case 0x2235:  // the focus-area limits: two records of three numbers after the 0
            if (count < 3) return -1;
            for (size_t i = 0; i < 3; ++i) out(3)[i] = fake().value(name, i, 0);
            for (size_t i = 0; i < 3; ++i) out(4)[i] = fake().value(name, i + 3, 0);
            return 0;
        case 0x2324:  // the white-balance tune limits after the mode
            if (count < 5) return -1;
            for (size_t i = 0; i < 4; ++i) *out(3 + i) = fake().value(name, i, 0);
            return 0;
        default: return fake().list(name, out(2), out(3));
        }
    }
    int64_t KLR_GetProp(long apiCode, long count, ...) override {
        Q_VARIADIC(GetProp)
        if ((apiCode == 0x2204 || apiCode == 0x2206) && count == 2 && args[2] >= 0 && args[2] <= 4 && args[3]) {
            const std::string key = (apiCode == 0x2204 ? "AFMode #" : "FocusArea #") + std::to_string(args[2]);
            const std::vector<int64_t> state = fake().Values(key);
            if (!state.empty()) {
                std::copy(state.begin(), state.end(), reinterpret_cast<int64_t*>(args[3]));
                return 0;
            }
        }
        if (apiCode == 0x4076 && count == 4 && !fake().Values(kFolderList).empty()) return folderList(args);
        const std::vector<int64_t> values = fake().propValues(apiCode);
        for (size_t i = 2; i < args.size(); ++i) {
            // Small numbers and negative ones are inputs (an index, a mode), not addresses.
            if (args[i] <= 0xFFFF) continue;
            // A text set for "KLR_GetProp 0x<code> #<argument>" fills that output as the
            // dispatcher does: its whole width.
            char textCall[48];
            std::snprintf(textCall, sizeof textCall, "KLR_GetProp 0x%04lX #%zu", apiCode, i - 2);
            // Words set for "KLR_GetProp 0x<code> @<argument>" fill that output's record word by
            // word (the test keeps to the record's size).
            char wordsCall[48];
            std::snprintf(wordsCall, sizeof wordsCall, "KLR_GetProp 0x%04lX @%zu", apiCode, i - 2);
            const std::vector<int64_t> words = fake().Values(wordsCall);
            if (fake().hasText(textCall)) fake().text(textCall, reinterpret_cast<char*>(args[i]));
            else if (!words.empty()) std::copy(words.begin(), words.end(), reinterpret_cast<int64_t*>(args[i]));
            else if (i - 2 < values.size()) *reinterpret_cast<int64_t*>(args[i]) = values[i - 2];
        }
        return 0;
    }
    // The card's folder list as the bundle answers it: the count and current index without an
    // array; with one, the count handed in is its room, no more records are written, and the
    // count answered is the list's own (or the scripted one).
    int64_t folderList(const std::vector<int64_t>& args) {
        const std::vector<int64_t> list = fake().Values(kFolderList);
        auto* numFolders = reinterpret_cast<long*>(args[2]);
        auto* current = reinterpret_cast<long*>(args[3]);
        const size_t records = (list.size() - 2) / 4;
        const long room = *numFolders;
        const std::vector<int64_t> answered = fake().Values(kFolderListAnswered);
        *current = long(list[1]);
        *numFolders = long(list[0]);
        if (!args[5]) return 0;
        if (!answered.empty()) *numFolders = long(answered[0]);
        auto* out = reinterpret_cast<uint8_t*>(args[5]);
        for (size_t i = 0; i < records && long(i) < room; ++i) {
            uint8_t record[30] = {};
            const int64_t* r = &list[2 + 4 * i];
            std::memcpy(record, &r[3], 5);  // the name, up to five characters packed in a word
            std::memcpy(record + 6, &r[0], 8);
            std::memcpy(record + 14, &r[1], 8);
            std::memcpy(record + 22, &r[2], 8);
            std::memcpy(out + 30 * i, record, 30);
        }
        return 0;
    }
    int64_t KLR_SetProp(long apiCode, long count, ...) override {
        Q_VARIADIC(SetProp)
        // A camera without AF settings per focus mode has one AF mode, read at index 1.
        if (apiCode == 0x2203 && count == 1) fake().store("AFMode #1", {args[2]});
        if (count == 2 && args[2] >= 0 && args[2] <= 4) {
            const std::string index = " #" + std::to_string(args[2]);
            if (apiCode == 0x2203) fake().store("AFMode" + index, {args[3]});
            if (apiCode == 0x2205 && args[3]) {
                const auto* area = reinterpret_cast<const int64_t*>(args[3]);
                fake().store("FocusArea" + index, {area[0], area[1], area[2]});
            }
        }
        auto packed = [](int64_t address) {
            int64_t w = 0;
            const char* t = reinterpret_cast<const char*>(address);
            std::memcpy(&w, t, strnlen(t, 8));
            return w;
        };
        if (apiCode == 0x4074 && count == 3 && args[3] > 0xFFFF) fake().store(kSentFolderSuffix, {packed(args[3])});
        if (apiCode == 0x4047 && count == 2 && (args[2] == 1 || args[2] == 2) && args[3] > 0xFFFF)
            fake().store(args[2] == 1 ? kSentPrefix1 : kSentPrefix2, {packed(args[3])});
        fake().setProp(apiCode, std::vector<int64_t>(args.begin() + 2, args.end()));
        if (apiCode == 0x3327 && count == 1 && !fake().Values(kZoomFollows).empty()) fake().setProp(0x3328, {args[2]});
        return 0;
    }
#undef Q_VARIADIC

    int64_t KLR_ReadImageInfo(QSDK_ImageInformation* info) override {
        const Result r = fake().enter(Q_NAME(ReadImageInfo), {num(info)});
        if (r.status) return r.status;
        return fake().withImages([&](std::deque<Image>& images) -> int64_t {
            if (images.empty() || !info) return -1;
            const Image& i = images.front();
            *info = {};
            copyText(info->fileName, sizeof info->fileName, i.proposedName);
            info->format = i.format;
            info->dataSize = static_cast<int64_t>(i.data.size());
            info->previewSize = i.reportedPreviewSize != kOwnLength ? i.reportedPreviewSize : int64_t(i.preview.size());
            return 0;
        });
    }
    int64_t KLR_ReadImage(unsigned char* buffer, unsigned long size) override {
        const Result r = fake().enter(Q_NAME(ReadImage), {num(buffer), static_cast<int64_t>(size)});
        return r.status ? r.status : -1;
    }
    int64_t KLR_ReadPreview(unsigned char* buffer, unsigned long size) override {
        const Result r = fake().enter(Q_NAME(ReadPreview), {num(buffer), static_cast<int64_t>(size)});
        if (r.status) return r.status;
        return fake().withImages([&](std::deque<Image>& images) -> int64_t {
            if (images.empty() || !buffer || size < images.front().preview.size()) return -1;
            std::copy(images.front().preview.begin(), images.front().preview.end(), buffer);
            return 0;
        });
    }
    int64_t KLR_GetErrorNumber(long* apiCode, long* errorNumber) override {
        const Result r = fake().enter(Q_NAME(GetErrorNumber), {num(apiCode), num(errorNumber)});
        if (r.status == 0) fake().errorNumber(apiCode, errorNumber);
        return r.status;
    }
    int64_t KLR_GetBufferCapacity(long* shootFrames, long* blankFrames) override {
        const Result r = fake().enter(Q_NAME(GetBufferCapacity), {num(shootFrames), num(blankFrames)});
        if (r.status == 0 && shootFrames) *shootFrames = fake().value(Q_NAME(GetBufferCapacity), 0, 0);
        if (r.status == 0 && blankFrames) *blankFrames = fake().value(Q_NAME(GetBufferCapacity), 1, 0);
        return r.status;
    }
    Q_CAP(CapMediaRecord)
    Q_SET(SetMediaRecord, GetMediaRecord)
    Q_GET(GetMediaRecord)
    int64_t KLR_GetDeviceInfo(QSDK_DeviceInformation* info) override {
        const Result r = fake().enter(Q_NAME(GetDeviceInfo), {num(info)});
        if (r.status == 0 && info) *info = fake().deviceInfo();
        return r.status;
    }
    int64_t KLR_GetDeviceInfoEx(QSDK_DeviceInformation* info, long* count, long* list) override {
        const Result r = fake().enter(Q_NAME(GetDeviceInfoEx), {num(info), num(count), num(list)});
        if (r.status) return r.status;
        if (info) *info = fake().deviceInfo();
        return fake().list(Q_NAME(GetDeviceInfoEx), count, list);
    }
    int64_t KLR_GetFirmwareVersion(char* text) override { return textRead(Q_NAME(GetFirmwareVersion), text); }
    int64_t KLR_GetLensInfo(QSDK_LensInformation* info) override {
        const Result r = fake().enter(Q_NAME(GetLensInfo), {num(info)});
        if (r.status == 0 && info) {
            info->value0 = fake().value(Q_NAME(GetLensInfo), 0, 0);
            info->value1 = fake().value(Q_NAME(GetLensInfo), 1, 0);
            // The texts set as "KLR_GetLensInfo #<n>", each kept within its field.
            char text[kTextWidth];
            const auto fill = [&](int n, char* field, size_t size) {
                fake().text(std::string(Q_NAME(GetLensInfo)) + " #" + std::to_string(n), text);
                std::memcpy(field, text, size - 1);
                field[size - 1] = 0;
            };
            fill(0, info->text0, sizeof info->text0);
            fill(1, info->text1, sizeof info->text1);
            fill(2, info->text2, sizeof info->text2);
        }
        return r.status;
    }
    int64_t KLR_GetLensVersion(char* text) override { return textRead(Q_NAME(GetLensVersion), text); }
    int64_t KLR_SetBackupSettings(long size, unsigned char* data) override {
        return fake().enter(Q_NAME(SetBackupSettings), {size, num(data)}).status;
    }
    int64_t KLR_GetBackupSettings(long* size, unsigned char* data) override {
        const Result r = fake().enter(Q_NAME(GetBackupSettings), {num(size), num(data)});
        // The camera's block is the values stored under the call: the size it reports, then
        // one byte a value.
        const std::vector<int64_t> block = fake().Values(Q_NAME(GetBackupSettings));
        if (r.status == 0 && size && !data) *size = block.empty() ? 0 : static_cast<long>(block[0]);
        if (r.status == 0 && size && data)
            for (size_t i = 1; i < block.size() && static_cast<long>(i) <= *size; ++i)
                data[i - 1] = static_cast<unsigned char>(block[i]);
        return r.status;
    }

protected:
    ~QSDKAPI() override = default;

private:
    // Journals the code, the count and the values as far as a caller may pass them; the
    // scripted status, or -1 for more values than the session takes.
    static int64_t enterVariadic(const char* name, long apiCode, long count, va_list ap, std::vector<int64_t>* args) {
        *args = {apiCode, count};
        for (long i = 0; i < std::min(count, kMaxVariadic); ++i) args->push_back(va_arg(ap, int64_t));
        // A focus-area write (index, record) is journaled with the record's x, y and size.
        std::string text;
        if (std::string_view(name) == "KLR_SetProp" && apiCode == 0x2205 && count == 2 && (*args)[3]) {
            const auto* area = reinterpret_cast<const int64_t*>((*args)[3]);
            text = std::to_string(area[0]) + "," + std::to_string(area[1]) + "," + std::to_string(area[2]);
        }
        const Result r = fake().enter(name, *args, std::move(text));
        return r.status ? r.status : count > kMaxVariadic ? -1 : 0;
    }
    int64_t textRead(const char* name, char* text) {
        const Result r = fake().enter(name, {num(text)});
        if (r.status == 0) fake().text(name, text);
        return r.status;
    }
};

}  // namespace

Control* FakeKorvLR_Control() { return &fake(); }

void SetModulePath(const char* path) { fake().enter("SetModulePath", {}, path ? path : ""); }

int32_t ReceiveNotification(void** handle, long sleep) {
    const Result r = fake().enter("ReceiveNotification", {num(handle), sleep});
    if (!record(handle)) return KORVLR_ERR_NO_SESSION;
    return static_cast<int32_t>(r.status);
}

int32_t Init(void** handle, KORVLR_NOTIFY_PROC notify, uintptr_t userParam) {
    fake().enter("Init", {num(handle), num(notify), static_cast<int64_t>(userParam)});
    if (!handle) return KORVLR_ERR_FAILED;
    // The record exists before anything can fail, as the session bundle's does.
    auto* r = new Record{notify, userParam};
    *handle = r;
    const int32_t status = fake().initResult();
    if (status == 0) fake().startEvents(r);
    return status;
}

int32_t Exit(void** handle) {
    Record* r = record(handle);
    fake().enter("Exit", {num(handle)});
    if (!r) return KORVLR_OK;
    fake().stopEvents();
    delete r;
    *handle = nullptr;
    return KORVLR_OK;
}

int32_t ReadImage(void** handle, uint8_t* buffer, int64_t* size, uint8_t* raw, int64_t* kind, char* fileName,
                  char* cardFileName, char* cardFolderName, uint8_t* frameFlag, char* date) {
    const Result r = fake().enter("ReadImage", {num(handle), num(buffer), size ? *size : -1});
    if (!record(handle)) return KORVLR_ERR_NO_SESSION;
    if (r.status) return static_cast<int32_t>(r.status);
    return fake().withImages([&](std::deque<Image>& images) -> int32_t {
        if (images.empty()) {
            if (size) *size = 0;
            return KORVLR_ERR_FAILED;
        }
        Image& i = images.front();
        if (i.deleted) {
            images.pop_front();
            return KORVLR_ERR_DELETED;
        }
        if (raw) *raw = i.raw;
        if (kind) *kind = i.kind;
        if (!buffer) {
            if (size) *size = i.reportedSize != kOwnLength ? i.reportedSize : static_cast<int64_t>(i.data.size());
            return KORVLR_OK;
        }
        if (!size || *size < static_cast<int64_t>(i.data.size())) return KORVLR_ERR_IMAGE;
        std::copy(i.data.begin(), i.data.end(), buffer);
        *size = static_cast<int64_t>(i.data.size());
        copyText(fileName, kProposedNameSize, i.proposedName);
        copyText(cardFileName, kCardTextSize, i.cardFileName);
        copyText(cardFolderName, kCardTextSize, i.cardFolderName);
        if (frameFlag) *frameFlag = i.frame;
        if (date) {
            std::memset(date, 0, kDateSize);
            std::memcpy(date, i.date.data(), std::min(i.date.size(), kDateSize));
        }
        images.pop_front();
        return KORVLR_OK;
    });
}

int32_t GetCameraCondition(void** handle, _CAMERA_CONDITION* condition) {
    const Result r = fake().enter("GetCameraCondition", {num(handle), num(condition)});
    if (!record(handle)) return KORVLR_ERR_NO_SESSION;
    if (r.status == 0) fake().writeBase(condition);
    return static_cast<int32_t>(r.status);
}

int32_t Shoot(void** handle) {
    ShotRunning running;
    const Result r = fake().enter("Shoot", {num(handle)});
    if (!record(handle)) return KORVLR_ERR_NO_SESSION;
    return static_cast<int32_t>(r.status);
}

int32_t IsCameraConnect(void** handle, uint8_t* connected) {
    const Result r = fake().enter("IsCameraConnect", {num(handle)});
    if (connected) *connected = 0;
    if (!record(handle) || r.status || !fake().connected()) return KORVLR_ERR_NO_SESSION;
    if (connected) *connected = 1;
    return KORVLR_OK;
}

int32_t GetDeviceInfo(void** handle, QSDK_DeviceInformation* info) {
    const Result r = fake().enter("GetDeviceInfo", {num(handle)});
    if (!record(handle) || r.status || !fake().connected()) return KORVLR_ERR_NO_SESSION;
    if (info) *info = fake().deviceInfo();
    return KORVLR_OK;
}

int32_t CreateIF(void* r, long type, void** interface) {
    fake().enter("CreateIF", {num(r), type});
    if (!interface) return KORVLR_OK;
    *interface = nullptr;
    if (!r) return KORVLR_OK;
    switch (type) {
        case KORVLR_IF_PROPERTY: *interface = static_cast<IKorvLR_Property*>(new Property); break;
        case KORVLR_IF_SESSION: *interface = static_cast<IKorvLR*>(new Session); break;
        case KORVLR_IF_QSDKAPI: *interface = static_cast<IKorvLR_QSDKAPI*>(new QSDKAPI); break;
        default: break;
    }
    return KORVLR_OK;
}

}  // namespace fakekorvlr
