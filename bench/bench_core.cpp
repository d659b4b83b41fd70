// Cost of reading one discovery answer and of decoding a stream of envelopes.
#include <benchmark/benchmark.h>

#include <vector>

#include "duror/common/cdeviceinfo.h"
#include "duror/common/clogging.h"
#include "duror/common/csicctdevice.h"
#include "duror/common/sicctenvelope.h"

namespace {

void BM_InterpreteServiceDiscovery(benchmark::State& state) {
    CLogging::SetOutputFlags(0);  // measure the reader, not the sinks
    const std::vector<uint8_t> answer = {0xA1, 0x20, 0x80, 0x02, 0x01, 0x14, 0x81, 0x04, 0xC0, 0xA8, 0x01, 0x14,
                                         0x82, 0x02, 0x12, 0x86, 0x83, 0x06, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55,
                                         0x84, 0x03, 0x4B, 0x54, 0x31, 0x85, 0x03, 0x8A, 0x01, 0x10};
    CSicctDevice owner;
    // The record is built anew on each pass, so no field filled by an earlier pass carries over,
    // while one owner serves them all.
    for (auto _ : state) {
        CDeviceInfo d;
        d.ConnectionType = ConnType::LAN;
        owner.InterpreteServiceDiscovery(&d, answer.data(), static_cast<int32_t>(answer.size()));
        // Marking the parsed port as used keeps the compiler from dropping the work that produced
        // it.
        benchmark::DoNotOptimize(d.SicctPort);
    }
}
BENCHMARK(BM_InterpreteServiceDiscovery);

// A stream of 64 responses of the given body size, fed in 1500-byte pieces.
void BM_EnvelopeDecode(benchmark::State& state) {
    // The size comes from the Arg values of the registration: 2, 256 or 4096 bytes.
    const size_t body = static_cast<size_t>(state.range(0));
    std::vector<uint8_t> stream;
    for (int i = 0; i < 64; ++i) {
        // Response i has a body filled with the byte i and passes i to BuildMessage too; the
        // stream is complete before the timed loop starts.
        std::vector<uint8_t> payload(body, static_cast<uint8_t>(i));
        auto m = sicct::BuildMessage(sicct::R_COMMAND, 0, static_cast<uint16_t>(i), payload.data(), payload.size());
        stream.insert(stream.end(), m.begin(), m.end());
    }
    std::vector<uint8_t> message;
    for (auto _ : state) {
        sicct::EnvelopeDecoder decoder;
        size_t count = 0;
        // Pieces are cut without regard to message bounds, so one message may arrive over several
        // Feed calls: a 4096-byte body spans at least three pieces.
        for (size_t pos = 0; pos < stream.size(); pos += 1500) {
            const size_t n = std::min<size_t>(1500, stream.size() - pos);
            decoder.Feed(stream.data() + pos, n);
            while (decoder.Next(message) == sicct::EnvelopeDecoder::Status::Message) ++count;
        }
        benchmark::DoNotOptimize(count);
    }
    // Throughput is counted over the whole stream, with whatever BuildMessage puts around the
    // bodies.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(stream.size()));
}
BENCHMARK(BM_EnvelopeDecode)->Arg(2)->Arg(256)->Arg(4096);

}  // namespace
