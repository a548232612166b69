#pragma once
// Containers: a controller that holds child controllers, each with an event mask, and fans the
// window's calls out to them. Codes below 256 reach every child (105 and 106 as disable and
// enable), codes from 256 up only the children whose mask shares a bit with the code.
#include <cstdint>
#include <vector>

#include "kvcontrollers/KVTBase.h"
#include "kvos/korvlr_util.h"

class CKVCamera;

struct EventToObject {
    KVTBase* controller;
    uint64_t mask;
};

class KVTContainer : public KVTBase {
public:
    explicit KVTContainer(int32_t kind = KVT_KIND_CONTAINER);
    ~KVTContainer() override;

    void NotifyEvent(uint64_t code, uint64_t param) override;
    void EnableControl() override;
    void DisableControl() override;
    void HideControl() override;
    void GetReferenceCameraPropKeys(DeviceKeyMap& pollList) override;
    void SaveProperty() override;
    void RestoreProperty() override;
    // With the flag, the container takes a reference of its own; without it, the creator's
    // reference passes to the container.
    virtual void AddController(KVTBase* controller, uint64_t mask, bool addRef);
    virtual void RemoveController(KVTBase* controller);
    // Not referenced: valid while the container holds the child.
    virtual KVTBase* FindController(int32_t kind);
    // The first child entry with the controller's id; a null controller when none.
    EventToObject FindEntry(KVTBase* controller);

    // One routing step of an event to one child.
    static void Route(KVTBase* controller, uint64_t mask, uint64_t code, uint64_t param);

protected:
    // The child list copied under the lock, each child referenced for the caller's pass.
    std::vector<EventToObject> ReferencedChildren();
    static void ReleaseAll(const std::vector<EventToObject>& entries);

    // Guards the child list (and in the data source the visible list); recursive.
    KorvLRCriticalSection m_csChildren;
    std::vector<EventToObject> m_Children KV_GUARDED_BY(m_csChildren);
};

// The detail-settings list's container: routing reaches only the children that are visible
// as rows.
class KVTContainerDataSource : public KVTContainer {
public:
    explicit KVTContainerDataSource(int32_t kind = KVT_KIND_CONTAINER_DATA_SOURCE);
    ~KVTContainerDataSource() override;

    void NotifyEvent(uint64_t code, uint64_t param) override;
    void EnableControl() override;
    void DisableControl() override;
    void GetReferenceCameraPropKeys(DeviceKeyMap& pollList) override;

    void UpdateVisibleControllers();
    void ClearVisibleControllers();
    int32_t GetVisibleControllerCount();
    // Not referenced; null for an index out of range.
    KVTBase* GetVisibleController(int32_t index);
    KVTBase* FindVisibleController(int32_t kind);
    void Lock() KV_ACQUIRE(m_csChildren) { m_csChildren.EnterCriticalSection(); }
    void Unlock() KV_RELEASE(m_csChildren) { m_csChildren.LeaveCriticalSection(); }

private:
    std::vector<KVTBase*> ReferencedVisible();

    CKVCamera* const m_pCamera;
    std::vector<KVTBase*> m_Visible;
};

class KVTContainerDetailSettings : public KVTContainerDataSource {
public:
    KVTContainerDetailSettings() : KVTContainerDataSource(KVT_KIND_CONTAINER_DATA_SOURCE) {}
};

// Makes its three children: the overlay controller (mask 519) on its creation reference, the
// guideline and warning controllers (mask 0) each with a reference of the container's own
// besides the list's, which it drops when it ends. A pane takes them by id and leaves them.
class KVTContainerAssistTool : public KVTContainer {
public:
    KVTContainerAssistTool();
    ~KVTContainerAssistTool() override;

private:
    KVTBase* m_pGuideline = nullptr;
    KVTBase* m_pWhiteBlackWarn = nullptr;
};

class KVTContainerCameraOperation : public KVTContainer {
public:
    KVTContainerCameraOperation() : KVTContainer(KVT_KIND_CONTAINER_CAMERA_OPERATION) {}
};

class KVTContainerFinderGridWindow : public KVTContainer {
public:
    KVTContainerFinderGridWindow() : KVTContainer(KVT_KIND_CONTAINER_FINDER_GRID_WINDOW) {}
};
