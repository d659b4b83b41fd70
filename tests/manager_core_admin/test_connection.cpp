// Connection layer against the simulator: TLS versions, protocol ids, failures, the peer check,
// reassembly of answers, waits and their limits, peer close and reset, lifecycle.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "admin_fixture.h"

using namespace admintest;
using sicctsim::CommandKey;

namespace {

// These four bytes must equal the first four of kFirmwareText: server scripts are registered under
// this key, and a mismatch would leave the scripted answers unused.
const CommandKey kFirmware{0x80, 0x13, 0x00, 0x46};
const char* const kFirmwareText = "80 13 00 46 00";
// 14 bytes: tag 0x46, length 0x0A for the ten characters from Z to 4, then the status word 90 00.
const Bytes kBody{0x46, 0x0A, 'Z', 'U', 'V', 'U', 'D', '1', '0', '0', '1', '4', 0x90, 0x00};

}  // namespace

class TlsMatrix : public AdminTest, public ::testing::WithParamInterface<std::tuple<int, int, const char*>> {
protected:
    void SetUp() override {}  // each case asks for its own versions
};

TEST_P(TlsMatrix, ConnectsExactlyWhenVersionsAgree) {
    const auto [id, serverVersion, cipher] = GetParam();
    const int clientVersion = id == 32 ? TLS1_1_VERSION : id == 48 ? TLS1_2_VERSION : TLS1_VERSION;
    TLSPROBE_REQUIRE(serverVersion, serverVersion, cipher);
    TLSPROBE_REQUIRE(clientVersion, clientVersion, "");
    StartServer(serverVersion, serverVersion, cipher);
    const bool ok = Connect(static_cast<uint8_t>(id));
    EXPECT_EQ(ok, clientVersion == serverVersion) << Notes();
    EXPECT_EQ(Notes(), ok ? "A1 B0 L2009 L2010" : "A1 B0 L2009 L4011");
    client->Disconnect(&conn);
}

// 4 ids times 3 versions times 2 ciphers gives 24 cases, of which 8 connect. Both ciphers exist in
// TLS 1.0 to 1.2, so the cipher should never decide the result.
INSTANTIATE_TEST_SUITE_P(Versions, TlsMatrix,
                         ::testing::Combine(::testing::Values(16, 17, 32, 48),
                                            ::testing::Values(TLS1_VERSION, TLS1_1_VERSION, TLS1_2_VERSION),
                                            ::testing::Values("ECDHE-RSA-AES128-SHA", "AES128-SHA")));

// A nonzero registry value wins over the byte passed by the caller, and its low byte then selects
// the version. 0x130 gives 0x30, which is 48 and TLS 1.2, although the caller passed 16; 256 has
// the low byte 0 and is refused. With both values 0 the refusal comes earlier, without L2009.
TEST_F(AdminTest, ProtocolIdRows) {
    StartServer();
    struct Case {
        uint8_t byte;
        uint32_t registry;
        bool ok;
        const char* notes;
        uint8_t byteAfter;
        const char* version;
    } cases[] = {
        {16, 0, true, "A1 B0 L2009 L2010", 16, "TLSv1"},
        {17, 0, true, "A1 B0 L2009 L2010", 17, "TLSv1"},
        {0, 0, false, "A1 B0 L4002 B1", 0, ""},
        {0, 48, true, "A1 B0 L2009 L2010", 48, "TLSv1.2"},
        {0, 256, false, "A1 B0 L2009 L4002 B1", 0, ""},
        {16, 0x130, true, "A1 B0 L2009 L2010", 0x30, "TLSv1.2"},
    };
    // Counts over all rows, because one server serves the whole table and numbers its connections
    // from 1.
    size_t connections = 0;
    for (const Case& c : cases) {
        sink.Clear();
        settings.SetDword("Protocol-ID", c.registry);
        EXPECT_EQ(Connect(c.byte), c.ok) << int(c.byte) << "/" << c.registry;
        EXPECT_EQ(Notes(), c.notes) << int(c.byte) << "/" << c.registry;
        // Connect writes the id it used back through the pointer: the low byte of the registry
        // value, or 0 after a refusal.
        EXPECT_EQ(protocolId, c.byteAfter);
        // Unlike protocolId, this field keeps the full value, so the 0x130 row expects 0x130 here
        // and 0x30 above.
        EXPECT_EQ(conn.protocol, c.registry ? c.registry : c.byte);
        // The TCP connection is made in every row, also for a refused id.
        ASSERT_TRUE(server->WaitForConnections(++connections, 5000));
        if (c.ok) {
            bool seen = false;
            // Connect can return before the server has recorded the version, so the list is polled
            // for about a second (500 times 2 ms). Matching the number as well keeps an earlier
            // row with the same version from passing for this one.
            for (int i = 0; i < 500 && !seen; ++i) {
                for (const auto& info : server->Connections())
                    seen = seen || (info.number == static_cast<int>(connections) && info.tlsVersion == c.version);
                if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            EXPECT_TRUE(seen) << c.version;
        } else {
            EXPECT_EQ(conn.sock, -1);
        }
        // Drops the notes of Connect so that the comparison below sees those of Disconnect alone.
        sink.Clear();
        client->Disconnect(&conn);
        EXPECT_EQ(Notes(), c.ok ? "L2012" : "L124");
    }
}

TEST_F(AdminTest, ConnectFailures) {
    StartServer(TLS1_2_VERSION, TLS1_2_VERSION);
    struct Case {
        const char* what;
        std::function<uint16_t()> peer;
        const char* notes;
    } cases[] = {
        {"closed port", [] { return sicctsim::ClosedPort(); }, "A1 B0 L4001 Icon0 B1"},
        {"wrong version", [this] { return port; }, "A1 B0 L2009 L4011"},
    };
    for (const Case& c : cases) {
        sink.Clear();
        protocolId = 16;
        EXPECT_FALSE(client->Connect(&conn, "127.0.0.1", c.peer(), &protocolId)) << c.what;
        EXPECT_EQ(Notes(), c.notes) << c.what;
        client->Disconnect(&conn);
    }
}

TEST_F(AdminTest, PeerClosesDuringHandshake) {
    sicctsim::ServerOptions o;  // plain TCP that closes at once: the client's hello meets a FIN
    o.onAccept = {sicctsim::Close(false)};
    StartServer(o);
    EXPECT_FALSE(Connect(16));
    // A peer that hangs up in the handshake gives L4003, where a failed negotiation gives L4011.
    EXPECT_EQ(Notes(), "A1 B0 L2009 L4003");
    sink.Clear();
    client->Disconnect(&conn);
    // Disconnect reports L2012 here as it does after a successful connection; a refused protocol
    // id gives L124 instead.
    EXPECT_EQ(Notes(), "L2012");
}

TEST_F(AdminTest, StalledHandshakeEndsWithinItsBound) {
    // Has to be set before Connect. The 5 s checked below are far above these 300 ms, which leaves
    // room for a slow machine.
    timing->tlsHandshakeMs = 300;
    // The range covers the client's TLS 1.0, so L4011 cannot come from a version mismatch; the
    // final false keeps the handshake unanswered.
    StartServer(TLS1_VERSION, TLS1_2_VERSION, {}, false);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Connect(16));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(Notes(), "A1 B0 L2009 L4011");
    client->Disconnect(&conn);
}

// The first connection stores the certificate's fingerprint for this host and port, and later ones
// are compared with it. An equal certificate passes, a different one is refused until the stored
// pin is replaced.
TEST_F(AdminTest, PinOnFirstUseRefusesAChangedCertificate) {
    StartServer();
    ASSERT_TRUE(Connect());
    std::string pin;
    ASSERT_EQ(pins.Find("127.0.0.1", port, &pin), duror::PinLookup::Found);
    const std::string first = server->CertificateFingerprint();
    EXPECT_EQ(pin, first);
    client->Disconnect(&conn);
    ASSERT_TRUE(Connect());  // same certificate
    client->Disconnect(&conn);

    // A new key gives a new certificate and so a new fingerprint, while host and port, under which
    // the pin is found, stay the same.
    sicctsim::CertificateOptions fresh;
    fresh.freshKey = true;
    server->SetCertificate(sicctsim::MakeSelfSigned(fresh));
    const std::string second = server->CertificateFingerprint();
    sink.Clear();
    // With credentials in place, a missing login cannot be the reason why InitCtSession fails
    // below.
    client->SetCredentials("admin", "pw");
    EXPECT_FALSE(Connect());
    EXPECT_FALSE(client->InitCtSession(nullptr));  // nothing is sent over the refused connection
    const auto notes = sink.Notes();
    // Stops the test before notes[3] and notes[4] are read from a list that is too short.
    ASSERT_GE(notes.size(), 5u);
    EXPECT_EQ(RecordingSink::Compact(notes[3]).substr(0, 2), "R\"");
    EXPECT_NE(notes[3].text.find("127.0.0.1:" + std::to_string(port)), std::string::npos);
    ASSERT_EQ(notes[4].kind, WorkerNoteKind::PeerMismatch);
    // The note carries both fingerprints, the one just presented and the one on file, so a
    // receiver can show them side by side.
    EXPECT_EQ(notes[4].fingerprint, second);
    EXPECT_EQ(notes[4].storedFingerprint, first);
    EXPECT_EQ(notes[4].port, port);
    client->Disconnect(&conn);
    // body[1] is the instruction byte of a command; bodies shorter than two bytes count as 0. No
    // message with 0x28 may have reached the server on any connection so far.
    for (const auto& m : server->Messages()) EXPECT_NE(m.body.size() > 1 ? m.body[1] : 0, 0x28);

    // Save replaces the pin already held for this host and port, which is what lets the next
    // Connect succeed.
    ASSERT_TRUE(pins.Save("127.0.0.1", port, second));  // the administrator trusts the new one
    EXPECT_TRUE(Connect());
    client->Disconnect(&conn);
}

TEST_F(AdminTest, CaFileVerifiesTheChainInsteadOfAPin) {
    sicctsim::CertificateOptions caOptions;
    caOptions.isCa = true;
    caOptions.commonName = "test-ca";
    const sicctsim::Certificate ca = sicctsim::MakeSelfSigned(caOptions);
    // The process id keeps parallel runs from overwriting each other's file.
    const std::string caFile = ::testing::TempDir() + "admin-ca-" + std::to_string(::getpid()) + ".pem";
    ASSERT_TRUE(ca.WritePem(caFile));
    settings.SetString("TerminalCaFile", caFile);

    server->SetCertificate(sicctsim::MakeSignedBy(ca));
    StartServer();
    EXPECT_TRUE(Connect()) << Notes();
    // When the chain is verified against the CA file, no pin is stored.
    EXPECT_EQ(pins.Size(), 0u);
    client->Disconnect(&conn);

    sicctsim::CertificateOptions other;
    other.freshKey = true;
    // This certificate signs itself and does not chain to the CA. It fails as a handshake error,
    // L4011, and not with the PeerMismatch note of the pin check.
    server->SetCertificate(sicctsim::MakeSelfSigned(other));
    sink.Clear();
    EXPECT_FALSE(Connect());
    EXPECT_EQ(Notes(), "A1 B0 L2009 L4011");
    client->Disconnect(&conn);
    ::unlink(caFile.c_str());
}

// Each row sends one command and lets the server deliver the answer in an awkward way. The receive
// side has to find message borders by the length in the header, whatever the reads return, and
// must not hand an event to the waiting caller as its answer.
TEST_F(AdminTest, AnswersAreReassembledAndEventsSorted) {
    StartServer();
    ASSERT_TRUE(Connect());
    struct Case {
        const char* what;
        std::function<sicctsim::Script(const sicctsim::RecordedMessage&)> script;
        bool ok;
        Bytes answer;
    } cases[] = {
        {"header and body apart",
         [](const auto& m) {
             auto s = sicctsim::SplitWrites(sicctsim::Answer(m, kBody), {3, 10});
             // The pause goes between the second and third piece. At 15 ms it is longer than one
             // receive step of 10 ms, so the rest arrives in a later step than the header.
             s.insert(s.begin() + 2, sicctsim::Delay(15));
             return s;
         },
         true, kBody},
        {"keep-alive in between",
         [](const auto& m) {
             return sicctsim::Script{sicctsim::Write(sicctsim::KeepaliveEvent()), sicctsim::Delay(10),
                                     sicctsim::Write(sicctsim::Answer(m, kBody))};
         },
         true, kBody},
        {"keep-alive and answer in one write",
         [](const auto& m) {
             // One read can return both messages, so whatever follows the first has to be kept and
             // parsed, not dropped with it.
             return sicctsim::Script{sicctsim::Merged({sicctsim::KeepaliveEvent(), sicctsim::Answer(m, kBody)})};
         },
         true, kBody},
        {"sign-off", [](const auto&) { return sicctsim::Script{sicctsim::Write(sicctsim::SignOffEvent())}; }, true, {}},
        {"over 4096 bytes, then the answer",
         [](const auto& m) {
             // The large message has the request's own sequence number and still must not count as
             // its answer. All 5000 bytes have to be skipped, or the remainder would be read as
             // the header of the next message.
             return sicctsim::Script{sicctsim::Merged({sicctsim::EnvelopeWithLength(0x83, 0, m.sequence, 5000, Bytes(5000, 1)),
                                                       sicctsim::Answer(m, kBody)})};
         },
         true, kBody},
    };
    for (const Case& c : cases) {
        server->On(kFirmware, c.script);
        Bytes answer;
        // The sign-off row succeeds with an empty answer: that event ends the wait without
        // delivering data.
        EXPECT_EQ(Exchange(kFirmwareText, &answer), c.ok) << c.what;
        EXPECT_EQ(answer, c.answer) << c.what;
    }
    // An answer longer than the capacity is cut to it.
    server->On(kFirmware, [](const auto& m) { return sicctsim::Script{sicctsim::Write(sicctsim::Answer(m, kBody))}; });
    // With a capacity of 4 the caller gets 46 0A 5A 55 and still a success, so the result does not
    // tell it that bytes were cut off.
    Bytes answer;
    EXPECT_TRUE(Exchange(kFirmwareText, &answer, nullptr, 4));
    EXPECT_EQ(answer, Bytes(kBody.begin(), kBody.begin() + 4));
    // L2011 is reported at every 15th wait step. None at all means that each exchange above ended
    // within about 75 ms.
    EXPECT_EQ(Count("L2011"), 0);
}

TEST_F(AdminTest, WrongSequenceNumberDoesNotWake) {
    StartServer();
    ASSERT_TRUE(Connect());
    server->On(kFirmware, [](const auto& m) {
        // The addition yields an int; the cast brings it back to 16 bits, so 65535 would wrap to
        // 0.
        return sicctsim::Script{sicctsim::Write(sicctsim::AnswerWithNumber(m, static_cast<uint16_t>(m.sequence + 1), kBody))};
    });
    // Set from the start, so the wait ends at step 20, about 100 ms, instead of running on for 600
    // steps.
    CancelFlag cancel{true};
    Bytes answer;
    EXPECT_FALSE(Exchange(kFirmwareText, &answer, &cancel));
    EXPECT_EQ(Count("L2011"), 1);  // cancelled at step 20
}

// An answer belongs to a request by its sequence number, not by its time of arrival. Each body
// starts with the number of the call, which shows whose answer was delivered.
TEST_F(AdminTest, LateAnswerIsNotTakenForTheNextOne) {
    StartServer();
    ASSERT_TRUE(Connect());
    int calls = 0;
    // The first request is answered 300 ms late; every later one at once with its own body.
    server->On(kFirmware, [&calls](const auto& m) {
        // The counter is raised before the test below, so 1 and 3 there mean the current request.
        // These two are the ones the caller gives up on.
        const Bytes body{static_cast<uint8_t>(++calls), 0x90, 0x00};
        sicctsim::Script s;
        if (calls == 1 || calls == 3) s.push_back(sicctsim::Delay(300));
        s.push_back(sicctsim::Write(sicctsim::Answer(m, body)));
        return s;
    });
    CancelFlag cancel{true};
    Bytes answer;
    // Late answer arriving before the next request.
    EXPECT_FALSE(Exchange(kFirmwareText, &answer, &cancel));
    // The cancelled wait took about 100 ms, so the answer due at 300 ms arrives during this pause,
    // while no request is waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_TRUE(Exchange(kFirmwareText, &answer));
    EXPECT_EQ(answer, (Bytes{2, 0x90, 0x00}));
    // Late answer arriving after the next request was sent.
    EXPECT_FALSE(Exchange(kFirmwareText, &answer, &cancel));
    EXPECT_TRUE(Exchange(kFirmwareText, &answer));
    // Answer 3 is still on its way when request 4 goes out. A body starting with 3 would mean that
    // the late answer was accepted.
    EXPECT_EQ(answer, (Bytes{4, 0x90, 0x00}));
}

// An orderly close gives L4012 with or without a TLS close notify, while a reset gives L125 with
// the system's error number.
TEST_F(AdminTest, PeerCloseAndReset) {
    struct Case {
        sicctsim::Step step;
        std::string notes;
    } cases[] = {
        {sicctsim::Close(false), "L4012"},
        {sicctsim::Close(true), "L4012"},
        {sicctsim::Reset(), "L125"},
    };
    StartServer();
    for (const Case& c : cases) {
        server->OnScript(kFirmware, {c.step});
        ASSERT_TRUE(Connect());
        sink.Clear();
        Bytes answer;
        EXPECT_FALSE(Exchange(kFirmwareText, &answer));
        EXPECT_EQ(Notes(), c.notes);
        const auto entries = sink.Entries();
        // One note per loss: the caller's failed wait adds none of its own.
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_NE(entries[0].thread, std::this_thread::get_id());  // from the receive thread
        if (c.notes == "L125") {
            EXPECT_EQ(entries[0].note.param, ECONNRESET);
        }
        // Every later wait fails at once.
        const auto start = std::chrono::steady_clock::now();
        // No command is sent before this wait. It must notice that the connection is already lost
        // instead of stepping through the full 3 s.
        uint8_t buffer[16];
        uint32_t length = sizeof buffer;
        EXPECT_FALSE(client->WaitForResponse(buffer, &length, nullptr));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
        client->Disconnect(&conn);
    }
}

TEST_F(AdminTest, AnswerJustBeforeThePeerClosesIsDelivered) {
    StartServer();
    ASSERT_TRUE(Connect());
    for (bool closeNotify : {false, true}) {
        server->On(kFirmware, [closeNotify](const auto& m) {
            return sicctsim::Script{sicctsim::Write(sicctsim::Answer(m, kBody)), sicctsim::Close(closeNotify)};
        });
        // Sending and waiting are done by hand here, because Exchange leaves no gap in which to
        // let the close arrive first.
        ASSERT_TRUE(client->BuildCommand(-1, kFirmwareText));
        ASSERT_GE(client->Send(), 1);
        // The caller reaches its wait only after the receive thread has seen the close.
        ASSERT_TRUE(sink.WaitFor([](const WorkerNote& n) { return n.code == 4012; }, 5000));
        // Filled with 0xEE so that bytes the client did not write cannot pass for the expected
        // answer.
        Bytes answer(64, 0xEE);
        uint32_t length = static_cast<uint32_t>(answer.size());
        EXPECT_TRUE(client->WaitForResponse(answer.data(), &length, nullptr));
        answer.resize(length);
        EXPECT_EQ(answer, kBody);
        length = 16;
        EXPECT_FALSE(client->WaitForResponse(answer.data(), &length, nullptr));  // and then nothing more
        client->Disconnect(&conn);
        // Without this the L4012 of the first round would satisfy WaitFor at once in the second,
        // before its own close was seen.
        sink.Clear();
        // The second round needs a new connection; after the last one nothing follows.
        if (!closeNotify) {
            ASSERT_TRUE(Connect());
        }
    }
}

// Keep-alives keep the connection alive but do not extend the caller's wait, which still ends
// after 600 steps of 5 ms, 3 s.
TEST_F(AdminTest, KeepalivesOnlyWaitGivesUpAtStep600) {
    StartServer();
    ASSERT_TRUE(Connect());
    sicctsim::Script keepalives;
    // 400 events 20 ms apart last 8 s, well beyond the 3 s wait, so the silence limit of the
    // receive thread is never reached.
    for (int i = 0; i < 400; ++i) {
        keepalives.push_back(sicctsim::Delay(20));
        keepalives.push_back(sicctsim::Write(sicctsim::KeepaliveEvent()));
    }
    server->OnScript(kFirmware, keepalives);
    sink.Clear();
    Bytes answer;
    EXPECT_FALSE(Exchange(kFirmwareText, &answer));
    // 600 steps with a note at every 15th make 40.
    EXPECT_EQ(Count("L2011"), 40);
    EXPECT_EQ(Count("L146"), 0);
}

TEST_F(AdminTest, SilenceEndsTheReceiveThread) {
    StartServer();
    ASSERT_TRUE(Connect());
    terminal.SetSilent(kFirmware);
    sink.Clear();
    Bytes answer;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Exchange(kFirmwareText, &answer));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(Count("L146"), 1);
    // 61 receive steps of 10 ms, far from the 600 wait steps of 5 ms.
    EXPECT_GE(elapsed, std::chrono::milliseconds(61 * kReceiveStepMs));
    // 40 would mean that the wait ran its full 600 steps. About 610 ms of silence are some 122
    // steps, or roughly 8 notes.
    EXPECT_LT(Count("L2011"), 40);
}

TEST_F(AdminTest, CancelIsHonouredFromStep20) {
    StartServer();
    ASSERT_TRUE(Connect());
    terminal.SetSilent(kFirmware);
    CancelFlag cancel{true};
    Bytes answer;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Exchange(kFirmwareText, &answer, &cancel));
    // Not before the 20th step: one 2011 at step 15 alone would also allow steps 16 to 19.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20 * kWaitStepMs));
    // Step 15 gives one note, and the next would be due at step 30, after the cancel took effect.
    EXPECT_EQ(Count("L2011"), 1);

    // An answer at about step 5 is taken although cancel is set.
    server->On(kFirmware, [](const auto& m) {
        // 25 ms, clear of step 20 at 100 ms, from which cancel counts.
        return sicctsim::Script{sicctsim::Delay(5 * kWaitStepMs), sicctsim::Write(sicctsim::Answer(m, kBody))};
    });
    EXPECT_TRUE(Exchange(kFirmwareText, &answer, &cancel));
    EXPECT_EQ(answer, kBody);
}

// An envelope announces 1000 body bytes and sends 2, then only keep-alives follow (they keep the
// receive thread from idling out but never complete the body). When the wait gives up, at its limit
// or by a cancel, the stream position is lost: the connection ends instead of taking the next
// command's answer for the missing body, nothing more is sent into it, and a new connection works.
TEST_F(AdminTest, IncompleteAnswerEndsTheConnection) {
    StartServer();
    for (const bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled ? "cancelled" : "wait limit");
        ASSERT_TRUE(Connect());
        const size_t connection = server->Connections().size();
        server->On(kFirmware, [](const sicctsim::RecordedMessage& m) {
            const Bytes whole = sicctsim::Answer(m, Bytes(1000, 0x55));
            sicctsim::Script script{sicctsim::Write(Bytes(whole.begin(), whole.begin() + 12))};
            for (int i = 0; i < 40; ++i) {
                script.push_back(sicctsim::Delay(100));
                script.push_back(sicctsim::Write(sicctsim::KeepaliveEvent()));
            }
            return script;
        });
        sink.Clear();
        CancelFlag cancel{cancelled};
        Bytes answer;
        EXPECT_FALSE(Exchange(kFirmwareText, &answer, &cancel));
        EXPECT_EQ(Count("L146"), 1) << Notes();
        const size_t commands = terminal.Apdus().size();
        EXPECT_TRUE(client->BuildCommand(-1, kFirmwareText));
        EXPECT_LT(client->Send(), 1) << "a command sent now would be answered into the lost message";
        EXPECT_TRUE(server->WaitForEnded(connection, 6000)) << "the terminal sees the connection end";
        client->Disconnect(&conn);
        EXPECT_EQ(terminal.Apdus().size(), commands);

        server->On(kFirmware, [](const sicctsim::RecordedMessage& m) {
            return sicctsim::Script{sicctsim::Write(sicctsim::Answer(m, kBody))};
        });
        ASSERT_TRUE(Connect());
        EXPECT_TRUE(Exchange(kFirmwareText, &answer));
        EXPECT_EQ(answer, kBody);
        client->Disconnect(&conn);
    }
}

TEST_F(AdminTest, LifecycleSequenceAndQuietAfterDisconnect) {
    StartServer();
    ASSERT_TRUE(Connect());
    Bytes answer;
    ASSERT_TRUE(Exchange(kFirmwareText, &answer));
    ASSERT_TRUE(Exchange(kFirmwareText, &answer));
    client->Disconnect(&conn);
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(Exchange(kFirmwareText, &answer));
    std::vector<uint16_t> sequences;
    for (const auto& m : server->Messages()) sequences.push_back(m.sequence);
    // The numbering belongs to the client and not to the connection: the third exchange runs on a
    // new connection and continues with 2.
    EXPECT_EQ(sequences, (std::vector<uint16_t>{0, 1, 2}));

    client->Disconnect(&conn);
    // 100 ms are about ten receive steps, enough for a receive thread that was still running to
    // report something.
    const size_t after = sink.Size();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(sink.Size(), after);

    ASSERT_TRUE(Connect());
    // Destroys the client while connected. The destructor has to end the receive thread itself,
    // since no Disconnect came before.
    client.reset();
    const size_t afterDestructor = sink.Size();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(sink.Size(), afterDestructor);
}

TEST_F(AdminTest, RefusedIdClosesItsSocketOnce) {
    StartServer();
    EXPECT_FALSE(Connect(0));
    // An fd opened now may take the number of the closed socket; Disconnect must leave it alone.
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    client->Disconnect(&conn);
    // F_GETFD fails on a closed descriptor, so -1 would mean that Disconnect closed a number it no
    // longer owned.
    EXPECT_NE(::fcntl(fd, F_GETFD), -1);
    ::close(fd);
}

TEST_F(AdminTest, NullSinkIsHarmless) {
    StartServer();
    client->SetNotifySink(nullptr);
    ASSERT_TRUE(Connect());
    Bytes answer;
    EXPECT_TRUE(Exchange(kFirmwareText, &answer));
    client->Disconnect(&conn);
    // Zero notes show that the null pointer replaced the fixture's sink, and that the exchange
    // works without one.
    EXPECT_EQ(sink.Size(), 0u);
}

TEST_F(AdminTest, PinsLiveInTheCurrentUsersHive) {
    StartServer();
    const std::string hive = ::testing::TempDir() + "admin-pins-" + std::to_string(::getpid()) + ".reg";
    duror::RegistryPinStore store(hive);
    {
        // This client is gone before the pin is checked, so the pin has to live in the store and
        // not in the client.
        CSicctClient first(&settings, &store);
        SocketConn c;
        uint8_t id = 48;
        ASSERT_TRUE(first.Connect(&c, "127.0.0.1", port, &id));
        first.Disconnect(&c);
    }
    std::string pin;
    // A second store object on the same path finds the pin, which proves that it was written to
    // the file.
    ASSERT_EQ(duror::RegistryPinStore(hive).Find("127.0.0.1", port, &pin), duror::PinLookup::Found);
    EXPECT_EQ(pin, server->CertificateFingerprint());

    sicctsim::CertificateOptions fresh;
    fresh.freshKey = true;
    server->SetCertificate(sicctsim::MakeSelfSigned(fresh));
    CSicctClient second(&settings, &store);
    RecordingSink notes;
    second.SetNotifySink(&notes);
    SocketConn c;
    uint8_t id = 48;
    EXPECT_FALSE(second.Connect(&c, "127.0.0.1", port, &id));
    // Read before Disconnect, which may add notes of its own after the mismatch.
    EXPECT_EQ(notes.Notes().back().kind, WorkerNoteKind::PeerMismatch);
    second.Disconnect(&c);
    ::unlink(hive.c_str());
}

TEST_F(AdminTest, AbortWakesHandshakeAndWait) {
    StartServer(TLS1_VERSION, TLS1_2_VERSION, {}, false);  // the handshake is never answered
    auto abortLater = [this] {
        // Abort comes from a second thread, since the test's own thread is blocked in Connect or
        // in the wait.
        return std::thread([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            client->Abort();
        });
    };
    std::thread t = abortLater();
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Connect());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // Join before t is used again: assigning to a std::thread that is still joinable terminates
    // the program.
    t.join();
    client->Disconnect(&conn);

    server->Stop();
    // The first server leaves handshakes unanswered, so reaching the wait for an answer takes a
    // new one, with its own terminal attached before it starts.
    server = std::make_unique<sicctsim::SicctServer>();
    adminsim::AdminTerminal silent(*server);
    silent.SetSilent(kFirmware);
    StartServer();
    ASSERT_TRUE(Connect());
    t = abortLater();
    start = std::chrono::steady_clock::now();
    Bytes answer;
    EXPECT_FALSE(Exchange(kFirmwareText, &answer));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(600 * kWaitStepMs));
    t.join();
    client->Disconnect(&conn);
    // The server is a fixture member and outlives the local terminal, so it is stopped while that
    // terminal still exists.
    server->Stop();
}
