// The exposure values of the open camera, turned into the texts the application shows. Each
// read runs on its own, so one refused property does not hide the others.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "kvshutter/caps_shutter_speed.h"
#include "korvlr_session_ops.h"

namespace {

// The one mode whose text is built from a second read. It sits just below the custom range 0x8008
// to 0x800C, so it needs its own case.
constexpr long kWBColorTemperature = 0x8007;

// Records the first failure whose error number is known; logs every failure.
struct Reads {
    CKorvSDK* sdk;
    QSDK_Handle h;
    bool failed = false;
    long firstError = 0;

    // A failure whose number reads as 0 still sets failed, so result() cannot report success. It
    // leaves firstError open for the next failure that has a number.
    void fail(const char* entry) {
        long api = 0, err = 0;
        readErrorNumber(sdk, h, &api, &err);
        debugmsg("  klrGetCameraCondition:m_pfn%s error lAPICode=[0x%08lx] lErrCode=[0x%08lx]", entry, api, err);
        failed = true;
        if (firstError == 0) firstError = err;
    }
    // The first recorded number decides: a busy error followed by another one gives
    // KORVLR_ERR_BUSY, while the reverse order gives KORVLR_ERR_CAMERA.
    int32_t result() const {
        if (!failed) return KORVLR_OK;
        return firstError == QSDK_ERR_BUSY_RETRY ? KORVLR_ERR_BUSY : KORVLR_ERR_CAMERA;
    }
};

// A text longer than the buffer is cut and still ends in a null character.
void setText(char* out, size_t size, const char* text) { snprintf(out, size, "%s", text); }

}  // namespace

// The value is in hundredths: 280 splits into 2 and 80 and gives "2.8", 800 gives "8.0", and 1100
// gives "11".
void FormatAperture(int64_t value, char* out, size_t outSize) {
    if (value == 0) {
        setText(out, outSize, "0");
        return;
    }
    const char* sign = value < 0 ? "-" : "";
    // The negation is done unsigned because the smallest int64_t has no positive counterpart and
    // negating it as signed would overflow.
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    uint64_t whole = magnitude / 100, rest = magnitude % 100;
    // From 10 upwards a whole number loses its ".0"; below that it keeps one decimal.
    if (rest == 0 && whole > 9) snprintf(out, outSize, "%s%" PRIu64, sign, whole);
    else if (rest == 0) snprintf(out, outSize, "%s%" PRIu64 ".0", sign, whole);
    else if (rest % 10 == 0) snprintf(out, outSize, "%s%" PRIu64 ".%" PRIu64, sign, whole, rest / 10);
    // Hundredths keep their leading zero: 105 is 1.05.
    else snprintf(out, outSize, "%s%" PRIu64 ".%02" PRIu64, sign, whole, rest);
}

// An unlisted mode gives an empty text. In colour-temperature mode a kelvin value of 5200 gives
// "5200K", and "-" stands for a value that could not be read.
void FormatWhiteBalance(int64_t mode, int64_t colorTemperature, bool colorTemperatureRead, char* out, size_t outSize) {
    static const char* const kCustom[] = {"CUS.1", "CUS.2", "CUS.3", "CUS.4", "CUS.5"};
    const char* text = "";
    switch (mode) {
        case 2: text = "AUTO"; break;
        case 4: text = "Daylight"; break;
        case 6: text = "INC."; break;
        case 8: text = "UW"; break;
        case 0x8001: text = "FL1"; break;
        case 0x8002: text = "FL2"; break;
        case 0x8003: text = "FL3"; break;
        case 0x8006: text = "SHADE"; break;
        case 0x8020: text = "AUTO W"; break;
        case 0x8021: text = "AUTO A"; break;
        case kWBColorTemperature:
            if (colorTemperatureRead) snprintf(out, outSize, "%" PRId64 "K", colorTemperature);
            else setText(out, outSize, "-");
            return;
        default:
            // The range check keeps the index within the five texts: 0x800A gives index 2,
            // "CUS.3".
            if (mode >= 0x8008 && mode <= 0x800C) text = kCustom[mode - 0x8008];
    }
    setText(out, outSize, text);
}

// A null info returns before out is touched. Otherwise a non-null out is filled even if the camera
// is not open or a read failed, so the return value and the Result fields tell how far to rely on
// it.
int32_t GetCameraConditionImpl(_KORVLR_INFO* info, _CAMERA_CONDITION* out) {
    if (!info) return KORVLR_ERR_NO_SESSION;
    QSDK_Handle h = nullptr;
    bool open = openCamera(info, &h) && info->pKorvSDK;
    int32_t result = KORVLR_ERR_NO_SESSION;
    if (open) {
        CKorvSDK* sdk = info->pKorvSDK;
        _CAMERA_CONDITION& c = info->cameraCondition;
        Reads reads{sdk, h};
        {
            // The lock spans the SDK call and the stores, so another holder of it sees a value
            // together with its own result. It is released between the blocks, which lets other
            // threads in between two properties.
            KorvLRLock g(cs_cameraCondition);
            long v = 0;
            c.sensitivityResult = sdk->m_pfnGetSensitivity(h, &v);
            c.sensitivity = v;
            if (c.sensitivityResult != 0) reads.fail("GetSensitivity");
        }
        {
            KorvLRLock g(cs_cameraCondition);
            long code = 0, extension = 0;
            c.shutterSpeedResult = sdk->m_pfnGetShutterSpeed(h, &code, &extension);
            c.shutterSpeed = code;
            c.shutterSpeedExtension = extension;
            if (c.shutterSpeedResult != 0) {
                reads.fail("GetShutterSpeed");
            } else {
                // Built on the first successful read and shared by later calls.
                static const CCapsShutterSpeed table;
                const ShutterSpeedRow* row = table[code];
                if (row) {
                    setText(c.shutterSpeedText, sizeof c.shutterSpeedText, row->text);
                    size_t len = strlen(row->text);
                    // A slash as second character gives form 0, as in 1/125, a closing double
                    // quote gives 1, as in 30", and other texts give 2. The length tests come
                    // first so that an empty text is not indexed before its start.
                    c.shutterSpeedForm = len > 1 && row->text[1] == '/' ? 0 : len > 0 && row->text[len - 1] == '"' ? 1 : 2;
                } else {
                    c.shutterSpeedText[0] = 0;
                }
            }
        }
        {
            KorvLRLock g(cs_cameraCondition);
            long v = 0;
            c.apertureResult = sdk->m_pfnGetAperture(h, &v);
            c.aperture = v;
            if (c.apertureResult != 0) reads.fail("GetAperture");
            else FormatAperture(v, c.apertureText, sizeof c.apertureText);
        }
        {
            KorvLRLock g(cs_cameraCondition);
            setText(c.whiteBalanceText, sizeof c.whiteBalanceText, "-");
            long mode = 0;
            c.whiteBalanceResult = sdk->m_pfnGetWBMode(h, &mode);
            c.whiteBalanceMode = mode;
            if (c.whiteBalanceResult != 0) {
                reads.fail("GetWBMode");
                // An empty text means that the mode itself is unknown; "-" is kept for a known
                // mode without its kelvin value.
                c.whiteBalanceText[0] = 0;
            } else {
                long kelvin = 0;
                c.colorTemperatureResult = sdk->m_pfnGetWBColorTemp(h, &kelvin);
                c.colorTemperature = kelvin;
                bool kelvinRead = c.colorTemperatureResult == 0;
                // Only the colour-temperature mode depends on this read.
                if (!kelvinRead && mode == kWBColorTemperature) reads.fail("GetWBColorTemp");
                FormatWhiteBalance(mode, kelvin, kelvinRead, c.whiteBalanceText, sizeof c.whiteBalanceText);
            }
        }
        {
            KorvLRLock g(cs_cameraCondition);
            long v = 0;
            c.exposureBiasResult = sdk->m_pfnGetExposureBias(h, &v);
            c.exposureBias = v;
            if (c.exposureBiasResult != 0) reads.fail("GetExposureBias");
        }
        result = reads.result();
    }
    if (out) {
        KorvLRLock g(cs_cameraCondition);
        // Copied under the lock, so no property block can change the structure halfway through the
        // copy.
        memcpy(out, &info->cameraCondition, sizeof *out);
    }
    return result;
}
