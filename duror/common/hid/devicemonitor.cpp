/*
 * Turns udev removals and hang-ups posted by device listeners into DisConnect calls, made one
 * after another on a single monitor thread. Register files a device under an id; Run polls for a
 * stop, posted ids and udev events, and hands a match to RunCallback, which marks the entry, frees
 * m_Mutex for the call and erases the entry afterwards. Unregister and Forget wait on m_Changed
 * for a callback running on another thread, so the device can be deleted once they return. Their
 * callers must not hold a lock that DisConnect needs.
 */
#include "duror/common/hid/devicemonitor.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <system_error>

#include "duror/common/cbasedevice.h"
#include "duror/common/clogging.h"

namespace {

// Posted hang-ups beyond this are dropped; a device posts at most one per connection.
constexpr size_t kMaxPosted = 256;

// A full counter makes the write fail with EAGAIN; nothing is lost by that, since the descriptor
// is readable then anyway.
void Raise(int fd) {
    if (fd < 0) return;
    const uint64_t one = 1;
    ssize_t r;
    do {
        r = write(fd, &one, sizeof one);
    } while (r < 0 && errno == EINTR);
}

void Drain(int fd) {
    uint64_t count = 0;
    ssize_t r;
    do {
        r = read(fd, &count, sizeof count);
    } while (r < 0 && errno == EINTR);
}

// The monitor in use. Never destroyed: nothing is torn down at exit under a running thread.
struct Shared {
    std::mutex mutex;
    std::weak_ptr<DeviceMonitor> monitor;
    DeviceMonitor::SourceFactory factory;
};

Shared& SharedState() {
    static Shared* shared = new Shared;
    return *shared;
}

}  // namespace

DeviceMonitor::DeviceMonitor(std::unique_ptr<platform::IDeviceChangeSource> source) : m_Source(std::move(source)) {
    m_StopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_PostFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    try {
        m_Thread = std::thread(&DeviceMonitor::Run, this);
    } catch (const std::system_error&) {
        // No thread: registrations are kept but nothing is ever reported.
    }
}

DeviceMonitor::~DeviceMonitor() {
    // The thread must have ended before the descriptors it polls are closed.
    Raise(m_StopFd);
    if (m_Thread.joinable()) m_Thread.join();
    if (m_StopFd >= 0) close(m_StopFd);
    if (m_PostFd >= 0) close(m_PostFd);
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Entries.clear();
}

std::shared_ptr<DeviceMonitor> DeviceMonitor::Acquire() {
    Shared& shared = SharedState();
    // Test and start under one lock, so that two threads never start two monitors.
    std::lock_guard<std::mutex> lock(shared.mutex);
    if (auto running = shared.monitor.lock()) return running;
    auto source = shared.factory ? shared.factory() : platform::CreateUdevHidrawSource();
    auto monitor = std::make_shared<DeviceMonitor>(std::move(source));
    shared.monitor = monitor;
    return monitor;
}

void DeviceMonitor::SetSourceFactory(SourceFactory factory) {
    Shared& shared = SharedState();
    std::lock_guard<std::mutex> lock(shared.mutex);
    shared.factory = std::move(factory);
}

// A source that failed to start counts as ready too. False means that the thread did not get that
// far in time or could not be started; a negative ms just asks for the present state.
bool DeviceMonitor::WaitReady(int ms) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    return m_Changed.wait_for(lock, std::chrono::milliseconds(ms < 0 ? 0 : ms), [this] { return m_Ready; });
}

uint32_t DeviceMonitor::Register(uint64_t devnum, const std::string& syspath, CBaseDevice* device) {
    if (!device) return 0;
    std::lock_guard<std::mutex> lock(m_Mutex);
    uint32_t id = m_NextId++;
    // 0 stands for no registration, so it is skipped when the counter wraps: after 0xFFFFFFFF
    // comes 1.
    if (id == 0) id = m_NextId++;
    Entry& entry = m_Entries[id];
    entry.devnum = devnum;
    entry.syspath = syspath;
    entry.device = device;
    return id;
}

// The entry is looked up anew on each pass, since the wait releases the mutex and RunCallback
// erases the entry meanwhile.
void DeviceMonitor::WaitWhileRunning(std::unique_lock<std::mutex>& lock, uint32_t id) {
    for (;;) {
        auto it = m_Entries.find(id);
        if (it == m_Entries.end()) return;
        if (!it->second.running) {
            m_Entries.erase(it);
            return;
        }
        // Called from the callback itself: the callback's end erases the entry.
        if (std::this_thread::get_id() == m_ThreadId) return;
        m_Changed.wait(lock);
    }
}

void DeviceMonitor::Unregister(uint32_t id) {
    if (id == 0) return;
    std::unique_lock<std::mutex> lock(m_Mutex);
    WaitWhileRunning(lock, id);
}

void DeviceMonitor::Forget(CBaseDevice* device) {
    if (!device) return;
    std::unique_lock<std::mutex> lock(m_Mutex);
    // The search starts again after each wait, because the map may have changed while the mutex
    // was free. An entry whose callback runs on this very thread is passed over: it is not erased
    // yet and would be found for ever.
    for (;;) {
        uint32_t found = 0;
        for (const auto& [id, entry] : m_Entries) {
            if (entry.device == device && !(entry.running && std::this_thread::get_id() == m_ThreadId)) {
                found = id;
                break;
            }
        }
        if (found == 0) return;
        WaitWhileRunning(lock, found);
    }
}

void DeviceMonitor::PostGone(uint32_t id) {
    if (id == 0) return;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_Posted.size() >= kMaxPosted) return;
        m_Posted.push_back(id);
    }
    Raise(m_PostFd);
}

size_t DeviceMonitor::EntryCount() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Entries.size();
}

void DeviceMonitor::Run() {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_ThreadId = std::this_thread::get_id();
    }
    // Without udev (no netlink, no udevd) the listeners' hang-ups are the only source.
    bool haveSource = m_Source && m_Source->Start() && m_Source->Fd() >= 0;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Ready = true;
    }
    m_Changed.notify_all();

    for (;;) {
        pollfd fds[3] = {{m_StopFd, POLLIN, 0}, {m_PostFd, POLLIN, 0}, {-1, POLLIN, 0}};
        nfds_t count = 2;
        if (haveSource) {
            fds[2].fd = m_Source->Fd();
            count = 3;
        }
        const int r = poll(fds, count, -1);
        if (r < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[0].revents) return;
        if (fds[1].revents & POLLIN) {
            // Drained before the swap: an id posted in between raises the descriptor again, which
            // costs at worst one more pass over an empty queue. The other order could leave an id
            // waiting unnoticed.
            Drain(m_PostFd);
            std::deque<uint32_t> posted;
            {
                std::lock_guard<std::mutex> lock(m_Mutex);
                posted.swap(m_Posted);
            }
            for (uint32_t id : posted) HandleGone(id);
        }
        if (count == 3) {
            if (fds[2].revents & POLLIN) {
                platform::HidDeviceChange change;
                // Only removals act; additions, changes and binds are no concern of a connection.
                if (m_Source->Receive(&change) && change.action == "remove") {
                    HandleRemove(change.devnum, change.syspath);
                }
            } else if (fds[2].revents & (POLLERR | POLLHUP | POLLNVAL)) {
                // Left in the set, a failed source would make poll return at once each time;
                // posted hang-ups are still served.
                haveSource = false;
            }
        }
    }
}

void DeviceMonitor::HandleRemove(uint64_t devnum, const std::string& syspath) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    // Device numbers are reused: the sysfs path must match too.
    for (auto& [id, entry] : m_Entries) {
        if (!entry.gone && entry.devnum == devnum && entry.syspath == syspath) {
            RunCallback(lock, id, entry);
            // RunCallback has released the mutex and erased the entry, so the loop's iterator must
            // not be used again.
            return;
        }
    }
}

void DeviceMonitor::HandleGone(uint32_t id) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    auto it = m_Entries.find(id);
    // One unplugging can arrive both from udev and as a hang-up; whichever comes second finds the
    // entry marked or erased and does nothing.
    if (it == m_Entries.end() || it->second.gone) return;
    RunCallback(lock, id, it->second);
}

// Entered with the lock held and left with it released. The mutex has to be free during
// DisConnect, which can come back into Unregister on this same thread.
void DeviceMonitor::RunCallback(std::unique_lock<std::mutex>& lock, uint32_t id, Entry& entry) {
    entry.gone = true;
    entry.running = true;
    CBaseDevice* device = entry.device;
    lock.unlock();

    char text[256];
    std::snprintf(text, sizeof text, "Device with handle =0x%x gone", id);
    CLogging::Log(LogLevel::Info, "CTApi", text, 0, __FILE__, __LINE__);
    // The entry stays (marked) until the callback ends, so that an owner deleting the device
    // waits for it in Unregister or Forget.
    if (device) device->DisConnect();

    lock.lock();
    m_Entries.erase(id);
    lock.unlock();
    m_Changed.notify_all();
}
