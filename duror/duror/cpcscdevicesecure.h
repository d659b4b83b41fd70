#pragma once
// Secure PIN entry for PERFORM VERIFICATION and MODIFY VERIFICATION DATA on a PC/SC reader: the
// base of the provider-module path and the reader PIN pad path, with the simple-TLV search both use.
#include <cstdint>

class CBCSCommand;
class CBCSResponse;
class CPCSCData;
class CReaderFeatures;

class CPCSCDeviceSecure {
public:
    CPCSCDeviceSecure(CPCSCData* data, CReaderFeatures* features) : Features(features), Data(data) {}
    virtual ~CPCSCDeviceSecure();
    CPCSCDeviceSecure(const CPCSCDeviceSecure&) = delete;
    CPCSCDeviceSecure& operator=(const CPCSCDeviceSecure&) = delete;

    // Both do nothing here and return 0.
    virtual int8_t Verify(CBCSCommand* command, CBCSResponse* response);
    virtual int8_t Modify(CBCSCommand* command, CBCSResponse* response);

    // The n-th object (n from 1) with tag in length bytes of data: 1 with tag, length byte and
    // value copied to out and *size (in: capacity) set to the value length + 2; 0 when it is not
    // found, or out is missing or too small.
    static int GetTLVData(uint8_t tag, const uint8_t* data, uint32_t length, uint8_t* out, uint32_t* size,
                          uint32_t n);

protected:
    CReaderFeatures* Features;
    CPCSCData* Data;
};
