#pragma once
// Base of the executors that answer one CT-API exchange on a PC/SC reader: the four objects of the
// exchange (none owned) and the card-state operations the executors share.
#include <cstdint>

class CBCSCommand;
class CBCSResponse;
class CPCSCData;
class CReaderFeatures;

class CPCSCExecutable {
public:
    CPCSCExecutable(CBCSCommand* command, CBCSResponse* response, CPCSCData* data, CReaderFeatures* features);
    virtual ~CPCSCExecutable();
    CPCSCExecutable(const CPCSCExecutable&) = delete;
    CPCSCExecutable& operator=(const CPCSCExecutable&) = delete;

    // The executor's work; the base does nothing.
    virtual int8_t ExecuteCmd();

    // True when a card connection is held; otherwise false with 64 A1 (no card), 64 A2 (a card
    // that is not connected; the probe is released) or 69 00 in the response.
    bool IsCardActivated();
    // The same for any class that keeps a connection record; className names it in the log texts.
    static bool IsCardActivated(const char* className, CPCSCData* data, CBCSResponse* response);

    // Reads the ICC type (at most *typeLength bytes into type) and the ATR of the held connection
    // into the response; 0, or -1 with a status word in the response. The response length stays:
    // *atrLength counts the ATR bytes. *memoryCard is only ever set.
    int8_t ReadATR(uint32_t* atrLength, uint32_t* typeLength, uint8_t* type, bool* memoryCard);
    // 0 after writing the status word of a card-state code, -1 for any other code (0 included).
    int8_t MapSCardError(uint32_t code);
    static int8_t MapSCardError(uint32_t code, CBCSResponse* response);

    // Forgets the card connection without a PC/SC call: handle 0, protocol -1.
    void ClearCardHandle();
    // Releases a connection that may still be valid (LEAVE_CARD), then forgets it.
    void ReleaseCardHandle();

protected:
    CBCSCommand* Command;
    CBCSResponse* Response;
    CReaderFeatures* Features;
    CPCSCData* Data;
};
