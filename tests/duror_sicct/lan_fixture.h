/*
 * Takes a SICCT device through a whole session against simulated peers. A test calls
 * StartTerminal, which scripts the server's answers and announces its port through the responder,
 * and then RunSession, whose device gets its transport from Factory and finds the terminal by its
 * MAC. The server has to run before the terminal is described, because the announced port is read
 * from it. The device lives only inside RunSession, while server, responder and pin store are
 * members, so the recorded messages can still be read after Close.
 */
#pragma once
// The SICCT device over the real LAN transport: a discovery responder on 0.0.0.0:4742 and a SICCT
// server on 127.0.0.1 inside the test's own network namespace, found through a loopback adapter.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "duror/common/cbcscommand.h"
#include "duror/common/cbcsresponse.h"
#include "duror/common/clandevice.h"
#include "duror/common/csicctdevice.h"
#include "duror/common/peerpinstore.h"
#include "platform/timing.h"
#include "testing/logcapture/logcapture.h"
#include "testing/netns/netns_harness.h"
#include "testing/sicct_sim/sicct_sim.h"
#include "tests/duror_sicct/sicct_fixture.h"

class SicctLanTest : public logcapture::LogCaptureTest {
protected:
    static constexpr const char* kMac = "02:11:22:33:44:55";

    void SetUp() override {
        NETNS_REQUIRE();
        timing->lanDiscoveryQuietMs = 300;
        timing->lanListenerReadyWaitMs = 300;
        timing->lanIdleTimeoutMs = 5000;
        timing->tlsConnectMs = 2000;
        timing->tlsHandshakeMs = 2000;
        timing->sicctOpenWaitMs = 2000;
        timing->sicctCloseWaitMs = 2000;
        timing->sicctCloseSessionWaitMs = 2000;
    }

    // Starts the server (plain or TLS 1.0) with the session's answers and the responder describing
    // terminal M at the server's port with the given protocol ids.
    void StartTerminal(bool tls, const sicctsim::Bytes& protocols) {
        sicctsim::ServerOptions options;
        options.mode = tls ? sicctsim::TlsMode::Tls : sicctsim::TlsMode::Plain;
        std::string error;
        // A failed ASSERT leaves only this method, so a caller that must not go on without a
        // server has to check HasFatalFailure itself.
        ASSERT_TRUE(server.Start(options, &error)) << error;
        // Three session bytes in front of 90 00. RunSession expects the same 01 02 03 in the
        // closing message.
        Answer({0x80, 0x28}, {0x01, 0x02, 0x03, 0x90, 0x00});
        // 80 20 serves the select of both Open and Close, which differ only in their last byte.
        // The resets need two entries, as Open sends 80 11 and Close 20 11.
        for (const auto& key : {sicctsim::Bytes{0x80, 0x20}, sicctsim::Bytes{0x80, 0x11}, sicctsim::Bytes{0x20, 0x11},
                                sicctsim::Bytes{0x80, 0x29}})
            Answer(key, {0x90, 0x00});
        Answer({0x20, 0x13}, {0x46, 0x01, 0x41, 0x90, 0x00});

        sicctsim::TerminalDescription m;
        m.ip = {127, 0, 0, 1};
        m.port = server.Port();
        m.mac = sicctsim::ParseMac(kMac);
        m.protocols = protocols;
        responder.AddTerminal(m);
        sicctsim::ResponderOptions ro;  // 0.0.0.0:4742, answers to the request's address
        ASSERT_TRUE(responder.Start(ro, &error)) << error;
    }
    void Answer(const sicctsim::Bytes& claIns, const sicctsim::Bytes& body) {
        // The answer is chosen by class and instruction alone. body is captured by copy because
        // the handler runs long after this method has returned. The inner Answer needs its
        // namespace, or the name would resolve to this member.
        server.On(sicctsim::CommandKey{claIns[0], claIns[1], -1, -1}, [body](const sicctsim::RecordedMessage& m) {
            return sicctsim::Script{sicctsim::Write(sicctsim::Answer(m, body))};
        });
    }

    // Replaces MakeLan and leaves MakeHid as it was. The maker captures this, so the factory must
    // not be used after the fixture is gone.
    SicctTransportFactory Factory() {
        SicctTransportFactory f;
        f.MakeLan = [this]() -> std::unique_ptr<CBaseDevice> {
            auto lan = std::make_unique<CLanDevice>();
            lan->SetAdapterSource([](std::vector<platform::NetAdapter>& out) {
                platform::NetAdapter a;
                a.name = "test0";
                a.ethernet = true;
                a.up = true;
                a.running = true;
                a.mac = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
                a.ipv4.push_back({inet_addr("127.0.0.1"), inet_addr("255.0.0.0"), inet_addr("127.255.255.255")});
                // Assigns instead of appending, so the list holds this one adapter whatever was in
                // it before.
                out = {a};
                return 0;
            });
            lan->SetPinStore(&pins);
            return lan;
        };
        return f;
    }

    // The logical name stays empty, so the connect string has to come from the terminal that
    // discovery finds under this MAC.
    CDeviceInfo Wanted() const { return Terminal(ConnType::LAN, kMac, ""); }

    // Open, one GET STATUS, Close: every number from 1 to 7 and the stored session sent back.
    void RunSession() {
        CSicctDevice device(Factory());
        const CDeviceInfo wanted = Wanted();
        ASSERT_EQ(device.Open(&wanted), 0);
        Bytes apdu = {0x20, 0x13, 0x00, 0x46, 0x00};
        Bytes out(64, 0);
        uint8_t dad = 1, sad = 2;
        // capacity goes in as the room of out; afterwards GetDataLen gives the length of the
        // answer, here 5.
        uint16_t len = 5, capacity = 64;
        CBCSCommand command;
        CBCSResponse response;
        command.SetData(&dad, &sad, apdu.data(), &len);
        response.SetData(&dad, &sad, out.data(), &capacity);
        ASSERT_EQ(device.ExecuteCmd(&command, &response, 2000), 0);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + response.GetDataLen()), (Bytes{0x46, 0x01, 0x41, 0x90, 0x00}));
        EXPECT_EQ(device.Close(), 0);

        // INIT, SELECT and RESET from Open, one GET STATUS, then SELECT, RESET and CLOSE SESSION
        // from Close.
        ASSERT_TRUE(server.WaitForMessages(7, 2000));
        const auto messages = server.Messages();
        // Guards the fixed indexes 0 and 6 below and rules out an extra message.
        ASSERT_EQ(messages.size(), 7u);
        for (size_t i = 0; i < messages.size(); ++i) EXPECT_EQ(messages[i].sequence, i + 1);
        EXPECT_EQ(messages[0].body, InitSession(0x69));
        EXPECT_EQ(messages[6].body, CloseSession({0x01, 0x02, 0x03}));
    }

    // Held as a member so that the waits set in SetUp stay in force for the whole test body.
    platform::ScopedTiming timing;
    duror::MemoryPinStore pins;
    sicctsim::SicctServer server;
    sicctsim::DiscoveryResponder responder;
};
