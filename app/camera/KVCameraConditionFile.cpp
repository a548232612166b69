// The camera-condition file: the main exposure and focus settings as decimal numbers in a
// profile text file, and back into a value map.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kvcamera/KVCamera.h"
#include "kvos/winos.h"

namespace {

constexpr const char* kCamera = "CAMERA";
constexpr const char* kCondition = "CONDITION";
constexpr DWORD kTextSize = 260;

// The device fields have a fixed width and may be filled without a terminator, so the scan stops
// at the field's end.
std::string fieldText(const char* field, size_t width) { return std::string(field, strnlen(field, width)); }

std::string decimal(int64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "%" PRId64, value);
    return text;
}

// The long value of a map entry; a missing entry throws as a value of another kind does.
int64_t longOf(const DevicePropMap& values, const char* key) {
    auto it = values.find(key);
    // The literal is thrown as const char*, the type SaveCameraConditionFile catches.
    if (it == values.end()) throw "Not long";
    return it->second.GetLong();
}

}  // namespace

int WriteConditionLong(const char* section, const char* key, int64_t value, const char* path) {
    return WritePrivateProfileString(section, key, decimal(value).c_str(), path);
}

void SaveCameraConditionFile(const char* path, const QSDK_DeviceInformation& info, const DevicePropMap& values) {
    if (!path) return;
    const std::string model = fieldText(info.vendor, sizeof info.vendor) + " " + fieldText(info.product, sizeof info.product);
    WritePrivateProfileString(kCamera, "MODEL", model.c_str(), path);
    WritePrivateProfileString(kCamera, "VERSION", fieldText(info.deviceVersion, sizeof info.deviceVersion).c_str(),
                              path);
    auto write = [&](const char* key) { WriteConditionLong(kCondition, key, longOf(values, key), path); };
    // A missing entry or one of another kind ends the save there; what was written stays.
    try {
        const int64_t aeMode = longOf(values, "AEMode");
        write("AEMode");
        write("DynamicRange");
        write("Sensitivity");
        // The AE mode decides which exposure values are worth keeping: mode 3, for example, saves
        // the aperture and the bias but no shutter speed. A mode without a case saves none of the
        // three and goes on to metering.
        switch (aeMode) {
        case 1:
            write("Aperture");
            write("ShutterSpeed");
            break;
        case 3:
            write("Aperture");
            write("ExposureBias");
            break;
        case 4:
            write("ShutterSpeed");
            write("ExposureBias");
            break;
        case 6: write("ExposureBias"); break;
        default: break;
        }
        write("MeteringMode");
        write("FocusMode");
        if (longOf(values, "FocusMode") == 1) write("AFMode");
        auto area = values.find("FocusArea");
        // A missing focus area ends the save without a throw; the keys before it are already
        // written.
        if (area == values.end()) return;
        const _FOCUS_AREA* record = area->second.GetFocusArea();
        WriteConditionLong(kCondition, "FocusAreaH", record->lX, path);
        WriteConditionLong(kCondition, "FocusAreaV", record->lY, path);
        WriteConditionLong(kCondition, "FocusAreaSize", record->lSize, path);
    } catch (const char*) {
    }
}

// The map is cleared first, so afterwards it holds just the keys that could be read, and a null
// path gives an empty map.
void LoadCameraConditionFile(const char* path, DevicePropMap& values) {
    values.clear();
    if (!path) return;
    static const char* const kKeys[] = {"AEMode",       "DynamicRange", "Sensitivity", "Aperture", "ShutterSpeed",
                                        "ExposureBias", "MeteringMode", "FocusMode",   "AFMode"};
    for (const char* key : kKeys) {
        char text[kTextSize] = {};
        // The default text "Error" marks an absent key, which is then left out of the map instead
        // of being stored as 0.
        const DWORD length = GetPrivateProfileString(kCondition, key, "Error", text, sizeof text, path);
        if (length == 0 || std::strcmp(text, "Error") == 0) continue;
        errno = 0;
        // Base 0 follows the prefix: "0x10" reads as 16 and "010" as 8, while the plain decimals
        // written by the save read back unchanged.
        const long long number = std::strtoll(text, nullptr, 0);
        // On overflow strtoll returns the nearest limit, which would look like a real setting, so
        // the key is skipped.
        if (errno == ERANGE) continue;
        if (std::strcmp(key, "AEMode") == 0) {
            const uint64_t mode = static_cast<uint64_t>(number);
            // Admits just the modes the save has a case for. A file with AEMode 2 loads without
            // that entry, and its other keys are still read.
            if (mode != 1 && mode != 3 && mode != 4 && mode != 6) continue;
        }
        values[key].SetLong(number);
    }
}
