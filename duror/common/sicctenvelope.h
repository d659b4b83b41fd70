#pragma once
// The 10-byte SICCT envelope in front of every command, response and event:
// type (1), address (2), sequence number (2), reserved 0 (1), body length (4), all big-endian.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sicct {

constexpr uint8_t C_COMMAND = 0x6B;  // host to terminal
constexpr uint8_t R_COMMAND = 0x83;  // terminal to host
constexpr uint8_t EVENT = 0x50;      // terminal to host, unsolicited

constexpr size_t kEnvelopeSize = 10;
// Largest body a receiver accepts: bodies are addressed by 16-bit lengths everywhere.
constexpr uint32_t kMaxBodyLength = 0xFFFF;

// Event codes (byte 10 of an EVENT).
constexpr uint8_t EVT_KEEPALIVE = 0x80;
constexpr uint8_t EVT_SIGN_OFF = 0x81;
constexpr uint8_t EVT_CARD_INSERTED = 0x84;
constexpr uint8_t EVT_CARD_REMOVED = 0x85;
constexpr uint8_t EVT_PROTOCOL_ERROR = 0x86;

struct EnvelopeHeader {
    uint8_t type = 0;
    uint16_t address = 0;
    uint16_t sequence = 0;
    uint8_t reserved = 0;
    uint32_t length = 0;  // body bytes after the header
};

// Writes the 10 header bytes to out.
void WriteHeader(uint8_t* out, const EnvelopeHeader& header);
// Reads the header of a message of n bytes; false when fewer than 10 bytes are present.
bool ReadHeader(const uint8_t* data, size_t n, EnvelopeHeader* header);
// Header plus body in one buffer; the length field is the body's size.
std::vector<uint8_t> BuildMessage(uint8_t type, uint16_t address, uint16_t sequence, const uint8_t* body,
                                  size_t bodyLength);

// CT-API destination address of a command -> envelope address: 1 -> 0, 0 -> 1, n -> n.
uint16_t AddressFromDad(uint8_t dad);
// Envelope address of a response -> CT-API source address: 0 -> 1, 1 -> 0, n -> low byte of n.
uint8_t SadFromAddress(uint16_t address);

// GET STATUS to the terminal, answering a keepalive: 6B 00 00 SS SS 00 00 00 00 05 20 13 00 81 00.
std::vector<uint8_t> BuildKeepaliveAnswer(uint16_t sequence);

// Incremental stream decoder: bytes in, whole messages (header and body) out. Bytes after a
// complete message stay for the next one.
class EnvelopeDecoder {
public:
    enum class Status {
        Message,   // one message was taken out
        NeedMore,  // no complete message yet
        TooLong,   // a header announces more than the limit; the stream cannot be followed any more
    };

    explicit EnvelopeDecoder(uint32_t maxBodyLength = kMaxBodyLength);

    void Feed(const uint8_t* data, size_t n);
    Status Next(std::vector<uint8_t>& message);
    size_t Buffered() const { return m_Buffer.size() - m_Start; }
    void Reset();

private:
    uint32_t m_MaxBody;
    std::vector<uint8_t> m_Buffer;
    size_t m_Start = 0;
    bool m_Broken = false;
};

}  // namespace sicct
