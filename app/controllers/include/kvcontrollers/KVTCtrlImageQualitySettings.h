#pragma once
// The image-quality pane's controller: image size and quality, the picture-style properties,
// the monochrome colour pair with its 37 x 37 grid, and the grain effect, which some models
// code as strength and size in one camera value.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kvcamera/KVValueNames.h"
#include "kvcontrollers/KVTController.h"

// One cell of the monochrome colour grid; y is the lower edge (the origin side).
struct ColorMonochromeCellInfo {
    float x;
    float y;
    float width;
    float height;
    float centerX;
    float centerY;
    int32_t MG;  // of the cell's column
    int32_t WC;  // of the cell's row
};

// The grid's selection marker: a square of the cell's height centred in its cell.
struct ColorMonochromeSelectPosition {
    long MG;
    long WC;
    float x;
    float y;
    float width;
    float height;
};

// The grain strength and size tables (off 1, weak 2, strong 4; small 1, large 2) with their
// texts, localised once on first use and only read afterwards.
const ValueNameItem* GrainEffectStrengthValueNames();
const ValueNameItem* GrainEffectSizeValueNames();

class KVTCtrlImageQualitySettings : public KVTController {
public:
    static constexpr int kColorMonochromeSide = 37;
    static constexpr int kColorMonochromeCells = kColorMonochromeSide * kColorMonochromeSide;

    KVTCtrlImageQualitySettings();
    ~KVTCtrlImageQualitySettings() override;

    void NotifyEvent(uint64_t code, uint64_t param) override;
    void EnableControl() override;
    void DisableControl() override;
    bool IsAvailable(long priorityMode, const QSDK_DeviceInformation& info) override;
    void SetShowCtrl(bool shown) override;
    void GetReferenceCameraPropKeys(DeviceKeyMap& pollList) override;

    KVT_PROPERTY_READ(ImageSize, "ImageSize", KVT_PLAIN)
    void SetImageSize(long value);
    KVT_PROPERTY_READ(ImageQuality, "ImageQuality", KVT_PLAIN)
    void SetImageQuality(long value);
    KVT_PROPERTY(DynamicRange, "DynamicRange", KVT_PLAIN)
    KVT_PROPERTY(ClarityMode, "ClarityMode", KVT_PLAIN)
    KVT_PROPERTY(BlueEffect, "BlueEffect", KVT_PLAIN)
    KVT_PROPERTY(Tessiva, "Tessiva", KVT_PLAIN)
    KVT_PROPERTY(BlackImageTone, "BlackImageTone", KVT_PLAIN)
    KVT_PROPERTY(WideDynamicRange, "WideDynamicRange", KVT_PLAIN)
    KVT_PROPERTY(RAWCompression, "RAWCompression", KVT_PLAIN)
    KVT_PROPERTY(Shadowing, "Shadowing", KVT_PLAIN)
    KVT_PROPERTY(SmoothSkinEffect, "SmoothSkinEffect", KVT_PLAIN)
    KVT_PROPERTY(HighLightTone, "HighLightTone", KVT_PLAIN)
    KVT_PROPERTY(ShadowTone, "ShadowTone", KVT_PLAIN)
    KVT_PROPERTY(Color, "Color", KVT_PLAIN)
    KVT_PROPERTY(Sharpness, "Sharpness", KVT_PLAIN)
    KVT_PROPERTY(NoiseReducation, "NoiseReducation", KVT_PLAIN)
    KVT_PROPERTY(LongExposureNR, "LongExposureNR", KVT_PLAIN)
    KVT_PROPERTY(ColorSpace, "ColorSpace", KVT_PLAIN)

    // The grain effect: the camera value, or on models with the size setting its strength.
    long GetGrainEffect();
    std::string GetGrainEffectString();
    std::vector<long> GetGrainEffectValues();
    std::vector<std::string> GetGrainEffectNames();
    KVT_PROPERTY_SET(GrainEffect, "GrainEffect", KVT_PLAIN)
    long GetGrainEffectSize();
    std::string GetGrainEffectSizeString();
    std::vector<long> GetGrainEffectSizeValues();
    std::vector<std::string> GetGrainEffectSizeNames();
    void SetGrainEffectAndSize(long strength, long size);

    // The monochrome colour pair: 0 with both outputs, or -1 with them untouched.
    long GetColorMonochrome(long* wc, long* mg);
    std::string GetColorMonochromeString();
    long SetColorMonochrome(long wc, long mg, bool refreshOnFailure, bool showAtOnce);

    // The colour grid and its marker.
    void MakeColorMonochromeCells(float x, float y, float width, float height);
    int HitTestColorMonochromeCell(double px, double py);
    int FindColorMonochromeCellIndex(long mg, long wc);
    const ColorMonochromeSelectPosition* GetColorMonochromeMarker(long mg, long wc);
    const ColorMonochromeCellInfo* GetColorMonochromeCells() const { return m_pCells.get(); }
    int GetColorMonochromeCellCount() const { return m_nCellCount; }
    // The marker last placed, null before the first GetColorMonochromeMarker.
    const ColorMonochromeSelectPosition* GetColorMonochromeSelectPosition() const { return m_pMarker.get(); }
    // The two allowed lists (WC, MG) of the cached descriptor; false without one.
    bool GetColorMonochromeValueLists(std::vector<int64_t>* wc, std::vector<int64_t>* mg);
    bool IsValidColorMonochromeRange();

    bool IsCropModeOn();
    bool IsPell1();
    long UpdateDeviceCapInfo(const char* name);

private:
    // The strength or size that one camera value codes, or -1.
    static long SplitGrainEffect(long cameraValue, bool size);
    long CachedGrainEffect();
    // The strength or size lists offered for the cached descriptor.
    std::vector<long> GrainPartValues(bool size);
    std::vector<std::string> GrainPartNames(bool size);
    // The parts the descriptor's values code, each once, in descriptor order; false without one.
    bool GrainPartsOfDescriptor(bool size, std::vector<long>* parts);
    bool HasDescriptor(const char* name);
    void Refresh();

    int m_nCellCount = -1;
    std::unique_ptr<ColorMonochromeSelectPosition> m_pMarker;
    std::unique_ptr<ColorMonochromeCellInfo[]> m_pCells;
    std::atomic<bool> m_bFront{false};
};
