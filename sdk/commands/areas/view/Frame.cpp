/*
 * Records values in a camera's pending list, and turns raw values into the form callers need: rows
 * of a two-column table looked up either way, numbers cut from comma-separated text, and strings
 * from PTP bytes. The lookups and parsers report failure through their result, so callers choose
 * the error code.
 */
#include "view/Frame.h"

#include <cstring>

#include "sdkframe/HandleData.h"
#include "sdkframe/PlatformDependent.h"

using namespace NsSDK;

namespace kvview {

void RecordPending(char** hCamera, uint16_t code, int32_t value) {
    CCameraHandleData* hd = CCameraHandleData::GetCameraHandleData(hCamera);
    if (!hd) return;
    // The list takes its own lock.
    hd->PropList().ModifyPropData(code, value, 0);
}

// Without a matching row *dev stays as it was, so callers must test the result.
bool ApiToDev(const PARAM_CONV* table, int n, long api, int32_t* dev) {
    for (int i = 0; i < n; ++i)
        if (table[i].apiValue == api) {
            *dev = table[i].devValue;
            return true;
        }
    return false;
}

bool DevToApi(const PARAM_CONV* table, int n, long dev, long* api) {
    for (int i = 0; i < n; ++i)
        if (table[i].devValue == dev) {
            *api = table[i].apiValue;
            return true;
        }
    return false;
}

bool IntField(const char* text, int index, long* out) {
    CToolString tool;
    char field[256];
    if (tool.GetField(text, ',', index, field, sizeof field) == 0) return false;
    *out = static_cast<long>(static_cast<int32_t>(tool.StrToInt(field)));
    return true;
}

bool PtpString(const uint8_t* p, size_t left, char* out, size_t outSize, size_t* used) {
    if (left < 1 || outSize == 0) return false;
    const size_t n = p[0];
    // A count of 3 takes 1 + 2 * 3 = 7 bytes, and *used gets 7 even if out holds fewer characters.
    const size_t bytes = n == 0 ? 1 : 2 * n + 1;
    if (bytes > left) return false;
    size_t k = 0;
    for (size_t i = 0; i < n && k + 1 < outSize; ++i) {
        const char c = static_cast<char>(p[1 + 2 * i]);
        if (c == '\0') break;
        out[k++] = c;
    }
    out[k] = '\0';
    *used = bytes;
    return true;
}

}  // namespace kvview
