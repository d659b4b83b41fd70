#pragma once
// One CT-BCS exchange of a fuzz target: a command over the input's APDU bytes (DAD as given, SAD 2)
// and a response buffer of the chosen capacity; an answer longer than that buffer is a fault.
#include <cstdint>
#include <functional>
#include <vector>

#include "duror/common/cbcscommand.h"
#include "duror/common/cbcsresponse.h"

namespace fuzz {

inline void BcsExchange(const std::function<int8_t(CBCSCommand*, CBCSResponse*)>& execute, uint8_t dad,
                        std::vector<uint8_t> apdu, uint16_t capacity) {
    uint8_t sad = 2;
    uint16_t length = static_cast<uint16_t>(apdu.size());
    CBCSCommand command;
    command.SetData(&dad, &sad, apdu.data(), &length);
    std::vector<uint8_t> answer(capacity ? capacity : 1);
    uint8_t rdad = 2, rsad = 1;
    uint16_t rlen = capacity;
    CBCSResponse response;
    response.SetData(&rdad, &rsad, answer.data(), &rlen);
    execute(&command, &response);
    if (response.GetDataLen() > capacity) __builtin_trap();
}

}  // namespace fuzz
