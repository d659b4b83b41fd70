#pragma once
// Byte helpers shared by the access-layer tests: concatenation, the elements of a discovery
// answer, and exactly sized copies so that any over-read fails under AddressSanitizer.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

using Bytes = std::vector<uint8_t>;

inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The elements of the usual discovery answer: version 1.20, 192.168.1.20, port 4742, a MAC, "KT1".
inline const Bytes kVersion = {0x80, 0x02, 0x01, 0x14};
inline const Bytes kAddress = {0x81, 0x04, 0xC0, 0xA8, 0x01, 0x14};
inline const Bytes kPort = {0x82, 0x02, 0x12, 0x86};
inline const Bytes kMac = {0x83, 0x06, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
inline const Bytes kName = {0x84, 0x03, 0x4B, 0x54, 0x31};

// A copy in an allocation of exactly its size.
struct Exact {
    explicit Exact(const Bytes& b) : size(b.size()), data(new uint8_t[b.size() ? b.size() : 1]) {
        if (size) std::memcpy(data.get(), b.data(), size);
    }
    size_t size;
    std::unique_ptr<uint8_t[]> data;
};
