/* Control of the memory-card stand-in (libzoqsyncapi.so), for tests only. A test opens the same file
   as the code under test and resolves these functions by name, so both reach one instance. The
   stand-in holds a memory image, a PIN, the 2WBP error counter (the 3WBP counter is image byte 1021)
   and the I2C type code it accepts; every call of the 19 functions is recorded. */
#ifndef TESTING_VENDOR_ZOQSYNC_CONTROL_H
#define TESTING_VENDOR_ZOQSYNC_CONTROL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZOQSYNC_IMAGE_CAPACITY 32768
#define ZOQSYNC_CALL_CAPACITY 64
#define ZOQSYNC_DATA_CAPACITY 300

/* The functions in the order of DUROR_MEMCARD_FUNCTIONS. */
enum ZoqSyncFunction {
    ZS_2WBPReadData, ZS_2WBPChangePIN, ZS_2WBPCompareAndProtect, ZS_2WBPIsPinPresented, ZS_2WBPPresentPIN,
    ZS_2WBPReadProtectionMemory, ZS_2WBPWriteData, ZS_2WBPReadErrorCounter, ZS_3WBPChangePIN,
    ZS_3WBPCompareAndProtect, ZS_3WBPIsPinPresented, ZS_3WBPPresentPIN, ZS_3WBPReadData,
    ZS_3WBPVerifyProtectBit, ZS_3WBPVerifyProtectBitEx, ZS_3WBPWriteData, ZS_I2CInit, ZS_I2CReadData,
    ZS_I2CWriteData, ZS_FunctionCount
};

/* One call as it arrived. args: the numeric arguments after the card in their order (lengths,
   addresses, counts, the type code, the 3WBP write's zero). data: the bytes written, or the PIN(s). */
typedef struct {
    int function;
    long card;
    uint32_t args[4];
    int hasParams;      /* SCardI2CInit got a record */
    uint8_t params[12]; /* its bytes as they lay in memory */
    uint32_t dataLength;
    uint8_t data[ZOQSYNC_DATA_CAPACITY];
} ZoqSyncCall;

/* Empty image of 0 bytes, no PIN, counter 0, no I2C code, no failures, no record. */
void zoqsync_reset(void);
void zoqsync_set_image(const uint8_t* image, uint32_t size);
/* Copies the image (at most size bytes) into out. */
void zoqsync_image(uint8_t* out, uint32_t size);
void zoqsync_set_pin(const uint8_t* pin, uint32_t length);
void zoqsync_set_counter(uint8_t counter);
/* Reads give FF until SCardI2CInit names this code. */
void zoqsync_accept_i2c(uint32_t code);
/* The function answers code (0: its own behaviour) and does nothing else. */
void zoqsync_fail(int function, uint32_t code);
/* Copies at most capacity calls; returns how many there were. */
int zoqsync_calls(ZoqSyncCall* out, int capacity);
/* Accesses outside the image (or past a buffer's stated length); each also failed. */
int zoqsync_out_of_image(void);

typedef void (*ZoqSyncResetFn)(void);
typedef void (*ZoqSyncSetImageFn)(const uint8_t*, uint32_t);
typedef void (*ZoqSyncImageFn)(uint8_t*, uint32_t);
typedef void (*ZoqSyncSetPinFn)(const uint8_t*, uint32_t);
typedef void (*ZoqSyncSetCounterFn)(uint8_t);
typedef void (*ZoqSyncAcceptI2CFn)(uint32_t);
typedef void (*ZoqSyncFailFn)(int, uint32_t);
typedef int (*ZoqSyncCallsFn)(ZoqSyncCall*, int);
typedef int (*ZoqSyncOutOfImageFn)(void);

#ifdef __cplusplus
}
#endif

#endif
