#pragma once
// Abstract base of the classes that run CT-API commands on a terminal.
#include <cstdint>

class CDeviceInfo;
class CBCSCommand;
class CBCSResponse;

class CDeviceAccess {
public:
    virtual ~CDeviceAccess() = default;
    // Opens the wanted terminal (nullptr: none wanted, the device chooses); CT-API result code.
    virtual int32_t Open(const CDeviceInfo* wanted) = 0;
    virtual int32_t Close() = 0;
    // Runs one command; waits at most timeoutMs for the answer where the device waits at all.
    virtual int8_t ExecuteCmd(CBCSCommand* command, CBCSResponse* response, uint32_t timeoutMs) = 0;
};
