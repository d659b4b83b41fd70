// GetTLVData, the simple-TLV search of the secure PIN entry, over a command's data of any bytes:
// every object asked for (a tag, the n-th occurrence, an output buffer of the chosen capacity).
#include <cstdint>
#include <cstring>
#include <memory>

#include "duror/duror/cpcscdevicesecure.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const uint8_t tag = in.Byte();
    const uint32_t n = in.Byte();
    const uint32_t capacity = in.Byte() + 1u;
    const std::vector<uint8_t> rest = in.Rest();
    // Blocks of exactly their sizes, so that a read or write past them is seen.
    std::unique_ptr<uint8_t[]> block(new uint8_t[rest.size() + 1]);
    if (!rest.empty()) std::memcpy(block.get(), rest.data(), rest.size());
    std::unique_ptr<uint8_t[]> out(new uint8_t[capacity]);
    uint32_t got = capacity;
    const int found = CPCSCDeviceSecure::GetTLVData(tag, block.get(), static_cast<uint32_t>(rest.size()), out.get(),
                                                    &got, n);
    if (found == 1 && (got > capacity || got < 2 || out[0] != tag)) __builtin_trap();
    return 0;
}
