/*
 * Feeds arbitrary bytes to the integer property-description parser and aborts when a successful
 * parse reports more values than the caller offered under a form flag other than 0 or 1.
 */
#include <vector>

#include "datasets.h"
#include "fuzz_common.h"

// The first input byte picks how many value slots the caller offers.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint32_t slots = data[0] % 64;
    auto bytes = kplfuzz::exactCopy(data + 1, size - 1);
    std::vector<int32_t> values(slots ? slots : 1);
    _KPL_PTP_DEVICE_PROP_DESC_INT desc{};
    desc.NumberOfValues = slots;
    desc.pValues = slots ? values.data() : nullptr;
    if (kpl::arrangePropDescIntData(bytes.get(), size - 1, &desc) == 0 && desc.NumberOfValues > slots &&
        desc.FormFlag != 0 && desc.FormFlag != 1)
        abort();
    return 0;
}
