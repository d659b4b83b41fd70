#pragma once
// Result codes of the CT-API sense, shared by the devices of the access layer and the CT-API wrapper.
#include <cstdint>

namespace ctapi {
constexpr int8_t OK = 0;             // success
constexpr int8_t ERR_INVALID = -1;   // invalid parameter or value
constexpr int8_t ERR_CT = -8;        // terminal error
constexpr int8_t ERR_TRANS = -10;    // transmission error or time-out
constexpr int8_t ERR_MEMORY = -11;   // memory error, buffer too small
constexpr int8_t ERR_HOST = -127;    // host or operating-system error
constexpr int8_t ERR_HTSI = -128;    // HTSI error
}  // namespace ctapi
