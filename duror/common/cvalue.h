#pragma once
// One value of a parameter stream: a byte copy of the value, its key and its automation type.
#include <cstdint>
#include <vector>

#include "duror/common/olevalues.h"

class CValue {
public:
    CValue() = default;
    CValue(int32_t key, VARTYPE type, std::vector<uint8_t> data);
    virtual ~CValue();
    CValue(const CValue&) = default;
    CValue& operator=(const CValue&) = default;
    CValue(CValue&&) = default;
    CValue& operator=(CValue&&) = default;

    const uint8_t* Data() const { return m_Data.data(); }
    uint32_t Length() const { return static_cast<uint32_t>(m_Data.size()); }
    int32_t Key() const { return m_Key; }
    VARTYPE Type() const { return m_Type; }

private:
    std::vector<uint8_t> m_Data;  // empty when the value has no data
    int32_t m_Key = 0;
    VARTYPE m_Type = VT_EMPTY;
};
