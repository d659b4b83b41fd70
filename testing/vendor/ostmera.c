/* Stand-in of the display dialog library. Built twice: with ShowCtDisp and, for "the function is
   missing", without it (PIN_STANDIN_WITHOUT_EXPORT). Written in C so that dlclose really unloads it. */
#include <stdlib.h>
#include <string.h>

#include "testing/vendor/pin_control.h"

#define EXPORT __attribute__((visibility("default")))

static OstmeraRecord g_record;
static uint16_t g_result;
static int g_hasText;
static char g_text[PIN_STANDIN_TEXT_CAPACITY];
static int g_writeStatus;
static uint32_t g_status;

EXPORT void ostmera_reset(void) {
    memset(&g_record, 0, sizeof g_record);
    g_result = 0;
    g_hasText = 0;
    memset(g_text, 0, sizeof g_text);
    g_writeStatus = 0;
    g_status = 0;
}

EXPORT void ostmera_script(uint16_t result, const char* text, int writeStatus, uint32_t status) {
    g_result = result;
    g_hasText = text != 0;
    memset(g_text, 0, sizeof g_text);
    if (text) strncpy(g_text, text, sizeof g_text - 1);
    g_writeStatus = writeStatus;
    g_status = status;
}

EXPORT void ostmera_record(OstmeraRecord* out) {
    if (out) *out = g_record;
}

#ifndef PIN_STANDIN_WITHOUT_EXPORT
EXPORT uint16_t ShowCtDisp(int32_t mode, int32_t number, int32_t p2, const char* text, int32_t waitSeconds,
                           int32_t lastByte, void** textBlock, uint32_t* status) {
    ++g_record.calls;
    g_record.mode = mode;
    g_record.number = number;
    g_record.p2 = p2;
    g_record.waitSeconds = waitSeconds;
    g_record.lastByte = lastByte;
    memset(g_record.text, 0, sizeof g_record.text);
    if (text) strncpy(g_record.text, text, sizeof g_record.text - 1);
    g_record.blockWasNull = textBlock && *textBlock == 0;
    g_record.statusIn = status ? *status : 0xFFFFFFFFu;
    if (g_hasText && textBlock) {
        char* block = malloc(strlen(g_text) + 1);
        if (block) strcpy(block, g_text);
        *textBlock = block;
    }
    if (g_writeStatus && status) *status = g_status;
    return g_result;
}
#endif
