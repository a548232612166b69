// The preferences window's shortcut tab: the 31 functions with their keys on a table, a key
// field per row. A key another function has is marked red and refused; an accepted key goes to
// the registry at once, and to the functions that follow it.
#include <cstring>

#include "kvplatform/strings.h"
#include "kvshellui/SetupWindowController.h"
#include "kvshortcuts/ShortcutKeyManager.h"

namespace {

const kvui::Color kRed = kvui::Color::rgb(220, 0, 0);
const kvui::Color kNormal = kvui::Color::rgb(0, 0, 0);

std::string fieldText(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

void copyField(char* field, size_t size, const std::string& text) {
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

// A cell of the value column: the key field is its first subview.
class KeyCell : public kvui::TableCellView {
public:
    explicit KeyCell(const kvui::Rect& frame) : kvui::TableCellView(frame) {
        field = new InputKeyText(kvui::Rect(2, 1, frame.size.width - 4, frame.size.height - 2));
        addSubview(field);
    }
    InputKeyText* field;
};

}  // namespace

kvui::View* SetupWindowController::buildShortcutTab() {
    const double width = kWidth - 60;
    kvui::View* v = new kvui::View(kvui::Rect(0, 0, kWidth - 20, kHeight - 20 - kvui::TabView::kTabBarHeight));
    auto* scroll = new kvui::ScrollView(kvui::Rect(20, 56, width, 340));
    tblShortcut = new kvui::TableView(kvui::Rect(0, 0, width, 340));
    tblShortcut->setIdentifier("tblShortcut");
    tblShortcut->setRowHeight(22);
    auto* title = new kvui::TableColumn("TITLE", width - 240);
    title->setTitle("");
    tblShortcut->addTableColumn(title);
    tblShortcut->addTableColumn(new kvui::TableColumn("VALUE", 220));
    tblShortcut->setSelectionHighlightStyle(kvui::SelectionHighlightStyle::None);
    tblShortcut->registerViewFactoryForIdentifier("TITLE", [] {
        auto* cell = new kvui::TableCellView(kvui::Rect(0, 0, 400, 22));
        auto* text = new kvui::TextField(kvui::Rect(4, 2, 392, 18));
        text->setEditable(false);
        text->setBordered(false);
        text->setDrawsBackground(false);
        cell->setTextField(text);
        return cell;
    });
    // One cell per row: a field keeps its row's delegate and colour while the row is in sight.
    tblShortcut->registerViewFactoryForIdentifier("VALUE", [] { return new KeyCell(kvui::Rect(0, 0, 220, 22)); }, false);
    tblShortcut->setDataSource(this);
    tblShortcut->setDelegate(this);
    scroll->setDocumentView(tblShortcut);
    v->addSubview(scroll);
    btnShortcutReset = new kvui::Button(kvui::Rect(20, 12, 160, 30), kvp::localizedString("SETUP_SHORTCUT_Reset"));
    btnShortcutReset->setIdentifier("btnShortcutReset");
    btnShortcutReset->setAction([this](kvui::Control*) { onResetShortcut(); });
    v->addSubview(btnShortcutReset);
    return v;
}

void SetupWindowController::initShortcutTab(const _KORVLR_PROPERTY& record) {
    rows_.assign(kShortcutCount, Row{});
    for (int i = 0; i < kShortcutCount; ++i) {
        const SHORTCUT_INFO& e = record.ShortcutInfo[i];
        Row& row = rows_[i];
        row.title = kvp::localizedString("SETUP_SHORTCUT_" + fieldText(e.sKey, sizeof e.sKey));
        const int32_t link = e.sLinkageFunction;
        const bool linked = link != kNoLinkage && link >= 0 && link < kShortcutCount;
        const SHORTCUT_INFO& shown = linked ? record.ShortcutInfo[link] : e;
        row.value = fieldText(shown.sValue, sizeof shown.sValue);
        row.readOnly = e.sReadOnly != 0;
        // The row is the function, whatever the record says.
        row.function = i;
        row.link = linked ? link : kNoLinkage;
    }
    currentRowIndex_ = -1;
    bInputTextEditing = false;
    tblShortcut->reloadData();
}

void SetupWindowController::copyShortcutsToRegistry() const { CShortcutKeyManager::GetInstance().SetEntries(mPropInfo->ShortcutInfo); }

void SetupWindowController::tellMenusOfKeys() const {
    if (menus_.updateMenuShortcutKey) menus_.updateMenuShortcutKey(mPropInfo.get());
}

void SetupWindowController::updatePropertyForShortcut(_KORVLR_PROPERTY* record) const {
    std::memcpy(record->ShortcutInfo, mPropInfo->ShortcutInfo, sizeof record->ShortcutInfo);
    copyShortcutsToRegistry();
}

InputKeyText* SetupWindowController::keyField(int row) const {
    auto* cell = dynamic_cast<KeyCell*>(tblShortcut->viewAtColumnRowMakeIfNecessary(1, row, false));
    return cell ? cell->field : nullptr;
}

kvui::View* SetupWindowController::tableViewViewForTableColumnRow(kvui::TableView* table, kvui::TableColumn* column,
                                                                  int row) {
    if (row < 0 || row >= int(rows_.size())) return nullptr;
    const Row& r = rows_[row];
    if (column->identifier() == "TITLE") {
        auto* cell = static_cast<kvui::TableCellView*>(table->makeViewWithIdentifierOwner("TITLE", this));
        cell->setObjectValue(r.title);
        return cell;
    }
    if (column->identifier() != "VALUE") return nullptr;
    auto* cell = static_cast<KeyCell*>(table->makeViewWithIdentifierOwner("VALUE", this));
    bInputTextEditing = true;
    InputKeyText* field = cell->field;
    field->setString(r.value);
    field->setIdentifier("keyField" + std::to_string(row));
    field->setInputKeyTextDelegate(this);
    field->setRowIndex(row);
    field->setTextColor(r.red ? kRed : kNormal);
    field->setRestriction(r.readOnly);
    bInputTextEditing = false;
    return cell;
}

void SetupWindowController::delegateInputKeyTextMouseDown(InputKeyText*, int64_t rowIndex) { currentRowIndex_ = rowIndex; }

void SetupWindowController::delegateInputKeyTextResignResponder(InputKeyText*) {
    currentRowIndex_ = -1;
    // The field turned the menus on as it let go; they stay off while this tab shows.
    if (menus_.updateAllMenuEnabled && tabView->selectedTabViewItem() &&
        tabView->selectedTabViewItem()->identifier() == kShortcutTab)
        menus_.updateAllMenuEnabled(false);
}

void SetupWindowController::setDuplicateKeyTextColor(bool red, int row) {
    rows_[row].red = red;
    if (InputKeyText* field = keyField(row)) field->setTextColor(red ? kRed : kNormal);
}

bool SetupWindowController::delegateInputKeyTextChange(const std::string& key) {
    if (bInputTextEditing || currentRowIndex_ < 0 || currentRowIndex_ >= kShortcutCount) return false;
    bInputTextEditing = true;
    const int32_t edited = int32_t(currentRowIndex_);
    bool duplicate = false;
    for (const Row& r : rows_) {
        if (r.function == edited || r.link == edited) {
            setDuplicateKeyTextColor(false, r.function);
        } else if (r.value == key) {
            setDuplicateKeyTextColor(true, r.function);
            duplicate = true;
        } else {
            setDuplicateKeyTextColor(false, r.function);
        }
    }
    if (duplicate) {
        bInputTextEditing = false;
        return false;
    }
    rows_[edited].value = key;
    SHORTCUT_INFO& entry = mPropInfo->ShortcutInfo[edited];
    copyField(entry.sValue, sizeof entry.sValue, key);
    copyShortcutsToRegistry();
    for (Row& r : rows_) {
        if (r.link != edited) continue;
        if (InputKeyText* field = keyField(r.function)) field->setString(key);
        r.value = key;
        SHORTCUT_INFO& follower = mPropInfo->ShortcutInfo[r.function];
        copyField(follower.sValue, sizeof follower.sValue, key);
        copyShortcutsToRegistry();
    }
    tellMenusOfKeys();
    bInputTextEditing = false;
    return true;
}

void SetupWindowController::onResetShortcut() {
    for (int i = 0; i < kShortcutCount; ++i) {
        SHORTCUT_INFO& e = mPropInfo->ShortcutInfo[i];
        std::memcpy(e.sValue, e.sDefaultValue, sizeof e.sValue);
        e.sValue[sizeof e.sValue - 1] = 0;
        rows_[i].value = fieldText(e.sValue, sizeof e.sValue);
        rows_[i].red = false;
        if (InputKeyText* field = keyField(i)) {
            field->setInputKeyTextDelegate(nullptr);
            field->setRestriction(false);
            field->setString("");
            field->setTextColor(kNormal);
        }
    }
    // Linked rows show their leader's key, as the load has them.
    for (Row& r : rows_)
        if (r.link != kNoLinkage) r.value = rows_[r.link].value;
    copyShortcutsToRegistry();
    tellMenusOfKeys();
    tblShortcut->reloadData();
}
