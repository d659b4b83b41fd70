#pragma once
// One side of a CT-API exchange: destination and source address and a view on the caller's bytes.
// The object never owns, allocates or frees the bytes. In a response the length is the capacity
// when the exchange starts and the number of bytes written when it ends.
#include <cstdint>

class CBCSData {
public:
    CBCSData() = default;
    virtual ~CBCSData();
    CBCSData(const CBCSData&) = default;
    CBCSData& operator=(const CBCSData&) = default;

    // Takes the four values in the CT_data manner (the bytes are not copied). -1 and nothing
    // changed when a pointer is missing or the length is 0; otherwise 0. The accepted length is
    // kept as the buffer's capacity, which SetDataLen does not change.
    int32_t SetData(const uint8_t* dad, const uint8_t* sad, uint8_t* data, const uint16_t* length);

    uint8_t GetDAD() const { return m_DAD; }
    uint8_t GetSAD() const { return m_SAD; }
    void SetDAD(uint8_t dad) { m_DAD = dad; }
    void SetSAD(uint8_t sad) { m_SAD = sad; }
    uint8_t* GetData() const { return m_Data; }
    uint16_t GetDataLen() const { return m_Length; }
    void SetDataLen(uint16_t length) { m_Length = length; }

    // Copies count bytes to offset; false (nothing written) when they would pass the capacity.
    bool CopyData(const uint8_t* source, uint16_t count, uint16_t offset);
    // The buffer becomes SW1 SW2, length 2; nothing happens below a capacity of 2.
    void SetStatusWord(uint8_t sw1, uint8_t sw2);
    // SW1 SW2 of the last two bytes, 0xFFFF when there are fewer than two (or no bytes at all).
    uint16_t GetStatusWord() const;

private:
    uint8_t m_DAD = 1;
    uint8_t m_SAD = 0;
    uint8_t* m_Data = nullptr;
    uint16_t m_Length = 0;
    uint16_t m_Capacity = 0;  // the length SetData accepted
};
