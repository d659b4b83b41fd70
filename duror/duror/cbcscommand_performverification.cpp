#include "duror/duror/cbcscommand_performverification.h"

#include "duror/common/creaderfeatures.h"
#include "duror/duror/cpcscdevicesecurespe.h"
#include "duror/duror/cpcscdevicesecurestd.h"
#include "duror/duror/executorsupport.h"

CBCSCommand_PerformVerification::~CBCSCommand_PerformVerification() = default;

int8_t CBCSCommand_PerformVerification::ExecuteCmd() {
    if (!executor::Begin("CBCSCommand_PerformVerification", Command, Response, Data, Features)) return -1;
    if (Features->UseSecurePinEntryModule) {
        DUROR_CTAPI_LOG("(CBCSCommand_PerformVerification::ExecuteCmd) Use secure pin entry service provider!", 0);
        CPCSCDeviceSecureSpe provider(Data, Features);
        return provider.Verify(Command, Response);
    }
    CPCSCDeviceSecureStd pinPad(Data, Features);
    return pinPad.Verify(Command, Response);
}
