#include "testing/sicct_sim/simconfig.h"

#include <arpa/inet.h>
#include <openssl/asn1.h>

#include <cstdlib>
#include <sstream>

namespace sicctsim {

namespace {

// Accepts a whole decimal number from min to max and leaves out alone otherwise. For text too
// large for a long, strtol returns the nearest limit, which the range check refuses with the
// bounds used here.
bool ParseNumber(const std::string& text, long min, long max, long* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || v < min || v > max) return false;
    *out = v;
    return true;
}

bool ParseTerminalField(const std::string& key, const std::string& value, TerminalDescription* t) {
    long n = 0;
    if (key == "ip") {
        in_addr a{};
        if (inet_pton(AF_INET, value.c_str(), &a) != 1) return false;
        const auto* b = reinterpret_cast<const uint8_t*>(&a.s_addr);
        t->ip = {b[0], b[1], b[2], b[3]};
        return true;
    }
    // The comma expression stores the value only after the check has passed, and yields true even
    // for port 0.
    if (key == "port") return ParseNumber(value, 0, 65535, &n) && (t->port = static_cast<uint16_t>(n), true);
    if (key == "mac") {
        t->mac = ParseMac(value);
        return !t->mac.empty() && t->mac.size() <= 255;
    }
    if (key == "name") return value.size() <= 255 && (t->name = value, true);
    if (key == "version") {
        // Both halves are whole numbers, not a decimal fraction: 1.20 gives minor 20, while 1.2
        // gives minor 2.
        const size_t dot = value.find('.');
        long major = 0, minor = 0;
        if (dot == std::string::npos || !ParseNumber(value.substr(0, dot), 0, 255, &major) ||
            !ParseNumber(value.substr(dot + 1), 0, 255, &minor))
            return false;
        t->versionMajor = static_cast<uint8_t>(major);
        t->versionMinor = static_cast<uint8_t>(minor);
        return true;
    }
    if (key == "protocols") {
        t->protocols.clear();
        std::stringstream in(value);
        std::string item;
        // An empty item, as in 10,,11, decodes to no bytes and is refused. An empty value runs no
        // round and leaves the list empty.
        while (std::getline(in, item, ',')) {
            Bytes id;
            if (!ParseHex(item, &id) || id.size() != 1) return false;
            t->protocols.push_back(id[0]);
        }
        return t->protocols.size() <= 85;
    }
    if (key == "a1") return (value == "yes" || value == "no") && (t->wrapA1 = value == "yes", true);
    if (key == "silent") return (value == "yes" || value == "no") && (t->silent = value == "yes", true);
    if (key == "repeats") return ParseNumber(value, 1, 1000, &n) && (t->repeats = static_cast<int>(n), true);
    if (key == "delay") return ParseNumber(value, 0, 600000, &n) && (t->delayMs = static_cast<int>(n), true);
    if (key == "raw") return ParseHex(value, &t->raw) && !t->raw.empty();
    return false;
}

bool ParseMode(const std::string& mode, ServerOptions* o) {
    o->mode = TlsMode::Tls;
    if (mode == "plain") {
        o->mode = TlsMode::Plain;
    } else if (mode == "tls1.0") {
        o->minVersion = o->maxVersion = TLS1_VERSION;
    } else if (mode == "tls1.1") {
        o->minVersion = o->maxVersion = TLS1_1_VERSION;
    } else if (mode == "tls1.2") {
        o->minVersion = o->maxVersion = TLS1_2_VERSION;
    } else if (mode == "flexible") {
        // Pins no version: OpenSSL reads 0 as no bound.
        o->minVersion = o->maxVersion = 0;
    } else {
        return false;
    }
    return true;
}

// notbefore=TIME or notafter=TIME; TIME as the certificate carries it (UTCTime or GeneralizedTime).
bool ParseCertField(const std::string& field, CertificateOptions* o) {
    const size_t eq = field.find('=');
    if (eq == std::string::npos) return false;
    const std::string key = field.substr(0, eq);
    const std::string value = field.substr(eq + 1);
    if ((value.size() != 13 && value.size() != 15) || ASN1_TIME_set_string(nullptr, value.c_str()) != 1) return false;
    if (key == "notbefore") o->notBefore = value;
    else if (key == "notafter") o->notAfter = value;
    else return false;
    return true;
}

// Needs exactly four fields parted by blanks, each one hex byte or '*'. "80 10 * *" gives 128, 16,
// -1, -1; -1 lies outside the byte range, so a wildcard can't be mistaken for a value.
bool ParseKey(const std::string& text, CommandKey* key) {
    std::stringstream in(text);
    std::string item;
    int fields[4];
    int count = 0;
    while (in >> item) {
        if (count == 4) return false;
        if (item == "*") {
            fields[count++] = -1;
            continue;
        }
        Bytes b;
        if (!ParseHex(item, &b) || b.size() != 1) return false;
        fields[count++] = b[0];
    }
    if (count != 4) return false;
    *key = CommandKey{fields[0], fields[1], fields[2], fields[3]};
    return true;
}

}  // namespace

// Pairs digits across blanks: "1 2" gives the byte 0x12, while "0A f" fails because the last digit
// has no partner. Empty text is valid and gives no bytes. On failure out holds the bytes decoded
// so far.
bool ParseHex(const std::string& text, Bytes* out) {
    out->clear();
    int high = -1;
    for (char ch : text) {
        if (ch == ' ' || ch == '\t') continue;
        int v;
        if (ch >= '0' && ch <= '9') v = ch - '0';
        else if (ch >= 'a' && ch <= 'f') v = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F') v = ch - 'A' + 10;
        else return false;
        if (high < 0) {
            high = v;
        } else {
            out->push_back(static_cast<uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    return high < 0;
}

bool ParseDescription(const std::string& text, SimDescription* out, std::string* error) {
    *out = SimDescription{};
    std::stringstream lines(text);
    std::string line;
    int number = 0;
    auto fail = [&](const std::string& why) {
        if (error) *error = "line " + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(lines, line)) {
        ++number;
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        std::stringstream in(line);
        std::string word;
        if (!(in >> word)) continue;
        if (word == "udp") {
            std::string address, arg;
            if (!(in >> address)) return fail("udp needs an address");
            out->haveResponder = true;
            out->responder.bindAddress = address;
            while (in >> arg) {
                long port = 0;
                if (arg == "sender") out->responder.mode = ReplyMode::ToSender;
                else if (ParseNumber(arg, 0, 65535, &port)) out->responder.port = static_cast<uint16_t>(port);
                else return fail("bad udp argument " + arg);
            }
        } else if (word == "terminal") {
            TerminalDescription t;
            std::string field;
            while (in >> field) {
                const size_t eq = field.find('=');
                if (eq == std::string::npos || !ParseTerminalField(field.substr(0, eq), field.substr(eq + 1), &t))
                    return fail("bad terminal field " + field);
            }
            out->terminals.push_back(t);
        } else if (word == "tcp") {
            ServerDescription s;
            std::string address, portText, mode;
            long port = 0;
            if (!(in >> address >> portText >> mode) || !ParseNumber(portText, 0, 65535, &port) ||
                !ParseMode(mode, &s.options))
                return fail("tcp needs ADDRESS PORT MODE");
            s.options.bindAddress = address;
            s.options.port = static_cast<uint16_t>(port);
            out->servers.push_back(s);
        } else if (word == "ciphers") {
            std::string list;
            if (out->servers.empty() || !(in >> list)) return fail("ciphers needs a tcp line before it and a list");
            out->servers.back().options.cipherList = list;
        } else if (word == "cert") {
            if (out->servers.empty() || out->servers.back().options.mode != TlsMode::Tls)
                return fail("cert needs a tls tcp line before it");
            ServerDescription& server = out->servers.back();
            std::string field;
            while (in >> field)
                if (!ParseCertField(field, &server.certificate)) return fail("bad cert field " + field);
            server.haveCertificate = true;
        } else if (word == "answer") {
            std::string rest;
            std::getline(in, rest);
            const size_t arrow = rest.find("=>");
            CommandKey key;
            Bytes body;
            if (out->servers.empty() || arrow == std::string::npos || !ParseKey(rest.substr(0, arrow), &key) ||
                !ParseHex(rest.substr(arrow + 2), &body))
                return fail("answer needs a tcp line before it and CMD-HEX => RESP-HEX");
            out->servers.back().answers.emplace_back(key, body);
        } else if (word == "admin") {
            if (out->servers.empty()) return fail("admin needs a tcp line before it");
            ServerDescription& server = out->servers.back();
            std::string field;
            while (in >> field) {
                const size_t eq = field.find('=');
                const std::string key = field.substr(0, eq == std::string::npos ? field.size() : eq);
                const std::string value = eq == std::string::npos ? std::string() : field.substr(eq + 1);
                if (eq == std::string::npos) return fail("bad admin field " + field);
                if (key == "user") {
                    server.adminOptions.user = value;
                } else if (key == "password") {
                    server.adminOptions.password = value;
                } else if (key == "anonymous" && (value == "yes" || value == "no")) {
                    server.adminOptions.anonymous = value == "yes";
                } else {
                    return fail("bad admin field " + field);
                }
            }
            server.admin = true;
        } else {
            return fail("unknown directive " + word);
        }
    }
    return true;
}

}  // namespace sicctsim
