#pragma once
// The LAN transport: SICCT service discovery over UDP (port 4742) and the TCP connection to a
// terminal's SICCT port, plain or TLS 1.0.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "duror/common/cbasedevice.h"
#include "duror/common/cdeviceinfo.h"
#include "platform/netadapters.h"

namespace platform {
class AutoResetEvent;
}
struct LanSocketConn;
namespace duror {
class PeerPinStore;
}

class CLanDevice : public CBaseDevice {
public:
    static constexpr uint16_t kDiscoveryPort = 4742;       // requests go here; the listener starts binding here
    static constexpr int kMaxBindAttempts = 51;            // ports 4742 .. 6017
    static constexpr size_t kReceiveBufferSize = 4096;
    static constexpr size_t kMaxDiscoveredDevices = 4096;  // a flood of invented MACs stops here
    // The discovery listener's socket holds a burst of answers up to the record cap: the kernel
    // counts a small datagram at well below this many bytes of its receive buffer.
    static constexpr size_t kReceiveBytesPerAnswer = 2048;
    static constexpr int kDiscoveryReceiveBufferBytes = static_cast<int>(kMaxDiscoveredDevices * kReceiveBytesPerAnswer);
    static constexpr size_t kMaxQueuedResponses = 16;      // responses waiting for Write
    // Answers to the terminal's keepalives carry numbers of their own, from the range that command
    // numbers never reach (they wrap before 0xFD00): the terminal's replies to them are known by
    // their number alone and never take a command's number or a place in the response queue.
    static constexpr uint16_t kKeepaliveSequenceFirst = 0xFD00;

    CLanDevice();
    ~CLanDevice() override;

    // Transport (connect string "ip:port:protocol-id").
    int32_t Connect(std::string connectString) override;
    int32_t DisConnect() override;
    int32_t Write(const uint8_t* message, uint32_t length, uint8_t* response, uint32_t* responseLength,
                  uint32_t timeoutMs, bool wait) override;

    // Discovery. GetDevices: wanted devices on entry (not owned); new records of the terminals
    // found on return (owned by the caller).
    int32_t GetDevices(std::vector<CDeviceInfo*>& list) override;
    // address in host byte order; a new record owned by the caller, or nullptr.
    CDeviceInfo* GetDevice(uint32_t address);
    void StartDiscoveryListener();
    // targets: IPv4 texts each followed by ";". False only when the adapter list ran out of memory.
    bool SendServiceDiscovery(const std::string& targets);
    // Body of the discovery listener: -1 when no port could be bound, else 0.
    static int ListenTerminalServiceDiscovery(CLanDevice* transport);
    // False when the MAC text begins with an excluded vendor prefix (letter case ignored).
    static bool IsAllowedVendor(const std::string& mac);

    // Runs the discovery listener or the connection listener, whichever was started.
    void ListenerThread() override;

    // Seams: the adapter list (default: platform::ReadNetAdapters) and the TLS peer pin store
    // (default: the current user's registry hive). The store is not owned.
    void SetAdapterSource(platform::NetAdapterSource source);
    void SetPinStore(duror::PeerPinStore* store);
    // A CA file verifies the terminal's chain in place of the pin store.
    void SetCaFile(const std::string& path);

    uint16_t GetReplyPort() const { return m_ReplyPort.load(); }
    uint8_t GetProtocolId() const { return m_ProtocolId; }

protected:
    // The first wake of a stop only signals (the listener waits on the stop event); a second one,
    // made when the listener did not end in time, shuts the socket down under a blocked send.
    void WakeListener() override;

private:
    enum class ListenerMode { None, Discovery, Connection };

    // The discovery listener's receive loop on its bound socket.
    void ReceiveAnswers(int fd);
    void ConnectionListener();
    void ConnectionLoop();
    // Ends TLS (one close_notify) and releases the connection record; the listener has stopped.
    void CloseConnection();
    void ReleaseConnection();
    // Sends bytes on the connection within timeoutMs (-1: the policy's write bound); the caller
    // holds m_SendMutex, never m_Lock. False on failure with the error and the bytes that went out.
    bool Send(const uint8_t* data, size_t length, int timeoutMs, int* error, size_t* sent = nullptr);
    // Classifies and routes one complete message; the caller holds m_Lock. True when the message
    // is a keepalive that is to be answered (the listener sends the answer after leaving the lock).
    bool RouteMessage(std::vector<uint8_t>& message);
    // The listener's answer to one keepalive, sent only when that can be done at once. False when
    // the connection must end (a part of the answer went out, or the connection failed).
    bool AnswerKeepalive(uint16_t sequence);
    bool AddDiscovered(const CDeviceInfo& record);
    void ClearDiscovered();

    std::atomic<uint16_t> m_ReplyPort{kDiscoveryPort};
    std::unique_ptr<LanSocketConn> m_pSocketConn;
    std::vector<CDeviceInfo> m_DiscoveredDevices;  // guarded by m_Lock
    std::unordered_set<std::string> m_DiscoveredMacs;  // their MAC texts, guarded by m_Lock
    bool m_CapLogged = false;                      // guarded by m_Lock
    uint8_t m_ProtocolId = 0;
    std::unique_ptr<platform::AutoResetEvent> m_DiscoveryEvent;  // a terminal was added
    std::unique_ptr<platform::AutoResetEvent> m_ReadyEvent;      // the discovery listener has bound its port
    std::atomic<ListenerMode> m_Mode{ListenerMode::None};
    platform::NetAdapterSource m_AdapterSource;
    duror::PeerPinStore* m_PinStore = nullptr;
    std::string m_CaFile;

    // Responses for Write, in arrival order (guarded by m_Lock).
    std::vector<std::vector<uint8_t>> m_Queue;
    // Serialises whole messages on the connection (Write's command, the listener's keepalive
    // answers). The listener only tries it: it never waits for a send.
    std::mutex m_SendMutex;
    // The listener holds the start of a message whose rest has not arrived (set under m_Lock).
    std::atomic<bool> m_Incomplete{false};
    std::atomic<bool> m_ListenerEnded{false};
    std::atomic<int> m_Wakes{0};
};
