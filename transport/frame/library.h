#pragma once
// Library-wide state behind the KPL_* exports, one set per transport library.
#include <atomic>
#include <cstdint>

#include "devicelayer.h"
#include "listdev.h"
#include "socketwrapper.h"

namespace kpl {

extern CDeviceLayerWrapper* g_pDevMng;
extern CListDev* g_pListDev;
extern CSocketWrapper* g_pSockeMng;
// Written by calls that run outside the library lock (enumeration, open) on any thread.
extern std::atomic<uint32_t> g_dwLastError;

// Public code of an internal error word (see KPL_GetLastError); lastResponse is the
// session's kept response code, used for a failed transaction.
int publicErrorCode(uint32_t word, uint32_t lastResponse);

}  // namespace kpl

// Which library this is; each library defines it (usb/kind.cpp, ip/kind.cpp).
kpl::TransportKind kplLibraryKind();
