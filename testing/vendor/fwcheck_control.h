/* Control of the firmware-check stand-in (libduradazodevor.so), for tests only. A test opens the
   same file as the code under test and resolves these functions by name, so both reach one
   instance. Every GetFWVersion call is recorded; the three out-values are written as scripted. */
#ifndef TESTING_VENDOR_FWCHECK_CONTROL_H
#define TESTING_VENDOR_FWCHECK_CONTROL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FWCHECK_NAME_CAPACITY 512

/* The last call as it arrived. */
typedef struct {
    int calls;                          /* GetFWVersion calls since the last reset */
    long context;
    char name[FWCHECK_NAME_CAPACITY];   /* the reader name, cut to the capacity */
    int nonNull[3];                     /* which out-pointers were given */
    uint32_t incoming[3];               /* the out-values as the caller passed them */
    int hookResult;                     /* what the hook returned during the call (0 without one) */
} FwCheckRecord;

typedef int (*FwCheckHook)(void* argument);

/* Forgets record, script and hook. */
void fwcheck_reset(void);
/* With write non-zero, the next calls store v1, v2, v3; otherwise the out-values stay. */
void fwcheck_script(int write, uint32_t v1, uint32_t v2, uint32_t v3);
/* Runs inside each call; its result lands in the record. */
void fwcheck_set_hook(FwCheckHook hook, void* argument);
void fwcheck_record(FwCheckRecord* out);

typedef void (*FwCheckResetFn)(void);
typedef void (*FwCheckScriptFn)(int, uint32_t, uint32_t, uint32_t);
typedef void (*FwCheckSetHookFn)(FwCheckHook, void*);
typedef void (*FwCheckRecordFn)(FwCheckRecord*);

#ifdef __cplusplus
}
#endif

#endif
