#pragma once
// The smart-card service (pcsc-lite) behind a small layer with the meaning the card paths expect:
// card states as the enumeration 0..6, no SCardState of its own, attributes a driver lacks filled
// from the card's status, and one code for an invalid handle whichever form the library gives.
// Results, lengths, states and codes are 32 bits; contexts and handles 64 bits (0 = none).
#include <array>
#include <cstdint>
#include <string>

namespace pcsc {

// Result codes (compared after narrowing to 32 bits).
constexpr uint32_t kSuccess = 0;
constexpr uint32_t kWinInvalidHandle = 6;  // ERROR_INVALID_HANDLE
constexpr uint32_t kInvalidHandle = 0x80100003;
constexpr uint32_t kInvalidParameter = 0x80100004;
constexpr uint32_t kInsufficientBuffer = 0x80100008;
constexpr uint32_t kUnknownReader = 0x80100009;
constexpr uint32_t kTimeout = 0x8010000A;
constexpr uint32_t kSharingViolation = 0x8010000B;
constexpr uint32_t kNoSmartcard = 0x8010000C;
constexpr uint32_t kProtocolMismatch = 0x8010000F;
constexpr uint32_t kNotTransacted = 0x80100016;
constexpr uint32_t kNoService = 0x8010001D;
constexpr uint32_t kUnsupportedFeature = 0x8010001F;
constexpr uint32_t kNoReadersAvailable = 0x8010002E;
constexpr uint32_t kUnpoweredCard = 0x80100067;
constexpr uint32_t kRemovedCard = 0x80100069;

// True for both forms of "no such card connection": pcsc-lite's own code and Windows' 6.
constexpr bool IsInvalidHandle(uint32_t code) { return code == kInvalidHandle || code == kWinInvalidHandle; }

// Share modes, protocols, dispositions.
constexpr uint32_t kShareExclusive = 1;
constexpr uint32_t kShareShared = 2;
constexpr uint32_t kShareDirect = 3;
constexpr uint32_t kProtocolUndefined = 0;
constexpr uint32_t kProtocolT0 = 1;
constexpr uint32_t kProtocolT1 = 2;
constexpr uint32_t kProtocolRaw = 4;
constexpr uint32_t kLeaveCard = 0;
constexpr uint32_t kResetCard = 1;
constexpr uint32_t kUnpowerCard = 2;
constexpr uint32_t kEjectCard = 3;

// Card states as Status and State report them.
constexpr uint32_t kStateUnknownCard = 0;
constexpr uint32_t kAbsent = 1;
constexpr uint32_t kPresent = 2;
constexpr uint32_t kSwallowed = 3;
constexpr uint32_t kPowered = 4;
constexpr uint32_t kNegotiable = 5;
constexpr uint32_t kSpecific = 6;

// Reader state bits of GetStatusChange.
constexpr uint32_t kStateUnaware = 0x0000;
constexpr uint32_t kStateIgnore = 0x0001;
constexpr uint32_t kStateChanged = 0x0002;
constexpr uint32_t kStateUnknown = 0x0004;
constexpr uint32_t kStateUnavailable = 0x0008;
constexpr uint32_t kStateEmpty = 0x0010;
constexpr uint32_t kStatePresent = 0x0020;
constexpr uint32_t kStateAtrMatch = 0x0040;
constexpr uint32_t kStateExclusive = 0x0080;
constexpr uint32_t kStateInUse = 0x0100;
constexpr uint32_t kStateMute = 0x0200;

// Attributes.
constexpr uint32_t kAttrVendorName = 0x00010100;
constexpr uint32_t kAttrIccPresence = 0x00090300;
constexpr uint32_t kAttrIccInterfaceStatus = 0x00090301;
constexpr uint32_t kAttrAtrString = 0x00090303;
constexpr uint32_t kAttrIccTypePerAtr = 0x00090304;

// The vendor control code of the secure PIN entry, passed to Control as it stands.
constexpr uint32_t kControlSecurePinEntry = 0x330000;

constexpr uint32_t kMaxAtrSize = 33;
// pcsc-lite refuses attribute buffers above this size.
constexpr uint32_t kMaxAttribLength = 264;

// pcsc-lite's status bitmask (low 16 bits; the high 16 count events).
constexpr uint32_t kMaskAbsent = 0x0002;
constexpr uint32_t kMaskPresent = 0x0004;
constexpr uint32_t kMaskSwallowed = 0x0008;
constexpr uint32_t kMaskPowered = 0x0010;
constexpr uint32_t kMaskNegotiable = 0x0020;

// The card state 0..6 of a status bitmask and the connection's active protocol. NEGOTIABLE is
// ignored: the library reports every connected T=0 or T=1 card that way.
uint32_t MapCardState(uint32_t bitmask, uint32_t activeProtocol);
// ICC type from the ATR: 2 for a memory card (third byte A2, 92 or 49), 1 for 3B or 3F, else 0.
uint8_t IccTypeFromAtr(const uint8_t* atr, uint32_t atrLength);
// True when the driver's answer to one of the five attributes above is to be filled from the status.
bool NeedsAttribFallback(uint32_t attrId, uint32_t code);
// Length asked of the library for a caller's buffer length.
constexpr uint32_t AttribRequestLength(uint32_t callerLength) {
    return callerLength < kMaxAttribLength ? callerLength : kMaxAttribLength;
}

// What SCardStatus told about the card behind a handle.
struct CardStatus {
    uint32_t bitmask = 0;
    std::array<uint8_t, kMaxAtrSize> atr{};
    uint32_t atrLength = 0;
};
// Fills a fallback attribute from the status, obeying the caller's length: a null buffer asks
// the size; a buffer too short gives kInsufficientBuffer with the needed size in *length.
uint32_t FillAttribFromStatus(uint32_t attrId, const CardStatus& status, uint8_t* buffer, uint32_t* length);

}  // namespace pcsc

namespace platform {

// One reader of a GetStatusChange call.
struct PcscReaderState {
    std::string reader;
    uint32_t currentState = pcsc::kStateUnaware;
    uint32_t eventState = 0;  // preset by the caller; left as it is when the call fails
    uint32_t atrLength = 0;
    std::array<uint8_t, 36> atr{};
};

class PcscApi {
public:
    virtual ~PcscApi() = default;

    // SCOPE_SYSTEM; *context is 0 on failure.
    virtual uint32_t EstablishContext(int64_t* context) = 0;
    virtual uint32_t ReleaseContext(int64_t context) = 0;
    // All groups: consecutive zero-terminated names ended by an empty one. A null buffer asks the size.
    virtual uint32_t ListReaders(int64_t context, char* buffer, uint32_t* length) = 0;
    virtual uint32_t Connect(int64_t context, const std::string& reader, uint32_t shareMode,
                             uint32_t preferredProtocols, int64_t* handle, uint32_t* activeProtocol) = 0;
    virtual uint32_t Disconnect(int64_t handle, uint32_t disposition) = 0;
    // state: 0..6 (MapCardState). Name and ATR buffers may be null; a too short ATR buffer gives
    // kInsufficientBuffer.
    virtual uint32_t Status(int64_t handle, char* readerName, uint32_t* readerLength, uint32_t* state,
                            uint32_t* protocol, uint8_t* atr, uint32_t* atrLength) = 0;
    // Status without name and ATR.
    virtual uint32_t State(int64_t handle, uint32_t* state, uint32_t* protocol) = 0;
    virtual uint32_t GetStatusChange(int64_t context, uint32_t timeoutMs, PcscReaderState* states,
                                     uint32_t count) = 0;
    virtual uint32_t GetAttrib(int64_t handle, uint32_t attrId, uint8_t* buffer, uint32_t* length) = 0;
    // Sends with the T=0 block for protocol 1, T=1 for 2, raw otherwise; no receive block.
    virtual uint32_t Transmit(int64_t handle, int32_t activeProtocol, const uint8_t* send, uint32_t sendLength,
                              uint8_t* receive, uint32_t* receiveLength) = 0;
    virtual uint32_t Control(int64_t handle, uint32_t code, const uint8_t* in, uint32_t inLength, uint8_t* out,
                             uint32_t outLength, uint32_t* returned) = 0;
};

// The process-wide production layer over pcsc-lite.
PcscApi& SystemPcsc();

}  // namespace platform
