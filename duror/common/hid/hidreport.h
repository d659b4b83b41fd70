#pragma once
// HID report format of the maker's USB terminals: an optional report-id byte (0x00), then the
// 6-byte header ID, MsgType, Address (LE), Length (LE), then the payload padded with zeros to the
// report length.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace hid {

// The maker's USB vendor id (placeholder; the one vendor id the device criteria accept).
constexpr uint16_t kMakerVendorId = 0x0F1E;
constexpr uint16_t kProductIdFirst = 0x0080;
constexpr uint16_t kProductIdLast = 0x008F;

constexpr uint32_t kUsagePageUnsecure = 0xFF10;  // HID_UNSECURE
constexpr uint32_t kUsagePageSecure = 0xFF11;    // HID_SECURE

constexpr uint8_t MSG_CONNECT = 0x20;
constexpr uint8_t MSG_DISCONNECT = 0x21;
constexpr uint8_t MSG_DATA = 0x22;
constexpr uint8_t MSG_SERVICE_DISCOVERY = 0x24;
constexpr uint8_t MSG_ACK = 0x80;
constexpr uint8_t MSG_DISABLE_HANDSHAKE = 0x81;

constexpr size_t kHeaderSize = 6;
constexpr uint32_t kMaxMessageLength = 0xFFFF;

}  // namespace hid

struct HidReportHeader {
    uint8_t ID = 0;
    uint8_t MsgType = 0;
    uint16_t Address = 0;  // offset of this fragment's payload in the message
    uint16_t Length = 0;   // message bytes from Address to the end
};

namespace hid {

void WriteHeader(uint8_t* out, const HidReportHeader& header);
HidReportHeader ReadHeader(const uint8_t* in);

// Report layout of one device: the report length counts the report-id byte, which is present
// when the device's first output value capability has report id 0.
struct ReportLayout {
    size_t length = 0;
    bool idByte = false;

    size_t HeaderOffset() const { return idByte ? 1 : 0; }
    // Header fits into the report.
    bool HoldsHeader() const { return length >= kHeaderSize + HeaderOffset(); }
    // Payload capacity P of one report; 0 when the report cannot carry payload.
    size_t Payload() const { return HoldsHeader() ? length - kHeaderSize - HeaderOffset() : 0; }
};

// One report of the layout's length with the header and no payload; empty when it does not fit.
std::vector<uint8_t> MakeReport(const ReportLayout& layout, uint8_t id, uint8_t type, uint16_t address = 0,
                                uint16_t length = 0);

// The reports of one message: Address = d, Length = n - d, min(n - d, P) bytes each. Empty when
// P < 1, n is 0 or above 65535.
std::vector<std::vector<uint8_t>> Fragment(const ReportLayout& layout, uint8_t id, uint8_t type,
                                           const uint8_t* message, size_t n);

// Collects the fragments of one received message into a buffer of the first fragment's Length.
// The collected length is the end of the furthest fragment copied, so repeated or overlapping
// fragments never reach past the buffer.
class Reassembly {
public:
    // Starts a message of `length` bytes (zeroed).
    void Start(uint16_t length);
    bool Active() const { return active_; }
    // Copies min(header.Length, p) payload bytes to Address when they fit; false when dropped.
    bool Add(const HidReportHeader& header, const uint8_t* payload, size_t p);
    const std::vector<uint8_t>& Buffer() const { return buffer_; }
    size_t Collected() const { return collected_; }
    // The collected bytes; ends the message.
    std::vector<uint8_t> Take();
    void Reset();

private:
    std::vector<uint8_t> buffer_;
    size_t collected_ = 0;
    bool active_ = false;
};

}  // namespace hid
