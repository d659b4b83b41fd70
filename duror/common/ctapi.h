#pragma once
// Result codes of the CT-API sense, shared by the devices of the access layer and the CT-API wrapper,
// and the three functions a CT-API library exports (C linkage, the platform's own calling
// convention), shared by the wrapper and the stand-in libraries of the tests.
#include <cstdint>

extern "C" {
// Results are signed 8-bit: the upper bits of the return register are unspecified, so never
// read them through a wider type.
typedef int8_t (*CtInitFunction)(uint16_t ctn, uint16_t pn);
typedef int8_t (*CtDataFunction)(uint16_t ctn, uint8_t* dad, uint8_t* sad, uint16_t lenc, uint8_t* command,
                                 uint16_t* lenr, uint8_t* response);
typedef int8_t (*CtCloseFunction)(uint16_t ctn);
}

namespace ctapi {
constexpr int8_t OK = 0;             // success
constexpr int8_t ERR_INVALID = -1;   // invalid parameter or value
constexpr int8_t ERR_CT = -8;        // terminal error
constexpr int8_t ERR_TRANS = -10;    // transmission error or time-out
constexpr int8_t ERR_MEMORY = -11;   // memory error, buffer too small
constexpr int8_t ERR_HOST = -127;    // host or operating-system error
constexpr int8_t ERR_HTSI = -128;    // HTSI error
}  // namespace ctapi
