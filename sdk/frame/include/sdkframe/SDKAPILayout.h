#pragma once
// The memory layout of one SDK instance (CSDKAPI), shared by every model bundle and the
// dispatcher: the dispatcher hands its own instances to a bundle, which works on them with its
// own code, so both sides must agree on every member's offset and width (64-bit build).
//
// This header has no dependency on the bundle's classes. The bundle checks its CSDKAPI
// against these numbers at compile time; a dispatcher can use SDKAPIImage to read or fill the
// members it owns (the transport selection word, for instance).
#include <cstddef>
#include <cstdint>

namespace kvsdk::layout {

inline constexpr std::size_t kPTPCommandOffset = 8;
inline constexpr std::size_t kPTPCommandSize = 632;
// Inside the PTP command layer.
inline constexpr std::size_t kPTPInitializedOffset = 568;       // bool
inline constexpr std::size_t kPTPTransportSelectionOffset = 624; // uint64_t, last member
inline constexpr std::size_t kHostBundleOffset = 640;
inline constexpr std::size_t kPlatformOffset = 648;
inline constexpr std::size_t kErrorObjectOffset = 656;
inline constexpr std::size_t kInstanceLockOffset = 664;
inline constexpr std::size_t kPreProcessOffset = 672;
inline constexpr std::size_t kSDKAPISize = 680;

// Bits of the transport selection word.
inline constexpr uint64_t kTransportUSB = 0x01;
inline constexpr uint64_t kTransportIP = 0x10;

// A plain image of the layout, for code that must not see the bundle's classes.
struct SDKAPIImage {
    void* vtable;
    unsigned char ptpCommand[kPTPCommandSize];
    void* hostBundle;
    void* platformDependent;
    void* errorNumberObject;
    void* instanceLock;
    void* preProcessCommand;
};

static_assert(sizeof(void*) == 8, "the shared layout is that of a 64-bit build");
static_assert(offsetof(SDKAPIImage, ptpCommand) == kPTPCommandOffset);
static_assert(offsetof(SDKAPIImage, hostBundle) == kHostBundleOffset);
static_assert(offsetof(SDKAPIImage, platformDependent) == kPlatformOffset);
static_assert(offsetof(SDKAPIImage, errorNumberObject) == kErrorObjectOffset);
static_assert(offsetof(SDKAPIImage, instanceLock) == kInstanceLockOffset);
static_assert(offsetof(SDKAPIImage, preProcessCommand) == kPreProcessOffset);
static_assert(sizeof(SDKAPIImage) == kSDKAPISize);

// The transport selection word of an instance image.
inline uint64_t* transportSelection(SDKAPIImage& image) {
    return reinterpret_cast<uint64_t*>(image.ptpCommand + (kPTPTransportSelectionOffset));
}

}  // namespace kvsdk::layout
