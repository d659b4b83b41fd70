/*
 * Appends values one after another to a caller's block, which must outlive the writer, with Put
 * and Zeros advancing one shared position. A Put or Zeros refused for lack of room leaves that
 * position alone, so a later, shorter one can still land.
 */
#pragma once
// Little-endian writing into a block of known size for the parameter stream; a write that would run
// past the block's end writes nothing.
#include <cstddef>
#include <cstdint>
#include <cstring>

class ParamStreamWriter {
public:
    ParamStreamWriter(uint8_t* block, size_t size) : m_Block(block), m_Size(size) {}

    void U8(uint8_t v) { Put(&v, 1); }
    void U16(uint16_t v) {
        const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
        Put(b, sizeof b);
    }
    void U32(uint32_t v) {
        const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                              static_cast<uint8_t>(v >> 24)};
        Put(b, sizeof b);
    }
    void U64(uint64_t v) {
        U32(static_cast<uint32_t>(v));
        U32(static_cast<uint32_t>(v >> 32));
    }
    void Zeros(size_t n) {
        if (n > m_Size - m_Pos) return;
        std::memset(m_Block + m_Pos, 0, n);
        m_Pos += n;
    }
    void Put(const void* data, size_t n) {
        // m_Pos never exceeds m_Size, so the subtraction cannot wrap, whereas m_Pos + n could.
        if (n == 0 || n > m_Size - m_Pos) return;
        std::memcpy(m_Block + m_Pos, data, n);
        m_Pos += n;
    }
    size_t Position() const { return m_Pos; }

private:
    uint8_t* m_Block;
    size_t m_Size;
    size_t m_Pos = 0;
};

inline uint32_t ParamStreamLe32(const uint8_t* p) {
    // The casts come before the shifts because a byte promoted to int could overflow at << 24.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
