/*
 * Classifies a command by its first two bytes, checking pointer and length before each access, so
 * that a missing or too short command gives 0 or false.
 */
#include "duror/common/cbcscommand.h"

CBCSCommand::~CBCSCommand() = default;

// An index at or past the end gives 0, which callers cannot tell from a stored zero byte.
uint8_t CBCSCommand::Byte(uint16_t index) const {
    return (GetData() && GetDataLen() > index) ? GetData()[index] : 0;
}

bool CBCSCommand::IsBCSCommand() const { return GetData() && GetDataLen() >= 1 && GetData()[0] == 0x20; }

bool CBCSCommand::IsINS(uint8_t ins) const { return GetData() && GetDataLen() >= 2 && GetData()[1] == ins; }

bool CBCSCommand::IsICCCommand() const {
    if (!GetData() || GetDataLen() < 2 || GetData()[0] != 0x00) return false;
    switch (GetData()[1]) {
    case 0x20:
    case 0x24:
    case 0xA4:
    case 0xB0:
    case 0xD6:
        return true;
    default:
        return false;
    }
}
