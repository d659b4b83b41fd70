// The firmware run over the CT-API stand-in: packets without a login, the port number, a library
// without CT_close, a cancel during a packet, a rejected packet and a file that is gone.
#include <gtest/gtest.h>

#include <thread>

#include "manager/core/firmwarerun.h"
#include "manager/core/recordingsink.h"
#include "platform/timing.h"
#include "tests/manager_ctapi/ctapi_fixture.h"
#include "tests/manager_downloads/download_fixture.h"

namespace {

using ctapitest::SimControl;

class CtApiRunTest : public ::testing::Test {
protected:
    CtApiRunTest() {
        timing->ctapiPacketMsPerByte = 5;
        timing->ctapiResetUnitMs = 1;
        sim.Reset();
    }
    FirmwareInputs Inputs(const std::string& library = ctapitest::kStandIn, int32_t port = 1) {
        const dltest::Bytes b = dltest::Pattern(2048);
        testfs::WriteFile(path, std::string(b.begin(), b.end()));
        FirmwareInputs in;
        in.firmwarePath = path;
        in.useCtApi = true;
        in.version = 0x0114;
        in.ctApiPath = library;
        in.ctApiPort = port;
        return in;
    }
    std::string Notes() const { return sink.Compact(); }
    bool Has(const std::string& s) const { return (" " + Notes() + " ").find(" " + s + " ") != std::string::npos; }
    std::string LastIcon() const {
        std::string icon;
        for (const auto& n : sink.Notes())
            if (n.kind == WorkerNoteKind::Log && n.code == NoteCode::Icon) icon = RecordingSink::Compact(n);
        return icon;
    }
    // The number (from 1, among all CT_data calls) of the first DOWNLOAD DATA call of a good run.
    int FirstPacketCall() {
        int k = 0;
        for (const auto& c : sim.Calls(CTAPI_SIM_DATA)) {
            ++k;
            if (c.command.size() > 1 && c.command[1] == 0x25) return k;
        }
        return 0;
    }

    platform::ScopedTiming timing;
    SimControl sim{ctapitest::kStandIn};
    RecordingSink sink;
    CSicctClient client;
    dltest::RecordingView view;
    testfs::TempDir dir;
    std::string path = dir.File("fw.bin");
};

TEST_F(CtApiRunTest, TwoPacketsWithoutALoginAndTheEndOfASuccess) {
    FirmwareRun run(client, &sink, &view);
    run.Execute(Inputs());
    EXPECT_EQ(LastIcon(), "Icon1") << Notes();
    EXPECT_TRUE(Has("S(1024)"));
    EXPECT_TRUE(Has("L2006"));
    EXPECT_TRUE(Has("L6008"));
    EXPECT_FALSE(Has("A1")) << "no animation on this path";
    EXPECT_EQ(sim.Firmware(), dltest::Pattern(2048));
    int packets = 0, finish = 0;
    for (const auto& c : sim.Calls(CTAPI_SIM_DATA)) {
        if (c.command.size() < 2 || c.command[0] != 0x80) continue;
        if (c.command[1] == 0x25) {
            ++packets;
            EXPECT_EQ(c.command.size(), 1024u + 11) << "no Le";
        }
        finish += c.command[1] == 0x26;
    }
    EXPECT_EQ(packets, 2);
    EXPECT_EQ(finish, 1);
    EXPECT_EQ(sim.Calls(CTAPI_SIM_CLOSE).size(), 1u);
    EXPECT_EQ(view.calls, std::vector<std::string>{"end"});
}

TEST_F(CtApiRunTest, ThePortFieldsNumberGoesToCtInit) {
    for (const int32_t port : {4742, 0}) {
        sim.Reset();
        FirmwareRun run(client, &sink, &view);
        run.Execute(Inputs(ctapitest::kStandIn, port));
        const auto inits = sim.Calls(CTAPI_SIM_INIT);
        ASSERT_EQ(inits.size(), 1u);
        EXPECT_EQ(inits[0].info.pn, port);
    }
}

TEST_F(CtApiRunTest, ALibraryWithoutCtCloseEndsWithTheErrorIcon) {
    FirmwareRun run(client, &sink, &view);
    run.Execute(Inputs(ctapitest::kNoClose));
    EXPECT_EQ(LastIcon(), "Icon0");
}

TEST_F(CtApiRunTest, ARejectedPacketClosesAndEndsWithTheError) {
    sim.SetAnswer({0x80, 0x25}, 2, {0x64, 0x00});
    FirmwareRun run(client, &sink, &view);
    run.Execute(Inputs());
    EXPECT_TRUE(Has("L6009")) << Notes();
    EXPECT_TRUE(Has("L2006"));
    EXPECT_TRUE(Has("L6008"));
    EXPECT_EQ(LastIcon(), "Icon0");
    EXPECT_EQ(sim.Calls(CTAPI_SIM_CLOSE).size(), 1u);
}

TEST_F(CtApiRunTest, CancelWhileThePackageIsHeldEndsWithTheWarning) {
    {
        FirmwareRun dry(client, &sink, &view);
        dry.Execute(Inputs());
    }
    const int k = FirstPacketCall();
    ASSERT_GT(k, 0);
    sim.Reset();
    sink.Clear();
    sim.Hang(k, -1);
    FirmwareRun run(client, &sink, &view);
    run.Start(Inputs());
    ASSERT_TRUE(dltest::Until([&] { return sim.Hanging() > 0; }));
    run.Cancel().store(true);
    sim.Release();
    ASSERT_TRUE(sink.WaitFor([](const WorkerNote& n) { return n.kind == WorkerNoteKind::Busy && n.code == 1; }, 10000));
    run.Stop(5000);
    EXPECT_TRUE(Has("L1999"));
    EXPECT_EQ(LastIcon(), "Icon2") << Notes();
    EXPECT_EQ(sim.Calls(CTAPI_SIM_CLOSE).size(), 1u);
}

TEST_F(CtApiRunTest, AFirmwareFileThatIsGoneSendsNoPacket) {
    FirmwareInputs in = Inputs();
    in.firmwarePath = dir.File("missing.bin");
    FirmwareRun run(client, &sink, &view);
    run.Execute(in);
    EXPECT_EQ(LastIcon(), "Icon0");
    for (const auto& c : sim.Calls(CTAPI_SIM_DATA)) EXPECT_FALSE(c.command.size() > 1 && c.command[1] == 0x25);
}

}  // namespace
