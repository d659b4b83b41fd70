/*
 * Hands a card command, PIN rules and display texts to an outside module for a verification or
 * modification. Verify and Modify both end in Run, which loads the module, checks for a held card
 * connection, parses the data field and then calls connect followed by the verify or modify
 * function. In Run, result starts at -1 and becomes 0 once a status word is set. A module that
 * does not load is acted on late, so card and format errors are still answered.
 */
#include "duror/duror/cpcscdevicesecurespe.h"

#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "duror/common/cbcscommand.h"
#include "duror/common/cbcsresponse.h"
#include "duror/common/cpcscdata.h"
#include "duror/common/creaderfeatures.h"
#include "duror/duror/cpcscexecutable.h"
#include "duror/duror/executorsupport.h"
#include "duror/duror/vendor_abi.h"
#include "platform/dynamiclibrary.h"

namespace {

// The largest object is tag, length byte and 255 value bytes, 257 in all; a smaller buffer could
// make GetTLVData report it as not found.
constexpr uint32_t kObjectCapacity = 258;
constexpr uint8_t kDefaultTimeoutSeconds = 15;

void Log(const std::string& line, int32_t code = 0) { DUROR_CTAPI_LOG(line.c_str(), code); }

// Slot of the n-th '50' object (n from 0); the first fills two slots.
constexpr std::array<int, 6> kTextSlot = {0, 4, 5, 2, 3, 6};

// The display texts handed to the provider: the record exists when the data hold a '50' object.
class DisplayTexts {
public:
    // Collects the '50' objects of data; an object without text leaves its slot empty.
    void Collect(const uint8_t* data, uint32_t length) {
        for (uint32_t n = 1;; ++n) {
            std::array<uint8_t, kObjectCapacity> object{};
            // size is capacity in and object size out, so it is reset for each search.
            uint32_t size = kObjectCapacity;
            if (!CPCSCDeviceSecure::GetTLVData(0x50, data, length, object.data(), &size, n)) break;
            present_ = true;
            if (n > kTextSlot.size()) continue;  // later ones are dropped
            // Objects 1 to 6 go to slots 0, 4, 5, 2, 3 and 6; the first is also copied to slot 1.
            const int slot = kTextSlot[n - 1];
            texts_[slot] = CopyTextValue(object.data(), size);
            if (n == 1) texts_[1] = CopyTextValue(object.data(), size);
        }
        if (!present_) return;
        std::memset(&record_, 0, sizeof record_);
        record_.Size = sizeof(SprDisplayTexts);
        // The record borrows these pointers, so this DisplayTexts must outlive the module call
        // that receives Record().
        for (int i = 0; i < SPR_TEXT_SLOTS; ++i) record_.Text[i] = texts_[i].get();
    }
    SprDisplayTexts* Record() { return present_ ? &record_ : nullptr; }

private:
    // A zero-terminated copy of an object's value; none for an object of 2 bytes or less.
    static std::unique_ptr<char[]> CopyTextValue(const uint8_t* object, uint32_t size) {
        if (!object || size <= 2) return nullptr;
        // An object of size 7 holds 5 characters, so 6 bytes are taken; without memory the slot
        // stays empty.
        std::unique_ptr<char[]> text(new (std::nothrow) char[size - 1]);
        if (!text) return nullptr;
        std::memcpy(text.get(), object + 2, size - 2);
        text[size - 2] = '\0';
        return text;
    }

    bool present_ = false;
    SprDisplayTexts record_{};
    std::array<std::unique_ptr<char[]>, SPR_TEXT_SLOTS> texts_;
};

// The insertion position as an offset into the card command's data.
uint16_t PinOffset(uint8_t position) { return position >= 6 ? static_cast<uint16_t>(position - 6) : 0; }

bool FitsField(int64_t value) { return value >= 0 && value <= static_cast<int64_t>(UINT32_MAX); }

}  // namespace

CPCSCDeviceSecureSpe::~CPCSCDeviceSecureSpe() = default;

int8_t CPCSCDeviceSecureSpe::Verify(CBCSCommand* command, CBCSResponse* response) {
    return Run(false, command, response);
}

int8_t CPCSCDeviceSecureSpe::Modify(CBCSCommand* command, CBCSResponse* response) {
    return Run(true, command, response);
}

int8_t CPCSCDeviceSecureSpe::Run(bool modify, CBCSCommand* command, CBCSResponse* response) {
    const std::string name = modify ? "CPCSCDeviceSecureSpe::Modify" : "CPCSCDeviceSecureSpe::Verify";
    const std::string prefix = "(" + name + ") ";
    Log(name);
    int8_t result = -1;
    // The module name comes from the features: nothing is read or loaded before the objects are there.
    if (!command || !response || !Data || !Features) return -1;
    const uint16_t capacity = response->GetDataLen();
    if (capacity < 2) return -1;

    platform::DynamicLibrary module = platform::OpenVendorLibrary(Features->SecurePinEntryModule, Data->VendorFolder);
    SprConnectFn connect = nullptr;
    SprReaderVerifyExFn call = nullptr;
    if (module.IsOpen()) {
        connect = reinterpret_cast<SprConnectFn>(module.Symbol(DUROR_SPR_CONNECT));
        const auto verify = reinterpret_cast<SprReaderVerifyExFn>(module.Symbol(DUROR_SPR_VERIFY));
        const auto change = reinterpret_cast<SprReaderModifyExFn>(module.Symbol(DUROR_SPR_MODIFY));
        // All three functions must be there, although a run calls connect and just one of the
        // other two.
        if (!connect || !verify || !change) return -1;
        call = modify ? change : verify;
    }

    SprConnectData connectData;
    SprPinParameters parameters;
    std::memset(&connectData, 0, sizeof connectData);
    std::memset(&parameters, 0, sizeof parameters);
    std::array<uint8_t, SPR_COMMAND_CAPACITY> cardCommand{};
    // The check has already set a status word, so 0 reports the command as answered.
    if (!CPCSCExecutable::IsCardActivated("CPCSCDeviceSecureSpe", Data, response)) return 0;

    DisplayTexts texts;
    const uint8_t* bytes = command->GetData();
    const uint16_t length = command->GetDataLen();
    // A lambda, so that each early exit still passes the closing log line; an exit that leaves
    // result alone yields -1.
    [&] {
        if (!bytes || length <= 5) return;
        response->SetDataLen(0);
        // The data must fill the command exactly: Lc 16 needs 21 bytes, and a trailing byte is
        // refused.
        if (command->GetLc() + 5 != length) {
            Log(prefix + "ERROR => Invalid length");
            response->SetStatusWord(0x67, 0x00);
            result = 0;
            return;
        }
        if (command->GetP1() != 0x01 || command->GetP2() != 0x00) {
            Log(prefix + "ERROR => Invalid  P1/P2");
            response->SetStatusWord(0x6A, 0x00);
            result = 0;
            return;
        }
        const uint8_t* data = bytes + 5;
        const uint32_t dataLength = command->GetLc();

        std::array<uint8_t, kObjectCapacity> timeout{};
        uint32_t size = kObjectCapacity;
        // size covers the whole object, so its last byte counts: 80 01 1E gives 30 seconds.
        connectData.TimeoutSeconds = CPCSCDeviceSecure::GetTLVData(0x80, data, dataLength, timeout.data(), &size, 1)
                                         ? timeout[size - 1]
                                         : kDefaultTimeoutSeconds;
        size = sizeof connectData.Object52;
        // Five bytes guarantee that object[4] exists, which a modification reads as its second
        // position, and that commandLength cannot go below 0.
        if (!CPCSCDeviceSecure::GetTLVData(0x52, data, dataLength, connectData.Object52, &size, 1) || size < 5 ||
            size > 251) {
            std::memset(connectData.Object52, 0, sizeof connectData.Object52);
            Log(prefix + "ERROR => Tag 0x52 is missing!");
            response->SetStatusWord(0x69, 0x00);
            result = 0;
            return;
        }
        const uint8_t* object = connectData.Object52;
        const uint8_t control = object[2];
        // Control byte 0x42 means a fixed PIN length of 4 and coding 2; a high nibble of 0 leaves
        // the length variable.
        const uint8_t pinLength = control >> 4;
        const uint8_t coding = control & 0x03;
        if (coding == 3) {
            Log(prefix + "ERROR => chPIN_Format == 0x3 => not allowed!");
            response->SetStatusWord(0x69, 0x00);
            result = 0;
            return;
        }
        // pcsc-lite's context and handle fit the 4-byte fields; a wider value is never cut.
        if (!FitsField(Data->Context) || !FitsField(Data->CardHandle)) connect = nullptr;
        connectData.Context = static_cast<uint32_t>(Data->Context);
        connectData.CardHandle = static_cast<uint32_t>(Data->CardHandle);
        connectData.EntryValidation = pinLength ? 1 : 2;

        const uint16_t skip = modify ? 3 : 2;  // control byte and insertion position(s)
        // With object[1] = 15, a verification copies 13 command bytes from object[4] on, a
        // modification 12 from object[5] on.
        const uint16_t commandLength = static_cast<uint16_t>(object[1] - skip);
        std::memcpy(cardCommand.data(), object + 2 + skip, commandLength);

        parameters.CodingFlags = coding == 1 ? 0x00001000u : 0x00100000u;
        parameters.Format2 = coding == 2 ? 0x0040 : 0;
        // Control byte 0x42 gives 4 to 4, 0x02 gives 1 to 12 and 0x00 gives 1 to 8.
        parameters.MinLength = pinLength ? pinLength : 1;
        parameters.MaxLength = pinLength ? pinLength : (coding == 2 ? 12 : 8);
        const uint8_t position = object[3];
        // Positions count from 1 over the card command with its 5 header bytes: 6 becomes 0, 11
        // becomes 5, and a value below 6 becomes 0.
        parameters.PinOffset = PinOffset(position);
        if (modify) {
            const uint8_t newPosition = object[4];
            parameters.NewPinOffset = pinLength && newPosition == 0 ? static_cast<uint16_t>(position + pinLength)
                                                                    : PinOffset(newPosition);
        }
        texts.Collect(data, dataLength);

        if (!connect || !call) return;
        // Just an invalid handle stops here; other connect results go on to the call.
        if (connect(&connectData) == SPR_E_INVALID_HANDLE) return;
        uint8_t sw[2] = {0x00, 0x00};
        const int32_t rc = call(texts.Record(), &parameters, cardCommand.data(), commandLength, sw);
        if (rc == 0) {
            Log(prefix + (modify ? "Call to pfnSprReaderModifyEx Successful!" : "Call to pfnSprReaderVerifyEx Successful!"));
            // The module's 64 03 is answered as 64 01; other status words pass unchanged.
            if (sw[0] == 0x64 && sw[1] == 0x03) sw[1] = 0x01;
            response->SetStatusWord(sw[0], sw[1]);
            result = 0;
        } else if (modify) {
            // A failed modification is answered with 64 02, while a failed verification keeps
            // result at -1.
            Log(prefix + "Call to pfnSprReaderModifyEx failed!", rc);
            response->SetStatusWord(0x64, 0x02);
            result = 0;
        }
    }();
    // The text is a message, never a format: the result travels in the code field.
    Log(prefix + "leaving lReturn = 0x%08X!!", result);
    return result;
}
