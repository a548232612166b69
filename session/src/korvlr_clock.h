#pragma once
// The session's clock: real by default, replaced by tests (see KorvLRClock).
#include <cstdint>

#include "korvlr/KorvLR.h"
#include "kvos/winos.h"

namespace korvlr {

int64_t nowMicros();
double nowSeconds();
void sleepMs(int64_t milliseconds);
// WaitForSingleObject through the clock.
int64_t waitMs(HANDLE handle, int64_t milliseconds);

void setClock(const KorvLRClock* clock);

}  // namespace korvlr
