#pragma once
// The model bundle's internal error numbers. A step returns one, or throws it as a plain
// integer; the executor that runs the call catches it and maps it once to a reported code.
#include <cstdint>

namespace NsSDK {

using SDKErr = int32_t;

inline constexpr SDKErr SDKErr_OK = 0;
inline constexpr SDKErr SDKErr_NOTINITIALIZED = 1;
inline constexpr SDKErr SDKErr_SEQUENCE = 2;
inline constexpr SDKErr SDKErr_NULLPOINTER = 3;
inline constexpr SDKErr SDKErr_INVALIDPARAM = 4;
inline constexpr SDKErr SDKErr_INVALIDDATATYPE = 5;
inline constexpr SDKErr SDKErr_INVALIDHANDLE = 6;
inline constexpr SDKErr SDKErr_ALREADYOPENED = 9;
inline constexpr SDKErr SDKErr_NOMEMORY = 16;
inline constexpr SDKErr SDKErr_NOTSUPPORTEDVALUE = 21;
inline constexpr SDKErr SDKErr_INTERNAL = 22;
inline constexpr SDKErr SDKErr_FORMMISMATCH = 24;
inline constexpr SDKErr SDKErr_COMMUNICATION = 25;
inline constexpr SDKErr SDKErr_TIMEOUT = 26;
inline constexpr SDKErr SDKErr_CLOSEREQUEST = 31;
inline constexpr SDKErr SDKErr_DISCONNECTED = 32;

}  // namespace NsSDK

namespace NsKPLPTPLib {
// A transport's public error code (0 success), as KPL_GetLastError gives it.
using KPLPTPErr = int32_t;
}  // namespace NsKPLPTPLib
