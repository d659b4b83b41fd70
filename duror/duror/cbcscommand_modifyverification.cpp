#include "duror/duror/cbcscommand_modifyverification.h"

#include "duror/common/creaderfeatures.h"
#include "duror/duror/cpcscdevicesecurespe.h"
#include "duror/duror/cpcscdevicesecurestd.h"
#include "duror/duror/executorsupport.h"

CBCSCommand_ModifyVerification::~CBCSCommand_ModifyVerification() = default;

int8_t CBCSCommand_ModifyVerification::ExecuteCmd() {
    if (!executor::Begin("CBCSCommand_ModifyVerification", Command, Response, Data, Features)) return -1;
    if (Features->UseSecurePinEntryModule) {
        DUROR_CTAPI_LOG("(CBCSCommand_ModifyVerification::ExecuteCmd) Use secure pin entry service provider!", 0);
        CPCSCDeviceSecureSpe provider(Data, Features);
        return provider.Modify(Command, Response);
    }
    CPCSCDeviceSecureStd pinPad(Data, Features);
    return pinPad.Modify(Command, Response);
}
