#pragma once
// Window-layout objects: a window's persisted frame, and panes that place their items by the
// rules of their kind in one of three layout states chosen from the pane's size.
#include <atomic>
#include <cstdint>
#include <vector>

#include "kvcontrollers/PropertyRegister.h"

class KVTWinBase {
public:
    KVTWinBase() = default;
    KVTWinBase(const KVTWinBase&) = delete;
    KVTWinBase& operator=(const KVTWinBase&) = delete;
    virtual ~KVTWinBase();
    int32_t AddRef();
    // Deletes at the step from 1 to 0 only.
    void Release();
    int32_t GetRefCount() const { return m_RefCount.load(); }

private:
    std::atomic<int32_t> m_RefCount{1};
};

// Where an object goes in one layout state.
struct KVTWinLayoutTriple {
    int32_t alignment;  // 1 left column, 2 right column, 3 centred
    int32_t row;        // 0 first of its column, n below the one in row n - 1
    int32_t column;     // 0 first of its row, n beside the one in column n - 1
};

class KVTWinProperty : public KVTWinBase {
public:
    KVTWinProperty() = default;
    ~KVTWinProperty() override;
    virtual void Layout(int32_t state) = 0;
    virtual void SaveProperty(int32_t id);
    virtual void RestoreProperty(int32_t id);
    virtual void RegisterProperties();

    void AddProperty(uint32_t type, const char* name, void* address, uint32_t size);
    void SetMaximize(bool maximize) { m_bMaximize = maximize; }
    void SetPosition(int64_t x, int64_t y) {
        m_X = x;
        m_Y = y;
    }
    void SetSize(int64_t width, int64_t height) {
        m_Width = width;
        m_Height = height;
    }
    void SetMargin(uint64_t left, uint64_t top, uint64_t right, uint64_t bottom) {
        m_MarginLeft = left;
        m_MarginTop = top;
        m_MarginRight = right;
        m_MarginBottom = bottom;
    }
    // A state outside 0 to 2 is ignored.
    void SetLayout(int32_t state, int32_t row, int32_t alignment, int32_t column);
    void GetPosition(int64_t* x, int64_t* y) const {
        if (x) *x = m_X;
        if (y) *y = m_Y;
    }
    // A state outside 0 to 2 gives zeros.
    KVTWinLayoutTriple GetLayout(int32_t state) const;

    bool m_bMaximize = false;
    int64_t m_X = 0, m_Y = 0, m_Width = 0, m_Height = 0;
    uint64_t m_MarginLeft = 0, m_MarginTop = 0, m_MarginRight = 0, m_MarginBottom = 0;
    KVTWinLayoutTriple m_Layout[3] = {};
    int64_t m_Display_X = 0, m_Display_Y = 0, m_Display_Width = 0, m_Display_Height = 0;
    int32_t m_DisplayID = 0;
    int32_t m_DisplayVenderNumber = 0;

protected:
    PropertyRegister m_Register;
};

class KVTWinPane;
struct KVTWinObject {
    KVTWinPane* item;
};

class KVTWinPane : public KVTWinProperty {
public:
    KVTWinPane() = default;
    // Releases every item, in order; items that still point here are told first.
    ~KVTWinPane() override;
    void Layout(int32_t state) override;

    void AddItem(KVTWinPane* item, bool addRef);
    void RemoveItem(KVTWinPane* item);
    void SetLargeThreshold(uint64_t size) { m_LargeWidth = size; }
    void SetSmallThreshold(uint64_t size) { m_SmallWidth = size; }
    void UpdateLayout(uint64_t size);
    void UpdateLayout(uint64_t width, uint64_t height);
    int32_t GetLayoutState() const { return m_State; }
    const std::vector<KVTWinObject>& Items() const { return m_Items; }
    // The pane this object is an item of, or null.
    KVTWinPane* GetPane() const { return m_pPane; }

protected:
    // Points the item at a pane without a reference: the pane clears it when it goes.
    void AttachTo(KVTWinPane* pane);
    // The sum of height and vertical margins of the items that `counted` picks in the current
    // state, plus the pane's own vertical margins (each on its low 32 bits).
    uint32_t TotalHeight(bool (*counted)(const KVTWinLayoutTriple&)) const;
    // The first item whose triple for the state matches; null when none.
    KVTWinPane* FindItem(int32_t state, int32_t row, int32_t alignment, int32_t column, bool anyAlignment) const;
    // Screen-control and shoot-control placement; `shoot` picks the shoot pane's centred row.
    void PlaceInColumn(int32_t state, bool shoot);
    void PlaceOnScreen(int32_t state);

    std::vector<KVTWinObject> m_Items;
    int32_t m_State = 0;
    uint64_t m_LargeWidth = 0, m_LargeHeight = 0, m_SmallWidth = 0, m_SmallHeight = 0;

private:
    void LayoutItems();
    KVTWinPane* m_pPane = nullptr;
    std::vector<KVTWinPane*> m_Attached;  // items pointing here
};

class KVTWinScreenControlPane : public KVTWinPane {
public:
    uint32_t GetTotalHeight() const;
};
class KVTWinShootControlPane : public KVTWinPane {
public:
    uint32_t GetTotalHeight() const;
};
class KVTWinScreenDisplayPane : public KVTWinPane {
public:
    uint32_t GetTotalHeight() const;
};

class KVTWinScreenControlItem : public KVTWinScreenControlPane {
public:
    void SetPane(KVTWinPane* pane) { AttachTo(pane); }
    void Layout(int32_t state) override { PlaceInColumn(state, false); }
};
class KVTWinShootControlItem : public KVTWinShootControlPane {
public:
    void SetPane(KVTWinPane* pane) { AttachTo(pane); }
    void Layout(int32_t state) override { PlaceInColumn(state, true); }
};
class KVTWinScreenDisplayItem : public KVTWinScreenDisplayPane {
public:
    void SetPane(KVTWinPane* pane) { AttachTo(pane); }
    void Layout(int32_t state) override { PlaceOnScreen(state); }
};
