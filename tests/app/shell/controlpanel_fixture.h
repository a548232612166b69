#pragma once
// The control-panel window over two recording halves: each half notes every call the window
// makes on it in one shared journal (with the thread it came on), and may hold an event back
// until the test lets it go. The settings file lies in the test's own folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kvcontrollers/PropertyRegister.h"
#include "kvmodel/DevicePropMap.h"
#include "kvplatform/mainwait.h"
#include "kvplatform/runloop.h"
#include "kvshellui/AppBaseWindowController.h"
#include "kvui/animation.h"
#include "kvui/image.h"
#include "scratch_dir.h"

struct Journal {
    struct Note {
        std::string what;
        bool onMain;
    };
    std::mutex m;
    std::condition_variable changed;
    std::vector<Note> notes;
    // A code that a half holds until released (0: none).
    int64_t holdCode = 0;
    bool released = false;

    void note(const std::string& what) {
        std::lock_guard<std::mutex> g(m);
        notes.push_back({what, kvp::isMainThread()});
        changed.notify_all();
    }
    void maybeHold(int64_t code) {
        std::unique_lock<std::mutex> l(m);
        if (code == holdCode) changed.wait(l, [&] { return released; });
    }
    void release() {
        std::lock_guard<std::mutex> g(m);
        released = true;
        changed.notify_all();
    }
    std::vector<std::string> all() {
        std::lock_guard<std::mutex> g(m);
        std::vector<std::string> out;
        for (const Note& n : notes) out.push_back(n.what);
        return out;
    }
    // The notes that start with the prefix, in order.
    std::vector<std::string> with(const std::string& prefix) {
        std::vector<std::string> out;
        for (const std::string& s : all())
            if (s.rfind(prefix, 0) == 0) out.push_back(s);
        return out;
    }
    bool has(const std::string& what) {
        const auto a = all();
        return std::find(a.begin(), a.end(), what) != a.end();
    }
    bool anyOnMain(const std::string& prefix) {
        std::lock_guard<std::mutex> g(m);
        for (const Note& n : notes)
            if (n.what.rfind(prefix, 0) == 0 && n.onMain) return true;
        return false;
    }
    void clear() {
        std::lock_guard<std::mutex> g(m);
        notes.clear();
    }
};

inline std::string sizeText(kvui::Size s) { return std::to_string(int(s.width)) + "x" + std::to_string(int(s.height)); }

class RecordingList : public AppBaseListHalf {
public:
    explicit RecordingList(Journal& j) : j_(j), view_(std::make_unique<kvui::View>(kvui::Rect(0, 0, 340, 800))) {}
    ~RecordingList() override {
        if (view_->superview()) view_->detachFromSuperview();
    }
    kvui::View* view() override { return view_.get(); }
    void setSettingListVCdelegate(SettingListViewControllerDelegate* d) override {
        delegate = d;
        j_.note("list setSettingListVCdelegate");
    }
    void GetReferenceCameraPropKeys(DeviceKeyMap&) override { j_.note("list GetReferenceCameraPropKeys"); }
    void restorePropertys() override { j_.note("list restorePropertys"); }
    void savePropertys() override { j_.note("list savePropertys"); }
    void stopProcessing(bool running) override { j_.note(std::string("list stopProcessing ") + (running ? "YES" : "NO")); }
    void reloadData() override { j_.note("list reloadData"); }
    void exitProc() override { j_.note("list exitProc"); }
    void notifyEventUserParam(int64_t code, uint64_t param) override {
        j_.maybeHold(code);
        j_.note("list notify " + std::to_string(code) + (param ? " param" : ""));
    }
    SettingListViewControllerDelegate* delegate = nullptr;

private:
    Journal& j_;
    std::unique_ptr<kvui::View> view_;
};

class RecordingOperation : public AppBaseOperationHalf {
public:
    explicit RecordingOperation(Journal& j) : j_(j), view_(std::make_unique<kvui::View>(kvui::Rect(0, 0, 800, 800))) {}
    ~RecordingOperation() override {
        if (onEnd) onEnd();
        if (view_->superview()) view_->detachFromSuperview();
    }
    // Runs as the half ends (where the real one waits for its views' work).
    std::function<void()> onEnd;
    kvui::View* view() override { return view_.get(); }
    void GetReferenceCameraPropKeys(DeviceKeyMap&) override { j_.note("op GetReferenceCameraPropKeys"); }
    void restorePropertys() override { j_.note("op restorePropertys"); }
    void savePropertys() override { j_.note("op savePropertys"); }
    void stopProcessing(bool running) override { j_.note(std::string("op stopProcessing ") + (running ? "YES" : "NO")); }
    void hideLiveView(bool hide) override { j_.note(std::string("op hideLiveView ") + (hide ? "YES" : "NO")); }
    void backupRoatation() override { j_.note("op backupRoatation"); }
    void restoreRotation() override { j_.note("op restoreRotation"); }
    void setScreenControlPane(kvui::Size s) override { j_.note("op setScreenControlPane " + sizeText(s)); }
    void setShootControlPane(kvui::Size s) override { j_.note("op setShootControlPane " + sizeText(s)); }
    void setScreenDisplayPane(kvui::Size s) override { j_.note("op setScreenDisplayPane " + sizeText(s)); }
    void clearZoomAndHandTool() override { j_.note("op clearZoomAndHandTool"); }
    std::vector<int32_t> GetSupprotZoomValues() override { return {100, 200, 400}; }
    bool IsAreaMoveAvailable() override { return areaMove; }
    void notifyEventUserParam(int64_t code, void* param) override {
        j_.maybeHold(code);
        if (onNotify) onNotify(code, param);
        j_.note("op notify " + std::to_string(code) + (param ? " param" : ""));
    }
    bool areaMove = false;
    // Runs inside the call, before it is noted.
    std::function<void(int64_t, void*)> onNotify;

private:
    Journal& j_;
    std::unique_ptr<kvui::View> view_;
};

// The settings file in a folder of the test's own.
class PrivateSettings {
public:
    PrivateSettings() {
        PropertyRegister::SetFolderSource([this](std::string& folder, std::string& older) {
            folder = scratch.path();
            older.clear();
            return true;
        });
    }
    ~PrivateSettings() { PropertyRegister::SetFolderSource(nullptr); }
    ScratchDir scratch;
};

// Turns the main run loop until the check holds (or 20 s pass), as the application's own event
// loop does: outside any wait, so a window let go can go.
inline bool pumpUntil(const std::function<bool()>& check) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!check()) {
        if (std::chrono::steady_clock::now() > end) return false;
        kvp::RunLoop::main().runFor(kvp::Millis(5));
    }
    return true;
}
// Runs what the main queue holds now, and what that queues in turn, for a short while.
inline void pumpBriefly() { kvp::RunLoop::main().runFor(kvp::Millis(50)); }

// Whether a button's picture is the named one, pixel for pixel (and not null).
inline bool isPicture(const kvui::Image& shown, const std::string& name) {
    const kvui::Image named = kvui::Image::imageNamed(name);
    if (shown.isNull() || named.isNull()) return false;
    if (shown.pixelsWide() != named.pixelsWide() || shown.pixelsHigh() != named.pixelsHigh()) return false;
    return std::equal(shown.bitmapData(), shown.bitmapData() + size_t(shown.bytesPerRow()) * size_t(shown.pixelsHigh()),
                      named.bitmapData());
}
