#pragma once
// The sicct-sim program's terminal description (see kDescriptionHelp).
#include <string>
#include <vector>

#include "testing/sicct_sim/sicct_sim.h"

namespace sicctsim {

inline constexpr const char* kDescriptionHelp =
    "usage: sicct-sim FILE\n"
    "Runs simulated SICCT terminals until SIGINT or SIGTERM; only inside a test network namespace.\n"
    "FILE holds one directive per line; '#' starts a comment:\n"
    "  udp ADDRESS [PORT] [sender]   discovery responder (port 4742; 'sender' answers to the\n"
    "                                datagram's source instead of the request's 0x81/0x82)\n"
    "  terminal KEY=VALUE ...        one answering terminal: ip=198.18.1.2 port=4742\n"
    "                                mac=00:11:22:33:44:55 name=KT1 version=1.20 protocols=10,11\n"
    "                                a1=yes|no repeats=N delay=MS silent=yes raw=HEX\n"
    "  tcp ADDRESS PORT MODE         SICCT server; MODE plain | tls1.0 | tls1.1 | tls1.2 | flexible\n"
    "  ciphers LIST                  cipher list of the last tcp server\n"
    "  cert notbefore=TIME notafter=TIME\n"
    "                                validity of the last tls server's certificate; TIME is\n"
    "                                YYMMDDHHMMSSZ or YYYYMMDDHHMMSSZ (either may be left out)\n"
    "  answer CMD-HEX => RESP-HEX    scripted answer of the last tcp server; CMD-HEX is CLA INS P1 P2,\n"
    "                                '*' matches any byte; the answer carries the command's number\n"
    "  admin user=U password=P anonymous=yes|no\n"
    "                                administration commands on the last tcp server: CT session for\n"
    "                                U and P (anonymous=yes: also for an empty user and password),\n"
    "                                GET STATUS of a display and a card slot, downloads\n";

// The administration commands of a server (the admin directive).
struct AdminDescription {
    std::string user;
    std::string password;
    bool anonymous = false;
};

struct ServerDescription {
    ServerOptions options;
    bool haveCertificate = false;     // a cert line: make the certificate from the options below
    CertificateOptions certificate;
    std::vector<std::pair<CommandKey, Bytes>> answers;
    bool admin = false;
    AdminDescription adminOptions;
};

struct SimDescription {
    // Set by a udp line; without one, responder holds just its defaults.
    bool haveResponder = false;
    ResponderOptions responder;
    std::vector<TerminalDescription> terminals;
    std::vector<ServerDescription> servers;
};

// Hex text with optional blanks -> bytes; false on a bad text.
bool ParseHex(const std::string& text, Bytes* out);
// Parses the description; false with "line N: reason" in error.
bool ParseDescription(const std::string& text, SimDescription* out, std::string* error);

}  // namespace sicctsim
