#pragma once
// DEACTIVATE ICC: releases the card connection.
#include "duror/duror/cpcscexecutable.h"

class CBCSCommand_DeactivateICC : public CPCSCExecutable {
public:
    using CPCSCExecutable::CPCSCExecutable;
    ~CBCSCommand_DeactivateICC() override;
    int8_t ExecuteCmd() override;
};
