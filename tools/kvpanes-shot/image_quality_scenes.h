#pragma once
// kvpanes-shot's image quality scenes, included into main.cpp after its road, shots and probes:
// "imagequality" (the pane alone open over the simulated camera with crop mode on, each label
// probed at the list's greys as its pop-up is on or off) and "colormonochrome" (the colour and
// monochrome window the pane's hand-off opened, photographed inside its modal run, over the
// pane). Answers the number of failed probes; -1 when a scene could not be set up.
#include "kvpanels/ColorMonochromeWindowController.h"
#include "kvpanes/SettingListValueImageQualitySettings.h"

inline int imageQualityScenes(Road& road, const std::function<Shot(const char*, double)>& listShot,
                              const std::function<int(const Shot&)>& shoot) {
    using Pane = SettingListValueImageQualitySettings;
    constexpr uint16_t kCropMode = 0xD16F;
    if (!road.sim.dev.setPropertyInt(kCropMode, 1)) return -1;
    road.openOnly({kQuality});
    auto* pane = road.pane<Pane>(kQuality);
    if (!pane) return -1;
    KVTCtrlImageQualitySettings* c = dynamic_cast<KVTCtrlImageQualitySettings*>(pane->kvtController());
    if (!c || !road.until([&] { return pane->popBtnImageQuality()->isEnabled() && c->IsCropModeOn(); })) {
        std::fprintf(stderr, "imagequality: the pane or crop mode did not come\n");
        return -1;
    }
    road.until([] { return false; }, 300ms);
    int bad = 0;
    if (pane->popBtnImageSize()->isEnabled()) {
        std::fprintf(stderr, "imagequality: the image size is on with crop mode on\n");
        ++bad;
    }
    // The pane is higher than what the screen leaves under the closed sections: the list
    // scrolls, and only the labels in sight are probed.
    const double h = road.fit();
    Shot s = listShot("imagequality", h < road.rowsHeight() ? h : 0);
    auto label = [&](kvui::TextField* l, bool on) {
        if (inWindow(l, l->bounds()).minY() < 0) return;
        s.probes.push_back({Probe::Text, "imagequality: " + l->stringValue() + (on ? " (on)" : " (off)"),
                            inWindow(l, l->bounds()), on ? settingpane::kLabelText.r : settingpane::kDisabledText.r});
    };
    for (int i = 0; i < Pane::kRowCount; ++i) label(pane->label(i), pane->popUp(i)->isEnabled());
    label(pane->lblGrainEffectStrenth(), pane->popBtnGrainEffect()->isEnabled());
    bad += shoot(s);

    // The hand-off: the window photographed inside its run, then closed.
    if (!pane->popBtnColorMonochrome()->isEnabled()) {
        std::fprintf(stderr, "colormonochrome: the colour/monochrome pop-up is off\n");
        return bad + 1;
    }
    bool done = false;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    std::function<void()> step = [&] {
        if (ColorMonochromeWindowController* cm = pane->cmWindowController()) {
            cm->window()->displayIfNeeded();
            Shot w{"colormonochrome", cm->window(), {}};
            kvui::TextField* wc = cm->lblWCValue();
            // The pick windows' value ink.
            w.probes.push_back({Probe::Text, "colormonochrome: the WC value", inWindow(wc, wc->bounds()), 214});
            bad += shoot(w);
            pane->closeColorMonochromeWindow();
            done = true;
            return;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            done = true;
            ++bad;
            std::fprintf(stderr, "colormonochrome: no window\n");
            return;
        }
        kvp::mainQueue().async(step);
    };
    kvp::mainQueue().async(step);
    pane->menuWillOpen(pane->popBtnColorMonochrome()->menu());
    road.until([&] { return done && !pane->cmWindowController(); });
    road.sim.dev.setPropertyInt(kCropMode, 0);
    return bad;
}
