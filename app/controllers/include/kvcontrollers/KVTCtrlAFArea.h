#pragma once
// The AF-area controller: the camera's focus-point grid as cells in view units, the AF frame
// and the custom white-balance area frame, the hit tests, the zone position rules and the
// model's focus geometry. One process-wide instance, shared by the live view, the focus-setting
// controller and the camera controls.
#include <cstdint>
#include <memory>
#include <mutex>

#include "kvcamera/KVEventCodes.h"
#include "kvcontrollers/KVTController.h"

// One cell of the focus-point grid.
struct AFPointCell {
    float x, y, w, h;
    float cx, cy;
    int32_t column, row;  // 0 is the centre cell
    // Only with the custom white-balance area capability; 0 otherwise.
    int32_t areaX, areaY;    // origin in the camera's area frame (10240 units wide)
    float pitchX, pitchY;    // in 1/1024 of the area frame
    int32_t centreX, centreY;
};

// A frame to draw: the AF frame (column, row, size) or the custom white-balance area frame
// (size, posX, posY).
struct AFAreaFrame {
    int64_t column, row;
    int64_t size;
    float x, y, w, h;
    int64_t posX, posY;
};

// The fields of a one-entry model-table request answered from the camera object's cached
// snapshot; empty when the answer's status is not 0.
DevicePropValue::StringLongMap KVTReadModelTable(CKVCamera* camera, const char* name, std::vector<int64_t> params);

// What the focus controllers ask of the camera-controls controller. It registers an
// implementation while it lives; without one the reads answer -1 and the notices do nothing.
class KVTCameraControlsLink {
public:
    static void Register(KVTCameraControlsLink* link);
    // Calls f with the registered link, under the registration lock; false when none.
    template <class F>
    static bool With(F&& f);

    virtual ~KVTCameraControlsLink() = default;
    virtual long GetWBMode() = 0;
    // 0 with the custom record of a white-balance mode, else -1 with out untouched.
    virtual long GetCustomWBMode(long mode, _CUSTOM_WB_MODE* out) = 0;
    virtual void SetTemporaryFocusPoint25X(bool to25, bool zoomed) = 0;
    virtual void UpdateFocusLimiterMode(int64_t mode) = 0;

private:
    static std::recursive_mutex& Lock();
    static KVTCameraControlsLink*& Slot();
};

template <class F>
bool KVTCameraControlsLink::With(F&& f) {
    std::lock_guard<std::recursive_mutex> g(Lock());
    if (!Slot()) return false;
    f(*Slot());
    return true;
}

class KVTCtrlAFArea : public KVTController {
public:
    // Grids beyond this many cells are refused (no allocation).
    static constexpr int32_t kMaxCells = 4096;

    // The instance, created under the slot's lock on first use.
    static KVTCtrlAFArea* GetInstance();

    // The newest object becomes the instance; its destructor clears the slot only when the
    // slot still holds it.
    KVTCtrlAFArea();
    ~KVTCtrlAFArea() override;

    void NotifyEvent(uint64_t code, uint64_t param) override;
    void GetReferenceCameraPropKeys(DeviceKeyMap& pollList) override;

    // Grid and frames.
    void SetViewWidth(float width) { m_fViewWidth = width; }
    float GetViewWidth() const { return m_fViewWidth; }
    void MakeAFPointCells(int32_t columns, int32_t rows, int32_t fullColumns, int32_t fullRows, float x0, float y0,
                          float width, float height);
    int32_t GetCellCount() const { return m_nCellCount; }
    // The cell at an index, or null.
    const AFPointCell* GetCell(int32_t index) const;
    void SetAFCurrentPosAndSize(int64_t column, int64_t row, int64_t size);
    // The AF frame, or null before the first SetAFCurrentPosAndSize.
    const AFAreaFrame* GetAFFrame() const { return m_pAFFrame.get(); }
    void UpdateAFFrame();
    int32_t HitTestAFPointCell(double x, double y) const;
    int32_t FindAFPointCell(int64_t column, int64_t row);
    int32_t GetAFPointCellIndex(int64_t column, int64_t row) const;
    void GetAFPointAt(float x, float y, int64_t* column, int64_t* row) const;
    void LimitAFPointPosition(int64_t* column, int64_t* row, int64_t size);

    // Custom white-balance area.
    AFAreaFrame* GetCustomWBFrame();
    int64_t UpdateCustomWBFrame(float scale);
    void UpdateCustomWBFrameScale(float scale);

    // Model geometry from the cached snapshot; outputs unchanged without an answer.
    void GetFocusSizeSingleScale(int64_t size, float* scale);
    float GetFocusSizeSingleScaleValue(int64_t size);
    void GetFocusSizeZoneScale(int64_t size, float* sw, float* sh);
    void GetFocusSizeZoneCells(int64_t size, int64_t* h, int64_t* v);
    void GetPhaseDiffrenceSize(int64_t numberFocusPoint, int64_t afMode, int64_t* h, int64_t* v);
    // The focus-size scales of a camera's model, for callers without an instance.
    static void FocusSizeSingleScaleOf(CKVCamera* camera, int64_t size, float* scale);
    static void FocusSizeZoneScaleOf(CKVCamera* camera, int64_t size, float* sw, float* sh);

    // Camera values.
    void GetImageAspectRatio(float* w, float* h);
    // The picture's aspect of an "ImageSize" value of a model of its own tables.
    static void ImageAspectOfSize(int64_t imageSize, float* w, float* h);
    int64_t GetAFMode();
    int64_t GetFocusMode();
    int64_t GetFocusArea(int64_t* x, int64_t* y, int64_t* size);
    // Writes the camera object's saved focus area; false when the camera refused it.
    bool SetFocusArea();
    void StartFocusAreaSetting();
    void EndFocusAreaSetting();

private:
    // The first cell whose centre-based area span holds (posX, posY), or -1.
    int32_t MatchCustomWBCell(int64_t posX, int64_t posY) const;
    void PlaceCustomWBFrame(int32_t cell, float scale);
    void SendAreaEvent(uint64_t code);

    float m_fViewWidth = 0;
    int32_t m_nCellCount = 0;
    std::unique_ptr<AFAreaFrame> m_pAFFrame;
    std::unique_ptr<AFPointCell[]> m_pCells;
    std::unique_ptr<AFAreaFrame> m_pCustomWBFrame;
};
