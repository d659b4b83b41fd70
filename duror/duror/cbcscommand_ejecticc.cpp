#include "duror/duror/cbcscommand_ejecticc.h"

#include "duror/common/cbcscommand.h"
#include "duror/common/cbcsresponse.h"
#include "duror/common/cpcscdata.h"
#include "duror/duror/executorsupport.h"
#include "platform/pcscapi.h"
#include "platform/timing.h"

namespace {

bool IsGone(uint32_t rv) { return rv == pcsc::kRemovedCard || rv == pcsc::kNoSmartcard; }

// Waits for the reader to become empty. A wake without EMPTY (another program's connection, a
// card powered down) is no removal: with a time given the wait goes on, within the same
// deadline and at most kEjectRemovalRepeats more times; a time-out results when either runs out.
uint32_t WaitForRemoval(CPCSCData* data, uint32_t waitMs, bool timeGiven) {
    platform::PcscApi& api = *data->Pcsc;
    platform::PcscReaderState state;
    state.reader = data->ReaderName;
    state.currentState = pcsc::kStatePresent;
    state.eventState = pcsc::kStateEmpty;
    uint32_t rv = api.GetStatusChange(data->Context, waitMs, &state, 1);
    if (state.eventState & pcsc::kStateEmpty) return rv;

    const timespec start = platform::Timing().Monotonic();
    uint32_t thisWait = waitMs;
    for (int repeats = 0;; ++repeats) {
        state.currentState = state.eventState & 0xFFFFFF22u;
        rv = api.GetStatusChange(data->Context, thisWait, &state, 1);
        if (rv != pcsc::kSuccess || (state.eventState & pcsc::kStateEmpty) || !timeGiven) return rv;
        const long elapsed = platform::ElapsedMs(start, platform::Timing().Monotonic());
        if (repeats == kEjectRemovalRepeats || elapsed < 0 || static_cast<uint64_t>(elapsed) >= waitMs)
            return pcsc::kTimeout;
        thisWait = waitMs - static_cast<uint32_t>(elapsed);
    }
}

}  // namespace

CBCSCommand_EjectICC::~CBCSCommand_EjectICC() = default;

int8_t CBCSCommand_EjectICC::ExecuteCmd() {
    if (!executor::Begin("CBCSCommand_EjectICC", Command, Response, Data, Features)) return -1;
    platform::PcscApi& api = *Data->Pcsc;
    const uint16_t length = Command->GetDataLen();
    const uint8_t lc = Command->GetLc();
    const uint8_t p2 = Command->GetP2();
    if (Command->GetP1() != 0x01) {
        Response->SetStatusWord(0x6A, 0x00);
        return 0;
    }
    if (length < 4 || (length >= 5 && lc == 0)) {
        Response->SetStatusWord(0x67, 0x00);
        return 0;
    }
    if (p2 > 0x07 && p2 != 0xF0) {
        Response->SetStatusWord(0x6A, 0x00);
        return 0;
    }

    uint32_t waitMs = 0;
    if (length > 4) {
        const uint8_t tag = executor::ByteAt(Command, 5);
        const uint8_t objectLength = executor::ByteAt(Command, 6);
        if (length != lc + 5 || (lc != 1 && tag == 0x80 && length != objectLength + 7) ||
            (lc != 1 && tag != 0x80 && tag != 0x50)) {
            Response->SetStatusWord(0x67, 0x00);
            return 0;
        }
        if (lc == 1) {
            waitMs = executor::SecondsToMs(tag);
        } else if (tag == 0x80) {
            waitMs = executor::WaitObjectMs(Command, objectLength);
        }
    }
    const bool timeGiven = waitMs != 0;

    if (Data->CardHandle != 0) {
        const uint32_t rv = api.Disconnect(Data->CardHandle, pcsc::kLeaveCard);
        if (IsGone(rv)) {
            Response->SetStatusWord(0x90, 0x01);
            ClearCardHandle();
            return 0;
        }
        if (rv == pcsc::kUnpoweredCard) {
            Response->SetStatusWord(0x64, 0xA2);
            return 0;
        }
        ClearCardHandle();
    }

    int64_t handle = 0;
    uint32_t protocol = 0;
    uint32_t rv = api.Connect(Data->Context, Data->ReaderName, pcsc::kShareExclusive,
                              pcsc::kProtocolT0 | pcsc::kProtocolT1, &handle, &protocol);
    if (rv != pcsc::kSuccess) {
        if (IsGone(rv)) {
            Response->SetStatusWord(0x90, 0x01);
        } else if (rv == pcsc::kUnpoweredCard) {
            Response->SetStatusWord(0x64, 0xA2);
        } else {
            Response->SetStatusWord(0x6F, 0x00);
        }
        return 0;
    }
    rv = api.Disconnect(handle, pcsc::kEjectCard);
    if (rv != pcsc::kSuccess) {
        if (IsGone(rv)) {
            Response->SetStatusWord(0x90, 0x01);
            return 0;
        }
        Response->SetStatusWord(0x6F, 0x00);
        return -127;
    }

    rv = WaitForRemoval(Data, waitMs, timeGiven);
    if (rv == pcsc::kTimeout) {
        Response->SetStatusWord(timeGiven ? 0x62 : 0x90, 0x00);
    } else if (rv != pcsc::kSuccess) {
        Response->SetStatusWord(0x6F, 0x00);
        return -127;
    } else {
        Response->SetStatusWord(0x90, timeGiven ? 0x01 : 0x00);
    }
    return 0;
}
