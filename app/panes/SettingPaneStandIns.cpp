/*
 * Keeps a mutex-guarded log of codes, and shows a product name in a title bar view that feeds that
 * log. The name comes from the view's controller, read on a background queue at initialization and
 * on the caller's thread after an update; both paths set the label through the main queue.
 */
#include "kvpanes/SettingPaneStandIns.h"

#include <algorithm>
#include <string>

#include "kvplatform/dispatch.h"
#include "kvplatform/strings.h"
#include "kvui/application.h"

using kvui::Color;
using kvui::Rect;

// ---- PaneRecord

void PaneRecord::add(int64_t code) {
    std::lock_guard<std::mutex> g(m_);
    codes_.push_back(code);
}

std::vector<int64_t> PaneRecord::codes() const {
    // Returns a copy made under the lock, so callers can walk it while other threads add codes.
    std::lock_guard<std::mutex> g(m_);
    return codes_;
}

int PaneRecord::count(int64_t code) const {
    std::lock_guard<std::mutex> g(m_);
    return int(std::count(codes_.begin(), codes_.end(), code));
}

void PaneRecord::clear() {
    std::lock_guard<std::mutex> g(m_);
    codes_.clear();
}

// ---- TitleBarStandIn

TitleBarStandIn::TitleBarStandIn(const Rect& frame) : NSBaseView(frame) {
    productionNamelabel_ = new kvui::TextField({});
    productionNamelabel_->setEditable(false);
    productionNamelabel_->setBordered(false);
    productionNamelabel_->setDrawsBackground(false);
    productionNamelabel_->setTextColor(Color::rgb(224, 224, 224));
    productionNamelabel_->setFontSize(13);
    addSubview(productionNamelabel_);
    frameDidChange();
    // Its controller marks itself shown; the creation's reference is the view's.
    setKvtController(new KVTCtrlTitlePain());
    registerKVTCallBack();
}

// Unbinds while record, which update() writes to, still exists.
TitleBarStandIn::~TitleBarStandIn() { unbindController(); }

void TitleBarStandIn::initializeProperty() {
    setWantsLayer(true);
    setLayerBackgroundColor(kBackground);
    KVTCtrlTitlePain* c = titleController();
    if (!c) return;
    // Taken before queueing, so the controller outlives the wait; the worker releases it once the
    // name is read.
    c->AddRef();
    kvp::globalQueue().async([this, c, life = lifetimeToken()] {
        std::string name = c->GetProductName();
        c->Release();
        if (name.empty()) name = kvp::localizedString("TITLEPAIN_PRODUCT_NAME_NO_CAMERA");
        kvp::mainQueue().async([this, life, name] {
            if (!life.expired()) productionNamelabel_->setStringValue(name);
        });
    });
}

void TitleBarStandIn::update(int64_t code) {
    // Every code is logged, but only 7 and 100 read the name again.
    record.add(code);
    if (code == 7 || code == 100) setProductName();
}

void TitleBarStandIn::setProductName() {
    KVTCtrlTitlePain* c = titleController();
    std::string name = c ? c->GetProductName() : std::string();
    if (name.empty()) name = kvp::localizedString("TITLEPAIN_PRODUCT_NAME_NO_CAMERA");
    kvui::mainAsync(this, [this, name] { productionNamelabel_->setStringValue(name); });
}

void TitleBarStandIn::frameDidChange() {
    const Rect b = bounds();
    // Centred with 10 at each side: bounds 300 by 30 give x 10, y 5, width 280. The clamps stop
    // negative values in small bounds.
    productionNamelabel_->setFrame({10, std::max(0.0, (b.size.height - 20) / 2), std::max(0.0, b.size.width - 20), 20});
}
