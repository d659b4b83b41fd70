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

#ifdef __cplusplus
}
#endif

#endif /* DUROR_VENDOR_ABI_H */
