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

/* ---- Display dialog: libOstmera.so (INPUT 0x16, OUTPUT 0x17) ----------------------------------
   0 = failure. *textBlock: NULL or a malloc'd zero-terminated text, freed by the caller with free().
   *status: low 16 bits = SW1 SW2. */
#define DUROR_DISPLAY_LIBRARY "Ostmera.dll"
#define DUROR_DISPLAY_FUNCTION "ShowCtDisp"
typedef uint16_t (*ShowCtDispFn)(int32_t mode, int32_t number, int32_t p2, const char* text, int32_t waitSeconds,
                                 int32_t lastByte, void** textBlock, uint32_t* status);

/* ---- PIN dialog: libTravlin.so (PIN pad path of PERFORM / MODIFY VERIFICATION) ------------------
   Both functions optional, results ignored; ShowDlg returns at once. */
#define DUROR_PIN_DIALOG_LIBRARY "Travlin.dll"
#define DUROR_PIN_DIALOG_SHOW "ShowDlg"
#define DUROR_PIN_DIALOG_CLOSE "CloseDlg"
typedef int32_t (*ShowDlgFn)(int32_t mode /* 0 verify, 1 change */, int32_t pinLength, int32_t timeoutSeconds);
typedef int32_t (*CloseDlgFn)(void);

/* ---- Secure PIN entry provider: the module named by the reader feature SecurePinEntryModule ------
   The provider only borrows the records and texts for the call. The two records without pointers
   keep their 32-bit layouts (pcsc-lite's context and handle stay below 2^31); the text record has
   8-byte pointers. */
#define DUROR_SPR_CONNECT "SprConnect"
#define DUROR_SPR_VERIFY "SprReaderVerifyEx"
#define DUROR_SPR_MODIFY "SprReaderModifyEx"
#define SPR_E_INVALID_HANDLE 0x80100003u
#define SPR_TEXT_SLOTS 10
#define SPR_COMMAND_CAPACITY 256

#pragma pack(push, 1)
typedef struct SprConnectData { /* 270; packed, else sizeof is 272 */
    uint32_t Context;           /*   0 */
    uint32_t CardHandle;        /*   4 */
    uint8_t TimeoutSeconds;     /*   8 */
    uint8_t Zero9;              /*   9 */
    uint8_t EntryValidation;    /*  10: 1 fixed length, 2 variable */
    uint8_t Zero11;             /*  11 */
    uint8_t Object52[258];      /*  12: '52' object as found, rest zero */
} SprConnectData;
#pragma pack(pop)

typedef struct SprPinParameters { /* 20, natural layout */
    uint32_t CodingFlags;         /*  0 */
    uint16_t Format2;             /*  4 */
    uint16_t MinLength;           /*  6 */
    uint16_t MaxLength;           /*  8 */
    uint8_t Zero10[6];            /* 10 */
    uint16_t PinOffset;           /* 16 */
    uint16_t NewPinOffset;        /* 18 */
} SprPinParameters;

typedef struct SprDisplayTexts {  /* LP64: 104 */
    uint32_t Size;                /*  0: 104 */
    uint32_t Zero4;               /*  4 */
    char* Text[SPR_TEXT_SLOTS];   /*  8 + 8k; owned by the caller */
    uint8_t Zero88[16];           /* 88 */
} SprDisplayTexts;

typedef uint32_t (*SprConnectFn)(SprConnectData*);
typedef int32_t (*SprReaderVerifyExFn)(SprDisplayTexts* texts /* NULL without '50' */, SprPinParameters* params,
                                       uint8_t* command /* 256 bytes */, uint16_t commandLength,
                                       uint8_t statusWord[2] /* SW1, SW2 */);
typedef SprReaderVerifyExFn SprReaderModifyExFn;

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

#ifdef __cplusplus
#include <bit>
#include <cstddef>
static_assert(std::endian::native == std::endian::little, "the vendor records are little-endian");
static_assert(sizeof(SprConnectData) == 270 && offsetof(SprConnectData, TimeoutSeconds) == 8 &&
              offsetof(SprConnectData, EntryValidation) == 10 && offsetof(SprConnectData, Object52) == 12);
static_assert(sizeof(SprPinParameters) == 20 && offsetof(SprPinParameters, Format2) == 4 &&
              offsetof(SprPinParameters, MinLength) == 6 && offsetof(SprPinParameters, MaxLength) == 8 &&
              offsetof(SprPinParameters, PinOffset) == 16 && offsetof(SprPinParameters, NewPinOffset) == 18);
static_assert(sizeof(SprDisplayTexts) == 104 && offsetof(SprDisplayTexts, Text) == 8 &&
              offsetof(SprDisplayTexts, Zero88) == 88);
#endif

#endif /* DUROR_VENDOR_ABI_H */
