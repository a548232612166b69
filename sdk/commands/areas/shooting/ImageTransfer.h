#pragma once
// Images the camera produced, read from the front of the handle's image queue (which carries
// live-view frames as well), deleted or cleared; and an image sent to the camera.
#include <cstdint>
#include <vector>

#include "sdkcommands/Commands.h"

#pragma pack(push, 8)
struct QSDK_ImageInformation {
    char fileName[32];
    int64_t format;
    int64_t dataSize;
    int64_t pixelHeight;
    int64_t pixelWidth;
    int64_t bitDepth;
    int64_t previewSize;
    int64_t objectHandle;
};
#pragma pack(pop)
static_assert(sizeof(QSDK_ImageInformation) == 88);

// Values of QSDK_ImageInformation::format.
inline constexpr int64_t SDK_IMAGEFORMAT_RAW = 1;
inline constexpr int64_t SDK_IMAGEFORMAT_LIVEVIEW = 4;
inline constexpr int64_t SDK_IMAGEFORMAT_NONE = 5;
inline constexpr int64_t SDK_IMAGEFORMAT_THUMBNAIL = 6;
inline constexpr int64_t SDK_IMAGEFORMAT_OTHER = 7;
inline constexpr int64_t SDK_IMAGEFORMAT_WRITE_OBJECT = 10;

class CCommandReadImage : public CCommand {
public:
    using CCommand::CCommand;
    virtual void NotifyStartGetObject() {}
    virtual void NotifyStopGetObject() {}

    // All object handles of a storage (every format).
    NsSDK::SDKErr GetObjectHandles(CPTPCommand& ptp, uint32_t storage, std::vector<uint32_t>& handles);
    // The whole object in memory from the platform memory tool; the caller frees it there.
    NsSDK::SDKErr GetObject(CPTPCommand& ptp, uint32_t handle, void** data, uint32_t* size);
};

class CCameraCommandReadImage : public CCommandReadImage {
public:
    static constexpr uint32_t GET_OBJECT_TIMEOUT = 60000;
    static constexpr int API_READ_IMAGE_INFO = 0x3101;
    static constexpr int API_READ_IMAGE = 0x3102;
    static constexpr int API_DELETE_IMAGE = 0x3103;
    static constexpr int API_READ_THUMBNAIL = 0x3110;
    static constexpr int API_CLEAR_ALL_IMAGE = 0x3111;

    CCameraCommandReadImage(int apiCode, char** hCamera, QSDK_ImageInformation* info, void* data, int64_t dataSize,
                            int64_t selector)
        : CCommandReadImage(apiCode, hCamera), m_pImageInfo(info), m_pData(data), m_dataSize(dataSize),
          m_selector(selector) {}
    // The preview road of the dispatcher's hooks: the record also gives the size of the
    // camera's thumbnail of the image queue's front object, and API_READ_THUMBNAIL reads that
    // thumbnail (PTP GetThumb) instead of the thumbnail queue's front.
    void UseCameraThumbnail() { m_bCameraThumb = true; }
    // Where API_READ_IMAGE leaves the length of the data phase the camera sent.
    void ReportReceived(int64_t* received) { m_pReceived = received; }
    NsSDK::SDKErr CheckParameter() override;
    NsSDK::SDKErr CommandExec(CSDKAPI& instance, CPTPCommand& ptp) override;

    NsSDK::SDKErr ExecReadImageInfo(CPTPCommand& ptp, CCameraHandleData& hd);
    NsSDK::SDKErr ExecReadImage(CPTPCommand& ptp, CCameraHandleData& hd);
    NsSDK::SDKErr ExecReadCameraThumb(CPTPCommand& ptp, CCameraHandleData& hd);
    NsSDK::SDKErr ExecDeleteImage(CPTPCommand& ptp, CCameraHandleData& hd);
    NsSDK::SDKErr ExecClearObject(CPTPCommand& ptp, CCameraHandleData& hd);
    NsSDK::SDKErr DeleteObject(CPTPCommand& ptp, CCameraHandleData& hd, uint32_t handle);

    // The kind of an object from its handle and file name.
    static int64_t ImageFormat(uint32_t handle, const char* fileName, size_t capacity, int64_t selector);

private:
    QSDK_ImageInformation* m_pImageInfo;
    void* m_pData;
    int64_t m_dataSize;
    int64_t m_selector;
    bool m_bCameraThumb = false;
    int64_t* m_pReceived = nullptr;
};

class CCameraCommandWriteImage : public CCommand {
public:
    static constexpr uint32_t SEND_OBJECT_TIMEOUT = 60000;
    static constexpr int API_WRITE_IMAGE_INFO = 0x3121;
    static constexpr int API_WRITE_IMAGE = 0x3122;
    static constexpr uint16_t OBJECT_FORMAT_EXIF_JPEG = 0x3801;

    CCameraCommandWriteImage(int apiCode, char** hCamera, QSDK_ImageInformation* info, void* data, int64_t dataSize)
        : CCommand(apiCode, hCamera), m_pWriteImageInformation(info), m_pData(data), m_dataSize(dataSize) {}
    NsSDK::SDKErr CheckParameter() override;
    NsSDK::SDKErr CommandExec(CSDKAPI& instance, CPTPCommand& ptp) override;
    NsSDK::SDKErr ExecWriteImageInfo(CPTPCommand& ptp, CCameraHandleData& hd);
    NsSDK::SDKErr ExecWriteImage(CPTPCommand& ptp, CCameraHandleData& hd);

private:
    QSDK_ImageInformation* m_pWriteImageInformation;
    void* m_pData;
    int64_t m_dataSize;
};
