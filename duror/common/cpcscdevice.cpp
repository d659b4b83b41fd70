#include "duror/common/cpcscdevice.h"

#include <cctype>
#include <new>
#include <utility>

#include "duror/common/cbcscommand.h"
#include "duror/common/cbcsresponse.h"
#include "duror/common/cdeviceinfo.h"
#include "duror/common/clogging.h"
#include "duror/duror/cbcscommand_deactivateicc.h"
#include "duror/duror/cbcscommand_ejecticc.h"
#include "duror/duror/cbcscommand_getstatus.h"
#include "duror/duror/cbcscommand_input.h"
#include "duror/duror/cbcscommand_modifyverification.h"
#include "duror/duror/cbcscommand_output.h"
#include "duror/duror/cbcscommand_performverification.h"
#include "duror/duror/cbcscommand_requesticc.h"
#include "duror/duror/cbcscommand_resetct.h"
#include "duror/duror/PCSCDeviceSync.h"
#include "duror/duror/cicccommand_common.h"

namespace {

void LogInfo(const char* message, int line) { CLogging::Log(LogLevel::Info, "CtApi", message, 0, __FILE__, line); }

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

template <typename Executor>
int8_t Run(CBCSCommand* command, CBCSResponse* response, CPCSCData* data, CReaderFeatures* features) {
    Executor executor(command, response, data, features);
    return executor.ExecuteCmd();
}

}  // namespace

CPCSCDevice::CPCSCDevice(platform::PcscApi& pcsc, std::string vendorFolder) : Data(&pcsc) {
    Data.VendorFolder = std::move(vendorFolder);
}

CPCSCDevice::~CPCSCDevice() {
    Close();
    SyncCard.reset();
}

std::string CPCSCDevice::FeaturesLookupName(const std::string& readerName) {
    const size_t n = readerName.size();
    if (n >= 6 && readerName[n - 6] == ' ' && IsHex(readerName[n - 5]) && IsHex(readerName[n - 4]) &&
        readerName[n - 3] == ' ' && IsHex(readerName[n - 2]) && IsHex(readerName[n - 1]))
        return readerName.substr(0, n - 6);
    return n < 2 ? std::string() : readerName.substr(0, n - 2);
}

void CPCSCDevice::GetDevices(std::vector<CDeviceInfo*>& list) {
    platform::PcscApi& api = *Data.Pcsc;
    if (Data.Context == 0) api.EstablishContext(&Data.Context);
    if (Data.Context == 0) return;
    uint32_t size = 0;
    if (api.ListReaders(Data.Context, nullptr, &size) != pcsc::kSuccess || size == 0) return;
    std::vector<CDeviceInfo*> found;
    try {
        std::vector<char> names(size);
        // A reader added between the two calls makes the second one fail: then nothing is listed.
        uint32_t length = size;
        if (api.ListReaders(Data.Context, names.data(), &length) != pcsc::kSuccess) return;
        if (length > size) length = size;
        for (size_t at = 0; at < length && names[at] != '\0';) {
            size_t end = at;
            while (end < length && names[end] != '\0') ++end;
            const std::string name(names.data() + at, end - at);
            auto record = std::make_unique<CDeviceInfo>();
            CDeviceInfo::SetConnectionType(record.get(), ConnType::PCSC);
            CDeviceInfo::SetLogicalName(record.get(), name);
            CDeviceInfo::SetName(record.get(), name);
            found.push_back(record.release());
            at = end + 1;
        }
        list.insert(list.end(), found.begin(), found.end());
    } catch (const std::bad_alloc&) {
        for (CDeviceInfo* d : found) delete d;
    }
}

void CPCSCDevice::DropCard() {
    if (Data.CardHandle == 0) return;
    Data.Pcsc->Disconnect(Data.CardHandle, pcsc::kLeaveCard);
    Data.CardHandle = 0;
    Data.ActiveProtocol = -1;
}

std::unique_ptr<CICCCommand> CPCSCDevice::MakeSyncCard() {
    try {
        return std::make_unique<CPCSCDeviceSync>(Data);
    } catch (const std::bad_alloc&) {
        return nullptr;  // the earlier emulator, if any, stays
    }
}

int32_t CPCSCDevice::Open(const CDeviceInfo* wanted) {
    platform::PcscApi& api = *Data.Pcsc;
    if (Data.Context == 0) api.EstablishContext(&Data.Context);
    if (Data.Context == 0) return -1;

    std::vector<CDeviceInfo*> readers;
    GetDevices(readers);
    const CDeviceInfo* chosen = nullptr;
    for (const CDeviceInfo* d : readers) {
        if (!wanted || (CDeviceInfo::GetLogicalName(d) == CDeviceInfo::GetLogicalName(wanted) &&
                        CDeviceInfo::GetMACAddress(d) == CDeviceInfo::GetMACAddress(wanted))) {
            chosen = d;
            break;
        }
    }

    int32_t result = -10;
    if (chosen) {
        const std::string name = CDeviceInfo::GetName(chosen);
        // A connection to another reader does not survive the change.
        if (name != Data.ReaderName) DropCard();
        Data.ReaderName = name;
        Features = CReaderFeatures(FeaturesLookupName(name).c_str());
        if (Features.SynchronousChipCards) {
            if (std::unique_ptr<CICCCommand> emulator = MakeSyncCard()) SyncCard = std::move(emulator);
        }
        LogInfo(wanted ? "->device found" : "->device found with out config", __LINE__);
        result = 0;
    } else {
        DropCard();
        api.ReleaseContext(Data.Context);
        Data.Context = 0;
    }
    for (CDeviceInfo* d : readers) delete d;
    return result;
}

int32_t CPCSCDevice::Close() {
    if (Data.CardHandle != 0) Data.Pcsc->Disconnect(Data.CardHandle, pcsc::kLeaveCard);
    Data.CardHandle = 0;
    if (Data.Context != 0) Data.Pcsc->ReleaseContext(Data.Context);
    Data.Context = 0;
    return 0;
}

int8_t CPCSCDevice::ExecuteCmd(CBCSCommand* command, CBCSResponse* response, uint32_t) {
    return ExecuteCmd(command, response);
}

int8_t CPCSCDevice::ExecuteCmd(CBCSCommand* command, CBCSResponse* response) {
    LogInfo("ExecuteCmd", __LINE__);
    if (!command || !response) return -1;
    if (response->GetDataLen() < 2) return -1;

    if (command->GetDAD() == 1 && command->GetSAD() == 2) {
        command->SetDAD(2);
        command->SetSAD(1);
        response->SetDAD(2);
        response->SetSAD(1);
        if (!command->IsBCSCommand()) {
            response->SetStatusWord(0x6E, 0x00);
            return 0;
        }
        switch (command->GetINS()) {
        case 0x11:
            return Run<CBCSCommand_ResetCT>(command, response, &Data, &Features);
        case 0x12:
            return Run<CBCSCommand_RequestICC>(command, response, &Data, &Features);
        case 0x13:
            return Run<CBCSCommand_GetStatus>(command, response, &Data, &Features);
        case 0x14:
            return Run<CBCSCommand_DeactivateICC>(command, response, &Data, &Features);
        case 0x15:
            return Run<CBCSCommand_EjectICC>(command, response, &Data, &Features);
        case 0x16:
            if (!Features.UseIODialog) break;
            return Run<CBCSCommand_Input>(command, response, &Data, &Features);
        case 0x17:
            if (!Features.UseIODialog) break;
            return Run<CBCSCommand_Output>(command, response, &Data, &Features);
        case 0x18:
            return Run<CBCSCommand_PerformVerification>(command, response, &Data, &Features);
        case 0x19:
            return Run<CBCSCommand_ModifyVerification>(command, response, &Data, &Features);
        default:
            break;
        }
        // INPUT and OUTPUT without the I/O dialog, like any other instruction, are not supported.
        response->SetStatusWord(0x6D, 0x00);
        return 0;
    }

    if (command->GetSAD() != 2) {
        response->SetStatusWord(0x69, 0x00);
        return 0;
    }
    response->SetSAD(command->GetDAD());
    response->SetDAD(2);
    if (command->GetDataLen() >= 1 && command->GetData() && command->GetData()[0] == 0x20) {
        response->SetStatusWord(0x6E, 0x00);
        return 0;
    }
    CICCCommand_Common router(command, response, &Data, &Features, SyncCard.get());
    return router.ExecuteCmd();
}
