#pragma once
// What the camera object needs of the tether service that owns it. The tether service derives
// from this class; tests put a recording owner in its place.
#include <atomic>
#include <cstdint>

#include "kvos/korvlr_util.h"

class CKVCameraOwner {
public:
    virtual ~CKVCameraOwner() = default;

    // Reads the next captured image or images: the number read, 0 when none was waiting, -1
    // when the session deleted an image whose type is not transferred.
    virtual int64_t ReadNewImage() = 0;
    // Follows the movie-mode state and the camera's condition (scheduled: the camera-event
    // thread's own pass).
    virtual void chkCameraCondition(bool scheduled) = 0;
    // Forgets the last condition, so that the next check reports a change.
    virtual void ClearLastCameraCondition() = 0;

    // Held by the image-reading thread around ReadNewImage and by the picture-taking releases
    // from before the release until the image was read.
    KorvLRCriticalSection m_csShot;
    // Set while the camera is in movie mode; read from any thread.
    std::atomic<uint8_t> m_bMovieMode{0};
};
