#include "duror/duror/cpcscdeviceproc.h"

#include "duror/common/cbcscommand.h"
#include "duror/common/cbcsresponse.h"
#include "duror/common/cpcscdata.h"
#include "platform/pcscapi.h"

CPCSCDeviceProc::~CPCSCDeviceProc() = default;

int8_t CPCSCDeviceProc::ExecuteCmd(CBCSCommand* command, CBCSResponse* response) {
    if (!command || !response || !Data || !Data->Pcsc) return -1;
    // The layer picks the T=0, T=1 or raw block by the active protocol; the card gets the whole
    // response buffer to answer into.
    uint32_t received = response->GetDataLen();
    const uint32_t rv = Data->Pcsc->Transmit(Data->CardHandle, Data->ActiveProtocol, command->GetData(),
                                             command->GetDataLen(), response->GetData(), &received);
    if (rv != pcsc::kSuccess) {
        response->SetStatusWord(0x6F, 0x00);
        return -127;
    }
    response->SetDataLen(static_cast<uint16_t>(received));
    return 0;
}
