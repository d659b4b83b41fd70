#pragma once
// A command of a CT-API exchange: a CT-BCS command for the terminal or an APDU for the card.
// APDU bytes: 0 CLA, 1 INS, 2 P1, 3 P2, 4 Lc (with data) or Le (without).
#include <cstdint>

#include "duror/common/cbcsdata.h"

class CBCSCommand : public CBCSData {
public:
    ~CBCSCommand() override;

    // There are data, at least one byte, and CLA is 0x20.
    bool IsBCSCommand() const;
    // The APDU holds byte 1 and it equals ins.
    bool IsINS(uint8_t ins) const;
    // Byte 1, 2, 3 or 4 when the command holds it, else 0.
    uint8_t GetINS() const { return Byte(1); }
    uint8_t GetP1() const { return Byte(2); }
    uint8_t GetP2() const { return Byte(3); }
    uint8_t GetLc() const { return Byte(4); }
    // CLA 00 with one of the instructions memory-card emulation answers (VERIFY, CHANGE
    // REFERENCE DATA, SELECT FILE, READ BINARY, UPDATE BINARY).
    bool IsICCCommand() const;

private:
    uint8_t Byte(uint16_t index) const;
};
