#pragma once
// MODIFY VERIFICATION DATA: the PIN change, by the provider module or the reader's own PIN pad.
#include "duror/duror/cpcscexecutable.h"

class CBCSCommand_ModifyVerification : public CPCSCExecutable {
public:
    using CPCSCExecutable::CPCSCExecutable;
    ~CBCSCommand_ModifyVerification() override;
    int8_t ExecuteCmd() override;
};
