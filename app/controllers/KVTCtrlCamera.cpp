#include "kvcontrollers/KVTCtrlCamera.h"

#include <mutex>

namespace {

// The instance, cleared by its destructor under the same lock the calls take.
std::recursive_mutex g_csInstance;
KVTCtrlCamera* g_instance = nullptr;

}  // namespace

KVTCtrlCamera::KVTCtrlCamera() : KVTController(KVT_KIND_CAMERA) {
    std::lock_guard<std::recursive_mutex> g(g_csInstance);
    if (!g_instance) g_instance = this;
}

KVTCtrlCamera* KVTCtrlCamera::GetInstance() {
    std::lock_guard<std::recursive_mutex> g(g_csInstance);
    if (!g_instance) g_instance = new KVTCtrlCamera();
    return g_instance;
}

KVTCtrlCamera::~KVTCtrlCamera() {
    std::lock_guard<std::recursive_mutex> g(g_csInstance);
    if (g_instance == this) g_instance = nullptr;
}

void KVTCtrlCamera::EnableInstance() {
    std::lock_guard<std::recursive_mutex> g(g_csInstance);
    if (g_instance) g_instance->EnableControl();
}

void KVTCtrlCamera::HideInstance() {
    std::lock_guard<std::recursive_mutex> g(g_csInstance);
    if (g_instance) g_instance->HideControl();
}

bool KVTCtrlCamera::UnlockAFAELock() { return true; }

void KVTCtrlCamera::HideControl() {
    m_bShowCtrl = false;
    CallBack(KVT_EVENTTYPE_CONTROL_HIDE);
}

void KVTCtrlCamera::EnableControl() {
    KVTController::EnableControl();
    CallBack(KVT_EVENTTYPE_CONTROL_ENABLE);
}
