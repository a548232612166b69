#pragma once
// The image information pane ("SettingImageInfomation"): the two copyright texts and the comment
// the camera writes into every image, each with its field and its set button. Typing keeps the
// printable ASCII characters within each text's limit; a text reaches the camera only through
// its button, and shows until that write has ended (its pending text) whatever the camera says
// meanwhile. A field being edited is never overwritten by a refresh.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "controls/cells.h"
#include "kvcontrollers/KVTCtrlImageInfomation.h"
#include "kvpanelbase/NSTableBaseCellView.h"
#include "kvui/controls.h"

class SettingListValueImageInfomation : public NSTableBaseCellView,
                                        public kvui::TextFieldDelegate,
                                        public tethrix::controls::CustomTextFieldDelegate {
public:
    // One text of the pane: its field's tag, its texts' keys, its byte limit and the controller's
    // read and write of it.
    struct Field {
        int tag;
        const char* labelKey;
        const char* buttonKey;
        size_t limit;
        std::string (KVTCtrlImageInfomation::*get)();
        void (KVTCtrlImageInfomation::*set)(const std::string&);
    };
    static const std::array<Field, 3> kFields;
    // A field that is none of the three.
    static constexpr size_t kOtherLimit = 255;

    explicit SettingListValueImageInfomation(const kvui::Rect& frame = {0, 0, 340, 143});
    ~SettingListValueImageInfomation() override;
    bool isFlipped() const override { return true; }

    // Layer-backed; the labels' texts.
    void awakeFromNib();
    void initializeProperty(KVTBase* controller) override;
    void update(int64_t code) override;

    void clickBtnCopyright1() { clickButton(0); }
    void clickBtnCopyright2() { clickButton(1); }
    void clickBtnComment() { clickButton(2); }

    // Printable ASCII within the field's limit; the field's text is set to it.
    void checkInputTextField(kvui::TextField* field);
    // The filter on a text: the bytes 0x20 to 0x7E, the first `limit` of them when there are more.
    static std::string filteredText(const std::string& text, size_t limit);
    size_t limitOf(const kvui::TextField* field) const;

    void controlTextDidChange(kvui::TextField* field) override;
    void controlTextDidEndEditing(kvui::TextField* field) override;
    void becomeFocusTextField(tethrix::controls::CustomTextField* field) override;
    void disabledTextField(tethrix::controls::CustomTextField* field) override;

    // Refreshes from the camera: off the main thread under the pane's lock, the texts then on the
    // main queue; called on the main thread they only queue themselves.
    void updateCameraSettings() { refresh(kAll); }
    void updateCopyright1() { refresh(0); }
    void updateCopyright2() { refresh(1); }
    void updateUserComment() { refresh(2); }
    // Main thread.
    void updateBufferCapacity();
    void setControlEnable(bool enable);
    void initializeController() { updateCameraSettings(); }
    void setImageInfomation();
    void initialize() {}

    tethrix::controls::CustomTextField* txtCopyright1() const { return rows_[0].text; }
    tethrix::controls::CustomTextField* txtCopyright2() const { return rows_[1].text; }
    tethrix::controls::CustomTextField* txtComment() const { return rows_[2].text; }
    tethrix::controls::CustomBorderButton* btnCopyright1() const { return rows_[0].button; }
    tethrix::controls::CustomBorderButton* btnCopyright2() const { return rows_[1].button; }
    tethrix::controls::CustomBorderButton* btnComment() const { return rows_[2].button; }
    kvui::TextField* lblCopyright1() const { return rows_[0].label; }
    kvui::TextField* lblCopyright2() const { return rows_[1].label; }
    kvui::TextField* lblCommemnt() const { return rows_[2].label; }
    // The text handed to the camera and not yet confirmed, per field (main thread).
    const std::optional<std::string>& pendingText(int tag) const { return rows_[size_t(tag)].pending; }

    void frameDidChange() override;

private:
    static constexpr int kAll = -1;
    struct Row {
        tethrix::controls::CustomTextField* text = nullptr;
        tethrix::controls::CustomBorderButton* button = nullptr;
        kvui::TextField* label = nullptr;
        std::optional<std::string> pending;
        uint64_t writes = 0;  // presses so far; the last one's end clears the pending text
    };
    // What one refresh read.
    struct Read {
        int only;
        std::array<std::string, 3> texts;
        bool enable;
    };
    KVTCtrlImageInfomation* controller() const { return dynamic_cast<KVTCtrlImageInfomation*>(kvtController()); }
    Row* rowOf(const kvui::TextField* field);
    void clickButton(int tag);
    void refresh(int only);
    static Read readCamera(KVTCtrlImageInfomation* c, std::mutex& lock, int only);
    void show(const Read& r);

    std::array<Row, 3> rows_;
    // Two refreshes of this pane read one after the other; a refresh queued from the main
    // thread holds the lock, not the pane.
    std::shared_ptr<std::mutex> lock_ = std::make_shared<std::mutex>();
};
