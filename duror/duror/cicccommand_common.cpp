/*
 * Routes one APDU to a card path picked by the card's own ATR. ExecuteCmd opens a short probe
 * connection, reads the ATR, releases the probe, and then hands Command and Response to SyncCard
 * or to a CPCSCDeviceProc built for this exchange. The probe is separate from the stored
 * connection in Data, which the processor path transmits on.
 */
#include "duror/duror/cicccommand_common.h"

#include <algorithm>
#include <new>
#include <vector>

#include "duror/common/cbcsresponse.h"
#include "duror/common/cpcscdata.h"
#include "duror/common/creaderfeatures.h"
#include "duror/duror/cicccommand.h"
#include "duror/duror/cpcscdeviceproc.h"
#include "duror/duror/executorsupport.h"
#include "platform/pcscapi.h"

CICCCommand_Common::CICCCommand_Common(CBCSCommand* command, CBCSResponse* response, CPCSCData* data,
                                       CReaderFeatures* features, CICCCommand* emulator)
    : CPCSCExecutable(command, response, data, features), SyncCard(emulator) {}

CICCCommand_Common::~CICCCommand_Common() = default;

int8_t CICCCommand_Common::ExecuteCmd() {
    // Objects first: nothing below may touch a missing response or record.
    if (!executor::Begin("CICCCommand_Common", Command, Response, Data, Features)) return -1;
    platform::PcscApi& api = *Data->Pcsc;

    // The ATR is read in full whatever the capacity: an APDU answered by a status word alone
    // comes with a response of 2 bytes.
    const uint32_t atrRoom = std::max<uint32_t>(Response->GetDataLen(), pcsc::kMaxAtrSize);
    bool memoryCard = false;
    {
        std::vector<uint8_t> atr;
        try {
            atr.resize(atrRoom + 1);
        } catch (const std::bad_alloc&) {
            // Nothing is connected yet, so this exit has no probe to release.
            return -11;
        }
        int64_t probe = 0;
        uint32_t protocol = 0;
        uint32_t rv = api.Connect(Data->Context, Data->ReaderName, pcsc::kShareShared,
                                  pcsc::kProtocolT0 | pcsc::kProtocolT1, &probe, &protocol);
        if (rv != pcsc::kSuccess) {
            Response->SetStatusWord(0x6F, 0x00);
            return -127;
        }
        uint32_t atrLength = pcsc::AttribRequestLength(atrRoom);
        rv = api.GetAttrib(probe, pcsc::kAttrAtrString, atr.data(), &atrLength);
        // Released before rv is checked, so a failed attribute read does not leave the probe open;
        // LEAVE_CARD avoids resetting a card that the stored connection may be using.
        api.Disconnect(probe, pcsc::kLeaveCard);
        if (rv != pcsc::kSuccess) {
            Response->SetStatusWord(0x6F, 0x00);
            return -127;
        }
        // The ATR alone decides, not the ICC type.
        memoryCard = pcsc::IccTypeFromAtr(atr.data(), atrLength) == 2;
    }

    // A memory card on a reader without SynchronousChipCards falls through to the processor path,
    // or to 6E 00 when that feature is off too.
    if (memoryCard && Features->SynchronousChipCards) {
        if (!SyncCard) return -1;
        SyncCard->ExecuteCmd(Command, Response);
        return 0;
    }
    if (Features->ProcessorChipCards) {
        CPCSCDeviceProc proc(Data);
        proc.ExecuteCmd(Command, Response);
        return 0;
    }
    Response->SetStatusWord(0x6E, 0x00);
    return 0;
}
