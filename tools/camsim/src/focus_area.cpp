// What the camera does with its current AF mode and focus area: they are those of the focus
// mode in use, so a write of either reaches that focus mode's own entry, a write of that entry
// shows in the current one, and a focus-mode change brings the new mode's entries forward.
#include "camsim/device.h"

namespace camsim {

namespace {
constexpr uint16_t kFocusMode = 0x500A;
constexpr uint16_t kCurrentAFMode = 0x501C;
constexpr uint16_t kCurrentFocusArea = 0xD395;

struct Entry {
    int64_t focusMode;
    uint16_t afMode, focusArea;
};
// AF-S, AF-C and manual focus keep theirs at indices 1, 2 and 4.
constexpr Entry kEntries[] = {{0x8001, 0xD02A, 0xD347}, {0x8002, 0xD02B, 0xD372}, {1, 0xD02D, 0xD374}};

const Entry* entryOf(int64_t focusMode) {
    for (const Entry& e : kEntries)
        if (e.focusMode == focusMode) return &e;
    return nullptr;
}
}  // namespace

void Device::followFocusModeLocked(uint16_t code) {
    auto prop = [&](uint16_t c) -> Property* {
        auto it = props_.find(c);
        return it == props_.end() ? nullptr : &it->second;
    };
    const Entry* e = entryOf(intLocked(kFocusMode, 0));
    if (!e) return;
    auto copyInt = [&](uint16_t from, uint16_t to) {
        Property* f = prop(from);
        Property* t = prop(to);
        if (f && t && t->curInt != f->curInt) setIntLocked(to, f->curInt, true);
    };
    auto copyText = [&](uint16_t from, uint16_t to) {
        Property* f = prop(from);
        Property* t = prop(to);
        if (!f || !t || t->curText == f->curText) return;
        t->curText = f->curText;
        pushChangeLocked(to, 0);
    };
    if (code == kCurrentAFMode) copyInt(kCurrentAFMode, e->afMode);
    else if (code == e->afMode) copyInt(e->afMode, kCurrentAFMode);
    else if (code == kCurrentFocusArea) copyText(kCurrentFocusArea, e->focusArea);
    else if (code == e->focusArea) copyText(e->focusArea, kCurrentFocusArea);
    else if (code == kFocusMode) {
        copyInt(e->afMode, kCurrentAFMode);
        copyText(e->focusArea, kCurrentFocusArea);
    }
}

}  // namespace camsim
