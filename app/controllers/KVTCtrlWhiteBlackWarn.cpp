/*
 * Keeps the flag for the white/black warning and ties it to the live-view controller. The
 * constructor registers the object there and the destructor unlinks it, so the live view has no
 * link to a dead controller; showing or hiding sets the flag before telling the live view.
 */
#include "kvcontrollers/KVTCtrlWhiteBlackWarn.h"

#include "kvcontrollers/KVTCtrlLiveview.h"

KVTCtrlWhiteBlackWarn::KVTCtrlWhiteBlackWarn() : KVTController(KVT_KIND_WHITE_BLACK_WARN) {
    KVTCtrlLiveview::GetInstance()->SetWhiteBlackWarnController(this);
}

KVTCtrlWhiteBlackWarn::~KVTCtrlWhiteBlackWarn() { KVTUnlinkFromLiveview(KVTCtrlLiveview::kWhiteBlackWarn, this); }

void KVTCtrlWhiteBlackWarn::NotifyEvent(uint64_t code, uint64_t) { CallBack(code); }

void KVTCtrlWhiteBlackWarn::EnableControl() {
    // The base state changes first, so callbacks already find the control enabled.
    KVTController::EnableControl();
    CallBack(KVT_EVENTTYPE_CONTROL_ENABLE);
}

void KVTCtrlWhiteBlackWarn::DisableControl() {
    KVTController::DisableControl();
    CallBack(KVT_EVENTTYPE_CONTROL_DISABLE);
}

void KVTCtrlWhiteBlackWarn::RegisterProperties() {
    KVTBase::RegisterProperties();
    AddProperty(KVT_PROP_BOOL, "m_isWhiteBlackWarn", &m_isWhiteBlackWarn, 1, 0);
}

void KVTCtrlWhiteBlackWarn::ShowWhiteBlackWarn() {
    m_isWhiteBlackWarn = true;
    KVTCtrlLiveview::GetInstance()->NotifyWhiteBlackWarnOn();
}

void KVTCtrlWhiteBlackWarn::HideWhiteBlackWarn() {
    m_isWhiteBlackWarn = false;
    KVTCtrlLiveview::GetInstance()->NotifyWhiteBlackWarnOff();
}
