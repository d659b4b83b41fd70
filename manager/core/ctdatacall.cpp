#include "manager/core/ctdatacall.h"

#include <cstring>
#include <map>

CtDataCall::CtDataCall(const uint8_t* data, uint16_t length, CtDataFunction fn)
    : lenc(length), command(data, data + (data ? length : 0)), response(new uint8_t[kResponseSize]()), function(fn) {}

int CallCtData(CtDataCall* call) {
    if (!call || !call->function) return -1;
    const int8_t result = call->function(call->ctn, &call->dad, &call->sad, call->lenc, call->command.data(),
                                         &call->lenr, call->response.get());
    return result;
}

namespace AbandonedCtDataCalls {

namespace {

struct Registry {
    std::mutex mutex;
    std::map<std::string, int> running;
};

// Leaked on purpose: a detached call may end while the process runs its exit handlers.
Registry& TheRegistry() {
    static Registry* registry = new Registry;
    return *registry;
}

}  // namespace

void Add(const std::string& library) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    ++r.running[library];
}

void Remove(const std::string& library) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.running.find(library);
    if (it != r.running.end() && --it->second <= 0) r.running.erase(it);
}

int Running(const std::string& library) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.running.find(library);
    return it == r.running.end() ? 0 : it->second;
}

int Total() {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    int total = 0;
    for (const auto& [library, n] : r.running) total += n;
    return total;
}

}  // namespace AbandonedCtDataCalls
