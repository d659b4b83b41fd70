/*
 * Builds and parses the big-endian SICCT envelope, maps between CT-API addresses and envelope
 * addresses, and cuts a byte stream into whole messages. The decoder is fed whatever the transport
 * delivers and then asked with Next until it reports NeedMore, since one Feed can complete several
 * messages. Once a header exceeds the body limit, the decoder refuses further work until Reset.
 */
#include "duror/common/sicctenvelope.h"

namespace sicct {

void WriteHeader(uint8_t* out, const EnvelopeHeader& h) {
    out[0] = h.type;
    out[1] = static_cast<uint8_t>(h.address >> 8);
    out[2] = static_cast<uint8_t>(h.address);
    out[3] = static_cast<uint8_t>(h.sequence >> 8);
    out[4] = static_cast<uint8_t>(h.sequence);
    out[5] = h.reserved;
    out[6] = static_cast<uint8_t>(h.length >> 24);
    out[7] = static_cast<uint8_t>(h.length >> 16);
    out[8] = static_cast<uint8_t>(h.length >> 8);
    out[9] = static_cast<uint8_t>(h.length);
}

bool ReadHeader(const uint8_t* d, size_t n, EnvelopeHeader* h) {
    if (!d || !h || n < kEnvelopeSize) return false;
    h->type = d[0];
    h->address = static_cast<uint16_t>((d[1] << 8) | d[2]);
    h->sequence = static_cast<uint16_t>((d[3] << 8) | d[4]);
    h->reserved = d[5];
    h->length = (uint32_t(d[6]) << 24) | (uint32_t(d[7]) << 16) | (uint32_t(d[8]) << 8) | uint32_t(d[9]);
    return true;
}

// The body may be null when bodyLength is 0, as the copy loop then does not run.
std::vector<uint8_t> BuildMessage(uint8_t type, uint16_t address, uint16_t sequence, const uint8_t* body,
                                  size_t bodyLength) {
    std::vector<uint8_t> out(kEnvelopeSize + bodyLength, 0);
    EnvelopeHeader h;
    h.type = type;
    h.address = address;
    h.sequence = sequence;
    h.length = static_cast<uint32_t>(bodyLength);
    WriteHeader(out.data(), h);
    for (size_t i = 0; i < bodyLength; ++i) out[kEnvelopeSize + i] = body[i];
    return out;
}

// Swaps 0 and 1 and keeps the rest. SadFromAddress makes the same swap, so a byte sent through
// both comes back unchanged: 1 becomes 0 and then 1 again.
uint16_t AddressFromDad(uint8_t dad) {
    if (dad == 1) return 0;
    if (dad == 0) return 1;
    return dad;
}

uint8_t SadFromAddress(uint16_t address) {
    if (address == 0) return 1;
    if (address == 1) return 0;
    return static_cast<uint8_t>(address & 0xFF);
}

std::vector<uint8_t> BuildKeepaliveAnswer(uint16_t sequence) {
    static const uint8_t kGetStatus[] = {0x20, 0x13, 0x00, 0x81, 0x00};
    return BuildMessage(C_COMMAND, 0, sequence, kGetStatus, sizeof(kGetStatus));
}

EnvelopeDecoder::EnvelopeDecoder(uint32_t maxBodyLength) : m_MaxBody(maxBodyLength) {}

void EnvelopeDecoder::Feed(const uint8_t* data, size_t n) {
    if (m_Broken || !data || n == 0) return;
    // Drop what was consumed before growing, so the buffer holds at most one message and a bit.
    if (m_Start > 0) {
        // Erasing here and not in Next spares moving the remaining bytes once per message taken
        // out.
        m_Buffer.erase(m_Buffer.begin(), m_Buffer.begin() + static_cast<std::ptrdiff_t>(m_Start));
        m_Start = 0;
    }
    m_Buffer.insert(m_Buffer.end(), data, data + n);
}

EnvelopeDecoder::Status EnvelopeDecoder::Next(std::vector<uint8_t>& message) {
    if (m_Broken) return Status::TooLong;
    EnvelopeHeader h;
    // Fails on fewer than 10 buffered bytes, the empty buffer included, and consumes nothing.
    if (!ReadHeader(m_Buffer.data() + m_Start, Buffered(), &h)) return Status::NeedMore;
    // Checked before waiting for the body, so an oversized length cannot make the buffer grow
    // towards it. With no way to find the next header, the state is kept.
    if (h.length > m_MaxBody) {
        m_Broken = true;
        return Status::TooLong;
    }
    // A 5-byte body makes 15 bytes. With 40 buffered, m_Start moves on by 15 and 25 stay for the
    // next call.
    size_t total = kEnvelopeSize + h.length;
    if (Buffered() < total) return Status::NeedMore;
    auto first = m_Buffer.begin() + static_cast<std::ptrdiff_t>(m_Start);
    message.assign(first, first + static_cast<std::ptrdiff_t>(total));
    m_Start += total;
    // When everything is consumed, clearing costs no move and the next Feed has nothing to erase.
    if (m_Start == m_Buffer.size()) {
        m_Buffer.clear();
        m_Start = 0;
    }
    return Status::Message;
}

void EnvelopeDecoder::Reset() {
    m_Buffer.clear();
    m_Start = 0;
    m_Broken = false;
}

}  // namespace sicct
