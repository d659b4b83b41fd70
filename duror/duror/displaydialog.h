#pragma once
// What INPUT and OUTPUT share: their first steps, the display-text and wait objects of the data
// field and one call of the display dialog library with the block it may hand back.
#include <array>
#include <cstdint>
#include <string>

class CBCSCommand;
class CBCSResponse;
class CPCSCData;
class CReaderFeatures;

namespace displaydialog {

// Logs "<className>::ExecuteCmd"; false when an object is missing or the response holds fewer
// than 2 bytes. No PC/SC layer is needed: the dialog makes no smart-card call.
bool Begin(const char* className, CBCSCommand* command, CBCSResponse* response, CPCSCData* data,
           CReaderFeatures* features);

// The objects of the data field that the two commands read.
struct Objects {
    bool overrun = false;   // an object to be read runs past the command's end
    uint8_t firstTag = 0;   // 0 without data
    std::array<char, 256> text{};  // the first 0x50 object's text, or "DEFAULT"
    bool hasText = false;
    bool waitBehindText = false;  // a 0x80 object follows the 0x50 object directly
    int32_t waitSeconds = 0;      // of that object (or of a leading 0x80 one), capped at INT32_MAX
    uint8_t firstWaitByte = 0;    // its first value byte, 0 for an empty one
};
// readLeadingWait: a leading 0x80 object is read (INPUT) rather than ignored (OUTPUT).
Objects ReadObjects(const CBCSCommand* command, bool readLeadingWait);

// Result of ShowCtDisp: the function's return (0 also when it is missing), the status out-value
// and the entered text, the latter already copied and the block cleansed and freed.
struct DialogResult {
    uint16_t returned = 0;
    uint32_t status = 0;
    bool hadBlock = false;
    std::string entered;  // at most maxText characters of the block
};
// Loads the library and releases it again: whether it is there.
bool Probe(const CPCSCData* data);
DialogResult Show(const CPCSCData* data, int32_t mode, int32_t number, int32_t p2, const char* text,
                  int32_t waitSeconds, int32_t lastByte, size_t maxText, bool* loaded);

}  // namespace displaydialog
