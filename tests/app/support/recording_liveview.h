/*
 * Stands in for the live-view controller and turns the calls it journals into text lines that a
 * test can compare. The overrides pass their arguments through args() to note(), which appends
 * under a lock, and take() empties the journal so that the next check starts fresh. The public
 * fields are the test's side: statuses, sizes and orientation set there decide the answers, while
 * active follows the start, stop, suspend and resume calls. Plain getters such as GetZoomCount()
 * and GetFocusPointRows() leave no line, so they can be called freely without upsetting an
 * expected journal.
 */
#pragma once
// A live-view controller for controller tests: it registers itself while it lives, journals
// every call the controllers make, answers with the statuses the test sets, and keeps the zoom
// and the default zoom steps as the stand-in does.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "kvcontrollers/KVTCtrlLiveview.h"

class RecordingLiveview : public KVTCtrlLiveview {
public:
    // The base class's Register makes this object the one the controllers find. The destructor
    // passes null without looking at who is registered, so keep one instance alive at a time.
    RecordingLiveview() { Register(this); }
    ~RecordingLiveview() override { Register(nullptr); }

    // The journal since the last take, one call a line: "Name(args)".
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> g(m_);
        // Moves the lines out and leaves an empty journal in one step under the lock, so a call
        // noted by a worker meanwhile lands in this batch or the next but is not lost.
        return std::exchange(journal_, {});
    }
    // Empties the journal as take() does. Calls are parted by the same comma as arguments, so a
    // stop and a query read "StopLiveView(1,0,1,500),IsLiveViewActive()"; an empty journal gives
    // an empty string.
    std::string takeJoined() {
        std::string s;
        for (const std::string& c : take()) s += (s.empty() ? "" : ",") + c;
        return s;
    }

    // Answers.
    std::atomic<bool> active{false};  // read and set by workers at once (two dropper presses)
    // Zero means success here; any other value is returned as it is and leaves active unchanged.
    int64_t startStatus = 0;
    int64_t stopStatus = 0;

    bool IsLiveViewActive() override {
        // The query is journaled too, so an exact expectation has to include each time a
        // controller asks.
        note("IsLiveViewActive()");
        return active;
    }
    int64_t StartLiveView(int64_t t) override {
        note("StartLiveView(" + std::to_string(t) + ")");
        if (startStatus == 0) active = true;
        return startStatus;
    }
    int64_t StopLiveView(bool n, bool u, bool l, int64_t t) override {
        note("StopLiveView(" + args({n, u, l, t}) + ")");
        if (stopStatus == 0) active = false;
        return stopStatus;
    }
    // The suspension keeps the camera zoom the test sets; the resume names the record's camera
    // zoom as the caller hands it back.
    void SuspendLiveView(KVTLiveViewSuspend& state) override {
        note("SuspendLiveView()");
        // Must read active before it is cleared below: the 0 or -1 stored here is how
        // ResumeLiveView() knows whether there was a running live view to bring back.
        state.stopResult = active ? 0 : -1;
        state.cameraZoom = cameraZoom;
        active = false;
    }
    void ResumeLiveView(KVTLiveViewSuspend& state) override {
        note("ResumeLiveView(" + std::to_string(state.cameraZoom) + ")");
        // A suspension that found live view off left -1, so the resume leaves it off.
        if (state.stopResult == 0) active = true;
    }
    void SetZoom(int32_t p, bool f, bool n, bool l) override {
        note("SetZoom(" + args({p, f, n, l}) + ")");
        // Stored before the notification, so a listener that asks GetZoomIndex() in reply gets the
        // new zoom.
        m_nZoom = p;
        if (Ref sz = GetLink(kSwitchAndZoom)) sz.get()->NotifyEvent(258, 0);
    }
    // Journals only; m_nZoom changes through SetZoom().
    void ApplyZoom(int32_t p, int64_t s, bool f) override { note("ApplyZoom(" + args({p, s, f}) + ")"); }
    int32_t GetZoomCount() override { return 6; }
    int32_t GetZoomValue(int32_t index) override {
        static const int32_t steps[] = {100, 160, 250, 400, 600, 1000};
        // The index counts from 1: 3 gives steps[2], which is 250. Index 1 gives 100, and so does
        // anything outside the range, such as 0 or 7.
        return index >= 2 && index <= 6 ? steps[index - 1] : 100;
    }
    int32_t GetZoomIndex() override {
        for (int32_t i = 1; i <= 6; ++i)
            if (GetZoomValue(i) == m_nZoom) return i;
        // A zoom that is not one of the steps, say 300, falls back to the first index.
        return 1;
    }
    bool SetFocusSettingForZoom() override { return note("SetFocusSettingForZoom()"), true; }
    void Rotate(bool live) override { note("Rotate(" + args({live}) + ")"); }
    void SetRotation(int32_t s, bool w) override { note("SetRotation(" + args({s, w}) + ")"); }
    int32_t GetReceivedImageOrientation() override { return orientation; }
    void SetViewPosition(double v, double h) override {
        // std::to_string writes a double with six decimals, so 0.5 is journaled as 0.500000.
        note("SetViewPosition(" + std::to_string(v) + "," + std::to_string(h) + ")");
    }
    void StartZoomInTool() override { note("StartZoomInTool()"); }
    void EndZoomInTool() override { note("EndZoomInTool()"); }
    void StartZoomOutTool() override { note("StartZoomOutTool()"); }
    void EndZoomOutTool() override { note("EndZoomOutTool()"); }
    void StartHandTool() override { note("StartHandTool()"); }
    void EndHandTool() override { note("EndHandTool()"); }
    void StartOverlayHandTool() override { note("StartOverlayHandTool()"); }
    void EndOverlayHandTool() override { note("EndOverlayHandTool()"); }
    void StartCustomWBAreaSetting() override { note("StartCustomWBAreaSetting()"); }
    void EndCustomWBAreaSetting(bool s) override { note("EndCustomWBAreaSetting(" + args({s}) + ")"); }
    void StartFocusAreaSetting() override { note("StartFocusAreaSetting()"); }
    void EndFocusAreaSetting() override { note("EndFocusAreaSetting()"); }
    void ResetFocusAreaSetting() override { note("ResetFocusAreaSetting()"); }
    void SetFocusMode(int64_t v) override { note("SetFocusMode(" + std::to_string(v) + ")"); }
    void StopProcessing(bool release) override { note("StopProcessing(" + args({release}) + ")"); }
    void ClearReceivedImage() override { note("ClearReceivedImage()"); }
    int32_t GetFocusPointColumns() override { return columns; }
    int32_t GetFocusPointRows() override { return rows; }
    // Width and height fall back separately: an image size of zero or less takes the view's size
    // on that axis. Nothing is written if either pointer is null.
    bool GetLiveViewImageSize(double* w, double* h, double vw, double vh) override {
        if (!w || !h) return false;
        *w = imageWidth > 0 ? imageWidth : vw;
        *h = imageHeight > 0 ? imageHeight : vh;
        return true;
    }
    // Hands the given size back unchanged, so no area is ever narrowed here.
    bool GetValidateAFArea(double* w, double* h, double pw, double ph) override {
        if (!w || !h) return false;
        *w = pw, *h = ph;
        return true;
    }
    void NotifyNavigationMoved() override { note("NotifyNavigationMoved()"); }
    void NotifyGuidelineOn() override { note("NotifyGuidelineOn()"); }
    void NotifyGuidelineOff() override { note("NotifyGuidelineOff()"); }
    void NotifyGuidelineColorChanged() override { note("NotifyGuidelineColorChanged()"); }
    void NotifyOverlayImageChanged() override { note("NotifyOverlayImageChanged()"); }
    void NotifyOverlayAlphaChanged() override { note("NotifyOverlayAlphaChanged()"); }
    void NotifyOverlayOff() override { note("NotifyOverlayOff()"); }
    void NotifyOverlayOn() override { note("NotifyOverlayOn()"); }
    void NotifyOverlayScaleChanged() override { note("NotifyOverlayScaleChanged()"); }
    void NotifyOverlayVerticalChanged() override { note("NotifyOverlayVerticalChanged()"); }
    void NotifyOverlayHorizontalChanged() override { note("NotifyOverlayHorizontalChanged()"); }
    void NotifyOverlayRotateChanged() override { note("NotifyOverlayRotateChanged()"); }
    void NotifyOverlayMoved() override { note("NotifyOverlayMoved()"); }
    void NotifyWhiteBlackWarnOn() override { note("NotifyWhiteBlackWarnOn()"); }
    void NotifyWhiteBlackWarnOff() override { note("NotifyWhiteBlackWarnOff()"); }
    // The second argument is left out of the journal, so a test cannot tell two events apart by
    // it.
    void NotifyEvent(uint64_t code, uint64_t) override { note("NotifyEvent(" + std::to_string(code) + ")"); }

    int32_t orientation = 0;
    int64_t cameraZoom = 1;  // what a suspension finds on the camera
    int32_t columns = 25, rows = 13;
    double imageWidth = 0, imageHeight = 0;

private:
    // The implicit constructors let one braced list mix flags and both integer widths, with true
    // written as 1. There is none for double, which is why SetViewPosition() formats its own text.
    struct Arg {
        Arg(bool b) : s(b ? "1" : "0") {}
        Arg(int32_t v) : s(std::to_string(v)) {}
        Arg(int64_t v) : s(std::to_string(v)) {}
        std::string s;
    };
    static std::string args(std::initializer_list<Arg> list) {
        std::string s;
        for (const Arg& a : list) s += (s.empty() ? "" : ",") + a.s;
        return s;
    }
    // Takes m_, which is not recursive, so it must not be called with the lock already held.
    void note(const std::string& call) {
        std::lock_guard<std::mutex> g(m_);
        journal_.push_back(call);
    }
    // Guards journal_ only. The plain answer fields have no lock and should be set before workers
    // run.
    std::mutex m_;
    std::vector<std::string> journal_;
};
