#pragma once
// Clocks and waits of the whole system in one place, so that tests run in milliseconds.
// Every component reads its waits from Timing(); a test shortens them with ScopedTiming.
// Each area keeps its own block of fields below; defaults are the production values.
#include <ctime>
#include <functional>

namespace platform {

struct TimingPolicy {
    // Clocks. Empty functions mean the real clocks.
    std::function<timespec()> realtime;   // CLOCK_REALTIME
    std::function<timespec()> monotonic;  // CLOCK_MONOTONIC

    // Log
    int logMutexWaitMs = 1000;

    // Transport base
    int killListenerWaitMs = 500;

    // LAN discovery and transport
    int lanDiscoveryQuietMs = 3000;
    int lanListenerReadyWaitMs = 1000;    // StartDiscoveryListener waits this long for the bind
    int lanDiscoveryMaxSearchMs = 30000;  // a search ends this long after it began at the latest
    int lanPollIntervalUs = 500;          // transport listener wait per round
    int lanDiscoveryPollMs = 100;         // discovery listener wait per round; data and the stop event end it at once
    int lanIdleTimeoutMs = 15000;         // transport listener ends after this long without data
    int lanReadPauseMs = 50;              // transport listener pause after a read with data

    // TLS client (connect, handshake and write bounds)
    int tlsConnectMs = 21000;
    int tlsHandshakeMs = 30000;
    int tlsWriteMs = 5000;

    // HID
    int hidReportWriteMs = 1000;      // one report write (also CONNECT and DISABLE HANDSHAKE)
    int hidDisconnectWriteMs = 2000;  // the DISCONNECT report of DisConnect
    int hidConnectAnswerMs = 2000;    // wait for the CONNECT answer
    int hidDiscoveryMs = 2000;        // one service-discovery exchange, all in all
    int hidMonitorReadyMs = 1000;     // wait for the device monitor before registering

    // SICCT device session (Open's exchanges, Close's SELECT and RESET, CLOSE CT SESSION)
    int sicctOpenWaitMs = 256000;
    int sicctCloseWaitMs = 5000;
    int sicctCloseSessionWaitMs = 10000;

    // SICCT administration client (only the step lengths scale; the step counts are fixed)
    int adminWaitStepMs = 500;       // one step of waiting for an answer
    int adminReceiveStepMs = 1000;   // one poll step of the receive thread (idle count)
    int adminAnswerPauseMs = 100;    // receive thread pause after handing over an answer
    int adminCloseDelayMs = 1500;    // before CLOSE CT SESSION is sent
    int adminThreadJoinMs = 5000;    // wait for the receive thread to end

    // Registry store
    int registryLockWaitMs = 2000;  // a change gives up on the hive's lock file after this long
    int registryLockRetryMs = 10;   // pause between two tries of the lock

    // CT-API wrapper
    int ctapiPacketMsPerByte = 5;  // a firmware packet's CT_data may take its size times this
    int ctapiResetUnitMs = 1000;   // one unit of the reset wait a terminal announces

    // Tessaly's main window
    int tessalyFirstPaintWaitMs = 1000;   // the first search waits this long at most for the window's first paint

    // Diagnosis dialog
    int diagnosisStartWaitMs = 1000;    // a new run waits this long for the previous worker's end
    int diagnosisCloseWaitMs = 120000;  // the dialog's end waits this long for its worker's end

    // Firmware download dialog
    int firmwareStartWaitMs = 1000;  // a new run waits this long for the previous worker's end
    int firmwareCloseWaitMs = 5000;  // the dialog's end waits this long for its worker's end

    // Certificate validity dialog
    int validityCloseWaitMs = 120000;  // the dialog's end waits this long for its worker's end

    // Brenvik
    int brenvikPollIntervalMs = 1000;     // status poll of the proxy service
    int brenvikBusCallTimeoutMs = 2000;   // one call to the service manager on the system bus
    int brenvikShmLockWaitMs = 200;       // give up on the status block's lock after this long

    timespec Realtime() const;
    timespec Monotonic() const;
};

// Whole milliseconds from one clock reading to a later one (rounded down).
long ElapsedMs(const timespec& from, const timespec& to);

// The process-wide policy.
TimingPolicy& Timing();

// Replaces the policy for the lifetime of the object and restores the previous one after (tests).
class ScopedTiming {
public:
    ScopedTiming();
    ~ScopedTiming();
    ScopedTiming(const ScopedTiming&) = delete;
    ScopedTiming& operator=(const ScopedTiming&) = delete;
    TimingPolicy* operator->() { return &Timing(); }

private:
    TimingPolicy saved_;
};

}  // namespace platform
