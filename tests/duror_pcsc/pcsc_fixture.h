#pragma once
// Shared pieces of the PC/SC tests: a response over a buffer of its own and a connection record
// on a fake layer.
#include <cstdint>
#include <vector>

#include "duror/common/cbcsresponse.h"
#include "duror/common/cpcscdata.h"
#include "tests/duror_core/bytes.h"

// A response of the given capacity (DAD 2, SAD 1), filled with 0xEE so that untouched bytes show.
struct ResponseBuffer {
    explicit ResponseBuffer(uint16_t capacity) : bytes(capacity, 0xEE) {
        uint8_t dad = 2, sad = 1;
        uint16_t len = capacity;
        response.SetData(&dad, &sad, bytes.data(), &len);
    }
    Bytes Answer() const { return Bytes(bytes.begin(), bytes.begin() + response.GetDataLen()); }
    Bytes bytes;
    CBCSResponse response;
};
