#pragma once
// Pieces the card-command executors share: the common first steps, the wait-time objects and the
// card answer of REQUEST ICC and RESET CT.
#include <cstdint>

#include "duror/common/clogging.h"

class CBCSCommand;
class CBCSResponse;
class CPCSCData;
class CReaderFeatures;

// Every line of the executors: level 4, component "CtApi", the caller's place.
#define DUROR_CTAPI_LOG(message, code) CLogging::Log(LogLevel::Info, "CtApi", (message), (code), __FILE__, __LINE__)

namespace executor {

// A wait of 0 seconds given as a bare byte to REQUEST ICC.
inline constexpr uint32_t kZeroSecondsWaitMs = 100;
// The longest wait handed to the service: INFINITE (0xFFFFFFFF) is never asked for.
inline constexpr uint32_t kMaxWaitMs = 0xFFFFFFFE;

// Logs "<className>::ExecuteCmd"; false when an object is missing or the response holds fewer
// than 2 bytes (the executor then returns -1 and touches nothing).
bool Begin(const char* className, CBCSCommand* command, CBCSResponse* response, CPCSCData* data,
           CReaderFeatures* features);

// The command's byte at index, 0 past its end.
uint8_t ByteAt(const CBCSCommand* command, uint16_t index);

// Seconds of a tag 0x80 object whose value of length bytes starts at index 7 (big-endian; of a
// longer value the last three bytes count), as milliseconds, clamped to kMaxWaitMs.
uint32_t WaitObjectMs(const CBCSCommand* command, uint8_t length);
uint32_t SecondsToMs(uint64_t seconds);

// The card answer for P2's low nibble (0 status word, 1 ATR, 2 historical bytes) written into
// response: 90 00 for a memory card, 90 01 otherwise; 67 00 when nibble 1 or 2 and the capacity
// is below the ATR length + 2. atr may lie in the response's own buffer.
void WriteCardAnswer(CBCSResponse* response, uint16_t capacity, const uint8_t* atr, uint32_t atrLength,
                     uint8_t p2, bool memoryCard, int32_t activeProtocol);

}  // namespace executor
