#include "devicelayer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "kvplatform/mainwait.h"

namespace kpl {

std::mutex CDeviceLayerWrapper::m_Mutex;

void CDeviceLayerWrapper::enterCriticalSection() { kvp::mainSafeLock(m_Mutex, kvp::Millis(10)); }

void CDeviceLayerWrapper::leaveCriticalSection() { m_Mutex.unlock(); }

int CDeviceLayerWrapper::execPTPOperationInto(int socket, PTPCommandFrame* frame, uint8_t* data, uint32_t capacity,
                                              uint64_t* announced, uint32_t timeout) {
    if (announced) *announced = 0;
    if (!frame || !data) return -1;
    // One byte more than the room shows a camera that sent more than the caller can take (at
    // the 32-bit limit of a transfer there is no more to show).
    const uint64_t room = std::min<uint64_t>(uint64_t(capacity) + 1, UINT32_MAX);
    struct Free {
        void operator()(PTPCommandFrame* f) const { std::free(f); }
    };
    std::unique_ptr<PTPCommandFrame, Free> own(
        static_cast<PTPCommandFrame*>(std::calloc(1, KPL_PTP_FRAME_HEADER + size_t(room))));
    if (!own) return -1;
    std::memcpy(own.get(), frame, KPL_PTP_FRAME_HEADER);
    own->DataLength = static_cast<uint32_t>(room);
    const int r = execPTPOperation(socket, own.get(), timeout);
    const uint32_t got = own->DataLength < room ? own->DataLength : static_cast<uint32_t>(room);
    std::memcpy(frame, own.get(), KPL_PTP_FRAME_HEADER);
    frame->DataLength = got < capacity ? got : capacity;
    std::memcpy(data, own->Data, frame->DataLength);
    if (announced) *announced = got;
    return r;
}

}  // namespace kpl
