#pragma once
// EJECT ICC: releases the card and waits, bounded, for its removal.
#include "duror/duror/cpcscexecutable.h"

// A removal wait that wakes without the reader being empty is repeated at most this often.
inline constexpr int kEjectRemovalRepeats = 8;

class CBCSCommand_EjectICC : public CPCSCExecutable {
public:
    using CPCSCExecutable::CPCSCExecutable;
    ~CBCSCommand_EjectICC() override;
    int8_t ExecuteCmd() override;
};
