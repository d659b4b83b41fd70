#pragma once
// A byte buffer for requests that carry a secret: allocated once at its final size (it never
// grows, so no copy of the secret is left behind in freed memory) and cleansed with
// OPENSSL_cleanse when emptied or destroyed.
#include <cstddef>
#include <cstdint>
#include <memory>

class SecureBuffer {
public:
    SecureBuffer() = default;
    ~SecureBuffer();
    SecureBuffer(const SecureBuffer&) = delete;
    SecureBuffer& operator=(const SecureBuffer&) = delete;

    // Cleanses what was held and reserves exactly capacity zeroed bytes; size 0.
    void Reset(size_t capacity);
    // Appends within the capacity; false (nothing written) when it would not fit.
    bool Append(const uint8_t* data, size_t n);
    bool Append(uint8_t byte) { return Append(&byte, 1); }
    // Cleanses every byte of the capacity and frees the storage.
    void Cleanse();

    uint8_t* data() { return m_Data.get(); }
    const uint8_t* data() const { return m_Data.get(); }
    size_t size() const { return m_Size; }
    size_t capacity() const { return m_Capacity; }
    bool empty() const { return m_Size == 0; }

private:
    std::unique_ptr<uint8_t[]> m_Data;
    size_t m_Size = 0;
    size_t m_Capacity = 0;
};
