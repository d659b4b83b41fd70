/*
 * Holds the card-state checks that executors run around a PC/SC exchange and turns PC/SC result
 * codes into status words. The state lives in the shared CPCSCData record: a nonzero CardHandle
 * means a connection is held, and the clear and release methods reset it together with
 * ActiveProtocol. IsCardActivated should find a connection before ReadATR is of use, since ReadATR
 * queries the stored handle without connecting.
 */
#include "duror/duror/cpcscexecutable.h"

#include <string>

#include "duror/common/cbcscommand.h"
#include "duror/common/cbcsresponse.h"
#include "duror/common/clogging.h"
#include "duror/common/cpcscdata.h"
#include "platform/pcscapi.h"

namespace {

void LogInfo(const std::string& message, int32_t code, int line) {
    CLogging::Log(LogLevel::Info, "CtApi", message.c_str(), code, __FILE__, line);
}

// Looks at the third ATR byte, so a shorter ATR is not a match and nothing past length is read.
bool IsMemoryCardAtr(const uint8_t* atr, uint32_t length) {
    return atr && length >= 3 && (atr[2] == 0xA2 || atr[2] == 0x92 || atr[2] == 0x49);
}

}  // namespace

CPCSCExecutable::CPCSCExecutable(CBCSCommand* command, CBCSResponse* response, CPCSCData* data,
                                 CReaderFeatures* features)
    : Command(command), Response(response), Features(features), Data(data) {}

CPCSCExecutable::~CPCSCExecutable() = default;

int8_t CPCSCExecutable::ExecuteCmd() { return 0; }

bool CPCSCExecutable::IsCardActivated() { return IsCardActivated("CPCSCExecutable", Data, Response); }

bool CPCSCExecutable::IsCardActivated(const char* className, CPCSCData* data, CBCSResponse* response) {
    const std::string name = className ? className : "";
    LogInfo(name + "::IsCardActivated entering!", 0, __LINE__);
    if (!data || !response) return false;
    // A stored handle is enough: no PC/SC call is made here, so a card pulled since then shows up
    // at a later call that uses the handle.
    if (data->CardHandle != 0) {
        LogInfo("(" + name + "::IsCardActivated) Card is activated!", 0, __LINE__);
        return true;
    }
    int64_t probe = 0;
    uint32_t protocol = 0;
    // Without a PC/SC layer the result becomes kNoService, which ends in 69 00 below.
    const uint32_t rv = data->Pcsc ? data->Pcsc->Connect(data->Context, data->ReaderName, pcsc::kShareShared,
                                                         pcsc::kProtocolT0 | pcsc::kProtocolT1, &probe, &protocol)
                                   : pcsc::kNoService;
    // The text is a message, never a format: the result travels in the code field.
    LogInfo("SCardConnect: lResult = %x", static_cast<int32_t>(rv), __LINE__);
    if (rv == pcsc::kRemovedCard || rv == pcsc::kNoSmartcard) {
        LogInfo("(" + name + "::IsCardActivated) Card Removed!", 0, __LINE__);
        response->SetStatusWord(0x64, 0xA1);
    } else if (rv == pcsc::kSuccess) {
        LogInfo("(" + name + "::IsCardActivated) There is a Card in the reader, but not activated!", 0, __LINE__);
        response->SetStatusWord(0x64, 0xA2);
        // The probe handle is not stored, so the card still counts as not activated and the next
        // call probes again.
        data->Pcsc->Disconnect(probe, pcsc::kLeaveCard);
    } else {
        LogInfo("(" + name + "::IsCardActivated) Other Error!", 0, __LINE__);
        response->SetStatusWord(0x69, 0x00);
    }
    return false;
}

int8_t CPCSCExecutable::ReadATR(uint32_t* atrLength, uint32_t* typeLength, uint8_t* type, bool* memoryCard) {
    if (!Data || !Data->Pcsc || !Response || !atrLength || !typeLength || !type || !memoryCard) return -1;
    platform::PcscApi& api = *Data->Pcsc;
    const uint32_t capacity = Response->GetDataLen();

    // The type buffer is the caller's: never offer the library more room than it has.
    uint32_t typeLen = capacity < *typeLength ? capacity : *typeLength;
    uint32_t rv = api.GetAttrib(Data->CardHandle, pcsc::kAttrIccTypePerAtr, type, &typeLen);
    if (rv != pcsc::kSuccess) {
        if (rv == pcsc::kRemovedCard || rv == pcsc::kNoSmartcard) {
            Response->SetStatusWord(0x64, 0xA1);
        } else if (rv == pcsc::kUnpoweredCard) {
            Response->SetStatusWord(0x64, 0xA2);
        } else {
            Response->SetStatusWord(0x64, 0x00);
        }
        return -1;
    }
    *typeLength = typeLen;

    // atrLen is capacity going in and bytes read coming out; the ATR lands in the response's
    // buffer from its first byte.
    uint32_t atrLen = capacity;
    rv = api.GetAttrib(Data->CardHandle, pcsc::kAttrAtrString, Response->GetData(), &atrLen);
    if (rv != pcsc::kSuccess) {
        // A nonzero return means no status word was written, so the general 64 00 is set here.
        if (MapSCardError(rv) != 0) Response->SetStatusWord(0x64, 0x00);
        return -1;
    }
    *atrLength = atrLen;

    // Only bytes that were read decide.
    if ((typeLen >= 1 && type[0] == 2) || IsMemoryCardAtr(Response->GetData(), atrLen)) *memoryCard = true;
    return 0;
}

int8_t CPCSCExecutable::MapSCardError(uint32_t code) { return MapSCardError(code, Response); }

int8_t CPCSCExecutable::MapSCardError(uint32_t code, CBCSResponse* response) {
    if (!response) return -1;
    switch (code) {
    case pcsc::kRemovedCard:
    case pcsc::kNoSmartcard:
        response->SetStatusWord(0x64, 0xA1);
        return 0;
    case pcsc::kUnpoweredCard:
        response->SetStatusWord(0x64, 0xA2);
        return 0;
    // The response is left as it was, so the caller has to choose the status word.
    default:
        return -1;
    }
}

void CPCSCExecutable::ClearCardHandle() {
    if (!Data) return;
    Data->CardHandle = 0;
    Data->ActiveProtocol = -1;
}

void CPCSCExecutable::ReleaseCardHandle() {
    if (!Data) return;
    // Disconnect needs the handle, so it comes before ClearCardHandle sets it to 0; with no layer
    // the handle is just forgotten.
    if (Data->CardHandle != 0 && Data->Pcsc) Data->Pcsc->Disconnect(Data->CardHandle, pcsc::kLeaveCard);
    ClearCardHandle();
}
