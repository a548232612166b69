#pragma once
// One captured image or preview, reference-counted, handed from the camera object and the
// tether service to the views. The count starts at 1; the last Release deletes the object.
#include <cstdint>
#include <string>

#include "kvos/korvlr_util.h"

class CCameraData {
public:
    CCameraData() = default;
    CCameraData(const CCameraData&) = delete;
    CCameraData& operator=(const CCameraData&) = delete;

    // The new count.
    int32_t AddRef();
    // The new count; at 0 the object is gone and nothing may be touched through the pointer.
    int32_t Release();

    const uint8_t* GetData() const { return m_pData; }
    uint8_t* GetData() { return m_pData; }
    uint64_t GetSize() const { return m_nSize; }

    // Replaces the bytes and clears the preview flag. With adopt the object takes data (an
    // array allocation) and frees it later; otherwise it keeps a copy and the caller may free
    // its buffer. A copy that cannot be allocated leaves the object without bytes.
    void SetData(uint8_t* data, uint64_t size, uint8_t raw, int64_t kind, uint8_t adopt);
    // Frees the bytes and clears size, both flags and the kind.
    void ClearData();

    // The kind that an object format code gives (769/775 2, 1537/1543 1, 2049/2055 3, else 0).
    static int64_t KindOfFormat(int64_t format);

    uint8_t m_bRaw = 0;       // the bytes are a RAW file
    uint8_t m_bPreview = 0;   // the bytes are the preview of the captured image, not a file
    int64_t m_lKind = 0;      // from the file's object format code
    uint8_t m_bFrame = 0;     // the maker note marks the image as one of a frame sequence
    int32_t m_nOrientation = 0;  // quarter turns the picture is to be turned by, 0 to 3
    std::string m_strDate;    // the Exif capture date as delivered, at most 20 bytes

private:
    ~CCameraData();

    uint8_t* m_pData = nullptr;
    uint64_t m_nSize = 0;
    int32_t m_nRefCount = 1;
    KorvLRCriticalSection m_csRef;  // guards the count
};
