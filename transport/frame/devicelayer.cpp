#include "devicelayer.h"

#include "kvplatform/mainwait.h"

namespace kpl {

std::mutex CDeviceLayerWrapper::m_Mutex;

void CDeviceLayerWrapper::enterCriticalSection() { kvp::mainSafeLock(m_Mutex, kvp::Millis(10)); }

void CDeviceLayerWrapper::leaveCriticalSection() { m_Mutex.unlock(); }

}  // namespace kpl
