#pragma once
// INPUT: asks the user for a text in the display dialog library.
#include "duror/duror/cpcscexecutable.h"

class CBCSCommand_Input : public CPCSCExecutable {
public:
    using CPCSCExecutable::CPCSCExecutable;
    ~CBCSCommand_Input() override;
    int8_t ExecuteCmd() override;
};
