#pragma once
// One CT_data call of a firmware packet, run on a thread of its own so that a library that does
// not return can be abandoned after its time limit. The block is shared by the worker and that
// thread and owns everything the library is given (command, addresses, lengths, response area),
// so a call that completes after it was abandoned writes only into its own block.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "duror/common/ctapi.h"

struct CtDataCall {
    static constexpr uint16_t kResponseSize = 0x7FFF;

    // ctn 1, dad 1, sad 2, lenr 0x7FFF, a cleared response area, a copy of the command.
    CtDataCall(const uint8_t* command, uint16_t length, CtDataFunction function);

    uint16_t ctn = 1;
    uint8_t dad = 1;
    uint8_t sad = 2;
    uint16_t lenc = 0;
    std::vector<uint8_t> command;
    uint16_t lenr = kResponseSize;
    std::unique_ptr<uint8_t[]> response;  // kResponseSize bytes
    CtDataFunction function = nullptr;

    // Completion, under mutex.
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    int result = -1;
    bool abandoned = false;
    std::string library;  // the registry key of an abandoned call
};

// Calls CT_data with the block's fields on the calling thread: its sign-extended result, -1
// without a block or a function.
int CallCtData(CtDataCall* call);

// The process-wide count of abandoned CT_data calls that are still running, per library file.
// Kept for the whole process (never destroyed), so that a call completing during exit still finds it.
namespace AbandonedCtDataCalls {
void Add(const std::string& library);
void Remove(const std::string& library);
int Running(const std::string& library);
int Total();
}  // namespace AbandonedCtDataCalls
