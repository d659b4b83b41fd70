/* The C interfaces of the vendor libraries the card paths load by name (platform::OpenVendorLibrary).
   x86-64 LP64, little-endian, plain C calling convention. Shared by duror and the stand-ins in
   testing/vendor/. One section per library. */
#ifndef DUROR_VENDOR_ABI_H
#define DUROR_VENDOR_ABI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Firmware check: libduradazodevor.so (GET STATUS 0x46) --------------------------------------
   context: the device's PC/SC context, pcsc-lite's SCARDCONTEXT (a long). readerName: zero-terminated.
   The caller zeroes the three out-values first and uses only *version1: its four bytes, most
   significant first, are the version characters. The return value is not used. */
#define DUROR_FWCHECK_LIBRARY "duradazodevor.dll" /* OpenVendorLibrary opens libduradazodevor.so */
#define DUROR_FWCHECK_FUNCTION "GetFWVersion"
typedef int32_t (*GetFWVersionFn)(long context, const char* readerName, uint32_t* version1, uint32_t* version2,
                                  uint32_t* version3);

/* ---- Memory cards: libzoqsyncapi.so (memory-card emulation) ----------------------------------------
   card: the connection record's CardHandle, pcsc-lite's SCARDHANDLE (a long). Every function returns
   0 or a PC/SC code: 0x8010006B wrong PIN, 0x8010006C PIN blocked. */
#define DUROR_MEMCARD_LIBRARY "zoqsyncapi.dll" /* OpenVendorLibrary opens libzoqsyncapi.so */
/* All 19 must resolve, in this order. */
#define DUROR_MEMCARD_FUNCTIONS                                                                          \
    "SCard2WBPReadData", "SCard2WBPChangePIN", "SCard2WBPCompareAndProtect", "SCard2WBPIsPinPresented",  \
        "SCard2WBPPresentPIN", "SCard2WBPReadProtectionMemory", "SCard2WBPWriteData",                    \
        "SCard2WBPReadErrorCounter", "SCard3WBPChangePIN", "SCard3WBPCompareAndProtect",                 \
        "SCard3WBPIsPinPresented", "SCard3WBPPresentPIN", "SCard3WBPReadData", "SCard3WBPVerifyProtectBit", \
        "SCard3WBPVerifyProtectBitEx", "SCard3WBPWriteData", "SCardI2CInit", "SCardI2CReadData",         \
        "SCardI2CWriteData"
#define DUROR_MEMCARD_FUNCTION_COUNT 19

/* The I2C card's parameters: 12 bytes, little-endian, no padding, passed by pointer. */
typedef struct ZoqI2CParams {
    uint32_t AddressBytes; /*  0: 1 when the memory is 256 bytes or smaller, else 2; upper bytes 0 */
    uint32_t PageSize;     /*  4 */
    uint32_t MemorySize;   /*  8 */
} ZoqI2CParams;

/* typeCode 0: use params; otherwise params is NULL and the code names the card type. */
typedef uint32_t (*SCardI2CInitFn)(long card, const ZoqI2CParams* params, uint32_t typeCode);
typedef uint32_t (*SCardI2CReadDataFn)(long card, uint8_t* buf, uint32_t bufLen, uint32_t address, uint32_t count);
typedef uint32_t (*SCardI2CWriteDataFn)(long card, const uint8_t* data, uint32_t dataLen, uint32_t address,
                                        uint32_t count);
/* 2WBP and 3WBP */
typedef uint32_t (*SCardWBPReadDataFn)(long card, uint32_t count, uint8_t* buf, uint32_t address);
typedef uint32_t (*SCard2WBPWriteDataFn)(long card, uint32_t count, const uint8_t* data, uint32_t address);
/* zero: always 0 */
typedef uint32_t (*SCard3WBPWriteDataFn)(long card, uint32_t count, const uint8_t* data, uint32_t address,
                                         uint32_t zero);
/* pinLen: 2WBP 3, 3WBP 2 */
typedef uint32_t (*SCardWBPPresentPINFn)(long card, uint32_t pinLen, const uint8_t* pin);
typedef uint32_t (*SCardWBPChangePINFn)(long card, uint32_t oldLen, const uint8_t* oldPin, uint32_t newLen,
                                        const uint8_t* newPin);
typedef uint32_t (*SCard2WBPReadErrorCounterFn)(long card, uint8_t* counter);
/* The other seven are only resolved; their signatures are not part of the contract. */

#ifdef __cplusplus
}
#endif

#endif /* DUROR_VENDOR_ABI_H */
