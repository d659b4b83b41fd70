/*
 * Builds the byte strings of the session commands and the terminal records that the device tests
 * feed in and compare with.
 */
#pragma once
// Records and helpers of the SICCT device tests.
#include <string>

#include "duror/common/cdeviceinfo.h"
#include "tests/duror_core/bytes.h"

inline const Bytes kSelectOpen = {0x80, 0x20, 0x00, 0x00};
inline const Bytes kResetOpen = {0x80, 0x11, 0x00, 0x00};
inline const Bytes kSelectClose = {0x80, 0x20, 0x00, 0x01};
inline const Bytes kResetClose = {0x20, 0x11, 0x00, 0x00};

inline Bytes InitSession(uint8_t tag) {
    // Length 08 covers the tag, the 06 and the six bytes after it; the last 00 stands outside that
    // length.
    return {0x80, 0x28, 0x00, 0x00, 0x08, tag, 0x06, 0x13, 0x00, 0x13, 0x00, 0x13, 0x00, 0x00};
}
inline Bytes CloseSession(const Bytes& data) {
    // The length is one byte, so data may hold at most 255 bytes; empty data gives 80 29 00 00 00.
    return Cat({{0x80, 0x29, 0x00, 0x00, static_cast<uint8_t>(data.size())}, data});
}

// A terminal as discovery describes it.
inline CDeviceInfo Terminal(int32_t type, const std::string& mac, const std::string& logicalName,
                            uint16_t version = 0x0114, const std::string& ip = "127.0.0.1") {
    CDeviceInfo d;
    d.ConnectionType = type;
    d.SetLogicalName(logicalName);
    d.SetName("KT");
    d.SicctVersion = version;
    // Without a MAC the IP address is left out as well.
    if (!mac.empty()) d.SetAdditionalInfo("IP-Address=" + ip + ";MAC-Address=" + mac + ";");
    return d;
}
