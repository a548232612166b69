#pragma once
// A device layer that finds no camera: it lets a library build and load before its real
// device layer exists.
#include "devicelayer.h"

namespace kpl {

class StubDeviceLayer : public CDeviceLayerWrapper {
public:
    explicit StubDeviceLayer(TransportKind kind) : m_kind(kind) {}
    TransportKind kind() const override { return m_kind; }
    void clearEnumeration() override { m_bEnumerated = false; }
    uint32_t enumDeviceInfo(const void*) override {
        m_bEnumerated = true;
        return 0;
    }
    uint32_t getEnumDevInfo(unsigned* count, const void** handles) override {
        if (!m_bEnumerated) return KPL_DEVERR_NOT_ENUMERATED;
        if (!count || !handles) return KPL_DEVERR_INVALID_ARG;
        *count = 0;
        return 0;
    }
    bool checkDeviceHandle(const void*) override { return false; }

private:
    TransportKind m_kind;
    bool m_bEnumerated = false;
};

}  // namespace kpl
