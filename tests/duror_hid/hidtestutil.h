#pragma once
// Shared pieces of the HID tests: discovery answers, SICCT messages and a device probe.
#include <unistd.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "duror/common/hid/chiddevice.h"

namespace hidtest {

// Waits (bounded) until cond holds.
template <typename F>
bool Eventually(F cond, int ms = 5000) {
    for (int waited = 0; waited < ms; waited += 2) {
        if (cond()) return true;
        usleep(2000);
    }
    return cond();
}

// A service-information answer naming the terminal; padded with an unknown element to `size`
// bytes (at least 32) when given.
inline std::vector<uint8_t> Answer(const std::string& name = "KT1", size_t size = 0) {
    std::vector<uint8_t> a = {0x80, 0x02, 0x01, 0x14, 0x81, 0x04, 0xC0, 0xA8, 0x01, 0x14, 0x82, 0x02,
                              0x12, 0x86, 0x83, 0x06, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    a.push_back(0x84);
    a.push_back(uint8_t(name.size()));
    a.insert(a.end(), name.begin(), name.end());
    a.insert(a.end(), {0x85, 0x03, 0x8A, 0x01, 0x10});
    if (size >= a.size() + 2) {
        const size_t pad = size - a.size() - 2;
        a.push_back(0x99);
        a.push_back(uint8_t(pad));
        a.insert(a.end(), pad, 0);
    }
    return a;
}

// R_COMMAND envelope with the given body.
inline std::vector<uint8_t> Response(uint16_t sequence, const std::vector<uint8_t>& body) {
    const uint8_t header[] = {0x83, 0x00, 0x00, uint8_t(sequence >> 8), uint8_t(sequence), 0x00,
                              uint8_t(body.size() >> 24), uint8_t(body.size() >> 16), uint8_t(body.size() >> 8),
                              uint8_t(body.size())};
    std::vector<uint8_t> m;
    m.reserve(sizeof header + body.size());
    m.insert(m.end(), std::begin(header), std::end(header));
    m.insert(m.end(), body.begin(), body.end());
    return m;
}

// EVENT envelope: code at byte 10, byte 12 as given.
inline std::vector<uint8_t> Event(uint8_t code, uint8_t byte12 = 0) {
    return {0x50, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, code, 0x00, byte12};
}

// A C_COMMAND with a small body, as Write sends it.
inline std::vector<uint8_t> Command(uint16_t sequence, size_t bodyLength = 5) {
    std::vector<uint8_t> m = {0x6B, 0x00, 0x00, uint8_t(sequence >> 8), uint8_t(sequence), 0x00, 0x00, 0x00, 0x00,
                              uint8_t(bodyLength)};
    for (size_t i = 0; i < bodyLength; ++i) m.push_back(uint8_t(0x20 + i));
    return m;
}

// Reaches the protected stop event of the transport.
class ProbeDevice : public CHidDevice {
public:
    using CHidDevice::CHidDevice;
    bool StopSignalled() { return WaitStop(0); }
    std::thread::id ListenerId() const { return m_ListenerThread.get_id(); }
};

}  // namespace hidtest
