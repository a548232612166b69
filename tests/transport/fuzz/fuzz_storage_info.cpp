/*
 * Parses the same bytes as a storage record in both string modes, checking text termination on
 * success.
 */
#include "datasets.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto bytes = kplfuzz::exactCopy(data, size);
    _KPL_PTP_STORAGE_INFO rec;
    for (auto mode : {kpl::StringMode::KeepAll, kpl::StringMode::DropLast}) {
        // The nonzero fill keeps old bytes from passing as terminators.
        std::memset(&rec, 0x5A, sizeof rec);
        if (kpl::arrangeStorageInfoData(bytes.get(), size, &rec, mode) != 0) continue;
        kplfuzz::requireTerminated(rec.StorageDescription);
        kplfuzz::requireTerminated(rec.VolumeLabel);
    }
    return 0;
}
