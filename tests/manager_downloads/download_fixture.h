#pragma once
// The download runs against the simulated terminal on 127.0.0.1 (TLS 1.2, protocol id 48,
// credentials admin / 1234): a firmware file with a counting pattern, a view that records the
// worker's calls, and shorthands over the recorded notes.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "manager/core/firmwarerun.h"
#include "testing/testfs/testfs.h"
#include "tests/manager_core_admin/admin_fixture.h"

namespace dltest {

using Bytes = sicctsim::Bytes;

inline Bytes Pattern(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i + i / 256);
    return b;
}

// Polls pred every 2 ms until it holds; false after ms.
inline bool Until(const std::function<bool()>& pred, int ms = 10000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A port on 127.0.0.1 that refuses connections: bound, never listening, for the object's lifetime.
struct ClosedPort {
    ClosedPort() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
        port = ntohs(a.sin_port);
    }
    ~ClosedPort() { ::close(fd); }
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;
    int fd = -1;
    uint16_t port = 0;
};

class RecordingView : public FirmwareView {
public:
    void EnableStart(bool on) override { calls.push_back(on ? "E1" : "E0"); }
    void RunEnded(uint8_t protocolId) override {
        calls.push_back("end");
        ended.push_back(protocolId);
    }
    std::vector<std::string> calls;
    std::vector<uint8_t> ended;
};

class DownloadRunTest : public admintest::AdminTest {
protected:
    DownloadRunTest() { connectVersion = TLS1_2_VERSION; }
    void SetUp() override {
        AdminTest::SetUp();
        if (IsSkipped()) return;
        terminal.SetCredentials("admin", "1234");
        client->SetCredentials("admin", std::string("1234"));
        StartServer();
    }

    // Writes the firmware file of n counting bytes.
    std::string Firmware(size_t n) {
        const Bytes b = Pattern(n);
        testfs::WriteFile(path, std::string(b.begin(), b.end()));
        return path;
    }
    FirmwareInputs Inputs() const {
        FirmwareInputs in;
        in.firmwarePath = path;
        in.ip = "127.0.0.1";
        in.port = port;
        in.protocolId = 48;
        in.version = 0x0114;
        return in;
    }

    // The shorthand of every note, and the last status icon ("Icon<n>", or "" without one).
    std::vector<std::string> All() const {
        std::vector<std::string> out;
        for (const auto& n : sink.Notes()) out.push_back(RecordingSink::Compact(n));
        return out;
    }
    bool Has(const std::string& shorthand) const {
        const auto all = All();
        return std::find(all.begin(), all.end(), shorthand) != all.end();
    }
    std::string LastIcon() const {
        std::string icon;
        for (const auto& s : All())
            if (s.rfind("Icon", 0) == 0) icon = s;
        return icon;
    }
    int CommandsWith(uint8_t ins) {
        int n = 0;
        for (const auto& a : terminal.Apdus()) n += a.size() > 1 && a[1] == ins;
        return n;
    }

    testfs::TempDir dir;
    std::string path = dir.File("firmware.bin");
    RecordingView view;
};

}  // namespace dltest
