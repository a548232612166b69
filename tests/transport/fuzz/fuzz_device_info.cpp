/*
 * Unpacks arbitrary bytes as a device info dataset in both string modes and aborts if an accepted
 * one yields an unterminated text or a list count above 256.
 */
#include <memory>

#include "datasets.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto bytes = kplfuzz::exactCopy(data, size);
    auto rec = std::make_unique<_KPL_PTP_DEVICE_INFO>();
    for (auto mode : {kpl::StringMode::KeepAll, kpl::StringMode::DropLast}) {
        std::memset(rec.get(), 0x5A, sizeof *rec);
        // A refused input leaves the 0x5A fill, which has no zero byte and would trip the checks
        // below.
        if (kpl::arrangeDevInfoData(bytes.get(), size, rec.get(), mode) != 0) continue;
        for (const char* f : {rec->VendorExtensionDesc, rec->Manufacturer, rec->Model, rec->DeviceVersion,
                              rec->SerialNumber})
            kplfuzz::requireTerminated(f);
        for (const _KPL_PTP_CODE_ARRAY* a : {&rec->OperationsSupported, &rec->EventsSupported,
                                             &rec->DevicePropertiesSupported, &rec->CaptureFormats, &rec->ImageFormats})
            if (a->Count > 256) abort();
    }
    return 0;
}
