// Memory cards, the camera's buffer, firmware files and updates, the settings backup and the
// PROM data.
#include <cstdio>
#include <ctime>

#include "sdkframe/PlatformDependent.h"
#include "settings/Run.h"
#include "settings/Settings.h"

using namespace NsSDK;
using namespace kvsettings;

namespace {
// Each export here logs its call, does its work inside Guard and returns the result as a long.
// SDK_CapFormatMemoryCard and SDK_GetMediaStatus read one property through a Run helper and
// reshape the answer. The others build a command on the stack: its CheckParameter holds the
// refusals, and its CommandExec relies on those checks having passed, since it uses the pointers
// without testing them again. Commands that serve several exports pick their behaviour from the
// API code given to the constructor. A firmware update also ends the session, so on success the
// handle is disposed of and then detached from its instance.
constexpr uint16_t PROP_OPERATION = 0xD17F;
constexpr uint16_t PROP_MEDIA_STATUS = 0xD211;
constexpr uint16_t PROP_POWER = 0xD17B;

// Both slots share one 16-bit status word: category 1 is the low byte and any other category the
// high byte. With status 0x0301, category 1 gives 1 and category 2 gives 3. Callers must refuse
// categories other than 1 and 2 themselves.
int SlotByte(long status, long category) {
    return static_cast<int>(category == 1 ? (status & 0xFF) : ((status >> 8) & 0xFF));
}

// Field i of a comma-separated text, within the text.
bool Field(const char* text, int index, std::string& out) {
    const char* p = text;
    // Skips one comma per field, so index 0 starts at the text itself. Running out of commas means
    // the field does not exist, and out is left untouched.
    for (int i = 0; i < index; ++i) {
        p = std::strchr(p, ',');
        if (!p) return false;
        ++p;
    }
    const char* end = std::strchr(p, ',');
    out.assign(p, end ? static_cast<size_t>(end - p) : std::strlen(p));
    // An empty field still counts as found when a comma follows it: field 1 of "a,,b" is empty but
    // true. An empty tail, such as field 1 of "a,", is false.
    return !out.empty() || end;
}

// The whole string must be a number: "12x" fails because strtoul stops before the terminator. Base
// 0 lets a 0x prefix select hexadecimal, which the PROM reader uses; the capacity parser passes
// 10.
bool ToUInt(const std::string& s, unsigned long& v, int base) {
    if (s.empty()) return false;
    char* end = nullptr;
    v = std::strtoul(s.c_str(), &end, base);
    return end && *end == '\0';
}
}  // namespace

// ---------------------------------------------------------------- format

namespace {
// Formats the card of one slot by writing to the operation property, then judges the outcome from
// the write's result and, if that was an error, from the slot's status byte.
class CCameraCommandFormat : public CCommand {
public:
    CCameraCommandFormat(char** hCamera, long category) : CCommand(0x4064, hCamera), lCategory(category) {}
    SDKErr CheckParameter() override {
        if (SDKErr err = CheckCameraHandle()) return err;
        long status = 0;
        // The status is read before the category is judged, so a failed read is reported ahead of
        // a bad category.
        if (SDKErr err = GetDevicePropInt(PROP_MEDIA_STATUS, KPL_PTP_DATA_TYPE_UINT16, &status)) return err;
        if (lCategory != 1 && lCategory != 2) return SDKErr_INVALIDPARAM;
        // A slot whose byte is 3 is turned down here, before the format operation is written.
        if (SlotByte(status, lCategory) == 3) return 12;
        return 0;
    }
    SDKErr CommandExec(CSDKAPI&, CPTPCommand&) override {
        // Category 1 is sent as 2 and category 2 as 6. SDK_CapFormatMemoryCard maps the same two
        // values back, so the two places must change together.
        const SDKErr written = SetDevicePropInt(PROP_OPERATION, KPL_PTP_DATA_TYPE_UINT16, lCategory == 1 ? 2 : 6);
        // Success needs no second look, and after a communication or disconnect error another read
        // would have no working link. Any other error goes on to the status check below.
        if (!written || written == SDKErr_COMMUNICATION || written == SDKErr_DISCONNECTED) return written;
        long status = 0;
        if (SDKErr err = GetDevicePropInt(PROP_MEDIA_STATUS, KPL_PTP_DATA_TYPE_UINT16, &status)) return err;
        const int slot = SlotByte(status, lCategory);
        // A format may outlast the time-out: the slot's status tells how it went.
        if (written == SDKErr_TIMEOUT) return slot == 1 ? 0 : SDKErr_TIMEOUT;
        // These slot states replace the write's own error with 12; in any other state the caller
        // gets the original error.
        if (slot == 2 || slot == 3 || slot == 5) return 12;
        return written;
    }

private:
    long lCategory;
};
}  // namespace

// Reports which categories can be formatted. With a null plCategory it only counts them, so a
// caller can ask for the count first and then pass a list with *plNum set to its room.
KVSDK_EXPORT long SDK_CapFormatMemoryCard(char** hCamera, long* plNum, long* plCategory) {
    DEBUG_LOG_PRINTF("--> CapFormatMemoryCard(plNum=0x%08x)", kvsdk::TracePtr(plNum));
    long r = Guard([&]() -> long {
        if (!plNum) return Refuse(0x4079, hCamera, SDKErr_NULLPOINTER);
        long values[50] = {};
        // Goes in as the room of values and is then used as the number of entries, which is why
        // the loop below bounds itself by both n and 50.
        long n = 50;
        if (long e = RunCapsInt(0x4079, hCamera, PROP_OPERATION, KPL_PTP_DATA_TYPE_UINT16, &n, values)) return e;
        // The caller's count is the room of its list.
        const long room = plCategory ? std::max(0L, *plNum) : 0;
        long found = 0;
        for (long i = 0; i < n && i < 50; ++i) {
            // Operation values other than 2 and 6 are not formats and are skipped. For example, 1,
            // 2, 6 gives categories 1, 2 and a count of 2.
            const long category = values[i] == 2 ? 1 : values[i] == 6 ? 2 : 0;
            if (!category) continue;
            if (plCategory) {
                // Stops at a full list, so *plNum then tells how many entries were written and not
                // how many exist. With room for 1, the example above returns category 1 and a
                // count of 1.
                if (found >= room) break;
                plCategory[found] = category;
            }
            ++found;
        }
        *plNum = found;
        return 0;
    });
    DEBUG_LOG_PRINTF("<-- CapFormatMemoryCard() return %ld, *plNum = %ld\n", r, plNum ? *plNum : 0L);
    return r;
}

KVSDK_EXPORT long SDK_FormatMemoryCard(char** hCamera, long lCategory) {
    DEBUG_LOG_PRINTF("--> FormatMemoryCard(lCategory=%ld)", lCategory);
    long r = Guard([&] {
        CCameraCommandFormat command(hCamera, lCategory);
        return RunCommand(hCamera, 0x4064, command);
    });
    DEBUG_LOG_PRINTF("<-- FormatMemoryCard() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_GetMediaStatus(char** hCamera, long lCategory, long* pStatus) {
    DEBUG_LOG_PRINTF("--> GetMediaStatus(lCategory=%ld, pStatus=0x%08x)", lCategory, kvsdk::TracePtr(pStatus));
    long r = Guard([&]() -> long {
        // The word for both slots lands in pStatus first and is cut down to one slot's byte below.
        // The read comes before the category check, so its error takes precedence.
        if (long e = RunGetInt(0x4070, hCamera, PROP_MEDIA_STATUS, KPL_PTP_DATA_TYPE_UINT16, pStatus)) return e;
        if (lCategory != 1 && lCategory != 2) return Refuse(0x4070, hCamera, SDKErr_INVALIDPARAM);
        *pStatus = SlotByte(*pStatus, lCategory);
        return 0;
    });
    DEBUG_LOG_PRINTF("<-- GetMediaStatus() return %ld, *pStatus = %ld\n", r, pStatus ? *pStatus : 0L);
    return r;
}

// ---------------------------------------------------------------- capacity

SDKErr CCameraCommandGetMediaCapacity::ParseSlot(const char* text, long category, long out[4]) {
    // The text holds four fields per slot: 0 to 3 for category 1 and 4 to 7 for category 2. Their
    // order is blank frames, card size, remaining sectors, sector size.
    const int base = category == 1 ? 0 : 4;
    for (int i = 0; i < 4; ++i) {
        std::string f;
        unsigned long v = 0;
        // One missing or non-numeric field fails the whole slot. Entries of out before it are
        // already filled, so callers parse into a local array and copy only after success.
        if (!Field(text, base + i, f) || !ToUInt(f, v, 10)) return SDKErr_INVALIDPARAM;
        if (i == 3) {
            // The sector size is a power of two, given by its exponent.
            if (v > 62) return SDKErr_INVALIDPARAM;
            v = 1UL << v;
        }
        out[i] = static_cast<long>(v);
    }
    return 0;
}

SDKErr CCameraCommandGetMediaCapacity::CheckParameter() {
    if (SDKErr err = CheckCameraHandle()) return err;
    if (!m_pPlatformDependent) return SDKErr_INTERNAL;
    if (!pBlankFrameNum || !pRemainSectorNum || !pSectorSize || !pCardSize) return SDKErr_NULLPOINTER;
    if (lCategory != 1 && lCategory != 2) return SDKErr_INVALIDPARAM;
    return 0;
}

// Fetches the text for both slots and picks out the wanted one. The caller's four values are
// written only once the slot has parsed completely, so an error leaves them as they were.
SDKErr CCameraCommandGetMediaCapacity::CommandExec(CSDKAPI&, CPTPCommand&) {
    std::memset(m_szText, 0, sizeof m_szText);
    if (SDKErr err = DirectGetStr(API_CODE, m_hCamera, PROP, m_szText, sizeof m_szText)) return err;
    long v[4];
    if (SDKErr err = ParseSlot(m_szText, lCategory, v)) return err;
    *pBlankFrameNum = v[0];
    *pCardSize = v[1];
    *pRemainSectorNum = v[2];
    *pSectorSize = v[3];
    return 0;
}

// Fills the property record for both slots in one go, reading the text afresh from the camera
// instead of taking a value from the pending list.
SDKErr CCameraCommandGetMediaCapacity::DevPropToApiParam(char** hCamera, PendingList& list, SDK_PROPERTY& out) {
    TakeLast(list, PROP, nullptr);
    char text[256] = {};
    if (SDKErr err = DirectGetStr(API_CODE, hCamera, PROP, text, sizeof text)) return err;
    for (long category = 1; category <= 2; ++category) {
        long v[4];
        // Both slots must parse. If the second fails, the error is returned although the first
        // slot's four entries are already in out.
        if (SDKErr err = ParseSlot(text, category, v)) return err;
        const int base = category == 1 ? 0 : 4;
        // The record follows the parameter order of SDK_GetMediaCapacity, not that of the text:
        // blank frames, remaining sectors, sector size, card size. Hence v[2] and v[3] come before
        // v[1]. Category 2 takes entries 4 to 7.
        SetPropertySlot(out, base + 0, v[0]);
        SetPropertySlot(out, base + 1, v[2]);
        SetPropertySlot(out, base + 2, v[3]);
        SetPropertySlot(out, base + 3, v[1]);
    }
    return 0;
}

KVSDK_EXPORT long SDK_GetMediaCapacity(char** hCamera, long lCategory, long* pBlankFrameNum, long* pRemainSectorNum,
                                       long* pSectorSize, long* pCardSize) {
    DEBUG_LOG_PRINTF("--> GetMediaCapacity(lCategory=%ld)", lCategory);
    long r = Guard([&] {
        CCameraCommandGetMediaCapacity command(hCamera, lCategory, pBlankFrameNum, pRemainSectorNum, pSectorSize,
                                               pCardSize);
        return RunCommand(hCamera, 0x4068, command);
    });
    DEBUG_LOG_PRINTF("<-- GetMediaCapacity() return %ld\n", r);
    return r;
}

// ---------------------------------------------------------------- buffer

SDKErr CCameraCommandGetBufferCapacity::CheckParameter() {
    if (SDKErr err = CheckCameraHandle()) return err;
    if (!m_pPlatformDependent) return SDKErr_INTERNAL;
    return pShootFrameNum && pBlankFrameNum ? 0 : SDKErr_NULLPOINTER;
}

// Shared by the direct call and the property update. The shot count comes from the handle's image
// queue and the current image quality, the blank count from property 0xD20E. The two API codes let
// each caller choose under which code the two reads are made.
SDKErr CCameraCommandGetBufferCapacity::Compute(char** hCamera, int qualityApi, int bufferApi, long* shoot,
                                                bool* shootSet, long* blank) {
    long quality = 0;
    if (SDKErr err = DirectGetInt(qualityApi, hCamera, 0xD018, KPL_PTP_DATA_TYPE_UINT16, &quality)) return err;
    CCameraHandleData* hd = CCameraHandleData::GetCameraHandleData(hCamera);
    if (!hd) return SDKErr_INVALIDHANDLE;
    // The queue's size and its entries must be read under one lock, or it could change between the
    // two. The lock is released before the next camera read, so it is not held while waiting for
    // the camera.
    if (SDKErr err = hd->ImageObjEnterCriticalSection()) return err;
    // Live-view frames (handles with the top bit) share the queue but are no shots: counted,
    // they would report images waiting in the buffer for as long as live view runs.
    long n = 0;
    for (size_t i = 0; i < hd->GetImageObjQueSize(); ++i) n += (hd->QueryImageObj(i) & 0x80000000u) == 0 ? 1 : 0;
    hd->ImageObjLeaveCriticalSection();
    *shootSet = true;
    // In these qualities a shot makes one queue entry. In the paired ones below, the sum rounds
    // up, so a shot with only one of its two files queued still counts: 5 entries are 3 shots. An
    // unlisted quality leaves shoot unset.
    if (quality == 1 || quality == 2 || quality == 3 || quality == 6) *shoot = n;
    else if (quality == 4 || quality == 5 || quality == 7) *shoot = (n + 1) / 2;  // a RAW and a JPEG per shot
    else *shootSet = false;
    // Read after the shot count is settled, so a failure here still leaves a valid count in shoot,
    // with shootSet telling the caller so.
    long value = 0;
    if (SDKErr err = DirectGetInt(bufferApi, hCamera, 0xD20E, KPL_PTP_DATA_TYPE_UINT16, &value)) return err;
    *blank = value;
    return 0;
}

SDKErr CCameraCommandGetBufferCapacity::CommandExec(CSDKAPI&, CPTPCommand&) {
    long shoot = 0;
    bool set = false;
    SDKErr err = Compute(m_hCamera, API_CODE, API_CODE, &shoot, &set, pBlankFrameNum);
    // The count is handed over even when Compute failed on its last read. For an unlisted quality
    // the caller's variable keeps its old value.
    if (set) *pShootFrameNum = shoot;
    return err;
}

SDKErr CCameraCommandGetBufferCapacity::DevPropToApiParam(char** hCamera, PendingList& list, SDK_PROPERTY& out) {
    TakeLast(list, 0xD20E, nullptr);
    long shoot = 0, blank = 0;
    bool set = false;
    // The quality is read under 0x2130, the code GetImageQuality has in Plain.cpp, and the blank
    // count under this command's own code.
    if (SDKErr err = Compute(hCamera, 0x2130, API_CODE, &shoot, &set, &blank)) return err;
    // The record has no way to say "not set", so an unlisted quality is reported as 0 shots,
    // whereas CommandExec leaves its output alone.
    SetPropertySlot(out, 0, set ? shoot : 0);
    SetPropertySlot(out, 1, blank);
    return 0;
}

KVSDK_EXPORT long SDK_GetBufferCapacity(char** hCamera, long* pShootFrameNum, long* pBlankFrameNum) {
    DEBUG_LOG_PRINTF("--> GetBufferCapacity(pShootFrameNum=0x%08x, pBlankFrameNum=0x%08x)",
                     kvsdk::TracePtr(pShootFrameNum), kvsdk::TracePtr(pBlankFrameNum));
    long r = Guard([&] {
        CCameraCommandGetBufferCapacity command(hCamera, pShootFrameNum, pBlankFrameNum);
        return RunCommand(hCamera, 0x4069, command);
    });
    DEBUG_LOG_PRINTF("<-- GetBufferCapacity() return %ld\n", r);
    return r;
}

// ---------------------------------------------------------------- firmware

namespace {
// The version a firmware image carries: a 32-bit header kind (1 to 4) saying how many bytes
// follow before two version words. False for an unknown kind or an image too short.
bool FirmwareVersionText(const uint8_t* data, size_t size, char* out, size_t outSize) {
    // Reads a little-endian 32-bit word. Comparing size - at, and only after at > size is ruled
    // out, keeps the unsigned subtraction from wrapping on a short image.
    auto word = [&](size_t at, uint32_t& v) {
        if (at > size || size - at < 4) return false;
        v = data[at] | (data[at + 1] << 8) | (data[at + 2] << 16) | (static_cast<uint32_t>(data[at + 3]) << 24);
        return true;
    };
    uint32_t kind = 0;
    if (!word(0, kind)) return false;
    // The kind decides where the version words sit: for kind 1 at bytes 68 and 72, for kind 2 at
    // 132 and 136, for kinds 3 and 4 at 516 and 520.
    const size_t skip = kind == 1 ? 64 : kind == 2 ? 128 : (kind == 3 || kind == 4) ? 512 : 0;
    if (!skip) return false;
    uint32_t a = 0, b = 0;
    if (!word(4 + skip, a) || !word(8 + skip, b)) return false;
    if (a == 0xFFFFFFFFu && b == 0xFFFFFFFFu) {
        std::snprintf(out, outSize, "?.??");
    } else {
        // Only the low byte of each word is used, one digit per half. Words 0x12 and 0x05 give
        // "12.05"; 0x01 and 0x05 give "1.05", as a leading zero is dropped before the point but
        // kept after it.
        const unsigned a1 = (a >> 4) & 0xF, a0 = a & 0xF, b1 = (b >> 4) & 0xF, b0 = b & 0xF;
        if (a1) std::snprintf(out, outSize, "%u%u.%u%u", a1, a0, b1, b0);
        else std::snprintf(out, outSize, "%u.%u%u", a0, b1, b0);
    }
    return true;
}
// The longest header FirmwareVersionText can need: the kind word, 512 skipped bytes and two
// version words, 524 in all. A longer skip there needs a larger value here.
constexpr size_t FIRMWARE_HEADER_MAX = 4 + 512 + 8;

// Works on a local file alone, so it passes a null camera handle and makes no handle check.
class CCameraCommandFirmwareFileVersion : public CCommand {
public:
    CCameraCommandFirmwareFileVersion(const char* path, char* out)
        : CCommand(0x4100, nullptr), pFilePath(path), pFirmwareVersion(out) {}
    SDKErr CheckParameter() override { return pFilePath && pFirmwareVersion ? 0 : SDKErr_NULLPOINTER; }
    SDKErr CommandExec(CSDKAPI&, CPTPCommand&) override {
        FILE* f = std::fopen(pFilePath, "rb");
        if (!f) return SDKErr_INVALIDPARAM;
        // Only the header is read, and no further than the file goes.
        uint8_t head[FIRMWARE_HEADER_MAX];
        // A file shorter than the buffer is no error in itself. The count read goes on as the
        // size, and FirmwareVersionText refuses the file only if its version words lie beyond
        // that.
        const size_t n = std::fread(head, 1, sizeof head, f);
        std::fclose(f);
        char text[16];
        if (!FirmwareVersionText(head, n, text, sizeof text)) return SDKErr_INVALIDPARAM;
        // The text is built locally first, so a refused file leaves the caller's buffer unchanged.
        // The buffer must have room for the text and its terminator.
        std::memcpy(pFirmwareVersion, text, std::strlen(text) + 1);
        return 0;
    }

private:
    const char* pFilePath;
    char* pFirmwareVersion;
};

// Sends an update image in two steps, object info and then data, waits for the camera to finish,
// powers it off and closes the session. The four update exports differ only in their API code.
class CCameraCommandFirmwareVersionUp : public CCommand {
public:
    static constexpr uint32_t SEND_OBJECT_INFO_TIMEOUT = 600000;
    static constexpr uint32_t SEND_OBJECT_TIMEOUT = 600000;
    static constexpr long DEVICE_PROP_POWER_OFF_VALUE = 1;
    static constexpr int WAIT_INTERVAL = 500;
    static constexpr time_t WAIT_LIMIT_SECONDS = 600;

    // The image is kept by pointer, not copied, so the caller's data must stay valid until the
    // command has run.
    CCameraCommandFirmwareVersionUp(int apiCode, char** hCamera, const uint8_t* data, uint32_t size)
        : CCommand(apiCode, hCamera), pUpdateData(data), dataSize(size) {}
    SDKErr CheckParameter() override {
        if (SDKErr err = CheckCameraHandle()) return err;
        if (!pUpdateData) return SDKErr_NULLPOINTER;
        if (!dataSize) return SDKErr_INVALIDPARAM;
        // An image that is no firmware file is refused before a byte goes out.
        char text[16];
        return FirmwareVersionText(pUpdateData, dataSize, text, sizeof text) ? 0 : SDKErr_INVALIDPARAM;
    }
    SDKErr CommandExec(CSDKAPI&, CPTPCommand& ptp) override {
        uint16_t format = 0;
        // The API code selects the object format that tells the camera what kind of image follows.
        // A new update export needs its own case here.
        switch (m_iApiCode) {
        case 0x4105: format = 0xB802; break;
        case 0x4106: format = 0xC802; break;
        case 0x4260: format = 0xD802; break;
        case 0x4261: format = 0xE802; break;
        default: return SDKErr_INTERNAL;
        }
        CCameraHandleData* hd = CCameraHandleData::GetCameraHandleData(m_hCamera);
        if (!hd) return SDKErr_INVALIDHANDLE;
        // Refused from the user callback: the update ends the session under the running poll.
        if (hd->PropList().IsPollingThread()) return SDKErr_SEQUENCE;
        // A PTP object info dataset built byte by byte, with the format at offset 4, the
        // compressed size at 8 and the file name at 52. Unset fields stay zero.
        uint8_t info[114] = {};
        info[4] = static_cast<uint8_t>(format);
        info[5] = static_cast<uint8_t>(format >> 8);
        // Stored low byte first: a size of 0x00123456 becomes 56 34 12 00.
        for (int i = 0; i < 4; ++i) info[8 + i] = static_cast<uint8_t>(dataSize >> (8 * i));
        static const char kName[] = "FUP_FILE.dat";
        // A PTP string starts with its character count, terminator included: 12 letters and the
        // null make 13. Each character takes two bytes, so only every second byte is written and
        // the high ones stay zero.
        info[52] = 13;
        for (int i = 0; i < 13; ++i) info[53 + 2 * i] = static_cast<uint8_t>(kName[i]);
        uint32_t params[3] = {0, 0, 0};
        uint32_t response[3] = {};
        int responseCount = 3;
        uint16_t rc = 0;
        int size = sizeof info;
        const void* session = hd->m_hSession;
        if (SDKErr err = ptp.VendorExtensionOperation(session, 0x900C, KPL_PTP_DATA_DIR_OUT, params, 3, info, &size,
                                                      &rc, response, &responseCount, SEND_OBJECT_INFO_TIMEOUT))
            return err;
        // This and the stop of property polling come after the camera has accepted the object info
        // and before the image goes out, so a refused info leaves both undisturbed.
        ptp.ResetPtpEventCallback(session, static_cast<uint32_t>(GetCmdTimeout()));
        hd->PropList().StopCheckPropList();
        int dataBytes = static_cast<int>(dataSize);
        responseCount = 3;
        if (SDKErr err = ptp.VendorExtensionOperation(session, 0x900D, KPL_PTP_DATA_DIR_OUT, params, 0,
                                                      const_cast<uint8_t*>(pUpdateData), &dataBytes, &rc, response,
                                                      &responseCount, SEND_OBJECT_TIMEOUT))
            return err;
        // Power-off must wait for the camera to report the end of the update; sent earlier, it
        // could cut the update short.
        if (SDKErr err = WaitFirmUpdate()) return err;
        if (SDKErr err = SetDevicePropInt(PROP_POWER, KPL_PTP_DATA_TYPE_UINT16, DEVICE_PROP_POWER_OFF_VALUE))
            return err;
        // Reached only when every step has succeeded. The handle is cleared afterwards because it
        // no longer refers to an open camera; any earlier return leaves it undisposed.
        CCommandOpenClose::DisposeCameraHandle(ptp, m_hCamera, m_pPlatformDependent);
        m_hCamera = nullptr;
        return 0;
    }

private:
    // Polls property 0xD21D until it reads 100 for success or 101 for failure. Any other value
    // means keep waiting, while a failed read ends the wait with its own error.
    SDKErr WaitFirmUpdate() {
        if (!m_pPlatformDependent) return SDKErr_SEQUENCE;
        const time_t start = std::time(nullptr);
        for (;;) {
            long status = 0;
            if (SDKErr err = GetDevicePropInt(0xD21D, KPL_PTP_DATA_TYPE_UINT16, &status)) return err;
            if (status == 100) return 0;
            if (status == 101) return SDKErr_NOTSUPPORTEDVALUE;
            // Checked after the read, so a result that arrives right at the limit is still
            // honoured.
            if (std::time(nullptr) - start > WAIT_LIMIT_SECONDS) return SDKErr_TIMEOUT;
            m_pPlatformDependent->GetToolUtility()->Wait(WAIT_INTERVAL);
        }
    }
    const uint8_t* pUpdateData;
    uint32_t dataSize;
};

// Common body of the four update exports. It runs the command on the instance directly, because
// the instance is needed again afterwards to detach the handle.
long VersionUp(const char* name, int apiCode, char** hCamera, void* data, long size) {
    DEBUG_LOG_PRINTF("--> %s(pUpdateData=0x%08x, dataSize=%ld)", name, kvsdk::TracePtr(data), size);
    long r = Guard([&]() -> long {
        CSDKAPI* instance = Instance(hCamera);
        if (!instance) return NoInstance(hCamera, apiCode);
        // One data phase carries at most what the transport's size word counts.
        if (size < 0 || size > 0x7FFFFFFFL) return Refuse(apiCode, hCamera, SDKErr_INVALIDPARAM);
        CCameraCommandFirmwareVersionUp command(apiCode, hCamera, static_cast<const uint8_t*>(data),
                                                static_cast<uint32_t>(size));
        long result = instance->API_CommandExec(command);
        // A successful update has already disposed of the handle, so the instance must let go of
        // it. After an error the handle stays attached.
        if (result == 0) CSDKAPI::DetachHandle(instance);
        return result;
    });
    DEBUG_LOG_PRINTF("<-- %s() return %ld\n", name, r);
    return r;
}
}  // namespace

KVSDK_EXPORT long SDK_GetFirmwareFileVersion(const char* pFilePath, char* pFirmwareVersion) {
    DEBUG_LOG_PRINTF("--> GetFirmwareFileVersion(pFirmwareVersion=0x%08x)", kvsdk::TracePtr(pFirmwareVersion));
    long r = Guard([&] {
        CCameraCommandFirmwareFileVersion command(pFilePath, pFirmwareVersion);
        return RunCommand(nullptr, 0x4100, command);
    });
    DEBUG_LOG_PRINTF("<-- GetFirmwareFileVersion() return %ld\n", r);
    return r;
}

// The API codes in these four wrappers must match the cases in the command's CommandExec, which
// otherwise returns SDKErr_INTERNAL.
KVSDK_EXPORT long SDK_FirmwareVersionUp(char** h, void* d, long n) { return VersionUp("FirmwareVersionUp", 0x4105, h, d, n); }
KVSDK_EXPORT long SDK_LensVersionUp(char** h, void* d, long n) { return VersionUp("LensVersionUp", 0x4106, h, d, n); }
KVSDK_EXPORT long SDK_TCVersionUp(char** h, void* d, long n) { return VersionUp("TCVersionUp", 0x4260, h, d, n); }
KVSDK_EXPORT long SDK_AccessoryVersionUp(char** h, void* d, long n) {
    return VersionUp("AccessoryVersionUp", 0x4261, h, d, n);
}

// ---------------------------------------------------------------- settings backup

namespace {
// Handles both directions: 0x4255 sends lSize bytes from pBackup to the camera, 0x4256 fetches the
// backup and its size. Each uses an info operation followed by a data operation.
class CCameraCommandBackupSettings : public CCommand {
public:
    static constexpr uint32_t COMMAND_TIMEOUT = 60000;
    CCameraCommandBackupSettings(int apiCode, char** hCamera, uint8_t* backup, long* plSize, long lSize)
        : CCommand(apiCode, hCamera), pBackup(backup), plSize(plSize), lSize(lSize) {}
    SDKErr CheckParameter() override {
        if (SDKErr err = CheckCameraHandle()) return err;
        if (m_iApiCode == 0x4255 && !pBackup) return SDKErr_NULLPOINTER;
        // When fetching, only plSize is required. A null pBackup is allowed and asks for the size
        // alone.
        if (m_iApiCode == 0x4256 && !plSize) return SDKErr_NULLPOINTER;
        return 0;
    }
    SDKErr CommandExec(CSDKAPI&, CPTPCommand& ptp) override {
        CCameraHandleData* hd = CCameraHandleData::GetCameraHandleData(m_hCamera);
        if (!hd) return SDKErr_INVALIDHANDLE;
        const void* session = hd->m_hSession;
        if (m_iApiCode == 0x4255) {
            // The length is later passed on as an int, so negative values and those above
            // 0x7FFFFFFF are refused before anything is sent.
            if (lSize < 0 || lSize > 0x7FFFFFFFL) return SDKErr_INVALIDPARAM;
            _KPL_PTP_OBJECT_INFO info;
            std::memset(&info, 0, sizeof info);
            info.ObjectFormat = 0x5000;
            info.ObjectCompressedSize = static_cast<uint32_t>(lSize);
            uint32_t params[2] = {0, 0};
            uint32_t response[3] = {};
            int responseCount = 3;
            uint16_t rc = 0;
            int size = sizeof info;
            if (SDKErr err = ptp.VendorExtensionOperation(session, 0x100C, KPL_PTP_DATA_DIR_OUT, params, 2,
                                                          reinterpret_cast<uint8_t*>(&info), &size, &rc, response,
                                                          &responseCount, COMMAND_TIMEOUT))
                return err;
            uint32_t object[1] = {0};
            int bytes = static_cast<int>(lSize);
            // The count is passed by address and may have been changed by the first operation, so
            // it is set back to the room of response.
            responseCount = 3;
            return ptp.VendorExtensionOperation(session, 0x100D, KPL_PTP_DATA_DIR_OUT, object, 1, pBackup, &bytes, &rc,
                                                response, &responseCount, COMMAND_TIMEOUT);
        }
        if (m_iApiCode == 0x4256) {
            // The dataset as the camera sends it; its size field sits where the record's does.
            uint8_t info[sizeof(_KPL_PTP_OBJECT_INFO)] = {};
            uint32_t object[1] = {0};
            int size = sizeof info;
            uint16_t rc = 0;
            uint32_t response[5] = {};
            int responseCount = 5;
            if (SDKErr err = ptp.VendorExtensionOperation(session, 0x1008, KPL_PTP_DATA_DIR_IN, object, 1, info, &size,
                                                          &rc, response, &responseCount, COMMAND_TIMEOUT))
                return err;
            // The size field occupies bytes 8 to 11, so a shorter answer cannot contain it.
            if (size < 12) return SDKErr_NOTSUPPORTEDVALUE;
            // Assembled low byte first: 00 10 00 00 gives 4096. The size is stored for the caller
            // before any data is fetched, so it is set even if the fetch then fails.
            const uint32_t total = info[8] | (info[9] << 8) | (info[10] << 16) | (static_cast<uint32_t>(info[11]) << 24);
            *plSize = static_cast<long>(total);
            if (!pBackup) return 0;
            int bytes = static_cast<int>(std::min<uint32_t>(total, 0x7FFFFFFF));
            responseCount = 5;
            SDKErr err = ptp.VendorExtensionOperation(session, 0x1009, KPL_PTP_DATA_DIR_IN, object, 1, pBackup, &bytes,
                                                      &rc, response, &responseCount, COMMAND_TIMEOUT);
            return err == 36 ? SDKErr_SEQUENCE : err;
        }
        return SDKErr_INTERNAL;
    }

private:
    uint8_t* pBackup;
    long* plSize;
    long lSize;
};
}  // namespace

KVSDK_EXPORT long SDK_SetBackupSettings(char** hCamera, long lSize, void* pBackup) {
    DEBUG_LOG_PRINTF("--> SetBackupSettings(lSize=%ld, pBackup=0x%08x)", lSize, kvsdk::TracePtr(pBackup));
    long r = Guard([&] {
        CCameraCommandBackupSettings command(0x4255, hCamera, static_cast<uint8_t*>(pBackup), nullptr, lSize);
        return RunCommand(hCamera, 0x4255, command);
    });
    DEBUG_LOG_PRINTF("<-- SetBackupSettings() return %ld\n", r);
    return r;
}

// Meant to be called twice: first with a null pBackup to learn the size, then with a buffer of
// that size.
KVSDK_EXPORT long SDK_GetBackupSettings(char** hCamera, long* plSize, void* pBackup) {
    DEBUG_LOG_PRINTF("--> GetBackupSettings(plSize=0x%08x, pBackup=0x%08x)", kvsdk::TracePtr(plSize),
                     kvsdk::TracePtr(pBackup));
    long r = Guard([&] {
        CCameraCommandBackupSettings command(0x4256, hCamera, static_cast<uint8_t*>(pBackup), plSize, 0);
        return RunCommand(hCamera, 0x4256, command);
    });
    DEBUG_LOG_PRINTF("<-- GetBackupSettings() return %ld, *plSize = %ld\n", r, plSize ? *plSize : 0L);
    return r;
}

// ---------------------------------------------------------------- PROM data

namespace {
// Reads or writes a small block of PROM bytes as comma-separated hexadecimal text. Offset and size
// go to property 0xD1B0 first; the data then passes through 0xD1B1. The size must already be
// within 1 to 32, which PromData sees to.
class CCameraCommandPROMData : public CCommand {
public:
    CCameraCommandPROMData(int apiCode, char** hCamera, long offset, long size, uint8_t* data)
        : CCommand(apiCode, hCamera), lOffset(offset), lDataSize(size), pData(data) {}
    SDKErr CheckParameter() override {
        if (SDKErr err = CheckCameraHandle()) return err;
        return pData ? 0 : SDKErr_NULLPOINTER;
    }
    SDKErr CommandExec(CSDKAPI&, CPTPCommand&) override {
        char text[256] = {};
        // Offset 16 and size 4 give "0x00000010,0x04,". That is 16 characters, and n marks where
        // the data may be appended.
        int n = std::snprintf(text, sizeof text, "0x%08x,0x%02x,", static_cast<unsigned>(lOffset),
                              static_cast<unsigned>(lDataSize));
        if (SDKErr err = DirectSetStr(m_iApiCode, m_hCamera, 0xD1B0, text)) return err;
        if (m_iApiCode == 0x4115) {
            // The data follows the offset and size already in text, so 0xD1B1 receives all three.
            // Each byte adds 5 characters; 32 bytes make 16 + 160 = 176, which fits the 256.
            for (long i = 0; i < lDataSize; ++i)
                n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "0x%02x,", pData[i]);
            return DirectSetStr(m_iApiCode, m_hCamera, 0xD1B1, text);
        }
        if (m_iApiCode != 0x4116) return SDKErr_INTERNAL;
        std::memset(text, 0, sizeof text);
        if (SDKErr err = DirectGetStr(m_iApiCode, m_hCamera, 0xD1B1, text, sizeof text)) return err;
        for (long i = 0; i < lDataSize; ++i) {
            std::string f;
            unsigned long v = 0;
            // Fields 0 and 1 are skipped, so data byte i is field i + 2. A bad or missing field
            // stops the read with the earlier bytes already stored.
            if (!Field(text, static_cast<int>(i) + 2, f) || !ToUInt(f, v, 0)) return SDKErr_INVALIDPARAM;
            pData[i] = static_cast<uint8_t>(v);
        }
        return 0;
    }

private:
    long lOffset, lDataSize;
    uint8_t* pData;
};

long PromData(const char* name, int apiCode, char** hCamera, long offset, long size, void* data) {
    DEBUG_LOG_PRINTF("--> %s(lOffset=%ld, lDataSize=%ld)", name, offset, size);
    long r = Guard([&]() -> long {
        // This limit keeps the command's fixed text buffer large enough, so raising it means
        // enlarging that buffer too.
        if (size < 1 || size > 32) return Refuse(apiCode, hCamera, SDKErr_INVALIDPARAM);
        CCameraCommandPROMData command(apiCode, hCamera, offset, size, static_cast<uint8_t*>(data));
        return RunCommand(hCamera, apiCode, command);
    });
    DEBUG_LOG_PRINTF("<-- %s() return %ld\n", name, r);
    return r;
}
}  // namespace

KVSDK_EXPORT long SDK_SetPROMData(char** h, long offset, long size, void* data) {
    return PromData("SetPROMData", 0x4115, h, offset, size, data);
}
KVSDK_EXPORT long SDK_GetPROMData(char** h, long offset, long size, void* data) {
    return PromData("GetPROMData", 0x4116, h, offset, size, data);
}
