#pragma once
// The card router: an APDU for the card goes to the memory-card emulator when the card is a
// memory card and the reader emulates them, else to the processor-card path when the reader
// passes APDUs on, else it is refused (6E 00). One router lives for one exchange.
#include "duror/duror/cpcscexecutable.h"

class CICCCommand;

class CICCCommand_Common : public CPCSCExecutable {
public:
    // emulator: the device's memory-card emulator, not owned, possibly null.
    CICCCommand_Common(CBCSCommand* command, CBCSResponse* response, CPCSCData* data, CReaderFeatures* features,
                       CICCCommand* emulator);
    ~CICCCommand_Common() override;

    // 0 when a card path ran (whatever it returned) or 6E 00 was answered; -1 for a missing object,
    // a capacity below 2 or a memory card without emulator; -11 when the ATR buffer cannot be had;
    // -127 with 6F 00 when the card cannot be reached or its ATR not read.
    int8_t ExecuteCmd() override;

private:
    CICCCommand* SyncCard;
};
