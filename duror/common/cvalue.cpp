#include "duror/common/cvalue.h"

#include <utility>

CValue::CValue(int32_t key, VARTYPE type, std::vector<uint8_t> data)
    : m_Data(std::move(data)), m_Key(key), m_Type(type) {}

CValue::~CValue() = default;
