// Whole diagnosis runs of a USB, HID or PC/SC terminal over the CT-API stand-in library: the notes
// in order, CT_close exactly once after every CT_init that succeeded, and CT_init's port.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "duror/common/peerpinstore.h"
#include "manager/core/adminsettings.h"
#include "manager/core/csicctclient.h"
#include "tests/manager_ctapi/ctapi_fixture.h"
#include "tests/manager_diagnosis/diagnosis_fixture.h"

namespace {

using ctapitest::Bytes;
using ctapitest::Hex;
using ctapitest::R;
using ctapitest::SimControl;

class CtApiRunTest : public ::testing::Test {
protected:
    CtApiRunTest() {
        timing->ctapiPacketMsPerByte = 1;
        timing->ctapiResetUnitMs = 1;
        timing->diagnosisCloseWaitMs = 5000;
        sim.Reset();
    }
    ~CtApiRunTest() override { run.reset(); }

    DiagnosisInputs Inputs(const std::string& library = ctapitest::kStandIn, uint32_t port = 0) {
        DiagnosisInputs in;
        in.port = port;
        in.major = 1;
        in.minor = 21;
        in.connectionType = 4;
        in.useCtApi = true;
        in.ctApiPath = library;
        return in;
    }
    void Diagnose(const DiagnosisInputs& in) {
        sink.Clear();
        run->Start(in);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (run->WorkerActive() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_FALSE(run->WorkerActive()) << sink.Compact();
    }
    size_t Closes() { return sim.Calls(CTAPI_SIM_CLOSE).size(); }

    platform::ScopedTiming timing;
    SimControl sim{ctapitest::kStandIn};
    FakeSettings settings;
    duror::MemoryPinStore pins;
    CSicctClient client{&settings, &pins};
    RecordingSink sink;
    diagtest::RecordingView view;
    std::unique_ptr<DiagnosisRun> run = std::make_unique<DiagnosisRun>(client, &sink, &view);
};

const std::string kOpening = "L2007 A1 " + R(128) + " " + R(138) + " " + R(104) + " L145 " + R(102);

TEST_F(CtApiRunTest, NotesAndTheCloseOfEveryOpenedSession) {
    struct Case {
        const char* what;
        int initResult;
        Bytes prefix;  // a CT_data answered with answer (result 0) or failing with result
        Bytes answer;
        int dataResult;
        int closeResult;
        std::string start;  // the notes begin so
        std::string end;    // and end so
        size_t closes;
        bool error;
    } cases[] = {
        {"CT_init -8", -8, {}, {}, 0, 0, "B0 Icon1 L2007 A1 L177 L181 Icon0 A0 B1", "", 0, true},
        {"opening 64 01", 0, Hex("80 58"), {0x64, 0x01}, 0, 0, "B0 Icon1 " + kOpening + " L143 L2006 L6008 L181",
         " Icon0 A0 B1", 1, true},
        {"clean", 0, {}, {}, 0, 0, "B0 Icon1 " + kOpening + " L2001", " L2006 L6008 A0 B1", 1, false},
        {"clean, CT_close -10", 0, {}, {}, 0, -10, "B0 Icon1 " + kOpening + " L2001", " L2006 L6008 A0 B1", 1, false},
        {"clean, CT_close -8", 0, {}, {}, 0, -8, "B0 Icon1 " + kOpening + " L2001", " L2006 L174 A0 B1", 1, false},
        {"firmware query fails", 0, Hex("80 13 00 46"), {}, -8, 0, "B0 Icon1 " + kOpening + " L2001",
         " Icon0 L2006 L6008 A0 B1", 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim.Reset();
        sim.SetResult(CTAPI_SIM_INIT, 1, c.initResult);
        sim.SetResult(CTAPI_SIM_CLOSE, 1, c.closeResult);
        if (!c.prefix.empty()) sim.SetAnswer(c.prefix, 1, c.answer, c.dataResult);
        Diagnose(Inputs());
        const std::string notes = sink.Compact();
        EXPECT_EQ(notes.rfind(c.start, 0), 0u) << notes;
        EXPECT_EQ(notes.size() >= c.end.size() ? notes.substr(notes.size() - c.end.size()) : notes, c.end) << notes;
        EXPECT_EQ(Closes(), c.closes);
        EXPECT_EQ(run->Error(), c.error);
    }
}

TEST_F(CtApiRunTest, ACleanRunReadsTheUnits) {
    Diagnose(Inputs());
    EXPECT_FALSE(run->Error()) << sink.Compact();
    EXPECT_FALSE(view.Calls("row ").empty()) << sink.Compact();
    EXPECT_EQ(view.Last("1054 "), "ZUVUD");
}

TEST_F(CtApiRunTest, ALibraryWithoutCtCloseIsNeverInitialised) {
    SimControl noClose{ctapitest::kNoClose};
    noClose.Reset();
    Diagnose(Inputs(ctapitest::kNoClose));
    EXPECT_EQ(sink.Compact(), "B0 Icon1 Icon0 A0 B1");
    EXPECT_TRUE(noClose.Calls(CTAPI_SIM_INIT).empty());
}

TEST_F(CtApiRunTest, CtInitTakesTheTerminalsPortOrOne) {
    for (auto [port, pn] : {std::pair<uint32_t, uint16_t>{5, 5}, {0, 1}}) {
        sim.Reset();
        Diagnose(Inputs(ctapitest::kStandIn, port));
        const auto inits = sim.Calls(CTAPI_SIM_INIT);
        ASSERT_EQ(inits.size(), 1u) << port;
        EXPECT_EQ(inits[0].info.pn, pn) << port;
    }
}

}  // namespace
