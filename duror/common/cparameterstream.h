#pragma once
// A named, versioned container of typed automation values under signed keys, with its own byte form:
//   name NUL, Version, HeaderValue1, Id, HeaderValue2, HeaderValue3 (4 bytes each, little-endian),
//   then per value in ascending key order: key (4), type (2), length L (4), L bytes.
// By convention the parameters sit under the keys 0 to n - 2 and the result under n - 1.
//
// Blocks handed to the caller (GetValue's copy, Serialize's block, VariantToBytes' buffer) come from
// std::malloc with at least 1 byte, so a value without bytes still yields a block; the caller frees
// them with std::free. VariantToBytes frees a buffer it replaces the same way.
#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "duror/common/cvalue.h"
#include "duror/common/olevalues.h"

class CParameterStream {
public:
    static constexpr uint32_t kVersion = 0x00010000;
    static constexpr size_t kMaxNameLength = 31;
    // Nesting of by-reference and array values followed; anything deeper converts to nothing.
    static constexpr int kMaxVariantDepth = 16;

    CParameterStream();
    // Takes the values only for a name of at most 31 characters; an id of 0 takes the next
    // stream id. A longer (or null) name keeps every default and takes no id.
    CParameterStream(const char* name, uint32_t headerValue1, uint32_t headerValue2, uint32_t id);
    virtual ~CParameterStream();
    CParameterStream(const CParameterStream&) = delete;
    CParameterStream& operator=(const CParameterStream&) = delete;

    // The next value of the process-wide id counter (the first is 1).
    static uint32_t NextStreamId();

    // Stores a copy of length bytes under key unless the key holds a value already. VT_I4 | VT_BYREF
    // with length 0 stores 4 zero bytes; no data with a length above 0 stores nothing.
    void AddValue(int32_t key, VARTYPE type, const void* data, uint32_t length);
    // The value under key: its type, a malloc'd copy of its bytes and their count; 0 when absent.
    int GetValue(int32_t key, VARTYPE* type, uint8_t** data, uint32_t* length) const;
    void RemoveValue(int32_t key);
    // For VT_I4, VT_BOOL and their by-reference types under a key below the value count minus 1:
    // copies the 4 (I4) or 2 (BOOL) bytes of a value of exactly that type and length; else 0.
    int GetParameter(int32_t key, VARTYPE type, void* buffer) const;
    // Copies the 4 bytes of a VT_I4 | VT_BYREF value under the last key (value count minus 1);
    // otherwise the buffer stays untouched.
    void GetResultValue(void* buffer) const;

    void SetHeaderValue3(uint32_t value) { m_HeaderValue3 = value; }
    uint32_t GetHeaderValue3() const { return m_HeaderValue3; }
    void SetHeaderValue1(uint32_t value) { m_HeaderValue1 = value; }

    // The byte form in a new block; 0 when it cannot be had or its size does not fit 32 bits.
    int Serialize(uint8_t** buffer, uint32_t* size) const;
    // Adds the values of a block (keys already held keep theirs) and takes its name and header
    // fields; 0 for a missing block, a name without NUL in its first 32 bytes or another version,
    // and then the stream stays as it was.
    int Deserialize(const uint8_t* block, uint32_t size);

    // The bytes of an automation value into *buffer; a buffer of another length than the value's
    // size, or none, is replaced by a new one. *length is the value's size.
    static void VariantToBytes(const VARIANT* variant, uint32_t* length, uint8_t** buffer);
    static uint32_t VariantDataSize(const VARIANT* variant);
    // The product of the element counts of the array's dimensions, 1 without array or dimension;
    // saturates at UINT64_MAX.
    static uint64_t SafeArrayElementCount(const VARIANT* variant);

private:
    static std::atomic<uint32_t> s_StreamIdCounter;

    std::map<int32_t, CValue> m_Values;
    uint32_t m_HeaderValue3 = 0;
    std::string m_Name;
    uint32_t m_HeaderValue1 = 0;
    uint32_t m_Id = 0;
    uint32_t m_HeaderValue2 = 0;
    uint32_t m_Version = kVersion;
};
