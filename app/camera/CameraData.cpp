// The reference-counted image buffer.
#include "kvcamera/CameraData.h"

#include <cstring>
#include <new>

#include "KVCameraBinding.h"

// Owns one heap block of image bytes with its size and kind, and lives by a count. AddRef and
// Release move the count under m_csRef, and the Release that brings it to zero deletes the object,
// which frees the block here. SetData replaces the block and ClearData empties it, both without
// touching the count.
CCameraData::~CCameraData() {
    delete[] m_pData;
    m_pData = nullptr;
    m_nSize = 0;
    m_bRaw = m_bPreview = m_bFrame = 0;
    m_lKind = 0;
}

int32_t CCameraData::AddRef() {
    return kvcamera::WithLock(m_csRef, [&] { return ++m_nRefCount; });
}

int32_t CCameraData::Release() {
    m_csRef.EnterCriticalSection();
    const int32_t found = m_nRefCount;
    if (found < 1) {
        m_csRef.LeaveCriticalSection();
        debugmsg("CCameraData::Release counter error!!");
        return found;
    }
    const int32_t left = --m_nRefCount;
    m_csRef.LeaveCriticalSection();
    // Decided on the value taken inside the lock, and done after leaving it, because m_csRef goes
    // away with the object.
    if (left == 0) delete this;
    return left;
}

void CCameraData::SetData(uint8_t* data, uint64_t size, uint8_t raw, int64_t kind, uint8_t adopt) {
    // The new bytes are in hand before the old go, so bytes of this object itself can be set.
    uint8_t* bytes = nullptr;
    // Adopting takes ownership of the caller's block, which must come from new[] because delete[]
    // frees it later.
    if (adopt) {
        bytes = data;
    } else if (data && size > 0) {
        bytes = new (std::nothrow) uint8_t[size];
        if (bytes) std::memcpy(bytes, data, size);
    }
    if (m_pData != bytes) delete[] m_pData;
    m_pData = bytes;
    // A null source or a failed allocation leaves an empty buffer of size 0, though raw and kind
    // are still stored below.
    m_nSize = bytes ? size : 0;
    m_bPreview = 0;
    m_bRaw = raw;
    m_lKind = kind;
}

void CCameraData::ClearData() {
    delete[] m_pData;
    m_pData = nullptr;
    m_nSize = 0;
    m_bRaw = m_bPreview = 0;
    m_lKind = 0;
}

int64_t CCameraData::KindOfFormat(int64_t format) {
    switch (format) {
        case 769:
        case 775: return 2;
        case 1537:
        case 1543: return 1;
        case 2049:
        case 2055: return 3;
        default: return 0;
    }
}
