// Key equivalents from the shortcut registry, and the menu action that runs a function by its
// key text. A key text is the glyphs of its modifiers in the order ⌥ ⌃ ⇧ ⌘, then the key.
#include <string_view>

#include "MenuTables.h"
#include "kvplatform/log.h"
#include "kvshellui/TetherTaskUI.h"
#include "kvshortcuts/ShortcutKeyManager.h"

using namespace shellmenus;

namespace {

struct Glyph {
    std::string_view text;
    uint64_t mask;
};
constexpr Glyph kGlyphs[] = {
    {"⌥", kvui::AlternateKeyMask},
    {"⌃", kvui::ControlKeyMask},
    {"⇧", kvui::ShiftKeyMask},
    {"⌘", kvui::CommandKeyMask},
};

// Key texts are ASCII letters, digits and signs besides the glyphs: only ASCII changes case.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

}  // namespace

std::string TetherTaskUI::convertFunctionKeysDisplayStr(const std::string& text, bool displayStr) {
    for (const kvui::FunctionKey& f : kvui::kFunctionKeys) {
        if (displayStr && text == kvui::functionKeyString(f.character)) return f.display;
        if (!displayStr && text == f.display) return kvui::functionKeyString(f.character);
    }
    return lower(text);
}

void TetherTaskUI::setShortcutKeyFunctionType(kvui::MenuItem* item, int32_t function) {
    if (!item || function < 0 || function >= kShortcutCount) return;
    CShortcutKeyManager& registry = CShortcutKeyManager::GetInstance();
    const int32_t linked = registry.Entry(function).sLinkageFunction;
    const int32_t shown = linked != kNoLinkage ? linked : function;
    std::string_view rest;
    const std::string text = registry.GetKeyByFunction(shown);
    rest = text;
    // Each glyph at most once, and only in this order: "⌃⌥A" is Control with "⌥A" left over.
    uint64_t mask = 0;
    for (const Glyph& g : kGlyphs) {
        if (rest.substr(0, g.text.size()) != g.text) continue;
        mask |= g.mask;
        rest.remove_prefix(g.text.size());
    }
    item->setKeyEquivalentModifierMask(mask);
    item->setKeyEquivalent(convertFunctionKeysDisplayStr(std::string(rest), false));
    if (!item->keyEquivalent().empty() && !item->hasKeyEquivalentKey())
        kvp::systemLog("tethrix", "menu item %lld: the key text \"%s\" leaves \"%s\", not one key: no key equivalent",
                       static_cast<long long>(item->tag()), text.c_str(), item->keyEquivalent().c_str());
}

void TetherTaskUI::setShortcutKeysInfoNum(kvui::Menu* menu, const ShortcutPair* info, int num) {
    if (!menu || !info) return;
    for (int i = 0; i < num; ++i)
        if (kvui::MenuItem* it = menu->itemWithTag(info[i].tag)) setShortcutKeyFunctionType(it, info[i].function);
}

void TetherTaskUI::updateMenuShortcutKey(const _KORVLR_PROPERTY*) {
    for (const TopMenu& top : kTopMenus) {
        std::vector<ShortcutPair> pairs;
        for (const MenuRow* row = top.rows; row != top.rows + top.count; ++row)
            if (row->function != kNoFunction) pairs.push_back({row->tag, row->function});
        setShortcutKeysInfoNum(submenu(top.tag), pairs.data(), int(pairs.size()));
    }
}

void TetherTaskUI::doMenuAction(kvui::MenuItem* item) {
    if (!item) return;
    CShortcutKeyManager& registry = CShortcutKeyManager::GetInstance();
    // One action at a time: the view that carries it out clears the flag when it is done.
    if (registry.IsBusy()) return;
    registry.SetBusy(true);
    std::string text;
    for (const Glyph& g : kGlyphs)
        if (item->keyEquivalentModifierMask() & g.mask) text += g.text;
    text += upper(convertFunctionKeysDisplayStr(item->keyEquivalent(), true));
    registry.ExecuteKey(text.c_str());
}
