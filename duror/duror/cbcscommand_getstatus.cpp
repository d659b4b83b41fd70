#include "duror/duror/cbcscommand_getstatus.h"

#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "duror/common/cbcscommand.h"
#include "duror/common/cbcsresponse.h"
#include "duror/common/cpcscdata.h"
#include "duror/common/creaderfeatures.h"
#include "duror/duror/executorsupport.h"
#include "duror/duror/vendor_abi.h"
#include "platform/dynamiclibrary.h"
#include "platform/pcscapi.h"

static_assert(std::is_same_v<int64_t, long>, "the firmware check takes the context as a long");

namespace {

// The held card connection, or a DIRECT probe that is released on every way out.
class StatusConnection {
public:
    explicit StatusConnection(CPCSCData* data) : data_(data), handle_(data->CardHandle) {}
    ~StatusConnection() { Release(); }
    StatusConnection(const StatusConnection&) = delete;
    StatusConnection& operator=(const StatusConnection&) = delete;

    bool Open() {
        if (handle_ != 0) return true;
        uint32_t protocol = 0;
        const uint32_t rv = data_->Pcsc->Connect(data_->Context, data_->ReaderName, pcsc::kShareDirect,
                                                 pcsc::kProtocolUndefined, &handle_, &protocol);
        if (rv != pcsc::kSuccess) {
            handle_ = 0;
            return false;
        }
        probe_ = true;
        return true;
    }
    void Release() {
        if (probe_) data_->Pcsc->Disconnect(handle_, pcsc::kLeaveCard);
        probe_ = false;
    }
    int64_t Handle() const { return handle_; }

private:
    CPCSCData* data_;
    int64_t handle_;
    bool probe_ = false;
};

// The version characters of the firmware check's first out-value: most significant byte first,
// 0..9 as digits, other values as they are. "v0000" without the library or its function.
std::string FirmwareVersion(CPCSCData* data, StatusConnection& connection) {
    std::string version = "v0000";
    platform::DynamicLibrary library = platform::OpenVendorLibrary(DUROR_FWCHECK_LIBRARY, data->VendorFolder);
    auto* check = reinterpret_cast<GetFWVersionFn>(library.Symbol(DUROR_FWCHECK_FUNCTION));
    connection.Release();
    if (!check) return version;
    uint32_t v1 = 0, v2 = 0, v3 = 0;
    check(data->Context, data->ReaderName.c_str(), &v1, &v2, &v3);
    for (int i = 0; i < 4; ++i) {
        const uint8_t b = static_cast<uint8_t>(v1 >> (24 - 8 * i));
        version[1 + i] = static_cast<char>(b <= 9 ? '0' + b : b);
    }
    return version;
}

}  // namespace

CBCSCommand_GetStatus::~CBCSCommand_GetStatus() = default;

int8_t CBCSCommand_GetStatus::ExecuteCmd() {
    if (!executor::Begin("CBCSCommand_GetStatus", Command, Response, Data, Features)) return -1;
    platform::PcscApi& api = *Data->Pcsc;
    const uint16_t capacity = Response->GetDataLen();
    std::vector<uint8_t> work;
    try {
        work.resize(size_t(capacity) + 1);
    } catch (const std::bad_alloc&) {
        return -11;
    }

    const uint8_t p1 = Command->GetP1();
    const uint8_t p2 = Command->GetP2();
    if (Command->GetDataLen() != 5) {
        Response->SetStatusWord(0x67, 0x00);
        return 0;
    }
    if (!((p1 == 0x00 && (p2 == 0x46 || p2 == 0x80 || p2 == 0x81)) || (p1 == 0x01 && p2 == 0x80))) {
        Response->SetStatusWord(0x6A, 0x00);
        return 0;
    }
    if (Command->GetLc() != 0) {
        Response->SetStatusWord(0x6C, 0x00);
        return 0;
    }

    if (p2 == 0x81) {
        if (capacity < 6) {
            Response->SetStatusWord(0x67, 0x00);
            return 0;
        }
        static const uint8_t kWithKeypad[] = {0x81, 0x02, 0x01, 0x50, 0x90, 0x00};
        static const uint8_t kSlotOnly[] = {0x81, 0x01, 0x01, 0x90, 0x00};
        const bool keypad = Features->SupportsSecurePinEntry;
        const uint16_t n = keypad ? sizeof kWithKeypad : sizeof kSlotOnly;
        Response->CopyData(keypad ? kWithKeypad : kSlotOnly, n, 0);
        Response->SetDataLen(n);
        return 0;
    }

    if (capacity < (p2 == 0x80 ? 5 : 36)) {
        Response->SetStatusWord(0x67, 0x00);
        return 0;
    }
    StatusConnection connection(Data);
    if (!connection.Open()) {
        Response->SetStatusWord(0x6F, 0x00);
        return -127;
    }
    const uint32_t workLength = static_cast<uint32_t>(work.size());

    if (p2 == 0x80) {
        uint32_t n = workLength;
        if (api.GetAttrib(connection.Handle(), pcsc::kAttrIccPresence, work.data(), &n) != pcsc::kSuccess) {
            Response->SetStatusWord(0x6F, 0x00);
            return -127;
        }
        const uint8_t presence = work[0];  // the second read reuses the buffer
        n = workLength;
        if (api.GetAttrib(connection.Handle(), pcsc::kAttrIccInterfaceStatus, work.data(), &n) != pcsc::kSuccess) {
            Response->SetStatusWord(0x6F, 0x00);
            return -127;
        }
        uint8_t state = 0;
        if (presence == 0) {
            state = 0x00;
        } else if (presence == 1 || presence == 2) {
            state = Data->CardHandle != 0 ? 0x05 : 0x03;
        } else {
            return -1;
        }
        const uint8_t answer[] = {0x80, 0x01, state, 0x90, 0x00};
        Response->CopyData(answer, sizeof answer, 0);
        Response->SetDataLen(sizeof answer);
        return 0;
    }

    // 0x46: the manufacturer object.
    uint32_t n = workLength;
    if (api.GetAttrib(connection.Handle(), pcsc::kAttrVendorName, work.data(), &n) != pcsc::kSuccess) {
        Response->SetStatusWord(0x6F, 0x00);
        return -127;
    }
    const std::string& name = Data->ReaderName;
    if (name.size() > 255) return -11;
    if (capacity < 19 + name.size()) {
        Response->SetStatusWord(0x67, 0x00);
        return 0;
    }
    const std::string version = FirmwareVersion(Data, connection);
    std::vector<uint8_t> answer;
    answer.push_back(0x46);
    answer.push_back(static_cast<uint8_t>(15 + name.size()));
    for (const std::string& part : {std::string("ZUVUD"), std::string("PC/SC"), version, name})
        answer.insert(answer.end(), part.begin(), part.end());
    answer.push_back(0x90);
    answer.push_back(0x00);
    Response->CopyData(answer.data(), static_cast<uint16_t>(answer.size()), 0);
    Response->SetDataLen(static_cast<uint16_t>(answer.size()));
    return 0;
}
