#pragma once
// What the computer sent the simulator and what the simulator holds, as the runs over the whole
// road compare them: the decoded PTP/IP traffic, the pictures with the settings in effect at
// each release, the values written to one property and a set of current values.
#include <climits>
#include <cstdint>
#include <optional>
#include <ostream>
#include <vector>

#include "camsim/codec.h"
#include "camsim/device.h"

namespace simtraffic {

// The computer's commands and data phases on the PTP/IP channel, decoded, in order.
inline std::vector<camsim::Container> fromComputer(const camsim::Device& dev) {
    std::vector<camsim::Container> out;
    for (const camsim::RecordEntry& e : dev.recording()) {
        camsim::Container c;
        if (e.fromComputer && e.channel == "ptpip" &&
            camsim::decodeContainer(e.bytes.data(), e.bytes.size(), c) == camsim::DecodeError::None)
            out.push_back(std::move(c));
    }
    return out;
}

inline constexpr uint16_t kSetPropValue = 0x1016, kInitiateCapture = 0x100E;
inline constexpr uint16_t kShutterSpeedCode = 0x500D, kFocusPositionCode = 0xD171, kCaptureFunction = 0xD208;

// A picture taken: the shutter speed and focus position the simulator held when it was released.
struct Shot {
    int64_t shutter, focus;
    bool operator==(const Shot& o) const { return shutter == o.shutter && focus == o.focus; }
};
inline void PrintTo(const Shot& s, std::ostream* os) { *os << "{SS " << s.shutter << ", FP " << s.focus << "}"; }

// The releases that made a picture, each with the last values the computer wrote to the given
// properties before it (a property not yet written keeps its value in start).
inline std::vector<std::vector<int64_t>> releasesWith(const camsim::Device& dev, const std::vector<uint16_t>& codes,
                                                      std::vector<int64_t> start) {
    std::vector<std::vector<int64_t>> out;
    int64_t function = 0;
    uint16_t writing = 0;
    for (const camsim::Container& c : fromComputer(dev)) {
        if (c.type == camsim::kCommand) {
            writing = c.code == kSetPropValue && !c.params.empty() ? uint16_t(c.params[0]) : 0;
            if (c.code == kInitiateCapture &&
                (function == 0x300 || function == 0x304 || function == 0x8 || function == 0xC))
                out.push_back(start);
        } else if (c.type == camsim::kData && writing != 0 && !c.data.empty()) {
            int64_t v = 0;
            for (size_t i = 0; i < c.data.size() && i < 4; ++i) v |= int64_t(c.data[i]) << (8 * i);
            if (writing == kFocusPositionCode) v = int16_t(v);
            if (writing == kCaptureFunction) function = v;
            for (size_t k = 0; k < codes.size() && k < start.size(); ++k)
                if (codes[k] == writing) start[k] = v;
        }
    }
    return out;
}

// The releases that made a picture, each with the shutter speed and focus position last
// written before it.
inline std::vector<Shot> shotsOf(const camsim::Device& dev, Shot start) {
    std::vector<Shot> out;
    for (const std::vector<int64_t>& r :
         releasesWith(dev, {kShutterSpeedCode, kFocusPositionCode}, {start.shutter, start.focus}))
        out.push_back({r[0], r[1]});
    return out;
}

// The 16-bit values the computer wrote to one property, in order (the focus position signed).
inline std::vector<int64_t> writesOf(const camsim::Device& dev, uint16_t code) {
    std::vector<int64_t> out;
    bool set = false;
    for (const camsim::Container& c : fromComputer(dev)) {
        if (c.type == camsim::kCommand) {
            set = c.code == kSetPropValue && !c.params.empty() && c.params[0] == code;
        } else if (c.type == camsim::kData && set && c.data.size() >= 2) {
            int64_t v = c.data[0] | (c.data[1] << 8);
            if (code == kFocusPositionCode) v = int16_t(v);
            out.push_back(v);
        }
    }
    return out;
}

// The simulator's current values of some properties, and whether live view runs.
struct CameraState {
    std::vector<int64_t> values;
    bool liveView = false;
    bool operator==(const CameraState& o) const { return values == o.values && liveView == o.liveView; }
};
inline CameraState stateOf(const camsim::Device& dev, const std::vector<uint16_t>& codes) {
    CameraState s;
    for (uint16_t code : codes) {
        const std::optional<camsim::Property> p = dev.property(code);
        s.values.push_back(p ? p->curInt : INT64_MIN);
    }
    s.liveView = dev.liveView();
    return s;
}
inline void PrintTo(const CameraState& s, std::ostream* os) {
    for (int64_t v : s.values) *os << v << ' ';
    *os << (s.liveView ? "live" : "still");
}

}  // namespace simtraffic
