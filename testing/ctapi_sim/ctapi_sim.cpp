// CT-API stand-in library: CT_init and CT_data over a simulated terminal in CT-API mode, and the
// control functions of the tests. Built as a module with hidden symbols and without unique
// symbols, and with no iostreams or thread_local, so that dlclose really unloads it.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <type_traits>

#include "duror/common/ctapi.h"
#include "testing/ctapi_sim/ctapi_sim_state.h"

namespace ctapisim {

namespace {

// A hang without a time ends after this long at the latest.
constexpr int kLongestHangMs = 30000;

State* g_state = nullptr;

void Record(State& s, int function, uint16_t ctn, uint16_t pn, const uint8_t* dad, const uint8_t* sad,
            uint16_t lenc, const uint8_t* command, const uint16_t* lenr) {
    Call c;
    c.info.function = function;
    c.info.ctn = ctn;
    c.info.pn = pn;
    c.info.dad = dad ? *dad : 0;
    c.info.sad = sad ? *sad : 0;
    c.info.lenc = lenc;
    c.info.lenr = lenr ? *lenr : 0;
    if (command) c.command.assign(command, command + lenc);
    c.info.commandLength = c.command.size();
    s.calls.push_back(std::move(c));
}

// The newest rule that applies to this command; every rule whose prefix matches counts the call.
const AnswerRule* AnswerRuleFor(State& s, const std::vector<uint8_t>& body) {
    const AnswerRule* chosen = nullptr;
    for (AnswerRule& r : s.answers) {
        if (body.size() < r.prefix.size() || !std::equal(r.prefix.begin(), r.prefix.end(), body.begin())) continue;
        ++r.seen;
        if (r.k == 0 || r.seen == r.k) chosen = &r;
    }
    return chosen;
}

void WaitInHang(State& s, std::unique_lock<std::mutex>& lock, int number) {
    for (const Hang& h : s.hangs) {
        if (h.k != number) continue;
        const unsigned releases = s.releases;
        ++s.hanging;
        const int ms = h.ms < 0 ? kLongestHangMs : h.ms;
        s.cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return s.releases != releases; });
        --s.hanging;
        return;
    }
}

}  // namespace

State& TheState() {
    if (!g_state) g_state = new State;
    return *g_state;
}

int ResultFor(int function, uint16_t ctn, uint16_t pn) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Record(s, function, ctn, pn, nullptr, nullptr, 0, nullptr, nullptr);
    const int number = ++s.counts[function];
    int result = 0;
    for (const ResultRule& r : s.results)
        if (r.function == function && (r.k == 0 || r.k == number)) result = r.result;
    return result;
}

// Frees the state when the module unloads, so that a leak check sees nothing of it.
struct StateOwner {
    ~StateOwner() {
        delete g_state;
        g_state = nullptr;
    }
};
StateOwner g_owner;

}  // namespace ctapisim

using ctapisim::State;
using ctapisim::TheState;

extern "C" CTAPI_SIM_EXPORT int8_t CT_init(uint16_t ctn, uint16_t pn) {
    const int result = ctapisim::ResultFor(CTAPI_SIM_INIT, ctn, pn);
    if (ctn != 1) return -1;
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (result == 0) {
        s.initialised = true;
        s.model.SetCtApiMode(true);
    }
    return static_cast<int8_t>(result);
}

extern "C" CTAPI_SIM_EXPORT int8_t CT_data(uint16_t ctn, uint8_t* dad, uint8_t* sad, uint16_t lenc, uint8_t* command,
                                           uint16_t* lenr, uint8_t* response) {
    State& s = TheState();
    std::unique_lock<std::mutex> lock(s.mutex);
    ctapisim::Record(s, CTAPI_SIM_DATA, ctn, 0, dad, sad, lenc, command, lenr);
    const int number = ++s.counts[CTAPI_SIM_DATA];
    if (ctn != 1 || !dad || !sad || *dad != 1 || *sad != 2 || !lenr || !response || (lenc && !command) ||
        !s.initialised)
        return -1;
    const std::vector<uint8_t> body(command, command + lenc);
    const ctapisim::AnswerRule* rule = ctapisim::AnswerRuleFor(s, body);
    const int result = rule ? rule->result : 0;
    const bool hasAnswer = rule && rule->hasAnswer;
    const std::vector<uint8_t> ruled = hasAnswer ? rule->answer : std::vector<uint8_t>{};
    const int reported = rule ? rule->reportedLength : -1;
    lock.unlock();
    const std::vector<uint8_t> own = s.model.Respond(body);
    lock.lock();
    ctapisim::WaitInHang(s, lock, number);
    if (result != 0 && !hasAnswer) return static_cast<int8_t>(result);
    const std::vector<uint8_t>& answer = hasAnswer ? ruled : own;
    if (answer.size() > *lenr) return -11;
    std::memcpy(response, answer.data(), answer.size());
    *lenr = static_cast<uint16_t>(reported >= 0 ? reported : static_cast<int>(answer.size()));
    *dad = 2;
    *sad = 1;
    return static_cast<int8_t>(result);
}

static_assert(std::is_same_v<decltype(&CT_init), CtInitFunction>);
static_assert(std::is_same_v<decltype(&CT_data), CtDataFunction>);

extern "C" {

CTAPI_SIM_EXPORT void ctapi_sim_reset(void) {
    State& s = TheState();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.hanging) return;  // a waiting call still uses the state
    }
    delete &s;
    ctapisim::g_state = new State;
}

CTAPI_SIM_EXPORT void ctapi_sim_set_result(int function, int k, int result) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.results.push_back({function, k, result});
}

CTAPI_SIM_EXPORT void ctapi_sim_set_answer(const uint8_t* prefix, size_t prefixLength, int k, int result,
                                           const uint8_t* answer, size_t answerLength, int reportedLength) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    ctapisim::AnswerRule r;
    if (prefix) r.prefix.assign(prefix, prefix + prefixLength);
    r.k = k;
    r.result = result;
    r.hasAnswer = answerLength > 0 || result == 0;
    if (answer) r.answer.assign(answer, answer + answerLength);
    r.reportedLength = reportedLength;
    s.answers.push_back(std::move(r));
}

CTAPI_SIM_EXPORT void ctapi_sim_hang(int k, int ms) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.hangs.push_back({k, ms});
}

CTAPI_SIM_EXPORT void ctapi_sim_release(void) {
    State& s = TheState();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        ++s.releases;
    }
    s.cv.notify_all();
}

CTAPI_SIM_EXPORT int ctapi_sim_hanging(void) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.hanging;
}

CTAPI_SIM_EXPORT size_t ctapi_sim_call_count(void) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.calls.size();
}

CTAPI_SIM_EXPORT int ctapi_sim_call(size_t index, CtApiSimCall* out, uint8_t* command, size_t capacity) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (index >= s.calls.size()) return 0;
    const ctapisim::Call& c = s.calls[index];
    if (out) *out = c.info;
    if (command) std::memcpy(command, c.command.data(), std::min(capacity, c.command.size()));
    return 1;
}

CTAPI_SIM_EXPORT size_t ctapi_sim_firmware(uint8_t* out, size_t capacity) {
    const std::vector<uint8_t> firmware = TheState().model.Firmware();
    if (out) std::memcpy(out, firmware.data(), std::min(capacity, firmware.size()));
    return firmware.size();
}

}  // extern "C"
