#include "duror/duror/PCSCDeviceSync.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "duror/common/cbcscommand.h"
#include "duror/common/cbcsresponse.h"
#include "duror/common/clogging.h"
#include "duror/common/cpcscdata.h"
#include "duror/duror/synccardlibrary.h"
#include "platform/pcscapi.h"

// Every line of the emulator: level 4, component "CtApi".
#define SYNC_LOG(message) CLogging::Log(LogLevel::Info, "CtApi", (message), 0, __FILE__, __LINE__)

namespace {

constexpr int8_t kCardFailure = -127;
constexpr int64_t kNotRecognised = -1;
constexpr uint32_t kWrongPin = 0x8010006B;
constexpr uint32_t kPinBlocked = 0x8010006C;
constexpr uint32_t k3WBPErrorCounterAddress = 1021;
constexpr size_t kApduHeader = 5;  // CLA INS P1 P2 and Lc or Le

// I2C type codes in the order they are tried, with their memory sizes.
struct I2CCode {
    uint32_t code;
    uint32_t memorySize;
};
constexpr I2CCode kI2CCodes[] = {{14, 256}, {17, 2048}, {19, 4096}, {20, 8192}, {21, 16384}, {22, 32768}};

// Memory size of an I2C card by bits 6-3 of H2; 0 for a value that names none.
uint32_t I2CMemorySize(uint8_t h2) {
    const uint8_t n = (h2 >> 3) & 0x0F;
    return n >= 1 && n <= 9 ? 64u << n : 0;
}

// The data field of an APDU: Lc bytes behind the header, held in full; false (67 00) otherwise.
bool HoldsData(const CBCSCommand* command) {
    return command->GetDataLen() >= kApduHeader + command->GetLc();
}

bool HasDataField(const CBCSCommand* command) { return command->GetDataLen() > kApduHeader; }

const uint8_t* CommandData(const CBCSCommand* command) { return command->GetData() + kApduHeader; }

// Data followed by SW1 SW2; 67 00 alone when that does not fit the response's capacity.
void AnswerData(CBCSResponse* response, const uint8_t* data, uint32_t count, uint8_t sw1, uint8_t sw2) {
    if (uint64_t(count) + 2 > response->GetDataLen()) {
        response->SetStatusWord(0x67, 0x00);
        return;
    }
    const uint8_t sw[2] = {sw1, sw2};
    response->CopyData(data, static_cast<uint16_t>(count), 0);
    response->CopyData(sw, 2, static_cast<uint16_t>(count));
    response->SetDataLen(static_cast<uint16_t>(count + 2));
}

}  // namespace

struct CPCSCDeviceSync::Tlv {
    uint8_t tag = 0;
    uint32_t header = 0;
    uint32_t value = 0;
    uint64_t total = 0;
};

CPCSCDeviceSync::CPCSCDeviceSync(CPCSCData& data) : Data(&data) {}

CPCSCDeviceSync::~CPCSCDeviceSync() = default;

int8_t CPCSCDeviceSync::ExecuteCmd(CBCSCommand* command, CBCSResponse* response) {
    SYNC_LOG("CPCSCDeviceSync::ExecuteCmd");
    if (!command || !Data || !Data->Pcsc || !response) return -1;
    const uint16_t capacity = response->GetDataLen();
    if (capacity < 2) return -1;
    platform::PcscApi& api = *Data->Pcsc;

    // The ATR is read in full whatever the capacity: a status word alone needs only 2 bytes.
    const uint32_t atrRoom = std::max<uint32_t>(capacity, pcsc::kMaxAtrSize);
    std::vector<uint8_t> atr;
    try {
        atr.resize(atrRoom + 1);
    } catch (const std::bad_alloc&) {
        return -11;
    }

    SyncCardLibrary library;
    if (!library.Load(Data->VendorFolder)) return -1;
    SYNC_LOG("(CPCSCDeviceSync::ExecuteCmd) LoadLibrary(zoqsyncapi.dll) OK! ");
    m_Library = &library;
    struct Forget {
        SyncCardLibrary*& library;
        ~Forget() { library = nullptr; }
    } forget{m_Library};

    if (Data->CardHandle != 0) {
        uint32_t state = 0, protocol = 0;
        const uint32_t rv = api.State(Data->CardHandle, &state, &protocol);
        if (rv != pcsc::kSuccess ||
            (state != pcsc::kPresent && state != pcsc::kPowered && state != pcsc::kSpecific)) {
            ForgetCard(pcsc::kLeaveCard);
            response->SetStatusWord(0x6F, 0x00);
            return kCardFailure;
        }
    } else {
        uint32_t protocol = 0;
        const uint32_t rv = api.Connect(Data->Context, Data->ReaderName, pcsc::kShareShared, pcsc::kProtocolT0,
                                        &Data->CardHandle, &protocol);
        if (rv != pcsc::kSuccess) {
            Data->CardHandle = 0;
            response->SetStatusWord(0x6F, 0x00);
            return kCardFailure;
        }
        Data->ActiveProtocol = static_cast<int32_t>(protocol);
    }

    uint32_t atrLength = pcsc::AttribRequestLength(atrRoom);
    if (GetATR(atr.data(), &atrLength) != pcsc::kSuccess) {
        ForgetCard(pcsc::kLeaveCard);
        response->SetStatusWord(0x6F, 0x00);
        return kCardFailure;
    }
    if (AnalyzeATR(atr.data(), &atrLength) != 0) {
        ForgetCard(pcsc::kLeaveCard);
        response->SetStatusWord(0x69, 0x00);
        return 0;
    }

    SYNC_LOG("(CPCSCDeviceSync::ExecuteCmd) Supported Memorycard found!");
    switch (command->GetINS()) {
    case 0x20:
    case 0x24: VerifyAndChange(command, response); break;
    case 0xA4: SelectFile(command, response); break;
    case 0xB0: ReadBinary(command, response); break;
    case 0xD6: UpdateBinary(command, response); break;
    default: response->SetStatusWord(0x6D, 0x00); break;
    }
    SYNC_LOG("(CPCSCDeviceSync::ExecuteCmd) leaving...");
    return 0;
}

void CPCSCDeviceSync::ForgetCard(uint32_t disposition) {
    if (Data->CardHandle != 0) Data->Pcsc->Disconnect(Data->CardHandle, disposition);
    Data->CardHandle = 0;
    Data->ActiveProtocol = -1;
}

uint32_t CPCSCDeviceSync::GetATR(uint8_t* buffer, uint32_t* length) {
    return Data->Pcsc->GetAttrib(Data->CardHandle, pcsc::kAttrAtrString, buffer, length);
}

void CPCSCDeviceSync::TakeDirReference(uint8_t h3, uint8_t h4) {
    if (h3 != 0x10 || !(h4 & 0x80)) return;
    DirAddress = h4 & 0x7F;
    AtrAddress = DirAddress == 4 ? 0 : 4;
}

int64_t CPCSCDeviceSync::AnalyzeATR(uint8_t* atr, uint32_t* atrLength) {
    SYNC_LOG("CPCSCDeviceSync::AnalyzeATR");
    if (*atrLength < 6 || atr[0] != 0x3B || atr[1] != 0x04) return kNotRecognised;
    const uint8_t h1 = atr[2];
    if ((h1 & 0x07) == 0x02) {
        if ((h1 & 0xF0) == 0x90) {
            CardType = k3WBP;
            if ((atr[3] & 0x78) != 0x20) return kNotRecognised;
            MemorySize = 1024;
            SYNC_LOG("(CPCSCDeviceSync::AnalyzeATR) 3WBP card found!");
        } else if ((h1 & 0xF0) == 0xA0) {
            CardType = k2WBP;
            if ((atr[3] & 0x78) != 0x10) return kNotRecognised;
            MemorySize = 256;
            SYNC_LOG("(CPCSCDeviceSync::AnalyzeATR) 2WBP card found!");
        } else {
            return kNotRecognised;
        }
        TakeDirReference(atr[4], atr[5]);
        return 0;
    }

    static constexpr uint8_t kI2CAtr[] = {0x49, 0x32, 0x43, 0x2E};
    if (std::memcmp(atr + 2, kI2CAtr, sizeof kI2CAtr) != 0) return kNotRecognised;
    *atrLength = 4;
    if (const int64_t rc = ObserveI2CType(atr); rc != 0) return rc;
    // The card's own header now stands in the buffer's first four bytes.
    const uint8_t h2 = atr[1];
    const uint32_t size = I2CMemorySize(h2);
    // No size means no memory to work in: every file command would read into an empty buffer.
    if (size == 0) return kNotRecognised;
    const uint32_t page = std::max<uint32_t>(1u << (h2 & 0x07), 2);
    if (size != MemorySize) {
        const ZoqI2CParams params{size <= 256 ? 1u : 2u, page, size};
        if (const uint32_t rc = m_Library->I2CInit(Data->CardHandle, &params, 0); rc != 0) return rc;
    }
    MemorySize = size;
    TakeDirReference(atr[2], atr[3]);
    SYNC_LOG("(CPCSCDeviceSync::AnalyzeATR) I2C card found!");
    return 0;
}

int64_t CPCSCDeviceSync::ObserveI2CType(uint8_t* buffer) {
    SYNC_LOG("CPCSCDeviceSync::ObserveI2CType");
    I2CType = 0;
    for (const I2CCode& c : kI2CCodes) {
        MemorySize = c.memorySize;
        if (const uint32_t rc = m_Library->I2CInit(Data->CardHandle, nullptr, c.code); rc != 0) return rc;
        if (const uint32_t rc = m_Library->I2CReadData(Data->CardHandle, buffer, 4, 0, 4); rc != 0) return rc;
        if ((buffer[0] & 0x07) == 0x02 && (buffer[0] >> 4) == 0x08) {
            I2CType = c.code;
            CardType = kI2C;
            SYNC_LOG("(CPCSCDeviceSync::ObserveI2CType) supported memorycard found");
            return 0;
        }
    }
    SYNC_LOG("(CPCSCDeviceSync::ObserveI2CType) no supported card found");
    MemorySize = 0;
    return kNotRecognised;
}

int8_t CPCSCDeviceSync::CalculateTLVLength(const uint8_t* object, uint64_t objectSize, uint32_t* length,
                                           uint32_t* offset, bool total, bool add) {
    SYNC_LOG("CPCSCDeviceSync::CalculateTLVLength");
    if (!object || !length || !offset || objectSize < 2) return -1;
    uint32_t header = 0, value = 0;
    if (object[1] <= 0x7F) {
        header = 2;
        value = object[1];
    } else if (object[1] == 0x81 && objectSize >= 3) {
        header = 3;
        value = object[2];
    } else if (object[1] == 0x82 && objectSize >= 4) {
        header = 4;
        value = static_cast<uint32_t>(object[2] << 8 | object[3]);
    } else {
        return -1;
    }
    *length = total ? value + header : value;
    *offset = add ? *offset + header : header;
    return 0;
}

bool CPCSCDeviceSync::ObjectAt(const uint8_t* bytes, uint64_t available, uint64_t room, Tlv* out) {
    uint32_t value = 0, header = 0;
    if (CalculateTLVLength(bytes, available, &value, &header, false, false) != 0) return false;
    out->tag = bytes[0];
    out->header = header;
    out->value = value;
    out->total = uint64_t(header) + value;
    return out->total <= room;
}

uint32_t CPCSCDeviceSync::ReadMemory(uint32_t address, uint32_t* count, uint8_t* buffer) {
    const uint64_t left = address < MemorySize ? uint64_t(MemorySize) - address : 0;
    *count = static_cast<uint32_t>(std::min<uint64_t>(*count, left));
    if (*count == 0) return 0;
    const long card = Data->CardHandle;
    switch (CardType) {
    case kI2C: return m_Library->I2CReadData(card, buffer, *count, address, *count);
    case k3WBP: return m_Library->ReadData3WBP(card, *count, buffer, address);
    default: return m_Library->ReadData2WBP(card, *count, buffer, address);
    }
}

uint32_t CPCSCDeviceSync::WriteMemory(uint32_t address, uint32_t count, const uint8_t* data) {
    const long card = Data->CardHandle;
    switch (CardType) {
    case kI2C: return m_Library->I2CWriteData(card, data, count, address, count);
    case k3WBP: return m_Library->WriteData3WBP(card, count, data, address, 0);
    default: return m_Library->WriteData2WBP(card, count, data, address);
    }
}

int8_t CPCSCDeviceSync::SelectFile(CBCSCommand* command, CBCSResponse* response) {
    SYNC_LOG("CPCSCDeviceSync::SelectFile");
    if (!HasDataField(command)) {
        response->SetStatusWord(0x67, 0x00);
        return 0;
    }
    if (command->GetP1() == 0x04) return SelectByName(command, response);
    if (command->GetP1() != 0x00) {
        response->SetStatusWord(0x6A, 0x82);
        return 0;
    }
    if (command->GetLc() != 2 || !HoldsData(command)) {
        response->SetStatusWord(0x67, 0x00);
        return 0;
    }
    const uint8_t* id = CommandData(command);
    const uint16_t file = static_cast<uint16_t>(id[0] << 8 | id[1]);
    if (file == 0x3F00) {
        CurrentFile = 0;
        MasterFileSelected = true;
        SYNC_LOG("(CPCSCDeviceSync::SelectFile) set pointer to Master-File");
    } else if (file == 0x2F00) {
        CurrentFile = DirAddress;
        MasterFileSelected = false;
        SYNC_LOG("(CPCSCDeviceSync::SelectFile) set pointer to DIR data section");
    } else if (file == 0x2F01 && AtrAddress != 0) {
        CurrentFile = AtrAddress;
        MasterFileSelected = false;
        SYNC_LOG("(CPCSCDeviceSync::SelectFile) set pointer to ATR data section");
    } else {
        response->SetStatusWord(0x6A, 0x82);
        return 0;
    }
    response->SetStatusWord(0x90, 0x00);
    return 0;
}

int8_t CPCSCDeviceSync::SelectByName(CBCSCommand* command, CBCSResponse* response) {
    const uint8_t lc = command->GetLc();
    if (lc == 0 || !HoldsData(command)) {
        response->SetStatusWord(0x67, 0x00);
        return 0;
    }
    const uint8_t* name = CommandData(command);
    CurrentFile = DirAddress;

    std::vector<uint8_t> work(std::max<uint32_t>(MemorySize, 4));
    const uint64_t room = DirAddress < MemorySize ? uint64_t(MemorySize) - DirAddress : 0;
    uint32_t got = 4;
    Tlv dir;
    if (ReadMemory(DirAddress, &got, work.data()) != 0) {
        response->SetStatusWord(0x6F, 0x00);
        return kCardFailure;
    }
    if (!ObjectAt(work.data(), got, room, &dir)) {
        response->SetStatusWord(0x6A, 0x82);
        return 0;
    }
    got = static_cast<uint32_t>(dir.total);
    if (ReadMemory(DirAddress, &got, work.data()) != 0) {
        response->SetStatusWord(0x6F, 0x00);
        return kCardFailure;
    }
    const uint8_t* value = work.data() + dir.header;
    const auto select = [&](uint32_t address) {
        AppDataAddress = address;
        CurrentFile = address;
        MasterFileSelected = false;
        response->SetStatusWord(0x90, 0x00);
        return int8_t{0};
    };
    const auto notFound = [&]() {
        response->SetStatusWord(0x6A, 0x82);
        return int8_t{0};
    };

    if (dir.tag == 0x4F || dir.tag == 0x61) {
        AppDataAddress = static_cast<uint32_t>(DirAddress + dir.total);
        if (dir.tag == 0x4F) {
            if (dir.value < lc || std::memcmp(value, name, lc) != 0) return notFound();
            SYNC_LOG("(CPCSCDeviceSync::SelectFile) AID found --> set AppDataPtr");
            return select(AppDataAddress);
        }
        Tlv aid;
        if (!ObjectAt(value, dir.value, dir.value, &aid) || aid.tag != 0x4F || aid.value != lc ||
            std::memcmp(value + aid.header, name, lc) != 0) {
            return notFound();
        }
        return select(AppDataAddress);
    }
    if (dir.tag != 0x30) return notFound();

    // A list of '61' templates, each an AID followed by the '51' address of its data.
    for (uint64_t pos = 0; pos < dir.value;) {
        const uint8_t* element = value + pos;
        const uint64_t left = dir.value - pos;
        Tlv templ, aid;
        if (!ObjectAt(element, left, left, &templ) || templ.tag != 0x61) return notFound();
        const uint8_t* inner = element + templ.header;
        if (!ObjectAt(inner, templ.value, templ.value, &aid) || aid.tag != 0x4F) return notFound();
        if (aid.value >= lc && std::memcmp(inner + aid.header, name, lc) == 0) {
            SYNC_LOG("(CPCSCDeviceSync::SelectFile) AID found --> set AppDataPtr");
            const uint64_t at = uint64_t(aid.header) + lc;  // within the template's value
            Tlv address;
            if (!ObjectAt(inner + at, templ.value - at, templ.value - at, &address) || address.tag != 0x51 ||
                address.value > 4) {
                return notFound();
            }
            uint32_t target = 0;
            for (uint32_t i = 0; i < address.value; ++i) target = target << 8 | inner[at + address.header + i];
            return select(target);
        }
        pos += templ.total;
    }
    return notFound();
}

int8_t CPCSCDeviceSync::ReadBinary(CBCSCommand* command, CBCSResponse* response) {
    SYNC_LOG("CPCSCDeviceSync::ReadBinary");
    const uint32_t offset = uint32_t(command->GetP1()) << 8 | command->GetP2();
    const uint8_t le = command->GetLc();
    std::vector<uint8_t> work(std::max<uint32_t>(MemorySize, 4));
    const uint64_t start = uint64_t(CurrentFile) + offset;
    const uint32_t address = start > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(start);
    uint32_t count = 0;

    if (MasterFileSelected) {
        count = le != 0 ? le : (offset < MemorySize ? MemorySize - offset : 0);
        if (ReadMemory(address, &count, work.data()) != 0) {
            response->SetStatusWord(0x6F, 0x00);
            return kCardFailure;
        }
    } else {
        uint32_t got = 4;
        if (ReadMemory(CurrentFile, &got, work.data()) != 0) {
            response->SetStatusWord(0x6F, 0x00);
            return kCardFailure;
        }
        Tlv file;
        const uint64_t room = CurrentFile < MemorySize ? uint64_t(MemorySize) - CurrentFile : 0;
        if (!ObjectAt(work.data(), got, room, &file)) {
            response->SetStatusWord(0x62, 0x81);
            return 0;
        }
        count = static_cast<uint32_t>(file.total);
        if (ReadMemory(address, &count, work.data()) != 0) {
            response->SetStatusWord(0x6F, 0x00);
            return kCardFailure;
        }
    }
    if (le > count) {
        response->SetStatusWord(0x62, 0x82);
        return 0;
    }
    const uint32_t answer = !MasterFileSelected && le != 0 ? le : count;
    AnswerData(response, work.data(), answer, 0x90, 0x00);
    return 0;
}

int8_t CPCSCDeviceSync::UpdateBinary(CBCSCommand* command, CBCSResponse* response) {
    SYNC_LOG("CPCSCDeviceSync::UpdateBinary");
    if (!HoldsData(command)) {
        response->SetStatusWord(0x67, 0x00);
        return 0;
    }
    const uint32_t offset = uint32_t(command->GetP1()) << 8 | command->GetP2();
    const uint8_t lc = command->GetLc();
    uint8_t head[4] = {};
    uint32_t got = 4;
    if (ReadMemory(CurrentFile, &got, head) != 0) {
        response->SetStatusWord(0x6F, 0x00);
        return kCardFailure;
    }
    Tlv file;
    const uint64_t room = CurrentFile < MemorySize ? uint64_t(MemorySize) - CurrentFile : 0;
    // With the master file selected, H1 H2 are taken as a header too.
    if (!ObjectAt(head, got, room, &file) || lc > file.value) {
        response->SetStatusWord(0x62, 0x00);
        return 0;
    }
    // A write stays inside the selected file, or inside the memory for the master file.
    const uint64_t end = uint64_t(offset) + lc;
    if (MasterFileSelected ? uint64_t(CurrentFile) + end > MemorySize : end > file.total) {
        response->SetStatusWord(0x62, 0x00);
        return 0;
    }
    if (WriteMemory(CurrentFile + offset, lc, CommandData(command)) != 0) {
        response->SetStatusWord(0x62, 0x00);
        return kCardFailure;
    }
    response->SetStatusWord(0x90, 0x00);
    return 0;
}

int8_t CPCSCDeviceSync::VerifyAndChange(CBCSCommand* command, CBCSResponse* response) {
    SYNC_LOG("CPCSCDeviceSync::VerifyAndChange");
    if (command->GetP1() != 0 || command->GetP2() != 0) {
        response->SetStatusWord(0x6A, 0x00);
        return 0;
    }
    if (CardType == kI2C) {
        response->SetStatusWord(0x69, 0x00);
        return 0;
    }
    if (!HasDataField(command)) {
        response->SetStatusWord(0x90, 0x00);
        return 0;
    }
    const bool is2WBP = CardType == k2WBP;
    const uint8_t pinLength = is2WBP ? 3 : 2;
    const bool change = command->GetINS() == 0x24;
    const uint8_t lc = command->GetLc();
    if (!HoldsData(command) || lc != (change ? 2 * pinLength : pinLength)) {
        response->SetStatusWord(0x67, 0x00);
        return 0;
    }
    const uint8_t* pin = CommandData(command);
    const long card = Data->CardHandle;
    uint32_t rc = 0;
    if (change) {
        rc = (is2WBP ? m_Library->ChangePIN2WBP : m_Library->ChangePIN3WBP)(card, pinLength, pin, pinLength,
                                                                           pin + pinLength);
    } else {
        rc = (is2WBP ? m_Library->PresentPIN2WBP : m_Library->PresentPIN3WBP)(card, pinLength, pin);
    }
    if (rc == 0) {
        response->SetStatusWord(0x90, 0x00);
        return 0;
    }
    if (rc == kWrongPin) return WrongPin(response);
    response->SetStatusWord(rc == kPinBlocked ? 0x69 : 0x6F, rc == kPinBlocked ? 0x83 : 0x00);
    return rc == kPinBlocked ? 0 : kCardFailure;
}

int8_t CPCSCDeviceSync::WrongPin(CBCSResponse* response) {
    uint8_t counter = 0;
    uint32_t rc = 0;
    if (CardType == k2WBP) {
        rc = m_Library->ReadErrorCounter2WBP(Data->CardHandle, &counter);
    } else {
        uint32_t count = 1;
        rc = ReadMemory(k3WBPErrorCounterAddress, &count, &counter);
        if (rc == 0 && count != 1) rc = static_cast<uint32_t>(kNotRecognised);
    }
    if (rc != 0) {
        response->SetStatusWord(0x6F, 0x00);
        return kCardFailure;
    }
    uint8_t sw2 = 0;
    if (CardType == k2WBP) {
        sw2 = counter == 0x07 ? 0xC3 : counter == 0x03 ? 0xC2 : counter == 0x01 ? 0xC1 : 0;
    } else {
        // Eight attempts: each failure clears one more bit from the top.
        static constexpr uint8_t kCounters[] = {0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE, 0xFF};
        for (uint8_t i = 0; i < sizeof kCounters; ++i) {
            if (counter == kCounters[i]) sw2 = static_cast<uint8_t>(0x61 + i);
        }
    }
    if (sw2 == 0) {
        response->SetStatusWord(0x69, 0x83);
    } else {
        response->SetStatusWord(0x63, sw2);
    }
    return 0;
}
