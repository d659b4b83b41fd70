#pragma once
// The administration commands of a SICCT terminal on top of the simulator's TLS server: CT session
// with a credential check, GET STATUS answers of every kind, RESET ICC, the display text, the
// firmware download (INIT, DATA in its three length forms, FINISH) and the certificate list write.
// Everything received is recorded so that tests compare the firmware bytes and the packets' INS.
// Answers can be replaced per command, delayed or withheld; tests that need more install their own
// handlers on the server (a later handler with an equal key wins).
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "testing/sicct_admin_sim/terminal_model.h"
#include "testing/sicct_sim/sicct_sim.h"

namespace adminsim {

class AdminTerminal {
public:
    // Installs the handlers on server (before or after it started).
    explicit AdminTerminal(sicctsim::SicctServer& server);

    // Session opening accepts exactly these credentials: unknown user 64 01, wrong password 64 02.
    void SetCredentials(const std::string& user, const std::string& password);
    // Also opens a session for an empty user name and password (what a diagnosis sends).
    void SetAnonymous(bool on);
    void SetSessionId(const Bytes& id);  // default: 12 bytes 01..0C
    // Replaces the answer (data and status word) to a command: key CLA INS P1 P2, -1 for any.
    void SetAnswer(const sicctsim::CommandKey& key, const Bytes& answer);
    // Withholds the answer to a command (it is still recorded).
    void SetSilent(const sicctsim::CommandKey& key);
    // Delays the answer to a command.
    void SetDelay(const sicctsim::CommandKey& key, int ms);
    // DOWNLOAD DATA packet number k (from 1) is answered with sw instead of 90 00.
    void SetPacketError(int k, const Bytes& sw);
    // Holds the answer to the k-th command (from 1) matching key until ReleaseHeld (or 30 s).
    void HoldAnswer(const sicctsim::CommandKey& key, int k);
    // Whether a held answer waits now, and lets it go.
    bool Holding();
    void ReleaseHeld();

    // Recording
    std::vector<Packet> Packets();
    Bytes Firmware();               // the data of every packet, in order
    int FinishCount();              // DOWNLOAD FINISH commands (80 26 00 00 00) received
    std::vector<Bytes> CertificateLists();
    std::vector<Bytes> Apdus();     // every command body, in order
    int SessionsOpened();
    int SessionsClosed();
    std::vector<std::string> UsersTried();  // user names of the session requests
    int DisplayTexts();

private:
    sicctsim::Script React(const sicctsim::RecordedMessage& m);

    TerminalModel m_Model;
    std::mutex m_Mutex;
    struct Override {
        sicctsim::CommandKey key;
        std::optional<Bytes> answer;
        bool silent = false;
        int delayMs = 0;
    };
    std::vector<Override> m_Overrides;
    struct Hold {
        sicctsim::CommandKey key;
        int k = 0;
        int seen = 0;
    };
    std::optional<Hold> m_Hold;
    bool m_Holding = false;
    bool m_Released = false;
    std::condition_variable m_HoldCv;
};

}  // namespace adminsim
