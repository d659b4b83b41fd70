/* Stand-in of the memory-card library. Built twice: with all 19 functions and, for "a function is
   missing", without SCard3WBPVerifyProtectBitEx (ZOQSYNC_WITHOUT_EXPORT). Written in C so that
   dlclose really unloads it. Memory lives in one fixed image; every call is recorded. */
#include <string.h>

#include "duror/duror/vendor_abi.h"
#include "testing/vendor/zoqsync_control.h"

#define EXPORT __attribute__((visibility("default")))

#define OUT_OF_IMAGE 0x80100004u /* invalid parameter */
#define WRONG_PIN 0x8010006Bu

static uint8_t g_image[ZOQSYNC_IMAGE_CAPACITY];
static uint32_t g_imageSize;
static uint8_t g_pin[8];
static uint32_t g_pinLength;
static uint8_t g_counter;
static uint32_t g_acceptedCode;
static int g_i2cSelected;
static uint32_t g_fail[ZS_FunctionCount];
static ZoqSyncCall g_calls[ZOQSYNC_CALL_CAPACITY];
static int g_callCount;
static int g_outOfImage;

static ZoqSyncCall* Record(int function, long card) {
    static ZoqSyncCall overflow;
    ZoqSyncCall* c = g_callCount < ZOQSYNC_CALL_CAPACITY ? &g_calls[g_callCount] : &overflow;
    ++g_callCount;
    memset(c, 0, sizeof *c);
    c->function = function;
    c->card = card;
    return c;
}

static void KeepData(ZoqSyncCall* c, const uint8_t* data, uint32_t length) {
    uint32_t room = ZOQSYNC_DATA_CAPACITY - c->dataLength;
    uint32_t n = length < room ? length : room;
    if (data && n) memcpy(c->data + c->dataLength, data, n);
    c->dataLength += n;
}

/* True when [address, address + count) lies in the image; counts the access otherwise. */
static int InImage(uint32_t address, uint32_t count) {
    if ((uint64_t)address + count <= g_imageSize) return 1;
    ++g_outOfImage;
    return 0;
}

static uint32_t ReadImage(uint8_t* buf, uint32_t address, uint32_t count, int i2c) {
    if (!buf || !InImage(address, count)) return OUT_OF_IMAGE;
    if (i2c && !g_i2cSelected) {
        memset(buf, 0xFF, count);
    } else {
        memcpy(buf, g_image + address, count);
    }
    return 0;
}

static uint32_t WriteImage(const uint8_t* data, uint32_t address, uint32_t count) {
    if (!data || !InImage(address, count)) return OUT_OF_IMAGE;
    memcpy(g_image + address, data, count);
    return 0;
}

static uint32_t PresentPin(uint32_t length, const uint8_t* pin) {
    if (!pin || length != g_pinLength) return WRONG_PIN;
    return memcmp(pin, g_pin, length) == 0 ? 0 : WRONG_PIN;
}

static uint32_t ChangePin(uint32_t oldLength, const uint8_t* oldPin, uint32_t newLength, const uint8_t* newPin) {
    if (PresentPin(oldLength, oldPin) != 0) return WRONG_PIN;
    if (!newPin || newLength > sizeof g_pin) return OUT_OF_IMAGE;
    memcpy(g_pin, newPin, newLength);
    g_pinLength = newLength;
    return 0;
}

/* ---- control ---- */

EXPORT void zoqsync_reset(void) {
    memset(g_image, 0, sizeof g_image);
    g_imageSize = 0;
    memset(g_pin, 0, sizeof g_pin);
    g_pinLength = 0;
    g_counter = 0;
    g_acceptedCode = 0;
    g_i2cSelected = 0;
    memset(g_fail, 0, sizeof g_fail);
    g_callCount = 0;
    g_outOfImage = 0;
}

EXPORT void zoqsync_set_image(const uint8_t* image, uint32_t size) {
    if (size > ZOQSYNC_IMAGE_CAPACITY) size = ZOQSYNC_IMAGE_CAPACITY;
    memset(g_image, 0, sizeof g_image);
    if (image && size) memcpy(g_image, image, size);
    g_imageSize = size;
}

EXPORT void zoqsync_image(uint8_t* out, uint32_t size) {
    if (out) memcpy(out, g_image, size < g_imageSize ? size : g_imageSize);
}

EXPORT void zoqsync_set_pin(const uint8_t* pin, uint32_t length) {
    if (length > sizeof g_pin) length = sizeof g_pin;
    if (pin && length) memcpy(g_pin, pin, length);
    g_pinLength = length;
}

EXPORT void zoqsync_set_counter(uint8_t counter) { g_counter = counter; }

EXPORT void zoqsync_accept_i2c(uint32_t code) { g_acceptedCode = code; }

EXPORT void zoqsync_fail(int function, uint32_t code) {
    if (function >= 0 && function < ZS_FunctionCount) g_fail[function] = code;
}

EXPORT int zoqsync_calls(ZoqSyncCall* out, int capacity) {
    int n = g_callCount < ZOQSYNC_CALL_CAPACITY ? g_callCount : ZOQSYNC_CALL_CAPACITY;
    if (out) memcpy(out, g_calls, sizeof(ZoqSyncCall) * (size_t)(n < capacity ? n : capacity));
    return g_callCount;
}

EXPORT int zoqsync_out_of_image(void) { return g_outOfImage; }

/* ---- the library ---- */

EXPORT uint32_t SCardI2CInit(long card, const ZoqI2CParams* params, uint32_t typeCode) {
    ZoqSyncCall* c = Record(ZS_I2CInit, card);
    c->args[0] = typeCode;
    if (params) {
        c->hasParams = 1;
        memcpy(c->params, params, sizeof c->params);
    }
    if (g_fail[ZS_I2CInit]) return g_fail[ZS_I2CInit];
    if (!params) g_i2cSelected = typeCode != 0 && typeCode == g_acceptedCode;
    return 0;
}

EXPORT uint32_t SCardI2CReadData(long card, uint8_t* buf, uint32_t bufLen, uint32_t address, uint32_t count) {
    ZoqSyncCall* c = Record(ZS_I2CReadData, card);
    c->args[0] = bufLen;
    c->args[1] = address;
    c->args[2] = count;
    if (g_fail[ZS_I2CReadData]) return g_fail[ZS_I2CReadData];
    if (count > bufLen) {
        ++g_outOfImage;
        return OUT_OF_IMAGE;
    }
    return ReadImage(buf, address, count, 1);
}

EXPORT uint32_t SCardI2CWriteData(long card, const uint8_t* data, uint32_t dataLen, uint32_t address,
                                  uint32_t count) {
    ZoqSyncCall* c = Record(ZS_I2CWriteData, card);
    c->args[0] = dataLen;
    c->args[1] = address;
    c->args[2] = count;
    KeepData(c, data, count < dataLen ? count : dataLen);
    if (g_fail[ZS_I2CWriteData]) return g_fail[ZS_I2CWriteData];
    if (count > dataLen) {
        ++g_outOfImage;
        return OUT_OF_IMAGE;
    }
    return WriteImage(data, address, count);
}

static uint32_t WbpRead(int function, long card, uint32_t count, uint8_t* buf, uint32_t address) {
    ZoqSyncCall* c = Record(function, card);
    c->args[0] = count;
    c->args[1] = address;
    if (g_fail[function]) return g_fail[function];
    return ReadImage(buf, address, count, 0);
}

EXPORT uint32_t SCard2WBPReadData(long card, uint32_t count, uint8_t* buf, uint32_t address) {
    return WbpRead(ZS_2WBPReadData, card, count, buf, address);
}

EXPORT uint32_t SCard3WBPReadData(long card, uint32_t count, uint8_t* buf, uint32_t address) {
    return WbpRead(ZS_3WBPReadData, card, count, buf, address);
}

EXPORT uint32_t SCard2WBPWriteData(long card, uint32_t count, const uint8_t* data, uint32_t address) {
    ZoqSyncCall* c = Record(ZS_2WBPWriteData, card);
    c->args[0] = count;
    c->args[1] = address;
    KeepData(c, data, count);
    if (g_fail[ZS_2WBPWriteData]) return g_fail[ZS_2WBPWriteData];
    return WriteImage(data, address, count);
}

EXPORT uint32_t SCard3WBPWriteData(long card, uint32_t count, const uint8_t* data, uint32_t address, uint32_t zero) {
    ZoqSyncCall* c = Record(ZS_3WBPWriteData, card);
    c->args[0] = count;
    c->args[1] = address;
    c->args[2] = zero;
    KeepData(c, data, count);
    if (g_fail[ZS_3WBPWriteData]) return g_fail[ZS_3WBPWriteData];
    return WriteImage(data, address, count);
}

static uint32_t Present(int function, long card, uint32_t pinLen, const uint8_t* pin) {
    ZoqSyncCall* c = Record(function, card);
    c->args[0] = pinLen;
    KeepData(c, pin, pinLen);
    if (g_fail[function]) return g_fail[function];
    return PresentPin(pinLen, pin);
}

EXPORT uint32_t SCard2WBPPresentPIN(long card, uint32_t pinLen, const uint8_t* pin) {
    return Present(ZS_2WBPPresentPIN, card, pinLen, pin);
}

EXPORT uint32_t SCard3WBPPresentPIN(long card, uint32_t pinLen, const uint8_t* pin) {
    return Present(ZS_3WBPPresentPIN, card, pinLen, pin);
}

static uint32_t Change(int function, long card, uint32_t oldLen, const uint8_t* oldPin, uint32_t newLen,
                       const uint8_t* newPin) {
    ZoqSyncCall* c = Record(function, card);
    c->args[0] = oldLen;
    c->args[1] = newLen;
    KeepData(c, oldPin, oldLen);
    KeepData(c, newPin, newLen);
    if (g_fail[function]) return g_fail[function];
    return ChangePin(oldLen, oldPin, newLen, newPin);
}

EXPORT uint32_t SCard2WBPChangePIN(long card, uint32_t oldLen, const uint8_t* oldPin, uint32_t newLen,
                                   const uint8_t* newPin) {
    return Change(ZS_2WBPChangePIN, card, oldLen, oldPin, newLen, newPin);
}

EXPORT uint32_t SCard3WBPChangePIN(long card, uint32_t oldLen, const uint8_t* oldPin, uint32_t newLen,
                                   const uint8_t* newPin) {
    return Change(ZS_3WBPChangePIN, card, oldLen, oldPin, newLen, newPin);
}

EXPORT uint32_t SCard2WBPReadErrorCounter(long card, uint8_t* counter) {
    Record(ZS_2WBPReadErrorCounter, card);
    if (g_fail[ZS_2WBPReadErrorCounter]) return g_fail[ZS_2WBPReadErrorCounter];
    if (!counter) return OUT_OF_IMAGE;
    *counter = g_counter;
    return 0;
}

/* Resolved but never called by the emulator: a call is only recorded. */
#define UNCALLED(name, function)                  \
    EXPORT uint32_t name(long card) {             \
        Record(function, card);                   \
        return 0;                                 \
    }

UNCALLED(SCard2WBPCompareAndProtect, ZS_2WBPCompareAndProtect)
UNCALLED(SCard2WBPIsPinPresented, ZS_2WBPIsPinPresented)
UNCALLED(SCard2WBPReadProtectionMemory, ZS_2WBPReadProtectionMemory)
UNCALLED(SCard3WBPCompareAndProtect, ZS_3WBPCompareAndProtect)
UNCALLED(SCard3WBPIsPinPresented, ZS_3WBPIsPinPresented)
UNCALLED(SCard3WBPVerifyProtectBit, ZS_3WBPVerifyProtectBit)
#ifndef ZOQSYNC_WITHOUT_EXPORT
UNCALLED(SCard3WBPVerifyProtectBitEx, ZS_3WBPVerifyProtectBitEx)
#endif
