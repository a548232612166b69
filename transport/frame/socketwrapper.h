#pragma once
// The pairing object behind KPL_EnumDeviceLogo: the camera announces its address over UDP,
// the computer sends it a NOTIFY with its own name, and the camera registers its model name
// on the computer's registration port. Each step turns the caller's run loop until its answer
// arrives or the time budget is spent.
//
// All exchange state is library-wide (one exchange at a time); the object itself holds none.
// The status codes are those of GetSocketStatus().
#include <cstdint>

namespace kpl {

class CSocketWrapper {
public:
    CSocketWrapper();
    virtual ~CSocketWrapper();

    // Steps of EnumDeviceLogo, public for callers that drive the exchange themselves.
    void InitSocketWrapper();
    void SetParameter(unsigned seconds);
    bool TimeOut();
    bool SetSocketWrapperUdpRecvCall();
    bool SetSocketWrapperTCPSend();
    bool SetSocketWrapperTCPRecv();
    // Copies the camera's name (at most 255 bytes) and address (at most 15) with their
    // terminators; true when the exchange succeeded.
    bool GetParameter(char* name, char* address);
    long GetSocketStatus();

    // The whole exchange: name and address must hold 256 and 16 bytes. 0 or -1.
    int EnumDeviceLogo(char* name, char* address, int* count, uint32_t timeBudgetSeconds);
};

}  // namespace kpl
