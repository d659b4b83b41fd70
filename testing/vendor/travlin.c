/* Stand-in of the PIN dialog library. Built twice: with ShowDlg and CloseDlg and, for "the
   functions are missing", without them (PIN_STANDIN_WITHOUT_EXPORT). */
#include <string.h>

#include "testing/vendor/pin_control.h"

#define EXPORT __attribute__((visibility("default")))

static TravlinRecord g_record;

EXPORT void travlin_reset(void) { memset(&g_record, 0, sizeof g_record); }

EXPORT void travlin_record(TravlinRecord* out) {
    if (out) *out = g_record;
}

#ifndef PIN_STANDIN_WITHOUT_EXPORT
static void Add(int kind, int32_t mode, int32_t pinLength, int32_t timeoutSeconds) {
    if (g_record.count >= TRAVLIN_EVENT_CAPACITY) return;
    TravlinEvent* e = &g_record.events[g_record.count++];
    e->kind = kind;
    e->mode = mode;
    e->pinLength = pinLength;
    e->timeoutSeconds = timeoutSeconds;
}

EXPORT int32_t ShowDlg(int32_t mode, int32_t pinLength, int32_t timeoutSeconds) {
    Add(1, mode, pinLength, timeoutSeconds);
    return 0;
}

EXPORT int32_t CloseDlg(void) {
    Add(2, 0, 0, 0);
    return 0;
}
#endif
