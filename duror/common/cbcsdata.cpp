#include "duror/common/cbcsdata.h"

#include <cstring>

#include "duror/common/clogging.h"

CBCSData::~CBCSData() = default;

int32_t CBCSData::SetData(const uint8_t* dad, const uint8_t* sad, uint8_t* data, const uint16_t* length) {
    if (!dad || !sad || !data || !length || *length == 0) return -1;
    m_DAD = *dad;
    m_SAD = *sad;
    m_Data = data;
    m_Length = *length;
    m_Capacity = *length;
    return 0;
}

bool CBCSData::CopyData(const uint8_t* source, uint16_t count, uint16_t offset) {
    if (count == 0) return true;
    if (!m_Data || !source || uint32_t(offset) + count > m_Capacity) return false;
    std::memmove(m_Data + offset, source, count);
    return true;
}

void CBCSData::SetStatusWord(uint8_t sw1, uint8_t sw2) {
    if (!m_Data || m_Capacity < 2) return;
    m_Data[0] = sw1;
    m_Data[1] = sw2;
    m_Length = 2;
}

uint16_t CBCSData::GetStatusWord() const {
    if (m_Length < 2 || !m_Data) return 0xFFFF;
    const uint8_t sw1 = m_Data[m_Length - 2];
    const uint8_t sw2 = m_Data[m_Length - 1];
    CLogging::Log(LogLevel::Info, "CtApi", "apRes->GetDataLen()", m_Length, __FILE__, __LINE__);
    CLogging::Log(LogLevel::Info, "CtApi", "apRes->GetData()[apRes->GetDataLen() - 2]", sw1, __FILE__, __LINE__);
    CLogging::Log(LogLevel::Info, "CtApi", "apRes->GetData()[apRes->GetDataLen() - 1]", sw2, __FILE__, __LINE__);
    return static_cast<uint16_t>((sw1 << 8) | sw2);
}
