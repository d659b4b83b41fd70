#pragma once
// Memory-card emulation: a synchronous memory card (2-wire or 3-wire bus protocol, or I2C) answers
// SELECT FILE, READ BINARY, UPDATE BINARY, VERIFY and CHANGE REFERENCE DATA as if it were a
// processor card with a small file system. The card memory is read and written through the
// memory-card library, loaded for each command. One emulator lives as long as its PC/SC device, so
// the selection survives from one command to the next.
//
// Card memory: bytes 0-3 the header H1 H2 H3 H4 (H3 0x10 with bit 7 of H4 set: H4 & 0x7F is the
// DIR address), the ATR object at 4 unless the DIR is there; every file is one BER-TLV object.
#include <cstdint>

#include "duror/duror/cicccommand.h"

class CPCSCData;
class SyncCardLibrary;

class CPCSCDeviceSync : public CICCCommand {
public:
    static constexpr uint8_t kI2C = 8;
    static constexpr uint8_t k3WBP = 9;
    static constexpr uint8_t k2WBP = 10;

    explicit CPCSCDeviceSync(CPCSCData& data);
    ~CPCSCDeviceSync() override;

    // 0 once the card was recognised (whatever the handler answered) and for an unrecognised card
    // (69 00); -1 for a missing object, a capacity below 2 or a missing library or function; -11
    // when the ATR buffer cannot be had; -127 with 6F 00 when the card cannot be reached.
    int8_t ExecuteCmd(CBCSCommand* command, CBCSResponse* response) override;

    // The length form of the BER-TLV object's header (objectSize bytes readable there): the value
    // length, or with total the whole object's size, into *length; the header size into *offset
    // (added to it with add). 0, or -1 for an unknown form or a header past objectSize.
    static int8_t CalculateTLVLength(const uint8_t* object, uint64_t objectSize, uint32_t* length, uint32_t* offset,
                                     bool total, bool add);

    CPCSCData* Data;  // not owned
    uint8_t CardType = 0;  // kI2C, k3WBP, k2WBP; 0 before a card was recognised
    uint32_t AppDataAddress = 0;
    uint32_t DirAddress = 0;
    uint32_t I2CType = 0;  // the I2C type code the library accepted
    uint32_t AtrAddress = 0;  // 0: no ATR object
    uint32_t CurrentFile = 0;
    uint32_t MemorySize = 0;
    bool MasterFileSelected = false;

private:
    struct Tlv;

    int64_t AnalyzeATR(uint8_t* atr, uint32_t* atrLength);
    int64_t ObserveI2CType(uint8_t* buffer);
    uint32_t GetATR(uint8_t* buffer, uint32_t* length);

    int8_t SelectFile(CBCSCommand* command, CBCSResponse* response);
    int8_t SelectByName(CBCSCommand* command, CBCSResponse* response);
    int8_t ReadBinary(CBCSCommand* command, CBCSResponse* response);
    int8_t UpdateBinary(CBCSCommand* command, CBCSResponse* response);
    int8_t VerifyAndChange(CBCSCommand* command, CBCSResponse* response);
    int8_t WrongPin(CBCSResponse* response);

    // Reads *count bytes at address with the card type's function. The count is first cut to the
    // memory's end (0 from there on); nothing is called for 0. The library's code, or 0.
    uint32_t ReadMemory(uint32_t address, uint32_t* count, uint8_t* buffer);
    uint32_t WriteMemory(uint32_t address, uint32_t count, const uint8_t* data);
    // The object at bytes (available bytes read there, room bytes up to the end of what holds it):
    // false for an unknown length form, a header past what was read or an object past room.
    static bool ObjectAt(const uint8_t* bytes, uint64_t available, uint64_t room, Tlv* out);
    // Whether the card presents a DIR reference in H3 H4; then the DIR and ATR addresses are set.
    void TakeDirReference(uint8_t h3, uint8_t h4);
    void ForgetCard(uint32_t disposition);

    SyncCardLibrary* m_Library = nullptr;  // for the length of one ExecuteCmd
};
