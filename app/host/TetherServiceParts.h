#pragma once
// What the parts of the tether service share: the OS layer's wait results, the service's
// clock, the lock helper, the field and table helpers. Private to app/host.
#include <sys/stat.h>

#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "kvcamera/CameraData.h"
#include "kvcamera/KVTLogCaught.h"
#include "kvos/korvlr_util.h"
#include "kvtether/AgLuaTableMarshalling.h"
#include "kvtether/TetherService.h"

namespace tetherservice {

constexpr int64_t kWaitTimeout = 258;
constexpr int64_t kInfinite = -1;
constexpr size_t kNameSize = 261;

// The clock the service's threads wait on: the OS layer's, or a test's.
CTetherServiceClock& serviceClock();

// Runs a step of a worker thread: what it throws ends the step, logged, never the thread or the
// process. False when it threw.
template <class F>
bool Contained(const char* step, F f) {
    try {
        f();
        return true;
    } catch (...) {
        KVTLogCaught(step);
    }
    return false;
}

// A fixed-width text of a record, up to its first NUL or its width.
inline std::string FieldText(const char* field, size_t width) { return std::string(field, strnlen(field, width)); }

inline bool IsDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

inline std::unique_ptr<AgLuaTE> Text(const std::string& s) { return std::make_unique<AgLuaTEString>(s); }
inline std::unique_ptr<AgLuaTE> Number(double d) { return std::make_unique<AgLuaTENumber>(d); }

// Holds one reference of a camera buffer.
struct DataRef {
    DataRef() : p(new CCameraData) {}
    ~DataRef() {
        if (p) p->Release();
    }
    DataRef(const DataRef&) = delete;
    DataRef& operator=(const DataRef&) = delete;
    CCameraData* p;
};

}  // namespace tetherservice
