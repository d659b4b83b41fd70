/*
 * Resolves the memory-card functions by name and publishes the twelve that have typed members.
 * Load works on locals first and touches the object only once every name is found, so a failed
 * call leaves it as it was.
 */
#include "duror/duror/synccardlibrary.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

// The record crosses into C as it is laid out here; the card handle is pcsc-lite's long.
static_assert(sizeof(ZoqI2CParams) == 12);
static_assert(offsetof(ZoqI2CParams, AddressBytes) == 0);
static_assert(offsetof(ZoqI2CParams, PageSize) == 4);
static_assert(offsetof(ZoqI2CParams, MemorySize) == 8);
static_assert(std::is_same_v<int64_t, long>);

namespace {

// Load picks symbols by their index in this list, so reordering the names would bind members to
// the wrong functions.
constexpr const char* kFunctions[] = {DUROR_MEMCARD_FUNCTIONS};
static_assert(sizeof(kFunctions) / sizeof(kFunctions[0]) == DUROR_MEMCARD_FUNCTION_COUNT);

template <typename Fn>
Fn As(void* symbol) {
    // The cast checks nothing: the type chosen must match the library's real signature.
    return reinterpret_cast<Fn>(symbol);
}

}  // namespace

bool SyncCardLibrary::Load(const std::string& vendorFolder) {
    platform::DynamicLibrary library = platform::OpenVendorLibrary(DUROR_MEMCARD_LIBRARY, vendorFolder);
    if (!library.IsOpen()) return false;
    void* symbols[DUROR_MEMCARD_FUNCTION_COUNT] = {};
    for (size_t i = 0; i < DUROR_MEMCARD_FUNCTION_COUNT; ++i) {
        symbols[i] = library.Symbol(kFunctions[i]);
        if (!symbols[i]) return false;  // the library goes with `library`
    }
    ReadData2WBP = As<SCardWBPReadDataFn>(symbols[0]);
    ChangePIN2WBP = As<SCardWBPChangePINFn>(symbols[1]);
    PresentPIN2WBP = As<SCardWBPPresentPINFn>(symbols[4]);
    WriteData2WBP = As<SCard2WBPWriteDataFn>(symbols[6]);
    ReadErrorCounter2WBP = As<SCard2WBPReadErrorCounterFn>(symbols[7]);
    ChangePIN3WBP = As<SCardWBPChangePINFn>(symbols[8]);
    PresentPIN3WBP = As<SCardWBPPresentPINFn>(symbols[11]);
    ReadData3WBP = As<SCardWBPReadDataFn>(symbols[12]);
    WriteData3WBP = As<SCard3WBPWriteDataFn>(symbols[15]);
    I2CInit = As<SCardI2CInitFn>(symbols[16]);
    I2CReadData = As<SCardI2CReadDataFn>(symbols[17]);
    I2CWriteData = As<SCardI2CWriteDataFn>(symbols[18]);
    // The pointers above stay valid only while the library is open, so the object takes it over;
    // left in the local, it would be released on return.
    m_Library = std::move(library);
    return true;
}
