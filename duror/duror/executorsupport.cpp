/*
 * Supplies the entry check, bounds-checked command reads, wait-time conversion and final card
 * answer used around a card command. WaitObjectMs reads through ByteAt and clamps through
 * SecondsToMs, so a value cut short by the command's end counts its missing bytes as 0.
 * WriteCardAnswer works on an ATR already read and makes no PC/SC call.
 */
#include "duror/duror/executorsupport.h"

#include <string>
#include <vector>

#include "duror/common/cbcscommand.h"
#include "duror/common/cbcsresponse.h"
#include "duror/common/cpcscdata.h"

namespace executor {

bool Begin(const char* className, CBCSCommand* command, CBCSResponse* response, CPCSCData* data,
           CReaderFeatures* features) {
    const std::string line = std::string(className) + "::ExecuteCmd";
    DUROR_CTAPI_LOG(line.c_str(), 0);
    if (!command || !response || !data || !data->Pcsc || !features) return false;
    return response->GetDataLen() >= 2;
}

uint8_t ByteAt(const CBCSCommand* command, uint16_t index) {
    if (!command || !command->GetData() || index >= command->GetDataLen()) return 0;
    return command->GetData()[index];
}

uint32_t SecondsToMs(uint64_t seconds) {
    const uint64_t ms = seconds * 1000;  // at most 2^24 s: no overflow in 64 bits
    return ms > kMaxWaitMs ? kMaxWaitMs : static_cast<uint32_t>(ms);
}

uint32_t WaitObjectMs(const CBCSCommand* command, uint8_t length) {
    // A 5-byte value starts at 7 + 5 - 3 = 9, so indexes 9 to 11 count.
    const uint16_t first = length > 3 ? static_cast<uint16_t>(7 + length - 3) : 7;
    uint64_t seconds = 0;
    for (uint16_t i = first; i < 7 + length; ++i) seconds = (seconds << 8) | ByteAt(command, i);
    return SecondsToMs(seconds);
}

void WriteCardAnswer(CBCSResponse* response, uint16_t capacity, const uint8_t* atr, uint32_t atrLength,
                     uint8_t p2, bool memoryCard, int32_t activeProtocol) {
    const uint8_t sw2 = memoryCard ? 0x00 : 0x01;
    const uint8_t nibble = p2 & 0x0F;
    if (nibble == 0) {
        response->SetStatusWord(0x90, sw2);
        return;
    }
    // The room is checked for the whole ATR even when nibble 2 asks for fewer bytes.
    if (capacity < atrLength + 2) {
        response->SetStatusWord(0x67, 0x00);
        return;
    }
    size_t begin = 0, end = atrLength;
    if (nibble == 2) {
        // The historical bytes end at the last byte, or before the check byte under T=1; they
        // never reach back before the byte after T0.
        if (activeProtocol == 2 && end > 0) --end;
        const size_t wanted = memoryCard ? 2 : (atrLength >= 2 ? (atr[1] & 0x0F) : 0);
        const size_t available = end > 2 ? end - 2 : 0;
        // With 10 ATR bytes, T0 85 and T=1, end is 9, wanted 5 and available 7, so k is 5 and
        // begin 4.
        const size_t k = wanted < available ? wanted : available;
        begin = end - k;
        if (k == 0) begin = end = 0;
    }
    // Built apart first, because atr may point into the buffer that CopyData fills.
    std::vector<uint8_t> answer(atr + begin, atr + end);
    answer.push_back(0x90);
    answer.push_back(sw2);
    response->CopyData(answer.data(), static_cast<uint16_t>(answer.size()), 0);
    response->SetDataLen(static_cast<uint16_t>(answer.size()));
}

}  // namespace executor
