#include "tests/manager_ctapi/ctapi_fixture.h"

#include <dlfcn.h>

#include "manager/core/hextext.h"

namespace ctapitest {

SimControl::SimControl(const std::string& path) {
    std::string error;
    if (!lib_.Open(path, &error)) ADD_FAILURE() << "stand-in does not load: " << error;
}

void SimControl::Reset() { Get<void (*)()>("ctapi_sim_reset")(); }

void SimControl::SetResult(int function, int k, int result) {
    Get<void (*)(int, int, int)>("ctapi_sim_set_result")(function, k, result);
}

void SimControl::SetAnswer(const Bytes& prefix, int k, const Bytes& answer, int result, int reportedLength) {
    Get<void (*)(const uint8_t*, size_t, int, int, const uint8_t*, size_t, int)>("ctapi_sim_set_answer")(
        prefix.data(), prefix.size(), k, result, answer.data(), answer.size(), reportedLength);
}

void SimControl::Hang(int k, int ms) { Get<void (*)(int, int)>("ctapi_sim_hang")(k, ms); }
void SimControl::Release() { Get<void (*)()>("ctapi_sim_release")(); }
int SimControl::Hanging() { return Get<int (*)()>("ctapi_sim_hanging")(); }

std::vector<Call> SimControl::Calls() {
    std::vector<Call> calls;
    const size_t n = Get<size_t (*)()>("ctapi_sim_call_count")();
    auto get = Get<int (*)(size_t, CtApiSimCall*, uint8_t*, size_t)>("ctapi_sim_call");
    for (size_t i = 0; i < n; ++i) {
        Call c{};
        get(i, &c.info, nullptr, 0);
        c.command.resize(c.info.commandLength);
        get(i, &c.info, c.command.data(), c.command.size());
        calls.push_back(std::move(c));
    }
    return calls;
}

std::vector<Call> SimControl::Calls(int function) {
    std::vector<Call> out;
    for (Call& c : Calls())
        if (c.info.function == function) out.push_back(std::move(c));
    return out;
}

Bytes SimControl::Firmware() {
    auto get = Get<size_t (*)(uint8_t*, size_t)>("ctapi_sim_firmware");
    Bytes out(get(nullptr, 0));
    get(out.data(), out.size());
    return out;
}

bool Loaded(const std::string& path) {
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
}

std::string R(int id) {
    switch (id) {
        case 102: return "R\"SICCT Init CT Session returned: \"";
        case 104: return "R\"SICCT Close CT Session returned: \"";
        case 105: return "R\"SICCT Download Init returned: \"";
        case 106: return "R\"SICCT Download Finish returned: \"";
        case 128: return "R\"Select SICCT Mode returned: \"";
        case 138: return "R\"BCS Reset CT returned: \"";
        default: return "R\"Unknown Command returned: \"";
    }
}

Bytes Hex(const std::string& text) {
    Bytes out;
    hextext::ParseHex(text, &out, 1 << 16);
    return out;
}

CtApiTest::CtApiTest() {
    timing_->ctapiPacketMsPerByte = 1;
    timing_->ctapiResetUnitMs = 1;
    sim_.Reset();
    wrapper_.SetNotifySink(&sink_);
}

std::unique_ptr<CCtApiWrapper> CtApiTest::Fresh() {
    sim_.Reset();
    sink_.Clear();
    auto wrapper = std::make_unique<CCtApiWrapper>();
    wrapper->SetNotifySink(&sink_);
    return wrapper;
}

void CtApiTest::Load() { ASSERT_TRUE(wrapper_.LoadDll(kStandIn, 1)); }

}  // namespace ctapitest
