#pragma once
// Secure PIN entry on the reader's own PIN pad through the vendor control code, with the outside
// PIN dialog library shown while the reader waits.
#include "duror/duror/cpcscdevicesecure.h"

class CPCSCDeviceSecureStd : public CPCSCDeviceSecure {
public:
    using CPCSCDeviceSecure::CPCSCDeviceSecure;
    ~CPCSCDeviceSecureStd() override;
    int8_t Verify(CBCSCommand* command, CBCSResponse* response) override;
    int8_t Modify(CBCSCommand* command, CBCSResponse* response) override;

private:
    int8_t Run(bool modify, CBCSCommand* command, CBCSResponse* response);
};
