#pragma once
// The administration commands of a SICCT terminal on top of the simulator's TLS server: CT session
// with a credential check, GET STATUS answers of every kind, RESET ICC, the display text, the
// firmware download (INIT, DATA in its three length forms, FINISH) and the certificate list write.
// Everything received is recorded so that tests compare the firmware bytes and the packets' INS.
// Answers can be replaced per command, delayed or withheld; tests that need more install their own
// handlers on the server (a later handler with an equal key wins).
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "testing/sicct_sim/sicct_sim.h"

namespace adminsim {

using Bytes = sicctsim::Bytes;

// tag, one length byte, value.
Bytes Tlv(uint8_t tag, const Bytes& value);
Bytes Concat(std::initializer_list<Bytes> parts);
Bytes Text(const std::string& text);
extern const Bytes kOk;  // 90 00

// One DOWNLOAD DATA command as received.
struct Packet {
    uint8_t ins = 0;        // 0x25, or 0x26 for the final packet of an old terminal
    Bytes data;             // the firmware bytes of the 0x73 object
    size_t apduLength = 0;  // bytes of the whole APDU
    bool wellFormed = false;
};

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
    Bytes AnswerFor(const Bytes& body);
    Bytes SessionOpen(const Bytes& body);
    Bytes SessionClose(const Bytes& body);
    Bytes DownloadData(const Bytes& body);

    std::mutex m_Mutex;
    std::string m_User;
    std::string m_Password;
    bool m_Anonymous = false;
    Bytes m_SessionId;
    bool m_SessionOpen = false;
    struct Override {
        sicctsim::CommandKey key;
        std::optional<Bytes> answer;
        bool silent = false;
        int delayMs = 0;
    };
    std::vector<Override> m_Overrides;
    std::map<int, Bytes> m_PacketErrors;

    std::vector<Packet> m_Packets;
    int m_Finish = 0;
    std::vector<Bytes> m_CertLists;
    std::vector<Bytes> m_Apdus;
    int m_Opened = 0;
    int m_Closed = 0;
    std::vector<std::string> m_Users;
    int m_Display = 0;
};

}  // namespace adminsim
