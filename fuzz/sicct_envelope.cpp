// The SICCT envelope decoder on a byte stream that arrives in pieces of any size, and every message
// it takes out read as a received response: classified, then read into a response buffer.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "duror/common/csicctdevice.h"
#include "duror/common/sicctenvelope.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_log.h"

namespace {

void ReadAsResponse(CSicctDevice& owner, const std::vector<uint8_t>& message, uint32_t capacity) {
    // A block of the message's own size, so that a read past it is seen.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[message.size()]);
    std::memcpy(copy.get(), message.data(), message.size());
    const uint32_t n = static_cast<uint32_t>(message.size());
    uint8_t deliver = 0;
    owner.CheckResponse(copy.get(), n, &deliver);
    const SicctReadResult read = owner.ReadResponseMessage(copy.get(), n, capacity);
    if (read.copyBody) {
        std::unique_ptr<uint8_t[]> response(new uint8_t[capacity ? capacity : 1]);
        if (read.bodyLength > capacity) __builtin_trap();
        std::memcpy(response.get(), read.body, read.bodyLength);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::LogToStandardErrorOnly();
    fuzz::Input in(data, size);
    // Choices: the largest body accepted, the response buffer's capacity, the pieces' sizes.
    const uint32_t maxBody = in.Byte() & 1 ? in.Word() : sicct::kMaxBodyLength;
    const uint32_t capacity = in.Word();
    const uint8_t pieceSeed = in.Byte();
    CSicctDevice owner;
    sicct::EnvelopeDecoder decoder(maxBody);
    std::vector<uint8_t> message;
    size_t round = 0;
    while (in.Left() > 0) {
        const size_t piece = 1 + (pieceSeed * 31u + round++ * 7u) % 97u;
        const std::vector<uint8_t> bytes = in.Bytes(piece);
        decoder.Feed(bytes.data(), bytes.size());
        for (;;) {
            const sicct::EnvelopeDecoder::Status s = decoder.Next(message);
            if (s != sicct::EnvelopeDecoder::Status::Message) break;
            sicct::EnvelopeHeader header;
            if (!sicct::ReadHeader(message.data(), message.size(), &header) ||
                message.size() != sicct::kEnvelopeSize + header.length) {
                __builtin_trap();  // a message is its header and exactly the body it announces
            }
            ReadAsResponse(owner, message, capacity);
        }
    }
    return 0;
}
