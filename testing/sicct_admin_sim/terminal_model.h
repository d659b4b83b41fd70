#pragma once
// A SICCT terminal's administration commands without a server: Respond(apdu) gives the answer
// (data and status word) and records what the terminal received. The TLS simulator's
// AdminTerminal answers through it; the CT-API stand-in library answers its CT_data calls through
// it in CT-API mode. Needs nothing but the standard library, so it can live in a loadable module.
#include <cstdint>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace adminsim {

using Bytes = std::vector<uint8_t>;

// tag, one length byte, value.
Bytes Tlv(uint8_t tag, const Bytes& value);
// tag, BER length (one byte below 0x80, else 81 n or 82 n-high n-low), value.
Bytes BerTlv(uint8_t tag, const Bytes& value);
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

class TerminalModel {
public:
    TerminalModel();

    // CT-API mode: the commands a CT-API library passes on (SELECT SICCT MODE, BCS RESET CT, the
    // session opening with the user's input on the terminal, the fixed CLOSE CT SESSION) answer
    // 90 00, and DOWNLOAD DATA comes without its Le.
    void SetCtApiMode(bool on);
    // Session opening accepts exactly these credentials: unknown user 64 01, wrong password 64 02.
    void SetCredentials(const std::string& user, const std::string& password);
    // Also opens a session for an empty user name and password.
    void SetAnonymous(bool on);
    void SetSessionId(const Bytes& id);  // default: 12 bytes 01..0C
    // DOWNLOAD DATA packet number k (from 1) is answered with sw instead of 90 00.
    void SetPacketError(int k, const Bytes& sw);

    // The terminal's answer to one command body; every command is recorded.
    Bytes Respond(const Bytes& body);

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
    Bytes AnswerFor(const Bytes& body);
    Bytes SessionOpen(const Bytes& body);
    Bytes SessionClose(const Bytes& body);
    Bytes DownloadData(const Bytes& body);

    std::mutex m_Mutex;
    bool m_CtApi = false;
    std::string m_User;
    std::string m_Password;
    bool m_Anonymous = false;
    Bytes m_SessionId;
    bool m_SessionOpen = false;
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
