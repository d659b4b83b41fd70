#pragma once
// REQUEST ICC: waits for a card, connects to it and reports it; the connection stays for the card commands.
#include "duror/duror/cpcscexecutable.h"

class CBCSCommand_RequestICC : public CPCSCExecutable {
public:
    using CPCSCExecutable::CPCSCExecutable;
    ~CBCSCommand_RequestICC() override;
    int8_t ExecuteCmd() override;
};
