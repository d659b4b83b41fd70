#pragma once
// The processor-card path: passes the APDU to the card on the connection REQUEST ICC stored.
#include "duror/duror/cicccommand.h"

class CPCSCData;

class CPCSCDeviceProc : public CICCCommand {
public:
    explicit CPCSCDeviceProc(CPCSCData* data) : Data(data) {}
    ~CPCSCDeviceProc() override;

    // 0 with the card's answer as it came; -127 with 6F 00 when the transmission fails; -1 when
    // an object is missing.
    int8_t ExecuteCmd(CBCSCommand* command, CBCSResponse* response) override;

private:
    CPCSCData* Data;  // not owned
};
