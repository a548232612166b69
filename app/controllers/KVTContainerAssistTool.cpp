#include "kvcontrollers/KVTContainer.h"
#include "kvcontrollers/KVTCtrlGuideline.h"
#include "kvcontrollers/KVTCtrlOverlaySetting.h"
#include "kvcontrollers/KVTCtrlWhiteBlackWarn.h"

KVTContainerAssistTool::KVTContainerAssistTool()
    : KVTContainer(KVT_KIND_CONTAINER_ASSIST_TOOL) {
    // The overlay controller hears the overlay events (bits of 0x207); the other two no code
    // from 256 up.
    AddController(new KVTCtrlOverlaySetting(), 0x207, false);
    m_pGuideline = new KVTCtrlGuideline();
    m_pWhiteBlackWarn = new KVTCtrlWhiteBlackWarn();
    AddController(m_pGuideline, 0, true);
    AddController(m_pWhiteBlackWarn, 0, true);
}

// The list's references go with the base; whoever removed a child from the list released that
// one, so the creation references are the container's in any case.
KVTContainerAssistTool::~KVTContainerAssistTool() {
    m_pGuideline->Release();
    m_pWhiteBlackWarn->Release();
}
