#pragma once
// Base of the two card paths behind the card router: the processor-card path and the memory-card
// emulator. Holds nothing; the base answers nothing and returns 0.
#include <cstdint>

class CBCSCommand;
class CBCSResponse;

class CICCCommand {
public:
    CICCCommand() = default;
    CICCCommand(const CICCCommand&) = default;  // there is nothing to copy
    CICCCommand& operator=(const CICCCommand&) = default;
    virtual ~CICCCommand();

    virtual int8_t ExecuteCmd(CBCSCommand* command, CBCSResponse* response);
};
