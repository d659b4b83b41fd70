/* Stand-in of the firmware-check library. Built twice: with GetFWVersion and, for "the function is
   missing", without it (FWCHECK_WITHOUT_EXPORT). Written in C so that dlclose really unloads it. */
#include <string.h>

#include "duror/duror/vendor_abi.h"
#include "testing/vendor/fwcheck_control.h"

#define EXPORT __attribute__((visibility("default")))

static FwCheckRecord g_record;
static int g_write;
static uint32_t g_values[3];
static FwCheckHook g_hook;
static void* g_hookArgument;

EXPORT void fwcheck_reset(void) {
    memset(&g_record, 0, sizeof g_record);
    g_write = 0;
    memset(g_values, 0, sizeof g_values);
    g_hook = 0;
    g_hookArgument = 0;
}

EXPORT void fwcheck_script(int write, uint32_t v1, uint32_t v2, uint32_t v3) {
    g_write = write;
    g_values[0] = v1;
    g_values[1] = v2;
    g_values[2] = v3;
}

EXPORT void fwcheck_set_hook(FwCheckHook hook, void* argument) {
    g_hook = hook;
    g_hookArgument = argument;
}

EXPORT void fwcheck_record(FwCheckRecord* out) {
    if (out) *out = g_record;
}

#ifndef FWCHECK_WITHOUT_EXPORT
EXPORT int32_t GetFWVersion(long context, const char* readerName, uint32_t* version1, uint32_t* version2,
                            uint32_t* version3) {
    uint32_t* out[3] = {version1, version2, version3};
    ++g_record.calls;
    g_record.context = context;
    memset(g_record.name, 0, sizeof g_record.name);
    if (readerName) strncpy(g_record.name, readerName, sizeof g_record.name - 1);
    for (int i = 0; i < 3; ++i) {
        g_record.nonNull[i] = out[i] != 0;
        g_record.incoming[i] = out[i] ? *out[i] : 0;
    }
    g_record.hookResult = g_hook ? g_hook(g_hookArgument) : 0;
    if (g_write) {
        for (int i = 0; i < 3; ++i) {
            if (out[i]) *out[i] = g_values[i];
        }
    }
    return 0;
}
#endif
