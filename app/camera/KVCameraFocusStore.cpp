// Single fields of the focus-setting store that the focus-setting controller and the live view
// set.
#include "KVCameraBinding.h"
#include "kvcamera/KVCamera.h"

using kvcamera::WithLock;

// Each setter and the getter here hold m_csFocusMap for just one assignment or copy, so two fields
// set by two calls are not changed as one step.
void CKVCamera::SetSavedAFMode(int64_t mode) {
    WithLock(m_csFocusMap, [&] { m_lSavedAFMode = mode; });
}

void CKVCamera::SetSavedNumberFocusPoint(int64_t points) {
    WithLock(m_csFocusMap, [&] { m_lSavedNumberFocusPoint = points; });
}

void CKVCamera::SetSavedFocusArea(const _FOCUS_AREA& area) {
    WithLock(m_csFocusMap, [&] { m_stSavedFocusArea = area; });
}

void CKVCamera::SetSavedFocusAreaOfMode(int64_t index, const _FOCUS_AREA& area) {
    // Indexes 0 to 4 are stored; any other is dropped silently, before the lock is taken, so 5
    // changes nothing.
    if (index < 0 || index >= 5) return;
    WithLock(m_csFocusMap, [&] { m_stSavedFocusAreaOfMode[index] = area; });
}

void CKVCamera::SetFocusSizeBeforeLimit(int64_t size) {
    WithLock(m_csFocusMap, [&] { m_lFocusSizeBeforeLimit = size; });
}

int64_t CKVCamera::GetFocusSizeBeforeLimit() {
    return WithLock(m_csFocusMap, [&] { return m_lFocusSizeBeforeLimit; });
}
