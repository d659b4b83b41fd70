#pragma once
// Waits until pcscd sees a card in (or out of) a reader: it asks the ATR about every 0.45 s, so an
// insertion shows after up to about 0.6 s.
#include <cstdint>
#include <string>

namespace platform {
class PcscApi;
}

namespace vicc {

inline constexpr int kCardWaitMs = 3000;

// GetStatusChange from UNAWARE, then from the last event state less CHANGED, until the reader
// reports PRESENT (present) or EMPTY (!present) or boundMs pass. The state also carries an event
// counter and INUSE, so one wake is not enough. False on time-out or a failed call.
bool WaitForCard(platform::PcscApi& api, int64_t context, const std::string& reader, bool present,
                 int boundMs = kCardWaitMs);

}  // namespace vicc
