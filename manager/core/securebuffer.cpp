/*
 * Holds bytes in one fixed allocation, which Reset and the destructor wipe through Cleanse.
 */
#include "manager/core/securebuffer.h"

#include <openssl/crypto.h>

#include <cstring>

SecureBuffer::~SecureBuffer() { Cleanse(); }

void SecureBuffer::Reset(size_t capacity) {
    Cleanse();
    if (capacity == 0) return;
    m_Data = std::make_unique<uint8_t[]>(capacity);  // value-initialised: zero
    m_Capacity = capacity;
}

bool SecureBuffer::Append(const uint8_t* data, size_t n) {
    // m_Size never exceeds m_Capacity, so this subtraction cannot wrap, whereas m_Size + n could.
    if (n > m_Capacity - m_Size) return false;
    if (n) std::memcpy(m_Data.get() + m_Size, data, n);
    m_Size += n;
    return true;
}

void SecureBuffer::Cleanse() {
    if (m_Data) OPENSSL_cleanse(m_Data.get(), m_Capacity);
    m_Data.reset();
    m_Size = 0;
    m_Capacity = 0;
}
