#pragma once
// Face frames exchanged as one raw property, the crop mode and crop-area frame, and the focus
// distance of a focus-motor position from the lens tables the bundle carries.
#include <cstdint>

#include "view/Frame.h"

struct QSDK_FaceFrameInformation {
    int64_t lID, lTime, lX, lY, lLength_H, lLength_V, lColorR, lColorG, lColorB, lAlpha, lType, lLikeness, lDisp,
        lSelected;
};
static_assert(sizeof(QSDK_FaceFrameInformation) == 112);

struct QSDK_CropAreaFrameInfo {
    int64_t values[8];
};

namespace kvview::prop {
inline constexpr uint16_t FaceFrame = 0xD18A;
inline constexpr uint16_t CropMode = 0xD16F;
inline constexpr uint16_t CropAreaFrame = 0xD17E;
inline constexpr uint16_t CropModeTwo = 0xD15F;
inline constexpr uint16_t CropStatusTwo = 0xD160;
}  // namespace kvview::prop

class CCameraCommandFaceFrame : public CCommand {
public:
    static constexpr int BUFFER_SIZE = 8178;
    static constexpr int TEXT_SIZE = 256;
    static constexpr uint32_t TRANSFER_TIMEOUT = 60000;
    CCameraCommandFaceFrame(int apiCode, char** hCamera) : CCommand(apiCode, hCamera) {}
    void GetParam(long* plNum, QSDK_FaceFrameInformation* pFrameInfo) {
        m_plNum = plNum;
        m_pGetFrameInfo = pFrameInfo;
    }
    void SetParam(const QSDK_FaceFrameInformation* pFrameInfo) { m_pSetFrameInfo = pFrameInfo; }
    NsSDK::SDKErr CheckParameter() override;
    NsSDK::SDKErr CommandExec(CSDKAPI& instance, CPTPCommand& ptp) override;
    NsSDK::SDKErr ExecGetDetectedFaceFrame(CPTPCommand& ptp);
    NsSDK::SDKErr ExecSetDetectedFaceFrame(CPTPCommand& ptp);
    // The text as a PTP string at dst; the bytes written.
    static size_t StringToPtpBytes(const char* text, unsigned char* dst);

private:
    long* m_plNum = nullptr;
    QSDK_FaceFrameInformation* m_pGetFrameInfo = nullptr;
    const QSDK_FaceFrameInformation* m_pSetFrameInfo = nullptr;
};

class CCameraCommandCropAreaFrameInfo : public CCommand {
public:
    static constexpr int TEXT_SIZE = 256;
    CCameraCommandCropAreaFrameInfo(int apiCode, char** hCamera, uint16_t propCode, QSDK_CropAreaFrameInfo* info)
        : CCommand(apiCode, hCamera), m_GetStr(apiCode, hCamera, propCode), m_pFrameInfo(info) {
        m_GetStr.InitializeCommonAPI(nullptr);
    }
    NsSDK::SDKErr CheckParameter() override;
    NsSDK::SDKErr CommandExec(CSDKAPI& instance, CPTPCommand& ptp) override;
    NsSDK::SDKErr Exec_GetCropAreaFrameInfo();

private:
    CParamForGetStr m_GetStr;
    QSDK_CropAreaFrameInfo* m_pFrameInfo;
};

// The crop mode of models that keep it in two properties, mode (0xD15F) and status (0xD160).
class CCameraCommandCropMode : public CCommand {
public:
    static constexpr int API_SET = 0x2267;
    static constexpr int API_GET = 0x2268;
    CCameraCommandCropMode(int apiCode, char** hCamera) : CCommand(apiCode, hCamera) {}
    void SetParam(long mode, long status) {
        m_lMode = mode;
        m_lStatus = status;
    }
    void GetParam(long* plMode, long* plStatus) {
        m_plMode = plMode;
        m_plStatus = plStatus;
    }
    NsSDK::SDKErr CheckParameter() override;
    NsSDK::SDKErr CommandExec(CSDKAPI& instance, CPTPCommand& ptp) override;
    NsSDK::SDKErr Exec_SetCropMode();
    NsSDK::SDKErr Exec_GetCropMode();
    // Converter of the changed-property list: first value the mode, second the status.
    static NsSDK::SDKErr DevPropToApiParam(char** hCamera, kvview::PropDataList& list, SDK_PROPERTY& out);

private:
    long m_lMode = 0;
    long m_lStatus = 0;
    long* m_plMode = nullptr;
    long* m_plStatus = nullptr;
};

class CCameraCommandFocusPosToDistance : public CCommand {
public:
    static constexpr int ZOOM_POSITIONS = 54;
    struct PulseMax {
        int32_t zoomPos;
        int32_t maxPulse;
    };
    static const PulseMax TblPulseMaxValue[ZOOM_POSITIONS];
    // Entry z - 1: the distance table of zoom position z, one entry per pulse from 1.
    static const double* const* TblZoomTblPointer();

    CCameraCommandFocusPosToDistance(int apiCode) : CCommand(apiCode, nullptr) {}
    void FocusPosToDistance(int pulse, int zoomPos, int* pNumerator, int* pDenominator) {
        m_pulse = pulse;
        m_zoomPos = zoomPos;
        m_pNumerator = pNumerator;
        m_pDenominator = pDenominator;
    }
    NsSDK::SDKErr CheckParameter() override;
    NsSDK::SDKErr CommandExec(CSDKAPI& instance, CPTPCommand& ptp) override;

private:
    int32_t m_pulse = 0;
    int32_t m_zoomPos = 0;
    int* m_pNumerator = nullptr;
    int* m_pDenominator = nullptr;
};
