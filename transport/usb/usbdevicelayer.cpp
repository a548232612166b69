/*
 * Answers enumeration, device information, session and command calls by way of CCameraLayer.
 * enumDeviceInfo takes a snapshot of the connected cameras that pass the filter, and
 * getEnumDevInfo and getDeviceInfo refuse to work until one has completed. Session, command and
 * callback calls skip the snapshot and go to the camera layer, which checks the handle against its
 * live list. A camera that has been unplugged can therefore still have a record here while those
 * calls report it as disconnected.
 */
#include "usbdevicelayer.h"

#include <cstring>
#include <new>

#include "datasets.h"

namespace kpl::usb {

namespace {
constexpr uint16_t kOpGetDeviceInfo = 0x1001;
constexpr int32_t kRespOk = 0x2001;
}  // namespace

// Browsing starts here and cameras arrive through callbacks, so an enumeration made right
// afterwards sees just those reported so far.
CDeviceLayerWrapper::CDeviceLayerWrapper() : m_pCameraLayer(std::make_unique<CCameraLayer>()) {
    m_pCameraLayer->init();
}

CDeviceLayerWrapper::~CDeviceLayerWrapper() {
    if (m_pCameraLayer) m_pCameraLayer->uninit();
}

void CDeviceLayerWrapper::clearEnumeration() {
    m_arrEnumDevInfo.clear();
    m_bEnumComplete = false;
}

// Returns 0 for a match and -1 otherwise. The vendor test combines with a product test, the
// single-product flag wins over the either-product flag, and no flags match every camera. With
// vendor and either-product set for products 0x10 and 0x20, a camera of that vendor with 0x20
// passes and one with 0x30 does not.
int CDeviceLayerWrapper::checkSpecificDevice(const _KPL_USB_ENUM& f, const ENUMDEV_DEVINFO& rec) {
    if ((f.MatchFlags & KPL_USB_ENUM_MATCH_VENDOR) && rec.dwVendorID != f.VendorID) return -1;
    if (f.MatchFlags & KPL_USB_ENUM_MATCH_PRODUCT) return rec.dwProductID == f.ProductID ? 0 : -1;
    if (f.MatchFlags & KPL_USB_ENUM_MATCH_EITHER_PRODUCT)
        return rec.dwProductID == f.ProductID || rec.dwProductID == f.SecondProductID ? 0 : -1;
    return 0;
}

uint32_t CDeviceLayerWrapper::enumDeviceInfo(const void* filterPtr) {
    // Cleared first, so that a failed run leaves the layer counted as not enumerated. Records are
    // added to those present; clearEnumeration empties the list.
    m_bEnumComplete = false;
    if (!filterPtr) return KPL_DEVERR_INVALID_ARG;
    try {
        const auto& filter = *static_cast<const _KPL_USB_ENUM*>(filterPtr);
        for (const auto& cam : m_pCameraLayer->cameras()) {
            // Zeroed, which supplies the terminator: a 200-byte serial number copies 127 bytes and
            // the last one stays 0.
            ENUMDEV_DEVINFO rec{};
            // The record does not own the camera; the pointer serves as an identity to compare and
            // must not be dereferenced.
            rec.pDevice = cam.get();
            rec.dwVendorID = cam->usbVendorID();
            rec.dwProductID = cam->usbProductID();
            rec.dwLocationID = cam->usbLocationID();
            std::string serial = cam->serialNumberString();
            size_t n = std::min(serial.size(), sizeof rec.szSerialNumber - 1);
            std::memcpy(rec.szSerialNumber, serial.data(), n);
            if (checkSpecificDevice(filter, rec) == 0) m_arrEnumDevInfo.push_back(rec);
        }
    } catch (...) {
        // Exceptions, such as a failed allocation, end here as an error code.
        return KPL_DEVERR_OTHER;
    }
    m_bEnumComplete = true;
    return 0;
}

uint32_t CDeviceLayerWrapper::getEnumDevInfo(unsigned* count, const void** handles) {
    if (!m_bEnumComplete) return KPL_DEVERR_NOT_ENUMERATED;
    if (!count || !handles) return KPL_DEVERR_INVALID_ARG;
    // The count goes in as the room in handles and comes out as the number written: with three
    // records, room for 10 gives 3 and room for 2 gives 2.
    unsigned n = std::min<size_t>(*count, m_arrEnumDevInfo.size());
    for (unsigned i = 0; i < n; ++i) handles[i] = m_arrEnumDevInfo[i].pDevice;
    *count = n;
    return 0;
}

const ENUMDEV_DEVINFO* CDeviceLayerWrapper::record(const void* hDevice) const {
    for (const auto& r : m_arrEnumDevInfo)
        if (r.pDevice == hDevice) return &r;
    return nullptr;
}

bool CDeviceLayerWrapper::checkDeviceHandle(const void* hDevice) { return hDevice && record(hDevice); }

uint32_t CDeviceLayerWrapper::ascii2UnicodeAndStrcpy(const char* text, uint16_t* utf16, size_t units) {
    if (!text || !utf16 || units == 0) return KPL_DEVERR_INVALID_ARG;
    size_t i = 0;
    // Stops one unit early for the terminator: four units hold "abc" of "abcdef". The cast keeps a
    // byte such as 0xE9 from being sign-extended to 0xFFE9.
    for (; i + 1 < units && text[i]; ++i) utf16[i] = uint8_t(text[i]);
    utf16[i] = 0;
    return 0;
}

uint32_t CDeviceLayerWrapper::getDeviceInfo(const void* hDevice, _KPL_DEVICEINFO* info) {
    if (!m_bEnumComplete) return KPL_DEVERR_NOT_ENUMERATED;
    if (!info) return KPL_DEVERR_INVALID_ARG;
    const ENUMDEV_DEVINFO* rec = record(hDevice);
    if (!rec) return KPL_DEVERR_NO_RECORD;
    // Copied because opening the session may run the main run loop, and the record pointer would
    // dangle if the list changed meanwhile.
    ENUMDEV_DEVINFO copy = *rec;

    int r = m_pCameraLayer->openSession(hDevice);
    if (r != 0) return uint32_t(r);
    // One block holds the frame header and its data area. The trailing () zeroes it, so the frame
    // starts with no command parameters and asks for no response parameters.
    std::unique_ptr<uint8_t[]> mem(new (std::nothrow) uint8_t[KPL_PTP_FRAME_HEADER + kDeviceInfoBufferSize]());
    if (!mem) return KPL_DEVERR_OTHER;
    auto* frame = reinterpret_cast<PTPCommandFrame*>(mem.get());
    frame->OperationCode = kOpGetDeviceInfo;
    frame->DataDirection = KPL_PTP_FRAME_DIR_IN;
    frame->DataLength = kDeviceInfoBufferSize;
    r = m_pCameraLayer->sendPTPCommand(hDevice, frame);
    // Called before the result is judged, so success and failure both pass through it.
    m_pCameraLayer->closeSession(hDevice);
    if (r != 0 || frame->ResponseCode != kRespOk) return KPL_DEVERR_DEVINFO;

    auto dev = std::make_unique<_KPL_PTP_DEVICE_INFO>();
    uint32_t e = arrangeDevInfoData(frame->Data, frame->DataLength, dev.get(), StringMode::DropLast);
    // The offset keeps parser errors apart and readable: error 3 becomes 0x40003.
    if (e != 0) return 0x40000u + e;

    // The caller's structure is first touched here, so it is left unchanged by every earlier error
    // return.
    std::memset(info, 0, sizeof *info);
    ascii2UnicodeAndStrcpy(dev->Manufacturer, info->usb.Manufacturer, 128);
    ascii2UnicodeAndStrcpy(dev->Model, info->usb.Model, 128);
    ascii2UnicodeAndStrcpy(dev->DeviceVersion, info->usb.DeviceVersion, 128);
    // The serial number comes from the enumeration record, not from the dataset just read.
    ascii2UnicodeAndStrcpy(copy.szSerialNumber, info->usb.SerialNumber, 128);
    return 0;
}

int CDeviceLayerWrapper::OpenSession(const void* hDevice) { return m_pCameraLayer->openSession(hDevice); }

int CDeviceLayerWrapper::SendPTPCommand(const void* hDevice, PTPCommandFrame* frame) {
    return m_pCameraLayer->sendPTPCommand(hDevice, frame);
}

int CDeviceLayerWrapper::CloseSession(const void* hDevice) { return m_pCameraLayer->closeSession(hDevice); }

int CDeviceLayerWrapper::setEventCallback(const void* hDevice, KPL_PTP_EVENT_CALLBACK callback, uint64_t userParam) {
    return m_pCameraLayer->setEventCallback(hDevice, callback, userParam);
}

}  // namespace kpl::usb
