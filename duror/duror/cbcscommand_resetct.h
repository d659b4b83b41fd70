#pragma once
// RESET CT: answers for the terminal, or reports the card (connecting it first when none is held).
#include "duror/duror/cpcscexecutable.h"

class CBCSCommand_ResetCT : public CPCSCExecutable {
public:
    using CPCSCExecutable::CPCSCExecutable;
    ~CBCSCommand_ResetCT() override;
    int8_t ExecuteCmd() override;
};
