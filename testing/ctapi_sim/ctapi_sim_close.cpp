// CT_close of the stand-in; the variant without it leaves this file out.
#include <type_traits>

#include "duror/common/ctapi.h"
#include "testing/ctapi_sim/ctapi_sim_state.h"

extern "C" CTAPI_SIM_EXPORT int8_t CT_close(uint16_t ctn) {
    const int result = ctapisim::ResultFor(CTAPI_SIM_CLOSE, ctn, 0);
    ctapisim::State& s = ctapisim::TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (ctn == 1) s.initialised = false;
    return static_cast<int8_t>(ctn == 1 ? result : -1);
}
static_assert(std::is_same_v<decltype(&CT_close), CtCloseFunction>);
