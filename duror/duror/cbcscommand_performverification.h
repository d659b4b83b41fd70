#pragma once
// PERFORM VERIFICATION: the secure PIN entry, by the provider module or the reader's own PIN pad.
#include "duror/duror/cpcscexecutable.h"

class CBCSCommand_PerformVerification : public CPCSCExecutable {
public:
    using CPCSCExecutable::CPCSCExecutable;
    ~CBCSCommand_PerformVerification() override;
    int8_t ExecuteCmd() override;
};
