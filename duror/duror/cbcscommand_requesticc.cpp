#include "duror/duror/cbcscommand_requesticc.h"

#include <array>

#include "duror/common/cbcscommand.h"
#include "duror/common/cbcsresponse.h"
#include "duror/common/cpcscdata.h"
#include "duror/duror/executorsupport.h"
#include "platform/pcscapi.h"

CBCSCommand_RequestICC::~CBCSCommand_RequestICC() = default;

int8_t CBCSCommand_RequestICC::ExecuteCmd() {
    if (!executor::Begin("CBCSCommand_RequestICC", Command, Response, Data, Features)) return -1;
    platform::PcscApi& api = *Data->Pcsc;
    const uint16_t length = Command->GetDataLen();
    const uint16_t capacity = Response->GetDataLen();
    const uint8_t p2 = Command->GetP2();
    const uint8_t lc = Command->GetLc();

    if (Command->GetP1() != 0x01 || (p2 & 0x0F) > 2) {
        Response->SetStatusWord(0x6A, 0x00);
        return 0;
    }
    if ((length == 5 && lc != 0) || (length > 5 && lc == 0)) {
        Response->SetStatusWord(0x6C, 0x00);
        return 0;
    }

    if (Data->CardHandle != 0) {
        uint32_t state = 0, protocol = 0;
        const uint32_t rv = api.Status(Data->CardHandle, nullptr, nullptr, &state, &protocol, nullptr, nullptr);
        if (rv == pcsc::kSuccess && (state == pcsc::kPresent || state == pcsc::kPowered || state == pcsc::kSpecific)) {
            Response->SetStatusWord(0x62, 0x01);
            return 0;
        }
        ReleaseCardHandle();
    }

    // The wait-time object of a longer command.
    uint32_t waitMs = 0;
    const bool timeGiven = length > 5;
    if (timeGiven) {
        if (length != lc + 5 && length != lc + 6) {
            Response->SetStatusWord(0x67, 0x00);
            return 0;
        }
        const uint8_t tag = executor::ByteAt(Command, 5);
        const uint8_t objectLength = executor::ByteAt(Command, 6);
        if (lc == 1) {
            waitMs = tag == 0 ? executor::kZeroSecondsWaitMs : executor::SecondsToMs(tag);
        } else if ((lc == 3 || lc == 5) && tag == 0x80) {
            if (length != objectLength + 7 && length != objectLength + 8) {
                Response->SetStatusWord(0x67, 0x00);
                return 0;
            }
            waitMs = executor::WaitObjectMs(Command, objectLength);
        } else if ((lc == 3 || lc == 5) && tag == 0x50) {
            if (length != objectLength + 7) {
                Response->SetStatusWord(0x67, 0x00);
                return 0;
            }
        } else if (lc == 3 || lc == 5) {
            Response->SetStatusWord(0x69, 0x00);
            return 0;
        } else {
            Response->SetStatusWord(0x67, 0x00);
            return 0;
        }
    }

    // Wait for a card. The event state also counts events in its upper half; the second call
    // starts from it less CHANGED and IGNORE.
    platform::PcscReaderState state;
    state.reader = Data->ReaderName;
    state.currentState = pcsc::kStateEmpty;
    state.eventState = pcsc::kStatePresent;
    uint32_t rv = api.GetStatusChange(Data->Context, waitMs, &state, 1);
    DUROR_CTAPI_LOG("call SCardGetStatusChange, returned with", static_cast<int32_t>(rv));
    if ((state.eventState & pcsc::kStatePresent) == 0) {
        state.currentState = state.eventState & ~3u;
        rv = api.GetStatusChange(Data->Context, waitMs, &state, 1);
    }
    if (rv != pcsc::kSuccess) {
        if (rv == pcsc::kTimeout) {
            Response->SetStatusWord(timeGiven ? 0x62 : 0x64, timeGiven ? 0x00 : 0xA1);
        } else {
            Response->SetStatusWord(0x64, 0x00);
        }
        ClearCardHandle();
        return 0;
    }

    uint32_t protocol = 0;
    rv = api.Connect(Data->Context, Data->ReaderName, pcsc::kShareShared, pcsc::kProtocolT0 | pcsc::kProtocolT1,
                     &Data->CardHandle, &protocol);
    if (rv != pcsc::kSuccess) {
        if (MapSCardError(rv) != 0) Response->SetStatusWord(0x64, 0x00);
        ClearCardHandle();
        return 0;
    }
    Data->ActiveProtocol = static_cast<int32_t>(protocol);

    uint8_t type = 0;
    uint32_t typeLength = 1;
    rv = api.GetAttrib(Data->CardHandle, pcsc::kAttrIccTypePerAtr, &type, &typeLength);
    if (rv != pcsc::kSuccess) {
        // The connection was made here: release it before it is forgotten.
        ReleaseCardHandle();
        if (MapSCardError(rv) == 0) return 0;
        Response->SetStatusWord(0x6F, 0x00);
        return -127;
    }

    // The ATR goes into a buffer of its own, never the response: it may be larger than the capacity.
    std::array<uint8_t, pcsc::kMaxAtrSize> atr{};
    uint32_t atrLength = static_cast<uint32_t>(atr.size());
    rv = api.GetAttrib(Data->CardHandle, pcsc::kAttrAtrString, atr.data(), &atrLength);
    if (rv != pcsc::kSuccess) {
        if (MapSCardError(rv) == 0) {
            ReleaseCardHandle();
        } else {
            Response->SetStatusWord(0x6F, 0x00);
        }
        return 0;
    }
    const bool memoryCard = (typeLength >= 1 && type == 2) || pcsc::IccTypeFromAtr(atr.data(), atrLength) == 2;
    executor::WriteCardAnswer(Response, capacity, atr.data(), atrLength, p2, memoryCard, Data->ActiveProtocol);
    return 0;
}
