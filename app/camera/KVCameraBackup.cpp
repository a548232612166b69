// The camera-settings backup: reading and writing the camera's settings block with busy
// retries, and the check of a loaded file before it goes back to the camera.
#include <algorithm>
#include <cstring>

#include "KVCameraBinding.h"
#include "kvcamera/KVBackupSignature.h"
#include "kvcamera/KVCamera.h"
#include "kvcamera/KVCameraClock.h"
#include "qsdk/QSDK.h"

namespace {

constexpr int64_t kBackupRetryMs = 200;
constexpr size_t kVersionAt = 16;
constexpr size_t kModelAt = 20;

// One session call, tried again every 200 ms while the camera reports busy, until timeoutMs
// after the first failure.
template <class F>
int64_t withBusyRetry(F&& call, int64_t timeoutMs) {
    IKorvLR_QSDKAPI* s = kvcamera::sdk();
    if (!s) return -1;
    CKVCameraClock& clock = CKVCamera::GetClock();
    int64_t firstFailure = -1;
    while (call(s) != 0) {
        if (firstFailure < 0) firstFailure = clock.NowMicros();
        long api = 0, error = 0;
        if (s->KLR_GetErrorNumber(&api, &error) != 0 || error != QSDK_ERR_BUSY_RETRY) return -1;
        if ((clock.NowMicros() - firstFailure) / 1000 >= timeoutMs) return -1;
        clock.SleepMs(kBackupRetryMs);
    }
    return 0;
}

}  // namespace

int64_t CKVCamera::GetBackupSettings(uint8_t* buffer, long* size, int64_t timeoutMs) {
    if (!size) return -1;
    return withBusyRetry([&](IKorvLR_QSDKAPI* s) { return s->KLR_GetBackupSettings(size, buffer); }, timeoutMs);
}

int64_t CKVCamera::SetBackupSettings(uint8_t* buffer, long size, int64_t timeoutMs) {
    if (!buffer || size < 0) return -1;
    return withBusyRetry([&](IKorvLR_QSDKAPI* s) { return s->KLR_SetBackupSettings(size, buffer); }, timeoutMs);
}

int64_t CKVCamera::CheckBackupSettingsFile(const uint8_t* data, long size) {
    if (!data || size < 0) return 0;
    const size_t n = static_cast<size_t>(size);
    // Too short for the version field, or of another version: not covered.
    if (n < kModelAt || std::memcmp(data + kVersionAt, "0100", 4) != 0) {
        debugmsg("対象外のフォーマットバージョン");
        return 0;
    }
    // The model name must end inside the data.
    const uint8_t* nul = std::find(data + kModelAt, data + n, uint8_t{0});
    const std::string model(reinterpret_cast<const char*>(data + kModelAt), nul - (data + kModelAt));
    static const char* const kCovered[] = {"Pell-1", "Pell-2", "Drum-1", "ZRM 5A", "Quill-2", "Mote-7"};
    const bool covered = nul != data + n &&
                         std::any_of(std::begin(kCovered), std::end(kCovered), [&](const char* m) { return model == m; });
    if (!covered) {
        debugmsg("対象外の機種");
        return 0;
    }
    if (n < kKVBackupSignatureSize) return 0;
    const uint8_t* found =
        std::search(data, data + n, std::begin(kKVBackupSignature), std::end(kKVBackupSignature));
    return found != data + n ? -1 : 0;
}
