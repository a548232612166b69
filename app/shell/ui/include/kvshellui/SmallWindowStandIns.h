#pragma once
// Least windows until the real ones exist: the preferences window (its title and what it is
// for) and the floating camera-status window of the edition without the control panel (the
// connected camera's name, a hide and an exit button; only tests open it).
#include <cstdint>
#include <memory>
#include <string>

#include "kvshellui/CameraAccess.h"
#include "kvui/controls.h"
#include "kvui/view.h"

class CKVCamera;

class SetupWindowDelegate {
public:
    virtual ~SetupWindowDelegate() = default;
    virtual void closeSetupWindowController(bool saved) = 0;
};

class PreferencesStandIn : public kvui::WindowDelegate {
public:
    explicit PreferencesStandIn(SetupWindowDelegate* delegate);
    ~PreferencesStandIn() override;
    PreferencesStandIn(const PreferencesStandIn&) = delete;
    PreferencesStandIn& operator=(const PreferencesStandIn&) = delete;
    kvui::Window& window() { return window_; }
    void windowWillClose(kvui::Window* window) override;

private:
    kvui::Window window_;
    SetupWindowDelegate* delegate_;
};

class CameraStatusStandIn;

class CameraStatusDelegate {
public:
    virtual ~CameraStatusDelegate() = default;
    // The user left the window (its exit button).
    virtual void closeZVCameraStatus(CameraStatusStandIn* window) = 0;
};

class CameraStatusStandIn {
public:
    // Listens to the camera object (the real one only; none in tests) for sessions opened and
    // closed, keyed by itself.
    CameraStatusStandIn(CameraStatusDelegate* delegate, std::shared_ptr<CameraAccess> camera, CKVCamera* listenTo);
    // The listener goes first, waiting out a call in progress.
    ~CameraStatusStandIn();
    CameraStatusStandIn(const CameraStatusStandIn&) = delete;
    CameraStatusStandIn& operator=(const CameraStatusStandIn&) = delete;

    kvui::Window& window() { return window_; }
    // The camera's name ("KORVALUX <product>"), or "NO" without one.
    void connectCamera();
    void clearCameraStatus();
    void onHide();
    void onExit();
    const std::string& cameraName() const { return name_; }

    static int64_t cameraEvent(uint64_t hCamera, int64_t event, void* context);

private:
    // The name read on the calling thread, shown on the main thread while the window exists.
    static void readName(const std::shared_ptr<CameraAccess>& access, std::weak_ptr<int> alive, CameraStatusStandIn* self);
    void showName(std::string name);

    CameraStatusDelegate* delegate_;
    std::shared_ptr<CameraAccess> camera_;
    CKVCamera* listening_ = nullptr;
    kvui::Window window_;
    kvui::TextField* txtModelName_ = nullptr;
    std::string name_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
