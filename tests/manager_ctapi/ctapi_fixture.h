#pragma once
// The CT-API wrapper against the stand-in library: the test loads the same file as the wrapper
// and reaches the stand-in's control functions through it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "manager/core/cctapiwrapper.h"
#include "manager/core/recordingsink.h"
#include "platform/dynamiclibrary.h"
#include "platform/timing.h"
#include "testing/ctapi_sim/ctapi_sim_control.h"

namespace ctapitest {

using Bytes = std::vector<uint8_t>;

const std::string kStandIn = CTAPI_SIM;
const std::string kNoClose = CTAPI_SIM_NOCLOSE;
const std::string kUnresolved = CTAPI_SIM_UNRESOLVED;

struct Call {
    CtApiSimCall info;
    Bytes command;
};

class SimControl {
public:
    explicit SimControl(const std::string& path);
    void Reset();
    void SetResult(int function, int k, int result);
    // Answer (with result 0) or result for CT_data number k among the calls starting with prefix.
    void SetAnswer(const Bytes& prefix, int k, const Bytes& answer, int result = 0, int reportedLength = -1);
    void Hang(int k, int ms);
    void Release();
    int Hanging();
    std::vector<Call> Calls();
    std::vector<Call> Calls(int function);
    Bytes Firmware();
    // Drops the test's own handle (before asking whether the library is still loaded).
    void Close() { lib_.Close(); }

private:
    platform::DynamicLibrary lib_;
    template <typename F>
    F Get(const char* name) {
        return reinterpret_cast<F>(lib_.Symbol(name));
    }
};

// Whether path is mapped now, without loading it.
bool Loaded(const std::string& path);
// The note shorthand of a record of command id's label.
std::string R(int id);
Bytes Hex(const std::string& text);

class CtApiTest : public ::testing::Test {
protected:
    CtApiTest();
    // The wrapper loaded with the stand-in at port 1.
    void Load();
    // A new wrapper reporting to the sink, with the stand-in and the sink emptied: one case of a table.
    std::unique_ptr<CCtApiWrapper> Fresh();

    platform::ScopedTiming timing_;
    SimControl sim_{kStandIn};
    RecordingSink sink_;
    CCtApiWrapper wrapper_;
};

}  // namespace ctapitest
