// SICCT service discovery over UDP: the listener that collects answers, the sender of the
// requests and the two searches.
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <new>
#include <string>

#include "duror/common/clandevice.h"
#include "duror/common/clogging.h"
#include "duror/common/cmacmapping.h"
#include "duror/common/csicctdevice.h"
#include "platform/autoresetevent.h"
#include "platform/timing.h"

namespace {

constexpr const char* kComponent = "CtApi";

void Log(uint32_t level, const char* component, const std::string& text, int32_t code, int line) {
    CLogging::Log(level, component, text.c_str(), code, __FILE__, line);
}
// __LINE__ expands where the macro is used, so a log line names the calling line. Taken inside Log
// it would give that function's own line each time.
#define LAN_LOG(level, text, code) Log(level, kComponent, text, code, __LINE__)
#define LAN_DATA(text) Log(LogLevel::Data, "", text, 0, __LINE__)

// Takes the address in network byte order, as sockaddr_in holds it. A failed conversion gives an
// empty text, and ok, when passed, tells the caller about it.
std::string Dotted(uint32_t addressNet, bool* ok = nullptr) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr a{};
    a.s_addr = addressNet;
    const bool good = inet_ntop(AF_INET, &a, text, sizeof text) != nullptr;
    if (ok) *ok = good;
    return good ? text : "";
}

std::string HexBytes(const uint8_t* data, size_t n) {
    std::string text;
    text.reserve(n * 3);
    // Room for a space, two hex digits and the terminating zero. The bytes A0 0E become " A0 0E",
    // three characters per byte, which is what the reserve above counts on.
    char part[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(part, sizeof part, " %02X", data[i]);
        text += part;
    }
    return text;
}

// The searches measure their deadlines on the monotonic clock, so setting the wall clock does not
// stretch or cut them. 12 s and 345678901 ns give 12345; the part below a millisecond is dropped.
int64_t NowMs() {
    const timespec ts = platform::Timing().Monotonic();
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The answer's own address against the datagram's sender: terminals behind proxies name an
// address of their own, which is kept; the difference is noted.
void NoteAddressDifference(const CDeviceInfo& record, const std::string& sender) {
    const std::string named = record.GetIPAddress();
    if (!named.empty() && named != sender) {
        LAN_LOG(LogLevel::Info, "ServiceDiscovery answer from " + sender + " names address " + named, 0);
    }
}

}  // namespace

// The MAC text is the identity of a terminal: the first answer with it is kept, and a later one
// returns false, so the listener does not wake the search for a repeat. The vector and the set
// must change together under m_Lock, or a terminal could be listed twice or be refused although it
// is not listed.
bool CLanDevice::AddDiscovered(const CDeviceInfo& record) {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    std::string mac = record.GetMACAddress();
    // Tested before the cap, so a repeat from a terminal already listed does not raise the cap
    // message.
    if (m_DiscoveredMacs.count(mac)) return false;
    if (m_DiscoveredDevices.size() >= kMaxDiscoveredDevices) {
        if (!m_CapLogged) {
            m_CapLogged = true;
            LAN_LOG(LogLevel::Error, "Too many LAN devices answered, further answers ignored",
                    static_cast<int32_t>(kMaxDiscoveredDevices));
        }
        return false;
    }
    m_DiscoveredDevices.push_back(record);
    m_DiscoveredMacs.insert(std::move(mac));
    return true;
}

void CLanDevice::ClearDiscovered() {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    m_DiscoveredDevices.clear();
    m_DiscoveredDevices.shrink_to_fit();
    m_DiscoveredMacs.clear();
    // Lets the next search report a full list again; within one search the message is written
    // once.
    m_CapLogged = false;
}

int CLanDevice::ListenTerminalServiceDiscovery(CLanDevice* t) {
    if (!t) return -1;
    int fd = -1;
    try {
        LAN_LOG(LogLevel::Enter, "(ListenTerminalServiceDiscovery) entering", 0);
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
        if (fd < 0) {
            LAN_LOG(LogLevel::Error, "Socket could not be opened!", 0);
            return 0;  // -1 is kept for "no free port"
        }
        // Room for a burst of answers up to the record cap. Beyond the system's limit only a process
        // with the network administration right gets it; others get what the limit allows.
        const int wanted = kDiscoveryReceiveBufferBytes;
        if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &wanted, sizeof wanted) != 0) {
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &wanted, sizeof wanted);
        }
        // No SO_REUSEADDR: the port growth below depends on EADDRINUSE.
        uint16_t port = kDiscoveryPort;
        bool bound = false;
        for (int k = 1; k <= kMaxBindAttempts; ++k) {
            t->m_ReplyPort.store(port);
            sockaddr_in local{};
            local.sin_family = AF_INET;
            local.sin_addr.s_addr = htonl(INADDR_ANY);
            local.sin_port = htons(port);
            if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0) {
                bound = true;
                break;
            }
            if (k < kMaxBindAttempts) port = static_cast<uint16_t>(port + k);
        }
        if (!bound) {
            close(fd);
            fd = -1;
            LAN_LOG(LogLevel::Error, "No free Port found!", kMaxBindAttempts);
            return -1;
        }
        LAN_LOG(LogLevel::Info, "ListenTerminalServiceDiscovery Thread Ready", 0);
        t->m_ReadyEvent->Set();
        t->ReceiveAnswers(fd);
    } catch (const std::bad_alloc&) {
        // Out of memory ends this listener as a failed receive would: logged, socket closed.
        char text[64];
        std::snprintf(text, sizeof text, "WSOCK-Recv failed with error %d", ENOMEM);
        LAN_LOG(LogLevel::Error, text, -1);
    }
    if (fd >= 0) close(fd);
    LAN_LOG(LogLevel::Leave, "(ListenTerminalServiceDiscovery) leaving", 0);
    return 0;
}

void CLanDevice::ReceiveAnswers(int fd) {
    uint8_t buffer[kReceiveBufferSize];
    while (m_bRunning.load()) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {StopEventFd(), POLLIN, 0}};
        // The stop event is in the set, so a long wait costs no reaction time; a short one costs CPU.
        const int ms = platform::Timing().lanDiscoveryPollMs;
        const timespec wait{ms / 1000, static_cast<long>(ms % 1000) * 1000000};
        const int ready = ppoll(fds, fds[1].fd >= 0 ? 2 : 1, &wait, nullptr);
        if (ready < 0) {
            if (errno == EINTR) continue;
            char text[64];
            std::snprintf(text, sizeof text, "WSOCK-Select failed with error %d", errno);
            LAN_LOG(LogLevel::Error, text, -1);
            continue;
        }
        // Consume the stop signal: one left set (by a stop that came after this listener's
        // predecessor had ended) would otherwise make every later wait return at once.
        if (ready > 0 && (fds[1].revents & POLLIN)) WaitStop(0);
        if (fds[0].revents & POLLNVAL) {
            char text[64];
            std::snprintf(text, sizeof text, "WSOCK-Select failed with error %d", EBADF);
            LAN_LOG(LogLevel::Error, text, -1);
            break;
        }
        if (ready == 0 || !(fds[0].revents & (POLLIN | POLLERR | POLLHUP))) continue;

        std::memset(buffer, 0, sizeof buffer);
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        const ssize_t n = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n < 0) {
            char text[64];
            std::snprintf(text, sizeof text, "WSOCK-Recv failed with error %d", errno);
            LAN_LOG(LogLevel::Error, text, -1);
            continue;
        }
        const std::string sender = Dotted(from.sin_addr.s_addr);
        LAN_DATA("-> DATA recv from " + sender + ":" + HexBytes(buffer, static_cast<size_t>(n)));

        const bool answer = n >= 1 && (buffer[0] == 0xA1 || (n >= 2 && buffer[0] == 0x80 && buffer[1] == 0x02));
        if (!answer || !m_pOwner) continue;
        CDeviceInfo record;
        record.ConnectionType = ConnType::LAN;
        record.SetCtApiDllName("duror.dll");
        // A short answer reads on as zeroes: the buffer was cleared.
        const int32_t length = n < 72 ? 72 : static_cast<int32_t>(n);
        m_pOwner->InterpreteServiceDiscovery(&record, buffer, length);
        if (record.GetMACAddress().empty()) continue;
        NoteAddressDifference(record, sender);
        if (AddDiscovered(record)) m_DiscoveryEvent->Set();
    }
}

void CLanDevice::StartDiscoveryListener() {
    if (HasListenerThread()) return;
    EnsureStopEvent();
    m_Wakes.store(0);
    m_Mode.store(ListenerMode::Discovery);
    // "Ready" has its own event, and signals left from an earlier search on this transport (answers
    // that came after its last wait) are dropped: neither may let the requests go out before the
    // new listener has bound its port.
    m_ReadyEvent->Wait(0);
    m_DiscoveryEvent->Wait(0);
    m_bRunning.store(true);
    if (!StartListenerThread(m_ListenerThread)) m_bRunning.store(false);
    m_ReadyEvent->Wait(platform::Timing().lanListenerReadyWaitMs);
    LAN_LOG(LogLevel::Info, "Listener thread initialized", 0);
}

bool CLanDevice::SendServiceDiscovery(const std::string& targets) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd >= 0) {
        // Without it a directed broadcast fails with EACCES.
        const int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    }
    ServiceDiscoveryRequest request{};
    CSicctDevice::InitServiceDiscoveryRequest(request);
    const uint16_t replyPort = m_ReplyPort.load();

    std::vector<platform::NetAdapter> adapters;
    const int rc = m_AdapterSource ? m_AdapterSource(adapters) : platform::ReadNetAdapters(adapters);
    if (rc == ENOMEM) {
        LAN_LOG(LogLevel::Error, "Error allocating memory needed to call GetAdaptersinfo", 0);
        if (fd >= 0) close(fd);
        return false;
    }
    if (rc != 0) adapters.clear();

    std::vector<std::string> list;
    size_t start = 0;
    while (start <= targets.size()) {
        const size_t end = targets.find(';', start);
        const std::string part = targets.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!part.empty()) list.push_back(part);
        if (end == std::string::npos) break;
        start = end + 1;
    }

    for (const auto& adapter : adapters) {
        // Only links that are up and running take part.
        if (!adapter.ethernet || adapter.mac.empty() || !platform::IsUsable(adapter)) continue;
        for (const auto& ip : adapter.ipv4) {
            if (ip.address == 0) continue;
            for (const auto& target : list) {
                // "255.255.255.255" and any non-address give INADDR_NONE: the directed broadcast.
                in_addr_t destination = inet_addr(target.c_str());
                if (destination == INADDR_NONE) destination = ip.broadcast;

                uint8_t datagram[16];
                datagram[0] = 0xA0;
                datagram[1] = 0x0E;
                std::memcpy(datagram + 2, request.data(), request.size());
                const uint32_t own = ntohl(ip.address);
                uint8_t* body = datagram + 2;
                body[discovery_request::kAddress + 0] = static_cast<uint8_t>(own >> 24);
                body[discovery_request::kAddress + 1] = static_cast<uint8_t>(own >> 16);
                body[discovery_request::kAddress + 2] = static_cast<uint8_t>(own >> 8);
                body[discovery_request::kAddress + 3] = static_cast<uint8_t>(own);
                body[discovery_request::kPort + 0] = static_cast<uint8_t>(replyPort >> 8);
                body[discovery_request::kPort + 1] = static_cast<uint8_t>(replyPort);

                sockaddr_in to{};
                to.sin_family = AF_INET;
                to.sin_addr.s_addr = destination;
                to.sin_port = htons(kDiscoveryPort);
                const ssize_t sent = fd < 0 ? -1
                                            : sendto(fd, datagram, sizeof datagram, MSG_NOSIGNAL,
                                                     reinterpret_cast<sockaddr*>(&to), sizeof to);
                const int error = fd < 0 ? EBADF : errno;
                bool named = false;
                const std::string text = Dotted(destination, &named);
                char line[128];
                if (sent != static_cast<ssize_t>(sizeof datagram)) {
                    if (named) {
                        std::snprintf(line, sizeof line, "<- BROADCAST-DATA to %s failed with error %d", text.c_str(),
                                      error);
                    } else {
                        std::snprintf(line, sizeof line, "<- BROADCAST-DATA failed with error %d", error);
                    }
                    LAN_DATA(line);
                } else if (named) {
                    LAN_DATA("<- BROADCAST-DATA sent to " + text + ":" + HexBytes(datagram, sizeof datagram));
                } else {
                    LAN_DATA("<- BROADCAST-DATA sent:" + HexBytes(datagram, sizeof datagram));
                }
            }
        }
    }
    if (fd >= 0) close(fd);
    return true;
}

int32_t CLanDevice::GetDevices(std::vector<CDeviceInfo*>& list) {
    LAN_LOG(LogLevel::Enter, "(GetDevices) entering", 0);
    try {
        // Taken before the listener starts, so the wait for its readiness counts towards the
        // search time.
        const int64_t deadline = NowMs() + platform::Timing().lanDiscoveryMaxSearchMs;
        StartDiscoveryListener();
        std::string targets = "255.255.255.255;";
        CMACMapping::AppendTerminalIPs(&targets);
        if (!SendServiceDiscovery(targets)) return 0;

        for (bool done = false; !done;) {
            LAN_LOG(LogLevel::Info, "waiting for answer from device", 0);
            const int64_t left = deadline - NowMs();
            const int quiet = platform::Timing().lanDiscoveryQuietMs;
            // Waits for the quiet time or the rest of the search time, whichever is shorter: with
            // 300 ms left and a quiet time of 1000 ms it waits 300 ms. One quiet gap thus ends the
            // search before the deadline.
            if (left <= 0 || !m_DiscoveryEvent->Wait(static_cast<int>(left < quiet ? left : quiet))) {
                LAN_DATA("Timeout, no LAN device answered");
                break;
            }
            LAN_DATA("new LAN device answered ");
            // Locked only after the wait, as the listener needs m_Lock to add a record. Several
            // answers can merge into one signal of the event, so the whole collection is searched
            // on each wake.
            std::lock_guard<std::recursive_mutex> lock(m_Lock);
            // The first match ends the waiting. With an empty list nothing can match, so the
            // search collects answers until a quiet gap or the deadline.
            for (size_t i = 0; i < list.size() && !done; ++i) {
                const CDeviceInfo* wanted = list[i];
                if (!wanted) continue;
                for (const auto& found : m_DiscoveredDevices) {
                    if (!IsAllowedVendor(found.GetMACAddress())) continue;
                    // Collected records have a MAC, so a wanted entry without one cannot match by
                    // MAC. With the mapping file's name it accepts the first terminal of an
                    // allowed vendor.
                    const bool byMac = wanted->GetMACAddress() == found.GetMACAddress();
                    const bool byMapping =
                        wanted->GetMACAddress().empty() && wanted->GetName() == "ClientTerminalMapping.xml";
                    if (byMac || byMapping) {
                        LAN_DATA("LAN device found");
                        list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));  // the caller still owns it
                        done = true;
                        break;
                    }
                }
            }
        }
        // Called with m_Lock released, since the listener may need it to finish its last record.
        // Ending the thread also lets the next search start a new one.
        KillListener();
        // Drops the pointers without deleting the wanted devices, which stay with the caller; the
        // caller needs its own pointers to free them.
        list.clear();
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        for (const auto& found : m_DiscoveredDevices) {
            if (!IsAllowedVendor(found.GetMACAddress())) continue;
            list.push_back(new CDeviceInfo(found));
            LAN_LOG(LogLevel::Info, "Found Device: " + found.GetLogicalName(), 0);
        }
        // Locks m_Lock a second time on this thread, which works because the mutex is recursive.
        ClearDiscovered();
    } catch (const std::bad_alloc&) {
        // Memory ran out: the list holds what was copied so far.
    }
    LAN_LOG(LogLevel::Leave, "(GetDevices) leaving", 0);
    return 0;
}

CDeviceInfo* CLanDevice::GetDevice(uint32_t address) {
    LAN_LOG(LogLevel::Enter, "(GetDevice) entering", 0);
    CDeviceInfo* result = nullptr;
    try {
        const int64_t deadline = NowMs() + platform::Timing().lanDiscoveryMaxSearchMs;
        StartDiscoveryListener();
        const std::string target = Dotted(htonl(address));
        if (SendServiceDiscovery(target + ";")) {
            while (!result) {
                const int64_t left = deadline - NowMs();
                const int quiet = platform::Timing().lanDiscoveryQuietMs;
                if (left <= 0 || !m_DiscoveryEvent->Wait(static_cast<int>(left < quiet ? left : quiet))) {
                    LAN_DATA("Timeout, no LAN device answered");
                    break;
                }
                std::lock_guard<std::recursive_mutex> lock(m_Lock);
                for (const auto& found : m_DiscoveredDevices) {
                    // Compares the address held in the record, not the sender of the datagram.
                    // Answers from other terminals leave result null, and the loop waits on.
                    if (!IsAllowedVendor(found.GetMACAddress()) || found.GetIPAddress() != target) continue;
                    LAN_DATA("LAN device found");
                    result = new CDeviceInfo(found);
                    LAN_LOG(LogLevel::Info, "Found Device: " + found.GetLogicalName(), 0);
                    break;
                }
            }
            KillListener();
            ClearDiscovered();
        }
    } catch (const std::bad_alloc&) {
    }
    LAN_LOG(LogLevel::Leave, "(GetDevice) leaving", 0);
    return result;
}
