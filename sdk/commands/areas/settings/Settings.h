#pragma once
// The image, media, set-up and device-level settings: the classes whose converters the
// model's changed-property table names.
#include <cstdint>
#include <vector>

#include "sdkcommands/Commands.h"
#include "sdkcommands/Params.h"

// The converters are weak: the frame's own tests link the model tables without the area
// folders, and there a row without its class hands out the camera value.
#define KV_SETTINGS_CONVERTER __attribute__((weak))

namespace kvsettings {
using PropData = CCameraPropertyList::PropData;
using PendingList = std::vector<PropData>;
}  // namespace kvsettings

// ---------------------------------------------------------------- image settings

class CCameraParamImageSize : public CCameraParamForSetFunc, public CParamForGetFunc {
public:
    struct Row {
        int64_t id;
        const char* text;
    };
    // The build's sizes; a repeated id is a read-only second text for that id.
    static const Row tblImageSize[];
    static const size_t tblImageSizeCount;
    // Sizes written while the crop mode is 2 (none in most builds).
    static const Row* const tblCropImageSize;
    static const size_t tblCropImageSizeCount;
    static constexpr uint32_t RECEIVE_SIZE = 21;
    static constexpr uint16_t PROP_CROP_MODE = 0xD16F;

    CCameraParamImageSize(int apiCode, char** hCamera)
        : CParam(apiCode, hCamera, 0x5003, KPL_PTP_DATA_TYPE_STR) {}
    void SetApiParam(long id) { m_lId = id; }
    void GetApiParam(long* out) { m_pResult = out; }
    NsSDK::SDKErr SetFunc_BeforeSetParam() override;
    SET_DEVICE_PROP_DATA SetFunc_SendValue() override;
    NsSDK::SDKErr GetFunc_BeforeGetParam() override;
    void* GetFunc_ReceiveValue() override { return m_szReceive; }
    uint32_t GetFunc_ReceiveSize() override { return RECEIVE_SIZE; }
    void GetFunc_AfterGetParam() override { m_szReceive[RECEIVE_SIZE - 1] = '\0'; }
    int GetFunc_ReturnValue(NsSDK::SDKErr err) override;
    // The id of a text, or -1.
    static long IdOfText(const char* text);
    static NsSDK::SDKErr DevPropToApiParam(char** hCamera, kvsettings::PendingList& list, SDK_PROPERTY& out)
        KV_SETTINGS_CONVERTER;

    NsSDK::SDKErr ConvertReceived();

private:
    int64_t m_lId = 0;
    const char* m_pText = nullptr;
    long* m_pResult = nullptr;
    char m_szReceive[RECEIVE_SIZE] = {};
};

class CCameraParamDrangeMode : public CCameraParamForSetFunc, public CParamForGetFunc {
public:
    CCameraParamDrangeMode(int apiCode, char** hCamera)
        : CParam(apiCode, hCamera, 0xD007, KPL_PTP_DATA_TYPE_UINT16) {}
    void SetApiParam(long v) { m_lApiValue = v; }
    void GetApiParam(long* out) { m_pResult = out; }
    NsSDK::SDKErr SetFunc_BeforeSetParam() override;
    SET_DEVICE_PROP_DATA SetFunc_SendValue() override;
    int SetFunc_ReturnValue(NsSDK::SDKErr err) override;
    NsSDK::SDKErr GetFunc_BeforeGetParam() override;
    void* GetFunc_ReceiveValue() override { return &m_iReceive; }
    uint32_t GetFunc_ReceiveSize() override { return 0; }
    int GetFunc_ReturnValue(NsSDK::SDKErr err) override;
    static NsSDK::SDKErr DevPropToApiParam(char** hCamera, kvsettings::PendingList& list, SDK_PROPERTY& out)
        KV_SETTINGS_CONVERTER;

private:
    int64_t m_lApiValue = 0;
    int32_t m_iCamValue = 0;
    long* m_pResult = nullptr;
    int32_t m_iReceive = 0;
};

// ---------------------------------------------------------------- media

class CCameraCommandGetMediaCapacity : public CCommand {
public:
    static constexpr int API_CODE = 0x4068;
    static constexpr uint16_t PROP = 0xD20D;
    CCameraCommandGetMediaCapacity(char** hCamera, long category, long* blank, long* remain, long* sectorSize,
                                   long* cardSize)
        : CCommand(API_CODE, hCamera), lCategory(category), pBlankFrameNum(blank), pRemainSectorNum(remain),
          pSectorSize(sectorSize), pCardSize(cardSize) {}
    NsSDK::SDKErr CheckParameter() override;
    NsSDK::SDKErr CommandExec(CSDKAPI& instance, CPTPCommand& ptp) override;
    // The four numbers of a slot in the capacity text: blank frames, card size, remaining
    // sectors, sector size in bytes.
    static NsSDK::SDKErr ParseSlot(const char* text, long category, long out[4]);
    static NsSDK::SDKErr DevPropToApiParam(char** hCamera, kvsettings::PendingList& list, SDK_PROPERTY& out)
        KV_SETTINGS_CONVERTER;

private:
    long lCategory;
    long *pBlankFrameNum, *pRemainSectorNum, *pSectorSize, *pCardSize;
    char m_szText[256] = {};
};

class CCameraCommandGetBufferCapacity : public CCommand {
public:
    static constexpr int API_CODE = 0x4069;
    CCameraCommandGetBufferCapacity(char** hCamera, long* shoot, long* blank)
        : CCommand(API_CODE, hCamera), pShootFrameNum(shoot), pBlankFrameNum(blank) {}
    NsSDK::SDKErr CheckParameter() override;
    NsSDK::SDKErr CommandExec(CSDKAPI& instance, CPTPCommand& ptp) override;
    static NsSDK::SDKErr Compute(char** hCamera, int qualityApi, int bufferApi, long* shoot, bool* shootSet,
                                 long* blank);
    static NsSDK::SDKErr DevPropToApiParam(char** hCamera, kvsettings::PendingList& list, SDK_PROPERTY& out)
        KV_SETTINGS_CONVERTER;

private:
    long *pShootFrameNum, *pBlankFrameNum;
};

// ---------------------------------------------------------------- set-up settings

class CCameraParamDateTime {
public:
    static NsSDK::SDKErr DevPropToApiParam(char** hCamera, kvsettings::PendingList& list, SDK_PROPERTY& out)
        KV_SETTINGS_CONVERTER;
};
class CCameraCommandTimeDifference {
public:
    static NsSDK::SDKErr DevPropToApiParam(char** hCamera, kvsettings::PendingList& list, SDK_PROPERTY& out)
        KV_SETTINGS_CONVERTER;
};
class CCameraCommandFunctionLockCategory {
public:
    static NsSDK::SDKErr DevPropToApiParam(char** hCamera, kvsettings::PendingList& list, SDK_PROPERTY& out)
        KV_SETTINGS_CONVERTER;
};
namespace kvsettings {
// The function-lock category exports of every build; one with two categories passes 0 and
// null for the third.
long SetFunctionLockCategory(char** hCamera, long category1, long category2, long category3);
long GetFunctionLockCategory(char** hCamera, long* pCategory1, long* pCategory2, long* pCategory3);
}  // namespace kvsettings
class CCameraParamComment {
public:
    static NsSDK::SDKErr DevPropToApiParam(char** hCamera, kvsettings::PendingList& list, SDK_PROPERTY& out)
        KV_SETTINGS_CONVERTER;
};
class CCameraParamFilenamePrefix {
public:
    static NsSDK::SDKErr DevPropToApiParam(char** hCamera, kvsettings::PendingList& list, SDK_PROPERTY& out)
        KV_SETTINGS_CONVERTER;
};

// The camera's shut-down request on an open handle (no export of its own): keeps the password
// the camera holds, stops the polls, tells the camera and drops the session without a close.
// The instance is freed on success.
long RunShutDownReady(char** hCamera);

// Clears all image objects of the handle (the image command 0x3111); its result is the caller's
// to ignore.
long ClearAllImagesAfterStandby(char** hCamera);
