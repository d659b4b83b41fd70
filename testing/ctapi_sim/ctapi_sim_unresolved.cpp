// Makes the module depend on a function nothing defines: it must fail to load when every symbol
// is resolved at load time.
#include "testing/ctapi_sim/ctapi_sim_state.h"

extern "C" void ctapi_sim_function_nobody_defines(void);

extern "C" CTAPI_SIM_EXPORT void ctapi_sim_calls_missing(void) { ctapi_sim_function_nobody_defines(); }
