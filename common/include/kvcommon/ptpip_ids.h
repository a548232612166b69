#pragma once
// Identifiers of the PTP-over-IP handshake and discovery exchange. The transport and the
// camera simulator both take them from here so the two sides agree by construction.
// The values are this project's own.
#include <cstdint>

namespace kvcommon {

// Initiator GUID sent in the Init Command Request (16 bytes).
inline constexpr uint8_t kInitiatorGuid[16] = {0x54, 0x45, 0x54, 0x48, 0x52, 0x49, 0x58, 0x2D,
                                               0x48, 0x4F, 0x53, 0x54, 0x00, 0x00, 0x00, 0x01};
// Friendly name the computer announces in the handshake.
inline constexpr const char* kInitiatorName = "Tethrix";
// Identifier the discovery exchange carries (dsc_GUID).
inline constexpr const char* kDiscoveryGuid = "7E7A1B52-3C44-4F0B-9D1E-5445544852A1";

// The simulated camera's 16-byte identifier in its Init Command Ack: the hex digits of
// kDiscoveryGuid, in order.
inline constexpr uint8_t kCameraGuid[16] = {0x7E, 0x7A, 0x1B, 0x52, 0x3C, 0x44, 0x4F, 0x0B,
                                            0x9D, 0x1E, 0x54, 0x45, 0x54, 0x48, 0x52, 0xA1};

// Fixed ports of the exchanges.
inline constexpr uint16_t kPtpIpPort = 15740;
inline constexpr uint16_t kDiscoveryUdpPort = 51562;
inline constexpr uint16_t kDiscoveryTcpPort = 51560;
inline constexpr uint16_t kPairingPortA = 51550;
inline constexpr uint16_t kPairingPortB = 51552;

}  // namespace kvcommon
