// Containers and event routing. Every pass works on a copy of the list in which each child is
// referenced, so a child removed (and released by its owner) during a pass stays alive until
// the pass is done with it.
#include "kvcontrollers/KVTContainer.h"

#include <algorithm>

#include "kvcamera/KVCamera.h"

namespace {

// A child's operation; what it throws stays with it.
template <class F>
void guarded(const char* what, KVTBase* child, F&& f) {
    // The exception must end here: the callers loop over referenced children, and one escaping
    // would skip the remaining children and the ReleaseAll after the loop.
    try {
        f();
    } catch (...) {
        KVTLogCaughtAt("KVTContainer: %s of child %d", what, child->GetKind());
    }
}

}  // namespace

KVTContainer::KVTContainer(int32_t kind) : KVTBase(kind) {}

KVTContainer::~KVTContainer() {
    // The list is emptied under the lock but released outside it, since a release may run a
    // child's destructor.
    std::vector<EventToObject> children;
    {
        std::lock_guard held(m_csChildren);
        children.swap(m_Children);
    }
    ReleaseAll(children);
}

std::vector<EventToObject> KVTContainer::ReferencedChildren() {
    // References are added and the list copied under one lock, so no child can be removed between
    // the two. Each caller must hand the result to ReleaseAll.
    std::lock_guard held(m_csChildren);
    for (const EventToObject& e : m_Children) e.controller->AddRef();
    return m_Children;
}

void KVTContainer::ReleaseAll(const std::vector<EventToObject>& entries) {
    for (const EventToObject& e : entries) e.controller->Release();
}

void KVTContainer::Route(KVTBase* controller, uint64_t mask, uint64_t code, uint64_t param) {
    guarded("NotifyEvent", controller, [&] {
        // Only the low 32 bits decide the kind of code. Below 256 it reaches the child whatever
        // its mask; from 256 up it needs a bit in common with the mask. A child with mask 0x207
        // hears 0x200 but not 0x100, and one with mask 0 hears neither.
        if ((code & 0xFFFFFFFFu) < 256) {
            // 106 and 105 never arrive as events: they become EnableControl and DisableControl,
            // which is how a nested container passes them on to its own children.
            if ((code & 0xFFFFFFFFu) == 106)
                controller->EnableControl();
            else if ((code & 0xFFFFFFFFu) == 105)
                controller->DisableControl();
            else
                controller->NotifyEvent(code, param);
        } else if (mask & code) {
            controller->NotifyEvent(code, param);
        }
    });
}

void KVTContainer::NotifyEvent(uint64_t code, uint64_t param) {
    const std::vector<EventToObject> children = ReferencedChildren();
    for (const EventToObject& e : children) Route(e.controller, e.mask, code, param);
    ReleaseAll(children);
}

void KVTContainer::EnableControl() {
    // The container's own flag changes before the children are told, so a child that looks at its
    // container sees the new state.
    SetDisabled(false);
    const std::vector<EventToObject> children = ReferencedChildren();
    for (const EventToObject& e : children) guarded("EnableControl", e.controller, [&] { e.controller->EnableControl(); });
    ReleaseAll(children);
}

void KVTContainer::DisableControl() {
    SetDisabled(true);
    const std::vector<EventToObject> children = ReferencedChildren();
    for (const EventToObject& e : children)
        guarded("DisableControl", e.controller, [&] { e.controller->DisableControl(); });
    ReleaseAll(children);
}

void KVTContainer::HideControl() {}

void KVTContainer::GetReferenceCameraPropKeys(DeviceKeyMap& pollList) {
    const std::vector<EventToObject> children = ReferencedChildren();
    for (const EventToObject& e : children)
        guarded("GetReferenceCameraPropKeys", e.controller, [&] { e.controller->GetReferenceCameraPropKeys(pollList); });
    ReleaseAll(children);
}

void KVTContainer::SaveProperty() {
    KVTBase::SaveProperty();
    const std::vector<EventToObject> children = ReferencedChildren();
    for (const EventToObject& e : children) guarded("SaveProperty", e.controller, [&] { e.controller->SaveProperty(); });
    ReleaseAll(children);
}

void KVTContainer::RestoreProperty() {
    KVTBase::RestoreProperty();
    const std::vector<EventToObject> children = ReferencedChildren();
    for (const EventToObject& e : children)
        guarded("RestoreProperty", e.controller, [&] { e.controller->RestoreProperty(); });
    ReleaseAll(children);
}

// The list owns one reference per entry. With addRef the caller keeps its own; without it the
// caller's reference passes to the container, even when storing the entry fails.
void KVTContainer::AddController(KVTBase* controller, uint64_t mask, bool addRef) {
    if (!controller) return;
    if (addRef) controller->AddRef();
    try {
        std::lock_guard held(m_csChildren);
        m_Children.push_back({controller, mask});
    } catch (...) {
        KVTLogCaught("KVTContainer::AddController");
        // Not kept: the reference that came with it goes.
        controller->Release();
    }
}

// Removes the first entry for this controller; one added twice stays listed once more.
void KVTContainer::RemoveController(KVTBase* controller) {
    KVTBase* removed = nullptr;
    {
        std::lock_guard held(m_csChildren);
        auto it = std::find_if(m_Children.begin(), m_Children.end(),
                               [&](const EventToObject& e) { return e.controller == controller; });
        if (it == m_Children.end()) return;
        // The list's reference is carried out of the lock and dropped afterwards, so a destructor
        // that runs then does not hold up users of the list.
        removed = it->controller;
        m_Children.erase(it);
    }
    removed->Release();
}

// The pointer comes back without a reference of its own, so it is good only while something else
// keeps the child alive.
KVTBase* KVTContainer::FindController(int32_t kind) {
    std::lock_guard held(m_csChildren);
    for (const EventToObject& e : m_Children)
        if (e.controller->GetKind() == kind) return e.controller;
    return nullptr;
}

// Matches by kind and not by address, so the entry found may hold a different object than the one
// passed in. No match gives a null controller and mask 0.
EventToObject KVTContainer::FindEntry(KVTBase* controller) {
    std::lock_guard held(m_csChildren);
    if (controller)
        for (const EventToObject& e : m_Children)
            if (e.controller->GetKind() == controller->GetKind()) return e;
    return {nullptr, 0};
}

KVTContainerDataSource::KVTContainerDataSource(int32_t kind) : KVTContainer(kind), m_pCamera(CKVCamera::GetInstance()) {}

// The visible list holds references of its own on top of those in m_Children, and the base
// destructor gives back only the latter.
KVTContainerDataSource::~KVTContainerDataSource() { ClearVisibleControllers(); }

std::vector<KVTBase*> KVTContainerDataSource::ReferencedVisible() {
    std::lock_guard held(m_csChildren);
    for (KVTBase* c : m_Visible) c->AddRef();
    return m_Visible;
}

void KVTContainerDataSource::NotifyEvent(uint64_t code, uint64_t param) {
    // Each visible row's first child entry of the same id, with its mask, referenced.
    std::vector<EventToObject> targets;
    {
        std::lock_guard held(m_csChildren);
        // The visible list stores no masks, so each one is looked up among the children. A visible
        // controller whose kind has left m_Children gets no event.
        for (KVTBase* visible : m_Visible) {
            auto it = std::find_if(m_Children.begin(), m_Children.end(), [&](const EventToObject& e) {
                return e.controller->GetKind() == visible->GetKind();
            });
            if (it == m_Children.end()) continue;
            it->controller->AddRef();
            targets.push_back(*it);
        }
    }
    for (const EventToObject& e : targets) Route(e.controller, e.mask, code, param);
    ReleaseAll(targets);
}

// Empty on purpose of the override: codes 105 and 106 routed here by a parent change neither this
// container's flag nor its children, while NotifyEvent still routes them to the visible ones.
void KVTContainerDataSource::EnableControl() {}
void KVTContainerDataSource::DisableControl() {}

void KVTContainerDataSource::GetReferenceCameraPropKeys(DeviceKeyMap& pollList) {
    // Only visible controllers add keys, so properties needed by hidden ones alone are not polled
    // through this list.
    const std::vector<KVTBase*> visible = ReferencedVisible();
    for (KVTBase* c : visible) guarded("GetReferenceCameraPropKeys", c, [&] { c->GetReferenceCameraPropKeys(pollList); });
    for (KVTBase* c : visible) c->Release();
}

void KVTContainerDataSource::ClearVisibleControllers() {
    std::vector<KVTBase*> visible;
    {
        std::lock_guard held(m_csChildren);
        visible.swap(m_Visible);
    }
    for (KVTBase* c : visible) c->Release();
}

void KVTContainerDataSource::UpdateVisibleControllers() {
    // Without a camera, the children are asked with zeroed information and priority 0. If a camera
    // call throws, they are asked with whatever was filled in until then.
    QSDK_DeviceInformation info{};
    long priority = 0;
    if (m_pCamera) {
        try {
            m_pCamera->GetDeviceInfo(&info);
            const bool connected = m_pCamera->IsConnected();
            priority = static_cast<long>(m_pCamera->GetAppCameraPriorityMode(connected ? 1 : 0));
        } catch (...) {
            KVTLogCaught("KVTContainerDataSource::UpdateVisibleControllers");
        }
    }
    // Children are asked outside the lock, so one that reads the visible list meanwhile or
    // takes long holds nobody up; each is referenced while it is asked.
    const std::vector<EventToObject> children = ReferencedChildren();
    std::vector<KVTBase*> available;
    for (const EventToObject& e : children) {
        // A child that throws counts as not available.
        bool yes = false;
        try {
            yes = e.controller->IsAvailable(priority, info);
        } catch (...) {
            KVTLogCaughtAt("KVTContainerDataSource: IsAvailable of child %d", e.controller->GetKind());
        }
        if (yes) available.push_back(e.controller);
    }
    // The new list replaces the old in one step: the list's rows and panes are read on the main
    // thread meanwhile, and an emptied list between the two would give a pane no controller.
    std::vector<KVTBase*> visible;
    for (KVTBase* c : available) {
        // A child listed twice is shown once and gets one visible reference.
        if (std::find(visible.begin(), visible.end(), c) != visible.end()) continue;
        c->AddRef();
        visible.push_back(c);
    }
    {
        std::lock_guard held(m_csChildren);
        visible.swap(m_Visible);
    }
    // After the swap this local list holds the former visible controllers, whose references end
    // here.
    for (KVTBase* c : visible) c->Release();
    // This comes last because available holds bare pointers that rely on these references.
    ReleaseAll(children);
}

int32_t KVTContainerDataSource::GetVisibleControllerCount() {
    std::lock_guard held(m_csChildren);
    return static_cast<int32_t>(m_Visible.size());
}

// An index outside the list gives null. The pointer carries no added reference, and after
// UpdateVisibleControllers the same index may mean another controller.
KVTBase* KVTContainerDataSource::GetVisibleController(int32_t index) {
    std::lock_guard held(m_csChildren);
    if (index < 0 || static_cast<size_t>(index) >= m_Visible.size()) return nullptr;
    return m_Visible[static_cast<size_t>(index)];
}

KVTBase* KVTContainerDataSource::FindVisibleController(int32_t kind) {
    std::lock_guard held(m_csChildren);
    for (KVTBase* c : m_Visible)
        if (c->GetKind() == kind) return c;
    return nullptr;
}
