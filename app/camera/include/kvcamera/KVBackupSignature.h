#pragma once
// The fixed 16 bytes by which a settings-backup file of the covered models is recognised as
// one that must not go back to a camera.
#include <cstddef>
#include <cstdint>

inline constexpr uint8_t kKVBackupSignature[16] = {'K', 'O', 'R', 'V', 'A', 'L', 'U', 'X',
                                                   '_', 'B', 'A', 'C', 'K', 'U', 'P', '!'};
inline constexpr size_t kKVBackupSignatureSize = sizeof kKVBackupSignature;
