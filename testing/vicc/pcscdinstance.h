#pragma once
// A private pcscd with vpcd for one test process: it runs in the test's own network namespace and
// in a mount namespace of its own whose /run is a temporary folder, so the system's pcscd and its
// /run/pcscd are never touched. The client library finds it through PCSCLITE_CSOCK_NAME, which it
// reads once per process: one instance serves a whole process (PcscdEnvironment).
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "testing/testfs/testfs.h"

namespace vicc {

inline constexpr const char* kPcscdPath = "/usr/sbin/pcscd";
inline constexpr const char* kVpcdDriverPath = "/usr/lib/pcsc/drivers/serial/libifdvpcd.so";

class PcscdInstance {
public:
    PcscdInstance();
    ~PcscdInstance();  // Stop()
    PcscdInstance(const PcscdInstance&) = delete;
    PcscdInstance& operator=(const PcscdInstance&) = delete;

    // Starts pcscd and waits for its ready line. False with the reason (packages named) on failure.
    bool Start(std::string* error);
    // SIGTERM, a bounded wait, then SIGKILL.
    void Stop();
    bool Running() const { return pid_ > 0; }

    // Time from fork until the socket is there, and until the ready line, in milliseconds.
    double StartupMs() const { return startupMs_; }
    double ReadyLineMs() const { return readyLineMs_; }
    // What pcscd wrote so far.
    std::string Output() const;
    std::string SocketPath() const;

private:
    void ReadOutput(int fd);

    testfs::TempDir dir_;
    int pid_ = -1;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::condition_variable readyCv_;
    std::string output_;
    bool ready_ = false;
    bool ended_ = false;
    double startupMs_ = 0;
    double readyLineMs_ = 0;
};

// The process's instance, started once by PcscdEnvironment (null before).
PcscdInstance* Pcscd();
// The reason the start failed (empty when it ran).
const std::string& PcscdFailure();

// gtest environment: starts the instance before the first test and stops it after the last one.
// After a failed start every test of the process fails with the reason (VICC_REQUIRE_PCSCD).
class PcscdEnvironment : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;
};

// In a test fixture's SetUp: fails the test with the reason when no pcscd runs.
#define VICC_REQUIRE_PCSCD()                                                              \
    do {                                                                                  \
        if (!::vicc::Pcscd() || !::vicc::Pcscd()->Running())                              \
            FAIL() << "no private pcscd: " << ::vicc::PcscdFailure();                     \
    } while (0)

}  // namespace vicc
