#include "duror/duror/cbcscommand_deactivateicc.h"

#include "duror/common/cbcscommand.h"
#include "duror/common/cbcsresponse.h"
#include "duror/common/cpcscdata.h"
#include "duror/duror/executorsupport.h"
#include "platform/pcscapi.h"

CBCSCommand_DeactivateICC::~CBCSCommand_DeactivateICC() = default;

int8_t CBCSCommand_DeactivateICC::ExecuteCmd() {
    if (!executor::Begin("CBCSCommand_DeactivateICC", Command, Response, Data, Features)) return -1;
    platform::PcscApi& api = *Data->Pcsc;
    const uint8_t p1 = Command->GetP1();
    if (p1 != 0x01 && p1 != 0x02) {
        DUROR_CTAPI_LOG("(CBCSCommand_DeactivateICC::ExecuteCmd) Invalid P1", 0);
        Response->SetStatusWord(0x6A, 0x00);
        return 0;
    }
    if (Command->GetP2() != 0x00) {
        DUROR_CTAPI_LOG("(CBCSCommand_DeactivateICC::ExecuteCmd) Invalid P2", 0);
        Response->SetStatusWord(0x6A, 0x00);
        return 0;
    }
    if (Command->GetLc() != 0) {
        DUROR_CTAPI_LOG("(CBCSCommand_DeactivateICC::ExecuteCmd) Invalid Le", 0);
        Response->SetStatusWord(0x6C, 0x00);
        return 0;
    }
    if (Command->GetDataLen() < 5) {
        DUROR_CTAPI_LOG("(CBCSCommand_DeactivateICC::ExecuteCmd) Invalid length", 0);
        Response->SetStatusWord(0x67, 0x00);
        return 0;
    }

    // The held connection, or one made for this command (DIRECT also reaches an empty reader).
    int64_t handle = Data->CardHandle;
    if (handle == 0) {
        uint32_t protocol = 0;
        const uint32_t rv = api.Connect(Data->Context, Data->ReaderName, pcsc::kShareDirect, pcsc::kProtocolUndefined,
                                        &handle, &protocol);
        if (rv == pcsc::kNoSmartcard || rv == pcsc::kSharingViolation) {
            Response->SetStatusWord(0x64, 0xA1);
            return 0;
        }
        if (rv != pcsc::kSuccess) {
            Response->SetStatusWord(0x6F, 0x00);
            return -127;
        }
    }

    uint32_t state = 0, protocol = 0;
    api.State(handle, &state, &protocol);
    if (state == pcsc::kAbsent) {
        // No card: the connection used here is released all the same.
        api.Disconnect(handle, pcsc::kLeaveCard);
        ClearCardHandle();
        Response->SetStatusWord(0x64, 0xA1);
        return 0;
    }
    if (api.Disconnect(handle, pcsc::kLeaveCard) != pcsc::kSuccess) {
        Response->SetStatusWord(0x6F, 0x00);
        return -127;
    }
    DUROR_CTAPI_LOG("(CBCSCommand_DeactivateICC::ExecuteCmd) leaving...", 0);
    Response->SetStatusWord(0x90, 0x00);
    ClearCardHandle();
    return 0;
}
