#pragma once
// A terminal simulator with the administration commands on 127.0.0.1:0 and a client with fake
// settings, an in-memory pin store, a recording sink and a shortened timing policy.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "duror/common/peerpinstore.h"
#include "manager/core/csicctclient.h"
#include "manager/core/recordingsink.h"
#include "platform/timing.h"
#include "testing/sicct_admin_sim/sicct_admin_sim.h"
#include "testing/tlsprobe/tlsprobe.h"

namespace admintest {

using Bytes = sicctsim::Bytes;

class AdminTest : public ::testing::Test {
protected:
    // Wait steps of 5 ms and receive steps of 10 ms keep the ratio 1 : 2 of the real steps.
    static constexpr int kWaitStepMs = 5;
    static constexpr int kReceiveStepMs = 10;

    AdminTest() {
        timing->adminWaitStepMs = kWaitStepMs;
        timing->adminReceiveStepMs = kReceiveStepMs;
        timing->adminAnswerPauseMs = 1;
        timing->adminCloseDelayMs = 5;
        timing->adminThreadJoinMs = 3000;
        timing->tlsConnectMs = 5000;
        timing->tlsHandshakeMs = 10000;
    }
    // The version the cases connect with (protocol id 16: TLS 1.0) must work on this machine.
    void SetUp() override { TLSPROBE_REQUIRE(connectVersion, connectVersion, ""); }
    int connectVersion = TLS1_VERSION;

    ~AdminTest() override {
        client.reset();  // joins the receive thread
        server->Stop();  // before the terminal whose handlers it runs goes away
    }

    // Starts the simulator for TLS versions minVersion..maxVersion.
    void StartServer(int minVersion = TLS1_VERSION, int maxVersion = TLS1_2_VERSION, const std::string& ciphers = {},
                     bool handshake = true) {
        sicctsim::ServerOptions o;
        o.mode = sicctsim::TlsMode::Tls;
        o.minVersion = minVersion;
        o.maxVersion = maxVersion;
        o.cipherList = ciphers;
        o.handshake = handshake;
        StartServer(o);
    }
    void StartServer(const sicctsim::ServerOptions& options) {
        std::string error;
        ASSERT_TRUE(server->Start(options, &error)) << error;
        port = server->Port();
    }

    bool Connect(uint8_t id = 16) {
        protocolId = id;
        return client->Connect(&conn, "127.0.0.1", port, &protocolId);
    }

    // The client's answer to one command text sent on its own.
    bool Exchange(const char* text, Bytes* answer, CancelFlag* cancel = nullptr, uint32_t capacity = 1024) {
        if (!client->BuildCommand(-1, text) || client->Send() < 1) return false;
        answer->assign(capacity, 0xEE);
        uint32_t length = capacity;
        const bool ok = client->WaitForResponse(answer->data(), &length, cancel);
        answer->resize(length);
        return ok;
    }

    std::string Notes() const { return sink.Compact(); }
    int Count(const std::string& shorthand) const {
        int n = 0;
        for (const auto& note : sink.Notes()) n += RecordingSink::Compact(note) == shorthand;
        return n;
    }

    platform::ScopedTiming timing;
    FakeSettings settings;
    duror::MemoryPinStore pins;
    RecordingSink sink;
    std::unique_ptr<sicctsim::SicctServer> server = std::make_unique<sicctsim::SicctServer>();
    adminsim::AdminTerminal terminal{*server};
    std::unique_ptr<CSicctClient> client = [this] {
        auto c = std::make_unique<CSicctClient>(&settings, &pins);
        c->SetNotifySink(&sink);
        return c;
    }();
    SocketConn conn;
    uint8_t protocolId = 16;
    uint16_t port = 0;
};

}  // namespace admintest
