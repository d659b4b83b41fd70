// The parameter stream's byte form: a block of any bytes read into a stream, every value taken out
// again, and the stream written and read back into a fresh one, which must hold the same values.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "duror/common/cparameterstream.h"
#include "fuzz/fuzz_log.h"

namespace {

// Every key from -2 to count + 1 with its value, as the callers ask for them.
void ReadAll(const CParameterStream& stream) {
    for (int32_t key = -2; key < 40; ++key) {
        VARTYPE type = 0;
        uint8_t* bytes = nullptr;
        uint32_t length = 0;
        if (stream.GetValue(key, &type, &bytes, &length)) std::free(bytes);
        uint8_t buffer[4] = {};
        stream.GetParameter(key, VT_I4, buffer);
        stream.GetParameter(key, VT_BOOL | VT_BYREF, buffer);
    }
    uint8_t result[4] = {};
    stream.GetResultValue(result);
}

bool SameValues(const CParameterStream& a, const CParameterStream& b) {
    for (int32_t key = -2; key < 40; ++key) {
        VARTYPE ta = 0, tb = 0;
        uint8_t *da = nullptr, *db = nullptr;
        uint32_t la = 0, lb = 0;
        const int ga = a.GetValue(key, &ta, &da, &la);
        const int gb = b.GetValue(key, &tb, &db, &lb);
        const bool same = ga == gb && (!ga || (ta == tb && la == lb && std::memcmp(da, db, la) == 0));
        std::free(da);
        std::free(db);
        if (!same) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::LogToStandardErrorOnly();
    // A block of exactly the input's size, so that a read past it is seen.
    std::unique_ptr<uint8_t[]> block(new uint8_t[size ? size : 1]);
    if (size > 0) std::memcpy(block.get(), data, size);
    CParameterStream stream;
    if (!stream.Deserialize(block.get(), static_cast<uint32_t>(size))) return 0;
    ReadAll(stream);
    uint8_t* written = nullptr;
    uint32_t length = 0;
    if (!stream.Serialize(&written, &length)) return 0;
    CParameterStream again;
    const int read = again.Deserialize(written, length);
    std::free(written);
    if (!read || !SameValues(stream, again)) __builtin_trap();
    return 0;
}
