#include "testing/vicc/waitforcard.h"

#include <chrono>

#include "platform/pcscapi.h"

namespace vicc {

bool WaitForCard(platform::PcscApi& api, int64_t context, const std::string& reader, bool present, int boundMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    platform::PcscReaderState state;
    state.reader = reader;
    state.currentState = pcsc::kStateUnaware;
    const uint32_t wanted = present ? pcsc::kStatePresent : pcsc::kStateEmpty;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        state.eventState = 0;
        const uint32_t rv = api.GetStatusChange(context, static_cast<uint32_t>(left), &state, 1);
        if (rv == pcsc::kTimeout) return false;
        if (rv != pcsc::kSuccess) return false;
        if (state.eventState & wanted) return true;
        state.currentState = state.eventState & ~pcsc::kStateChanged;
    }
}

}  // namespace vicc
