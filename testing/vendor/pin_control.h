/* Control of the display dialog, PIN dialog and secure PIN entry provider stand-ins
   (libOstmera.so, libTravlin.so, libSprStandIn.so), for tests only. A test opens the same file as
   the code under test and resolves these functions by name, so both reach one instance. Records
   live in fixed-size static arrays: nothing of them is on the heap when the module is unloaded. */
#ifndef TESTING_VENDOR_PIN_CONTROL_H
#define TESTING_VENDOR_PIN_CONTROL_H

#include <stdint.h>

#include "duror/duror/vendor_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PIN_STANDIN_TEXT_CAPACITY 300

/* ---- libOstmera.so: ShowCtDisp -------------------------------------------------------------- */
typedef struct {
    int calls;
    int32_t mode, number, p2, waitSeconds, lastByte;
    char text[PIN_STANDIN_TEXT_CAPACITY]; /* copy of the display text */
    int blockWasNull;                     /* *textBlock was NULL on entry */
    uint32_t statusIn;                    /* *status on entry */
} OstmeraRecord;
void ostmera_reset(void);
/* result: the return value; text: the block to hand back (malloc'd per call), NULL for none;
   writeStatus: whether *status is written with status. */
void ostmera_script(uint16_t result, const char* text, int writeStatus, uint32_t status);
void ostmera_record(OstmeraRecord* out);
typedef void (*OstmeraResetFn)(void);
typedef void (*OstmeraScriptFn)(uint16_t, const char*, int, uint32_t);
typedef void (*OstmeraRecordFn)(OstmeraRecord*);

/* ---- libTravlin.so: ShowDlg, CloseDlg in the order they came -------------------------------- */
#define TRAVLIN_EVENT_CAPACITY 16
typedef struct {
    int kind; /* 1 ShowDlg, 2 CloseDlg */
    int32_t mode, pinLength, timeoutSeconds;
} TravlinEvent;
typedef struct {
    int count;
    TravlinEvent events[TRAVLIN_EVENT_CAPACITY];
} TravlinRecord;
void travlin_reset(void);
void travlin_record(TravlinRecord* out);
typedef void (*TravlinResetFn)(void);
typedef void (*TravlinRecordFn)(TravlinRecord*);

/* ---- libSprStandIn.so: SprConnect, SprReaderVerifyEx, SprReaderModifyEx ---------------------- */
typedef struct {
    int connectCalls, verifyCalls, modifyCalls;
    uint8_t connectData[sizeof(SprConnectData)]; /* byte copies of the records */
    uint8_t parameters[sizeof(SprPinParameters)];
    uint8_t command[SPR_COMMAND_CAPACITY];
    uint16_t commandLength;
    int textsNull;
    uint32_t size, zero4;
    int textPresent[SPR_TEXT_SLOTS];
    char texts[SPR_TEXT_SLOTS][PIN_STANDIN_TEXT_CAPACITY];
    int text01Same; /* Text[0] and Text[1] are one pointer */
    uint8_t zero88[16];
    uint8_t statusIn[2];
} SprRecord;
void spr_reset(void);
void spr_script(uint32_t connectResult, int32_t callResult, uint8_t sw1, uint8_t sw2);
void spr_record(SprRecord* out);
typedef void (*SprResetFn)(void);
typedef void (*SprScriptFn)(uint32_t, int32_t, uint8_t, uint8_t);
typedef void (*SprRecordFn)(SprRecord*);

#ifdef __cplusplus
}
#endif

#endif
