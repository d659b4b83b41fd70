#pragma once
// OUTPUT: shows a text in the display dialog library.
#include "duror/duror/cpcscexecutable.h"

class CBCSCommand_Output : public CPCSCExecutable {
public:
    using CPCSCExecutable::CPCSCExecutable;
    ~CBCSCommand_Output() override;
    int8_t ExecuteCmd() override;
};
