#pragma once
// The sequential shooting and focus setting panes' scenes of kvpanes-shot, taken in the list
// over the road: "sequential" (exposure bracketing on, the others off), "sequential-timelapse"
// (a time lapse of three running, its countdown shown), "sequential-dropper" (focus bracketing on, the
// first end point being picked: every control off but its dropper), "focus" (the camera's
// focus settings) and "focus-area" (the focus area shown: the pop-ups off, the size on).
// Included by main.cpp after its road, shots and probes; each scene answers its wrong probes,
// or -1 when the scene could not be set up.

constexpr int32_t kFocusSection = 273;

// A label's text in the grey of its state.
inline Probe labelProbe(const std::string& scene, kvui::TextField* l, bool on) {
    return {Probe::Text, scene + ": " + l->stringValue() + (on ? " (on)" : " (off)"), inWindow(l, l->bounds()),
            on ? settingpane::kLabelText.r : settingpane::kDisabledText.r};
}

inline void pressButton(kvui::Button* b) {
    b->setState(b->state() == 1 ? 0 : 1);
    b->sendAction();
}

template <class Shoot, class ListShot>
int seriesFocusScenes(Road& road, Shoot& shoot, ListShot& listShot) {
    int bad = 0;
    auto fail = [](const char* scene, const char* what) {
        std::fprintf(stderr, "kvpanes-shot: %s: %s\n", scene, what);
        return -1;
    };
    road.openOnly({kSequential});
    auto* seq = road.pane<SettingListValueSequentialShooting>(kSequential);
    if (!seq) return fail("sequential", "the pane was not made");
    auto* c = dynamic_cast<KVTCtrlSequentialShooting*>(seq->kvtController());
    if (!c || !road.until([&] { return seq->chkBtnExposureBKT()->isEnabled(); })) return fail("sequential", "the pane stayed off");
    if (!c->IsExposureBKTOn()) pressButton(seq->chkBtnExposureBKT());
    auto seqShot = [&](const char* name, bool exposure, bool focus, bool interval) {
        road.fit();
        Shot s = listShot(name, 0);
        for (kvui::TextField* l : {seq->lblExposureBKT_ShootingOrder(), seq->lblExposureBKT_BlacketingStep(),
                                   seq->lblExposureBKT_NumberOfShoots()})
            s.probes.push_back(labelProbe(name, l, exposure));
        for (kvui::TextField* l : {seq->lblFocusBKT_EndPoint1(), seq->lblFocusBKT_EndPoint2(), seq->lblFocusBKT_NumberOfShoots()})
            s.probes.push_back(labelProbe(name, l, focus));
        for (kvui::TextField* l : {seq->lblInterval(), seq->lblTimeLapse_S(), seq->lblShoots()})
            s.probes.push_back(labelProbe(name, l, interval));
        return s;
    };
    road.until([] { return false; }, 300ms);
    bad += shoot(seqShot("sequential", true, false, false));

    // A time lapse of three, 2 s apart, running: the countdown shows, the interval is off.
    pressButton(seq->radioBtnTimeLapse());
    if (!c->IsTimeLapseOn()) return fail("sequential-timelapse", "time lapse did not come on");
    for (auto [p, tag] : {std::pair{seq->popBtnTimeLapse_H(), 0}, {seq->popBtnTimeLapse_M(), 0}, {seq->popBtnTimeLapse_S(), 2},
                          {seq->popBtnTimeLapse_NumberOfShoots(), 3}}) {
        if (!p->selectItemWithTag(tag)) return fail("sequential-timelapse", "an interval item is missing");
        p->sendAction();
    }
    road.until([&] { return !road.road->camera()->IsReleaseStatusBusy(false); });
    road.road->offMain([&] { road.cameraControls->Shoot(); });
    if (!road.until([&] {
            return !seq->lblTimeLapse_CountDownTime()->isHidden() && !seq->lblTimeLapse_CountDownTime()->stringValue().empty() &&
                   !seq->popBtnTimeLapse_H()->isEnabled();
        }))
        return fail("sequential-timelapse", "the countdown did not show");
    {
        Shot s = seqShot("sequential-timelapse", false, false, false);
        s.probes.push_back(labelProbe("sequential-timelapse", seq->lblTimeLapse_CountDownTime(), true));
        s.probes.push_back(labelProbe("sequential-timelapse", seq->lblTimeLapse_CountDownNumberOfShoot(), true));
        bad += shoot(s);
    }
    // At its end the countdown hides and the interval comes back.
    if (!road.until([&] {
            return seq->lblTimeLapse_CountDownTime()->isHidden() && road.cameraControls->IsShootModeNone() &&
                   seq->popBtnTimeLapse_H()->isEnabled();
        }, 120s))
        return fail("sequential-timelapse", "the time lapse did not end");
    pressButton(seq->radioBtnTimeLapse());

    // Focus bracketing on, the first end point being picked on the live image.
    pressButton(seq->chkBtnFocusBKT());
    if (!road.until([&] { return c->IsFocusBKTOn() && seq->sldFocusBKT_EndPoint1()->isEnabled(); }))
        return fail("sequential-dropper", "focus bracketing did not come on");
    pressButton(seq->btnFocusBKT_Dropper1());
    road.until([] { return false; }, 500ms);
    if (!seq->btnFocusBKT_Dropper1()->isEnabled() || seq->sldFocusBKT_EndPoint1()->isEnabled() ||
        seq->chkBtnExposureBKT()->isEnabled())
        ++bad, std::fprintf(stderr, "sequential-dropper: not only the dropper is on\n");
    bad += shoot(seqShot("sequential-dropper", false, false, false));
    pressButton(seq->btnFocusBKT_Dropper1());
    road.until([&] { return !c->IsFocusBKTEndPointSelecting() && seq->chkBtnExposureBKT()->isEnabled(); });
    pressButton(seq->chkBtnFocusBKT());
    road.until([&] { return !c->IsFocusBKTOn(); });

    // The focus pane.
    road.openOnly({kFocusSection});
    auto* focus = road.pane<SettingListViewFocusSetting>(kFocusSection);
    if (!focus) return fail("focus", "the pane was not made");
    auto* fs = dynamic_cast<KVTCtrlFocusSetting*>(focus->kvtController());
    if (!fs || !road.until([&] { return focus->popBtnAfMode()->isEnabled() && focus->chkFocusArea()->isEnabled(); }))
        return fail("focus", "the pane stayed off");
    auto focusShot = [&](const char* name) {
        road.fit();
        Shot s = listShot(name, 0);
        for (int i = 0; i < SettingListViewFocusSetting::kCount; ++i)
            if (!focus->label(i)->isHidden()) s.probes.push_back(labelProbe(name, focus->label(i), focus->popUp(i)->isEnabled()));
        s.probes.push_back(labelProbe(name, focus->lblFocusAreaSize(), focus->sldFocusSize()->isEnabled()));
        return s;
    };
    road.until([] { return false; }, 300ms);
    bad += shoot(focusShot("focus"));
    pressButton(focus->chkFocusArea());
    if (!road.until([&] { return fs->IsFocusAreaShown() && !focus->isChangeShowFocusArea(); }))
        return fail("focus-area", "the area display did not come on");
    // The live view's start of area setting enables the box and the slider again.
    fs->NotifyEvent(KVT_EVENTTYPE_AFAREA_SETTING_START, 0);
    road.until([&] { return focus->sldFocusSize()->isEnabled(); });
    for (int i = 0; i < SettingListViewFocusSetting::kCount; ++i)
        if (focus->popUp(i)->isEnabled()) ++bad, std::fprintf(stderr, "focus-area: pop-up %d is on\n", i);
    bad += shoot(focusShot("focus-area"));
    pressButton(focus->chkFocusArea());
    road.until([&] { return !fs->IsFocusAreaShown(); });
    road.openOnly({});
    return bad;
}
