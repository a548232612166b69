#pragma once
// The session interface (type 2) of the camera object's bundle, held for one use.
#include "korvlr/KorvLR_IF.h"
#include "kvcamera/KVCamera.h"

class KVTSessionIF {
public:
    explicit KVTSessionIF(CKVCamera* camera) {
        void* p = nullptr;
        if (camera && camera->CreateIF(2, &p) == 0) m_p = static_cast<IKorvLR*>(p);
    }
    ~KVTSessionIF() {
        if (m_p) m_p->release();
    }
    KVTSessionIF(const KVTSessionIF&) = delete;
    KVTSessionIF& operator=(const KVTSessionIF&) = delete;
    IKorvLR* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    IKorvLR* m_p = nullptr;
};
