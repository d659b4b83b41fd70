/* Stand-in of a secure PIN entry provider. Built twice: with all three entry points and, for "an
   entry point is missing", without SprReaderModifyEx (PIN_STANDIN_WITHOUT_EXPORT). */
#include <string.h>

#include "testing/vendor/pin_control.h"

#define EXPORT __attribute__((visibility("default")))

static SprRecord g_record;
static uint32_t g_connectResult;
static int32_t g_callResult;
static uint8_t g_sw[2];

EXPORT void spr_reset(void) {
    memset(&g_record, 0, sizeof g_record);
    g_connectResult = 0;
    g_callResult = 0;
    g_sw[0] = 0x90;
    g_sw[1] = 0x00;
}

EXPORT void spr_script(uint32_t connectResult, int32_t callResult, uint8_t sw1, uint8_t sw2) {
    g_connectResult = connectResult;
    g_callResult = callResult;
    g_sw[0] = sw1;
    g_sw[1] = sw2;
}

EXPORT void spr_record(SprRecord* out) {
    if (out) *out = g_record;
}

EXPORT uint32_t SprConnect(SprConnectData* data) {
    ++g_record.connectCalls;
    if (data) memcpy(g_record.connectData, data, sizeof *data);
    return g_connectResult;
}

static int32_t Record(SprDisplayTexts* texts, SprPinParameters* params, uint8_t* command, uint16_t commandLength,
                      uint8_t statusWord[2]) {
    if (params) memcpy(g_record.parameters, params, sizeof *params);
    if (command) memcpy(g_record.command, command, SPR_COMMAND_CAPACITY);
    g_record.commandLength = commandLength;
    g_record.textsNull = texts == 0;
    if (texts) {
        g_record.size = texts->Size;
        g_record.zero4 = texts->Zero4;
        for (int i = 0; i < SPR_TEXT_SLOTS; ++i) {
            g_record.textPresent[i] = texts->Text[i] != 0;
            if (texts->Text[i]) strncpy(g_record.texts[i], texts->Text[i], PIN_STANDIN_TEXT_CAPACITY - 1);
        }
        g_record.text01Same = texts->Text[0] == texts->Text[1];
        memcpy(g_record.zero88, texts->Zero88, sizeof g_record.zero88);
    }
    if (statusWord) {
        g_record.statusIn[0] = statusWord[0];
        g_record.statusIn[1] = statusWord[1];
        statusWord[0] = g_sw[0];
        statusWord[1] = g_sw[1];
    }
    return g_callResult;
}

EXPORT int32_t SprReaderVerifyEx(SprDisplayTexts* texts, SprPinParameters* params, uint8_t* command,
                                 uint16_t commandLength, uint8_t statusWord[2]) {
    ++g_record.verifyCalls;
    return Record(texts, params, command, commandLength, statusWord);
}

#ifndef PIN_STANDIN_WITHOUT_EXPORT
EXPORT int32_t SprReaderModifyEx(SprDisplayTexts* texts, SprPinParameters* params, uint8_t* command,
                                 uint16_t commandLength, uint8_t statusWord[2]) {
    ++g_record.modifyCalls;
    return Record(texts, params, command, commandLength, statusWord);
}
#endif
