#pragma once
// Byte layouts of SICCT service discovery: the 14-byte request body and the 72-byte
// ServiceInfoRecord (a wire-like image with each field's tag and length in front of it).
#include <array>
#include <cstddef>
#include <cstdint>

// 80 02 vv vv 81 04 aa aa aa aa 82 02 pp pp (all big-endian).
using ServiceDiscoveryRequest = std::array<uint8_t, 14>;

namespace discovery_request {
constexpr size_t kVersion = 2;   // 2 bytes
constexpr size_t kAddress = 6;   // 4 bytes, network order
constexpr size_t kPort = 12;     // 2 bytes, reply port
constexpr uint16_t kDefaultPort = 4742;
}  // namespace discovery_request

using ServiceInfoRecord = std::array<uint8_t, 72>;

namespace service_info {
constexpr size_t kVersionTag = 0;     // 80 02
constexpr size_t kVersion = 2;        // 2 bytes; order depends on the producer
constexpr size_t kAddressTag = 4;     // 81 04
constexpr size_t kAddress = 6;        // 4 bytes, first dotted part first
constexpr size_t kMacTag = 10;        // 83 len
constexpr size_t kMac = 12;           // 6 bytes
constexpr size_t kNameTag = 18;       // 84 len
constexpr size_t kName = 20;          // 32 bytes, zero-filled
constexpr size_t kNameSize = 32;
constexpr size_t kPortTag = 52;       // 82 02
constexpr size_t kPort = 54;          // 2 bytes, low byte first
constexpr size_t kProtocols = 56;     // 16 bytes
constexpr size_t kProtocolsSize = 16;
}  // namespace service_info
