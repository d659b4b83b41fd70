#pragma once
// Secure PIN entry through the outside provider module named by the reader feature
// SecurePinEntryModule, loaded for one operation from the vendor folder.
#include "duror/duror/cpcscdevicesecure.h"

class CPCSCDeviceSecureSpe : public CPCSCDeviceSecure {
public:
    using CPCSCDeviceSecure::CPCSCDeviceSecure;
    ~CPCSCDeviceSecureSpe() override;
    int8_t Verify(CBCSCommand* command, CBCSResponse* response) override;
    int8_t Modify(CBCSCommand* command, CBCSResponse* response) override;

private:
    int8_t Run(bool modify, CBCSCommand* command, CBCSResponse* response);
};
