#pragma once
// Removal notices for connected HID terminals: one thread watches hidraw removals (udev) and
// hang-ups posted by the devices' listeners, and disconnects the device concerned.
//
// Connected devices share one monitor: each holds a shared_ptr taken at its first successful
// connection, and the monitor stops with its last holder (never on its own thread).
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/hidrawmonitor.h"

class CBaseDevice;

class DeviceMonitor {
public:
    // Starts the monitor thread over the source (nullptr: hang-ups only).
    explicit DeviceMonitor(std::unique_ptr<platform::IDeviceChangeSource> source);
    // Stops and joins the thread, then forgets every registration.
    ~DeviceMonitor();
    DeviceMonitor(const DeviceMonitor&) = delete;
    DeviceMonitor& operator=(const DeviceMonitor&) = delete;

    // The monitor in use, or a new one over udev's hidraw changes.
    static std::shared_ptr<DeviceMonitor> Acquire();
    // Where Acquire gets the source of a new monitor (tests); empty restores udev.
    using SourceFactory = std::function<std::unique_ptr<platform::IDeviceChangeSource>()>;
    static void SetSourceFactory(SourceFactory factory);

    // True once the thread has set its source up (or given up on it) within ms.
    bool WaitReady(int ms);

    // Records a device under its node's device number and sysfs path; the id (from 1) stands for
    // the registration. 0 when device is missing.
    uint32_t Register(uint64_t devnum, const std::string& syspath, CBaseDevice* device);
    // Idempotent. While the entry's removal callback runs on another thread, waits for it to end;
    // from inside that callback it returns at once.
    void Unregister(uint32_t id);
    // Removes every entry of the device, waiting for a running callback in the same way.
    void Forget(CBaseDevice* device);
    // A listener's hang-up: handled on the monitor thread like a removal of that entry.
    void PostGone(uint32_t id);

    bool IsMonitorThread() const { return std::this_thread::get_id() == m_ThreadId; }
    size_t EntryCount();

private:
    struct Entry {
        uint64_t devnum = 0;
        std::string syspath;
        CBaseDevice* device = nullptr;
        bool gone = false;     // matched once; no later notice finds it
        bool running = false;  // its callback runs on the monitor thread
    };

    void Run();
    void HandleRemove(uint64_t devnum, const std::string& syspath);
    void HandleGone(uint32_t id);
    // Takes the entry out of the lookups and runs its callback; erases it afterwards.
    void RunCallback(std::unique_lock<std::mutex>& lock, uint32_t id, Entry& entry);
    void WaitWhileRunning(std::unique_lock<std::mutex>& lock, uint32_t id);

    std::unique_ptr<platform::IDeviceChangeSource> m_Source;
    int m_StopFd = -1;
    int m_PostFd = -1;

    std::mutex m_Mutex;  // guards everything below; never held while a callback runs
    std::condition_variable m_Changed;
    std::map<uint32_t, Entry> m_Entries;
    uint32_t m_NextId = 1;
    std::deque<uint32_t> m_Posted;
    bool m_Ready = false;

    std::thread m_Thread;
    std::thread::id m_ThreadId;
};
