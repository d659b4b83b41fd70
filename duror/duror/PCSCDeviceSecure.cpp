#include "duror/duror/cpcscdevicesecure.h"

#include <cstring>

#include "duror/duror/executorsupport.h"

CPCSCDeviceSecure::~CPCSCDeviceSecure() = default;

int8_t CPCSCDeviceSecure::Verify(CBCSCommand*, CBCSResponse*) { return 0; }

int8_t CPCSCDeviceSecure::Modify(CBCSCommand*, CBCSResponse*) { return 0; }

int CPCSCDeviceSecure::GetTLVData(uint8_t tag, const uint8_t* data, uint32_t length, uint8_t* out, uint32_t* size,
                                  uint32_t n) {
    DUROR_CTAPI_LOG("CPCSCDeviceSecure::GetTLVData", 0);
    if (!data) return 0;
    uint32_t offset = 0;
    uint32_t count = 0;
    while (offset < length) {
        if (offset + 1 >= length) break;  // no length byte
        const uint32_t valueLength = data[offset + 1];
        if (offset + 2 + valueLength > length) break;  // the value runs past the data
        if (data[offset] == tag && ++count == n) {
            DUROR_CTAPI_LOG("(CPCSCDeviceSecure::GetTLVData) found correct Tag", 0);
            if (!out || !size || *size < valueLength + 2) {
                DUROR_CTAPI_LOG("(CPCSCDeviceSecure::GetTLVData) Not enough memory for return data", 0);
                return 0;
            }
            DUROR_CTAPI_LOG("(CPCSCDeviceSecure::GetTLVData) copy data to pcValu", 0);
            std::memcpy(out, data + offset, valueLength + 2);
            *size = valueLength + 2;
            return 1;
        }
        DUROR_CTAPI_LOG("(CPCSCDeviceSecure::GetTLVData) wrong Tag, go to next Tag", 0);
        offset += 2 + valueLength;
    }
    return 0;
}
