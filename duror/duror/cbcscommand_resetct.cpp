#include "duror/duror/cbcscommand_resetct.h"

#include <new>
#include <vector>

#include "duror/common/cbcscommand.h"
#include "duror/common/cbcsresponse.h"
#include "duror/common/cpcscdata.h"
#include "duror/duror/cbcscommand_requesticc.h"
#include "duror/duror/executorsupport.h"
#include "platform/pcscapi.h"

namespace {
// The inner REQUEST ICC answers into a buffer of this size.
constexpr uint16_t kInnerResponseSize = 255;
}  // namespace

CBCSCommand_ResetCT::~CBCSCommand_ResetCT() = default;

int8_t CBCSCommand_ResetCT::ExecuteCmd() {
    if (!executor::Begin("CBCSCommand_ResetCT", Command, Response, Data, Features)) return -1;
    platform::PcscApi& api = *Data->Pcsc;
    const uint16_t capacity = Response->GetDataLen();
    const uint8_t p1 = Command->GetP1();
    const uint8_t p2 = Command->GetP2();

    if (Command->GetDataLen() > 5) {
        Response->SetStatusWord(0x67, 0x00);
        return 0;
    }
    if (Command->GetLc() != 0) {
        Response->SetStatusWord(0x6C, 0x00);
        return 0;
    }
    if ((p1 == 0x00 && p2 != 0x00) || p1 > 2 || p2 > 2) {
        Response->SetStatusWord(0x6A, 0x00);
        return 0;
    }
    if (p1 == 0x00) {
        Response->SetStatusWord(0x90, 0x00);
        return 0;
    }

    const bool held = Data->CardHandle != 0;
    if (p1 == 0x01 && !held) {
        if (!IsCardActivated()) {
            if (Response->GetStatusWord() == 0x64A1) return 0;
            Response->SetDataLen(capacity);
        }
        // Connect the card through a REQUEST ICC without a wait.
        std::vector<uint8_t> innerBytes;
        try {
            innerBytes.resize(kInnerResponseSize);
        } catch (const std::bad_alloc&) {
            Response->SetStatusWord(0x67, 0x00);
            return -11;
        }
        uint8_t command[4] = {0x20, 0x12, 0x01, p2};
        uint8_t dad = 1, sad = 2;
        uint16_t commandLength = sizeof command;
        uint16_t innerLength = kInnerResponseSize;
        CBCSCommand innerCommand;
        CBCSResponse innerResponse;
        innerCommand.SetData(&dad, &sad, command, &commandLength);
        innerResponse.SetData(&dad, &sad, innerBytes.data(), &innerLength);
        CBCSCommand_RequestICC inner(&innerCommand, &innerResponse, Data, Features);
        inner.ExecuteCmd();
        if ((innerResponse.GetStatusWord() >> 8) != 0x90) {
            Response->SetStatusWord(0x64, 0x00);
        } else if (innerResponse.GetDataLen() > capacity) {
            Response->SetStatusWord(0x67, 0x00);
        } else {
            Response->CopyData(innerBytes.data(), innerResponse.GetDataLen(), 0);
            Response->SetDataLen(innerResponse.GetDataLen());
        }
        return 0;
    }

    if (p1 == 0x02 && !held) {
        int64_t probe = 0;
        uint32_t protocol = 0;
        const uint32_t rv = api.Connect(Data->Context, Data->ReaderName, pcsc::kShareShared,
                                        pcsc::kProtocolT0 | pcsc::kProtocolT1, &probe, &protocol);
        if (rv != pcsc::kSuccess) {
            if (MapSCardError(rv) == 0) return 0;
            Response->SetStatusWord(0x6F, 0x00);
            return -127;
        }
        api.Disconnect(probe, pcsc::kLeaveCard);
        Response->SetStatusWord(0x64, 0x00);
        return 0;
    }

    // A held connection: report the card as it is, no reset reaches it.
    if (p1 == 0x02 && p2 == 0x00) {
        uint32_t presenceLength = capacity;
        const uint32_t rv = api.GetAttrib(Data->CardHandle, pcsc::kAttrIccPresence, Response->GetData(), &presenceLength);
        if (rv != pcsc::kSuccess) {
            if (MapSCardError(rv) != 0) Response->SetStatusWord(0x64, 0x00);
            return 0;
        }
    }
    uint32_t atrLength = 0, typeLength = 1;
    uint8_t type = 0;
    bool memoryCard = false;
    if (ReadATR(&atrLength, &typeLength, &type, &memoryCard) != 0) {
        Response->SetStatusWord(0x64, 0x00);
        return 0;
    }
    executor::WriteCardAnswer(Response, capacity, Response->GetData(), atrLength, p2, memoryCard, Data->ActiveProtocol);
    return 0;
}
