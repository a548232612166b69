/*
 * Feeds arbitrary bytes to the string property-description parser. After a successful parse the
 * five text fields must be terminated, and for form flag 2 so must each listed slot.
 */
#include <memory>
#include <vector>

#include "datasets.h"
#include "fuzz_common.h"

// The first input byte picks how many text slots the caller offers and the string mode.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The low seven bits give 0 to 31 slots: 0x85 means five slots with DropLast.
    const uint32_t slots = (data[0] & 0x7F) % 32;
    const auto mode = data[0] & 0x80 ? kpl::StringMode::DropLast : kpl::StringMode::KeepAll;
    auto bytes = kplfuzz::exactCopy(data + 1, size - 1);
    // Slots are 256 characters filled with 'x', so no stray zero hides one left unterminated.
    std::vector<char> texts((slots ? slots : 1) * 256, 'x');
    auto desc = std::make_unique<_KPL_PTP_DEVICE_PROP_DESC_STR>();
    std::memset(desc.get(), 0, sizeof *desc);
    desc->NumberOfValues = slots;
    desc->pValues = slots ? reinterpret_cast<char(*)[256]>(texts.data()) : nullptr;
    if (kpl::arrangePropDescStrData(bytes.get(), size - 1, desc.get(), mode) != 0) return 0;
    for (const char* f : {desc->FactoryDefaultValue, desc->CurrentValue, desc->MinimumValue, desc->MaximumValue,
                          desc->StepSize})
        kplfuzz::requireTerminated(f);
    if (desc->FormFlag == 2) {
        if (desc->NumberOfValues > slots) abort();
        for (uint32_t i = 0; i < desc->NumberOfValues; ++i) kplfuzz::requireTerminated(&texts[i * 256]);
    }
    return 0;
}
