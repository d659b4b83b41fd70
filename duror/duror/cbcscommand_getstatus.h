#pragma once
// GET STATUS: the functional units, the card slot state and the manufacturer object.
#include "duror/duror/cpcscexecutable.h"

class CBCSCommand_GetStatus : public CPCSCExecutable {
public:
    using CPCSCExecutable::CPCSCExecutable;
    ~CBCSCommand_GetStatus() override;
    int8_t ExecuteCmd() override;
};
