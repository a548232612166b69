// The camera object as the tether service sees it: the dispatcher's reads it asks for and the
// session's calls it makes, each on the caller's thread.
#include "kvcamera/KVCamera.h"

#include <string>

#include "korvlr/KorvLR_Seams.h"

namespace {

// One reference of a session interface for the length of a call.
template <class I>
class Interface {
public:
    // p_ is already null when CreateIF runs, so a call that sets nothing leaves the object testing
    // false. The cast hides the interface type from the compiler, so the type number has to be the
    // one that belongs to I.
    Interface(CKVCamera& camera, uint64_t type) { camera.CreateIF(type, reinterpret_cast<void**>(&p_)); }
    ~Interface() {
        if (p_) p_->release();
    }
    // A copy would hold the same pointer and release one reference twice.
    Interface(const Interface&) = delete;
    Interface& operator=(const Interface&) = delete;
    // Makes no null check, so callers test the object as a bool before going through it.
    I* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    I* p_ = nullptr;
};

// Hands out a raw pointer from new. Nothing here deletes it, so its lifetime rests with whoever
// called the maker.
IKVTetherCamera* MakeCameraObject(CKVCameraOwner* owner) { return new CKVCamera(owner); }

}  // namespace

KVTetherCameraMaker KVCameraObjectMaker() { return {&CKVCamera::LoadSDK, &MakeCameraObject, &CKVCamera::ReleaseSDK}; }

// True means the bundle exported the function and it was called; what the function made of the
// folder is not reported.
bool KVSetSessionLockFolder(const char* folder) {
    char module[1024] = {};
    const DWORD n = GetModuleFileName(nullptr, module, sizeof module);
    std::string path(module, n);
    const size_t slash = path.rfind('/');
    // The bundle is looked for beside the running executable: for "/A/B/App" the last slash is at
    // 4, which gives "/A/B/KorvLR_Pro.bundle". A path without a slash loads nothing.
    HMODULE bundle = slash == std::string::npos ? nullptr : LoadLibrary((path.substr(0, slash) + "/KorvLR_Pro.bundle").c_str());
    auto set = bundle ? reinterpret_cast<PFN_KorvLR_SetLockFolder>(GetProcAddress(bundle, "KorvLR_SetLockFolder")) : nullptr;
    if (set) set(folder);
    // Freed only after the call, because set points into the bundle's code. Afterwards the pointer
    // is compared with null but not called.
    if (bundle) FreeLibrary(bundle);
    return set != nullptr;
}

// The temporary reference is released after the return value has been computed, so the interface
// outlives the call. A null pointer argument gives -1, the same answer as a missing interface.
int64_t CKVCamera::KLR_GetMode(long* value) {
    Interface<IKorvLR_QSDKAPI> q(*this, KORVLR_IF_QSDKAPI);
    return q && value ? q->KLR_GetMode(value) : -1;
}

int64_t CKVCamera::KLR_GetDriveMode(long* value) {
    Interface<IKorvLR_QSDKAPI> q(*this, KORVLR_IF_QSDKAPI);
    return q && value ? q->KLR_GetDriveMode(value) : -1;
}

int64_t CKVCamera::KLR_GetBufferCapacity(long* shootFrames, long* blankFrames) {
    Interface<IKorvLR_QSDKAPI> q(*this, KORVLR_IF_QSDKAPI);
    return q && shootFrames && blankFrames ? q->KLR_GetBufferCapacity(shootFrames, blankFrames) : -1;
}

// From here on the calls forward to the session held in m_pKorvLR. Without one, questions answer 0
// or false and actions answer -1.
int8_t CKVCamera::IsProfessional() { return m_pKorvLR ? m_pKorvLR->IsProfessional() : 0; }
int64_t CKVCamera::SetKorvLROption(uint64_t bits) { return m_pKorvLR ? m_pKorvLR->SetKorvLROption(bits) : -1; }
int64_t CKVCamera::CopySettingsFolder() { return m_pKorvLR ? m_pKorvLR->CopySettingsFolder() : -1; }

int64_t CKVCamera::GetDefaultFolder(char* buffer, bool withConditions) {
    return m_pKorvLR ? m_pKorvLR->GetDefaultFolder(buffer, withConditions) : -1;
}

int64_t CKVCamera::GetUserDocumentsFolder(char* buffer, bool withConditions) {
    return m_pKorvLR ? m_pKorvLR->GetUserDocumentsFolder(buffer, withConditions) : -1;
}

bool CKVCamera::GetExifMediaFileName(const char* path, char* fileName, char* folderName, bool raw) {
    return m_pKorvLR && m_pKorvLR->GetExifMediaFileName(path, fileName, folderName, raw);
}

int8_t CKVCamera::IsAppStartLiveView() { return m_pKorvLR ? m_pKorvLR->IsAppStartLiveView() : 0; }
int8_t CKVCamera::IsAppReStartLiveView() { return m_pKorvLR ? m_pKorvLR->IsAppReStartLiveView() : 0; }
int64_t CKVCamera::SetAppStopLiveView() { return m_pKorvLR ? m_pKorvLR->SetAppStopLiveView() : -1; }

int64_t CKVCamera::SetAppLiveViewMode(bool running, bool restart) {
    return m_pKorvLR ? m_pKorvLR->SetAppLiveViewMode(running, restart) : -1;
}

ShootMode CKVCamera::GetShootMode() { return m_pKorvLR ? m_pKorvLR->GetShootMode() : 0; }
int64_t CKVCamera::SetShootMode(ShootMode mode) { return m_pKorvLR ? m_pKorvLR->SetShootMode(mode) : -1; }

int32_t CKVCamera::GetRawInJpeg(const uint8_t* raw, int64_t rawSize, uint8_t* buffer, int64_t* length) {
    return m_pKorvLR ? m_pKorvLR->GetRawInJpeg(raw, rawSize, buffer, length) : -1;
}

int8_t CKVCamera::GetDummyShoot() { return m_pKorvLR ? m_pKorvLR->GetDummyShoot() : 0; }
bool CKVCamera::IsCanShoot() { return m_pKorvLR && m_pKorvLR->IsCanShoot(); }
int64_t CKVCamera::RestoreMFAssistMode() { return m_pKorvLR ? m_pKorvLR->RestoreMFAssistMode() : -1; }

// Goes through the separate property interface, so its null test is independent of m_pKorvLR.
int64_t CKVCamera::ReadProperty(_KORVLR_PROPERTY* record) {
    return m_pKorvLRProperty ? m_pKorvLRProperty->ReadProperty(record) : -1;
}
