#pragma once
// The system log: standard error, never standard output (tethrix's standard output carries the
// host protocol alone). Each line is prefixed by the local time and the component name.
#include <cstdarg>

#include "kvplatform/export.h"

namespace kvp {

KVP_API void systemLog(const char* component, const char* format, ...) __attribute__((format(printf, 2, 3)));
KVP_API void systemLogV(const char* component, const char* format, va_list args);
// As systemLog, but only the first time `key` is given in the process (the libraries of one
// process share the keys): a fault met on every pass is said once.
KVP_API void systemLogOnce(const char* key, const char* component, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace kvp
