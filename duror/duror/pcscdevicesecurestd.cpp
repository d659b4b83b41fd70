/*
 * Turns a PIN verify or PIN change command into one control block and sends it to the reader with
 * the PC/SC Control call. Verify and Modify differ by the flag they pass to Run, which checks the
 * header, puts a trailing timeout object in front of the '52' object, validates that object and
 * builds the block. It then probes for a card if no handle is held, and shows the vendor dialog
 * around the call. A return of 0 means the response holds a status word or the reader's answer;
 * negative values are host-side failures.
 */
#include "duror/duror/cpcscdevicesecurestd.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "duror/common/cbcscommand.h"
#include "duror/common/cbcsresponse.h"
#include "duror/common/cpcscdata.h"
#include "duror/common/creaderfeatures.h"
#include "duror/duror/executorsupport.h"
#include "duror/duror/vendor_abi.h"
#include "platform/dynamiclibrary.h"
#include "platform/pcscapi.h"

namespace {

constexpr uint32_t kSearchCapacity = 255;
// With at most 255 data bytes, a '52' object accepted by PinObjectAt has a length byte of at most
// 253, so Run can add 1 to it without wrapping.
constexpr size_t kMaxData = 255;

void Log(const std::string& line) { DUROR_CTAPI_LOG(line.c_str(), 0); }

using Bytes = std::vector<uint8_t>;

// The '52' object at offset of data: true when its tag is there and it lies wholly inside with a
// control byte.
bool PinObjectAt(const Bytes& data, size_t offset) {
    // The first test guards the reads after it, so an offset past the end gives false. With offset
    // 3, length byte 6 and 11 data bytes, 3 + 2 + 6 = 11 just fits.
    return offset + 2 < data.size() && data[offset] == 0x52 && data[offset + 1] >= 1 &&
           offset + 2 + data[offset + 1] <= data.size();
}

// Verify only: the '52' object (with the Format-2 workaround) and the '80' object become the data.
// Objects are searched in the data less its last byte, so one that ends the data is never found.
// True when the data were rewritten.
bool Rewrite(const CReaderFeatures& features, const std::string& prefix, Bytes* data) {
    // On empty data the subtraction below would wrap.
    if (data->empty()) return false;
    const uint32_t searched = static_cast<uint32_t>(data->size() - 1);
    std::array<uint8_t, kSearchCapacity> pin{};
    // Goes in as the room in pin and comes back as the size of the object found, tag and length
    // bytes included.
    uint32_t pinSize = kSearchCapacity;
    if (!CPCSCDeviceSecure::GetTLVData(0x52, data->data(), searched, pin.data(), &pinSize, 1)) return false;
    std::array<uint8_t, kSearchCapacity> timeout{};
    uint32_t timeoutSize = kSearchCapacity;
    const bool hasTimeout = CPCSCDeviceSecure::GetTLVData(0x80, data->data(), searched, timeout.data(), &timeoutSize, 1);
    if (features.Format2PINWorkAround && pinSize > 3 && (pin[2] & 0x03) == 2) {
        Log(prefix + "Format 2 PIN Block coding => we need the workaround");
        const uint32_t position = pin[3];
        // The position counts from 1 in the bytes that start at index 4, so position 6 is index 9:
        // that byte becomes 0x25, the position 7, and a control byte of 0x42 becomes 0x40. An
        // index outside the object changes nothing.
        if (position + 3 < pinSize) {
            pin[position + 3] = 0x25;
            pin[3] = static_cast<uint8_t>(position + 1);
            pin[2] &= 0xFC;
        }
    }
    // The '52' object now comes first wherever it stood, and objects other than these two are
    // dropped.
    Bytes rewritten(pin.begin(), pin.begin() + pinSize);
    if (hasTimeout) rewritten.insert(rewritten.end(), timeout.begin(), timeout.begin() + timeoutSize);
    *data = std::move(rewritten);
    return true;
}

}  // namespace

CPCSCDeviceSecureStd::~CPCSCDeviceSecureStd() = default;

int8_t CPCSCDeviceSecureStd::Verify(CBCSCommand* command, CBCSResponse* response) {
    return Run(false, command, response);
}

int8_t CPCSCDeviceSecureStd::Modify(CBCSCommand* command, CBCSResponse* response) {
    return Run(true, command, response);
}

int8_t CPCSCDeviceSecureStd::Run(bool modify, CBCSCommand* command, CBCSResponse* response) {
    const std::string name = modify ? "CPCSCDeviceSecureStd::Modify" : "CPCSCDeviceSecureStd::Verify";
    const std::string prefix = "(" + name + ") ";
    const std::string returnOk = modify ? "" : " return OK";
    Log(name);
    if (!command || !response || !Data || !Features || !Data->Pcsc) return -1;
    const uint16_t capacity = response->GetDataLen();
    if (capacity < 2) return -1;
    const uint8_t* bytes = command->GetData();
    const uint16_t length = command->GetDataLen();

    if (!bytes || length < 3 || command->GetP1() != 0x01) {
        Log(prefix + "Invalid Parameter in P1" + returnOk);
        response->SetStatusWord(0x6A, 0x00);
        return 0;
    }
    if (command->GetP2() != 0x00) {
        Log(prefix + "Invalid Parameter in P2" + returnOk);
        response->SetStatusWord(0x6A, 0x00);
        return 0;
    }
    // Commands of 3 to 5 bytes skip this test and go on with empty data, which ends in 69 00
    // below. Longer ones need exactly Lc bytes after the first five.
    if (length > 5 && length != command->GetLc() + 5) {
        Log(prefix + "Invalid  length");
        response->SetStatusWord(0x67, 0x00);
        return 0;
    }

    // A local copy: the caller's command bytes are never written.
    Bytes data = length > 5 ? Bytes(bytes + 5, bytes + length) : Bytes{};
    const bool rewritten = !modify && Rewrite(*Features, prefix, &data);

    // A trailing one-byte timeout object of the command as it came moves in front. This reads
    // the third-last byte only, so a card command ending in 80 xx yy is taken for one.
    const bool trailingTimeout = length >= 8 && bytes[length - 3] == 0x80;
    // Data 52 06 42 05 00 20 00 01 80 01 0F become 80 01 0F 52 06 and so on. Modify still has the
    // timeout at the end, so three bytes are cut. After a rewrite it is already gone, as the
    // shortened search missed it, and a cut would damage the '52' object.
    if (trailingTimeout && !data.empty() && data[0] == 0x52) {
        Bytes moved(bytes + length - 3, bytes + length);
        moved.insert(moved.end(), data.begin(), rewritten ? data.end() : data.end() - 3);
        data = std::move(moved);
    }
    if (data.size() > kMaxData) {
        response->SetStatusWord(0x67, 0x00);
        return 0;
    }

    size_t pinAt = 0;
    uint8_t timeout = 0;
    bool valid = false;
    if (!data.empty() && data[0] == 0x80 && data.size() >= 2) {
        const uint8_t timeoutLength = data[1];
        if (timeoutLength >= 1 && data.size() > 2) timeout = data[2];
        // The '52' object must follow the timeout object directly, so the timeout's length byte
        // decides where it is looked for.
        pinAt = 2u + timeoutLength;
        valid = PinObjectAt(data, pinAt);
    } else if (!data.empty() && data[0] == 0x52) {
        valid = PinObjectAt(data, 0);
    }
    if (!valid) {
        if (modify) Log(prefix + "Invalid Parameter");
        response->SetStatusWord(0x69, 0x00);
        return 0;
    }
    if (trailingTimeout) timeout = bytes[length - 1];
    const uint8_t pinLength = data[pinAt + 2] >> 4;

    // The control block: the data with a zero byte after the '52' control byte.
    Bytes block;
    // Verify data 80 01 0F 52 06 42 05 00 20 00 01 become 6D 80 01 0F 52 07 42 00 05 00 20 00 01:
    // two bytes more, with the object's length raised to cover the added zero.
    block.reserve(data.size() + 2);
    block.push_back(modify ? 0x6E : 0x6D);
    block.insert(block.end(), data.begin(), data.begin() + static_cast<long>(pinAt) + 1);
    block.push_back(static_cast<uint8_t>(data[pinAt + 1] + 1));
    block.push_back(data[pinAt + 2]);
    block.push_back(0x00);
    block.insert(block.end(), data.begin() + static_cast<long>(pinAt) + 3, data.end());

    platform::PcscApi& api = *Data->Pcsc;
    // Without a card handle, a brief shared connection tells an absent card, an unpowered one and
    // other errors apart before a dialog appears.
    if (Data->CardHandle == 0) {
        int64_t probe = 0;
        uint32_t protocol = 0;
        const uint32_t rv = api.Connect(Data->Context, Data->ReaderName, pcsc::kShareShared,
                                        pcsc::kProtocolT0 | pcsc::kProtocolT1, &probe, &protocol);
        if (rv == pcsc::kNoSmartcard || rv == pcsc::kRemovedCard) {
            response->SetStatusWord(0x64, 0xA1);
            return 0;
        }
        if (rv == pcsc::kUnpoweredCard) {
            response->SetStatusWord(0x64, 0xA2);
            return 0;
        }
        if (rv != pcsc::kSuccess) {
            if (modify) Log(prefix + "Request ICC Must be performed first");
            response->SetStatusWord(0x69, 0x00);
            return -128;
        }
        api.Disconnect(probe, pcsc::kLeaveCard);
    }

    // The dialog is optional: PIN entry goes on without the library or either function.
    platform::DynamicLibrary dialog = platform::OpenVendorLibrary(DUROR_PIN_DIALOG_LIBRARY, Data->VendorFolder);
    if (dialog.IsOpen()) {
        if (auto show = reinterpret_cast<ShowDlgFn>(dialog.Symbol(DUROR_PIN_DIALOG_SHOW))) {
            show(modify ? 1 : 0, pinLength, timeout);
        }
    } else if (!modify) {
        Log(prefix + "NO Secure PIN DLL");
    }
    if (modify) Log(prefix + "This is a M52-4418 => Old SecurePinEntry handling!");
    uint32_t returned = 0;
    const uint32_t rv = api.Control(Data->CardHandle, pcsc::kControlSecurePinEntry, block.data(),
                                    static_cast<uint32_t>(block.size()), response->GetData(), capacity, &returned);
    if (dialog.IsOpen()) {
        // CloseDlg lives in the library, so it must run before the library is closed, whether
        // Control succeeded or not.
        if (auto close = reinterpret_cast<CloseDlgFn>(dialog.Symbol(DUROR_PIN_DIALOG_CLOSE))) close();
        dialog.Close();
    }

    if (rv == pcsc::kSuccess) {
        if (!modify) Log(prefix + "Return OK");
        response->SetDataLen(static_cast<uint16_t>(returned < capacity ? returned : capacity));
        return 0;
    }
    if (rv == pcsc::kNoSmartcard || rv == pcsc::kRemovedCard) {
        Log(prefix + "No Card Present");
        response->SetStatusWord(0x64, 0xA1);
        return 0;
    }
    // Modify reports other failures with an empty response, Verify with 6F 00.
    if (modify) {
        Log(prefix + "SCardControl Failed");
        response->SetDataLen(0);
        return -127;
    }
    Log(prefix + "SCardControl Fails return ERR_HOST");
    if (pcsc::IsInvalidHandle(rv)) Log(prefix + "RequestICC Must be performed");
    response->SetStatusWord(0x6F, 0x00);
    return -127;
}
