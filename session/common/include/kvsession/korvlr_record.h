#pragma once
// The settings record's types as the session bundle and the application share them: the
// record, its shortcut entries and the edition bits. Header only: the application reads and
// writes the record through the session's interfaces and links none of the session's code.
#include <cstddef>
#include <cstdint>

// One keyboard-shortcut entry; naturally aligned, 204 bytes.
struct SHORTCUT_INFO {
    int32_t sFunction;
    char sKey[64];
    char sDefaultValue[64];
    char sValue[64];
    uint8_t sReadOnly;
    uint8_t reserved[3];
    int32_t sLinkageFunction;
};

inline constexpr int kShortcutCount = 31;
// "FitOnScreen": read-only, follows "Zoom1.0", never in the shortcut files.
inline constexpr int kShortcutFollowing = 27;
inline constexpr int32_t kNoLinkage = 31;
inline constexpr size_t kKorvLRPathSize = 260;

#pragma pack(push, 1)
struct _KORVLR_PROPERTY {
    uint8_t TransferJPEG;
    uint8_t TransferRAW;
    uint8_t CardJPEG;
    uint8_t CardRAW;
    uint8_t FolderSync;
    uint8_t StorageSave;
    char StorageSavePath[261];
    int32_t hgDispMode;
    int32_t lvDispClickOpeMode;
    int32_t lvImageAreaBackColor;
    int64_t ProcessId;
    uint8_t DisplayFramerate;
    int64_t ConnectType;
    int32_t WiFiDetectionMethod;
    char CameraIPAddress[16];
    char JPEGAppPath[261];
    char RAWAppPath[261];
    char JPEGAppOption[261];
    char RAWAppOption[261];
    SHORTCUT_INFO ShortcutInfo[kShortcutCount];
};
#pragma pack(pop)

static_assert(sizeof(SHORTCUT_INFO) == 204);
static_assert(offsetof(SHORTCUT_INFO, sKey) == 4);
static_assert(offsetof(SHORTCUT_INFO, sDefaultValue) == 68);
static_assert(offsetof(SHORTCUT_INFO, sValue) == 132);
static_assert(offsetof(SHORTCUT_INFO, sReadOnly) == 196);
static_assert(offsetof(SHORTCUT_INFO, sLinkageFunction) == 200);

static_assert(sizeof(_KORVLR_PROPERTY) == 7684);
static_assert(offsetof(_KORVLR_PROPERTY, FolderSync) == 4);
static_assert(offsetof(_KORVLR_PROPERTY, StorageSave) == 5);
static_assert(offsetof(_KORVLR_PROPERTY, StorageSavePath) == 6);
static_assert(offsetof(_KORVLR_PROPERTY, hgDispMode) == 267);
static_assert(offsetof(_KORVLR_PROPERTY, lvDispClickOpeMode) == 271);
static_assert(offsetof(_KORVLR_PROPERTY, lvImageAreaBackColor) == 275);
static_assert(offsetof(_KORVLR_PROPERTY, ProcessId) == 279);
static_assert(offsetof(_KORVLR_PROPERTY, DisplayFramerate) == 287);
static_assert(offsetof(_KORVLR_PROPERTY, ConnectType) == 288);
static_assert(offsetof(_KORVLR_PROPERTY, WiFiDetectionMethod) == 296);
static_assert(offsetof(_KORVLR_PROPERTY, CameraIPAddress) == 300);
static_assert(offsetof(_KORVLR_PROPERTY, JPEGAppPath) == 316);
static_assert(offsetof(_KORVLR_PROPERTY, RAWAppPath) == 577);
static_assert(offsetof(_KORVLR_PROPERTY, JPEGAppOption) == 838);
static_assert(offsetof(_KORVLR_PROPERTY, RAWAppOption) == 1099);
static_assert(offsetof(_KORVLR_PROPERTY, ShortcutInfo) == 1360);

// Edition option bits.
inline constexpr uint64_t kKorvLROptionStandAlone = 0x01;
inline constexpr uint64_t kKorvLROptionZRM = 0x10;
