#pragma once
// Abstract base of the transports (LAN, HID): owner, one listener thread with its running flag and
// stop event, and the hand-over of one received response from the listener to the writer.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform {
class AutoResetEvent;
}
class CSicctDevice;
class CDeviceInfo;

class CBaseDevice {
public:
    CBaseDevice();
    // Frees the response; does not stop the listener (each derived destructor does that first).
    virtual ~CBaseDevice();
    CBaseDevice(const CBaseDevice&) = delete;
    CBaseDevice& operator=(const CBaseDevice&) = delete;

    // Starts the listener (once); derived transports call it when their connection stands.
    // 0, or -1 when the thread could not be started (running flag then off).
    virtual int32_t Connect(std::string connectString);
    virtual int32_t DisConnect() = 0;
    // Sends one whole message and, when wait is set, waits up to timeoutMs for the response.
    // responseLength: capacity on entry, received count on return.
    virtual int32_t Write(const uint8_t* message, uint32_t length, uint8_t* response, uint32_t* responseLength,
                          uint32_t timeoutMs, bool wait) = 0;
    // Discovery: appends new records that the caller then owns.
    virtual int32_t GetDevices(std::vector<CDeviceInfo*>& list) = 0;
    // Body of the listener thread.
    virtual void ListenerThread() = 0;

    // Signals the listener, waits the bounded time, logs when it did not end, wakes and joins it.
    void KillListener();
    // Entry of the listener thread; returns at once for a missing transport.
    static void ListenerThreadProc(CBaseDevice* transport);

    // The SICCT device that parses discovery answers, classifies messages and numbers commands.
    CSicctDevice* m_pOwner = nullptr;
    void SetOwner(CSicctDevice* owner) { m_pOwner = owner; }
    CSicctDevice* GetOwner() const { return m_pOwner; }

    bool IsRunning() const { return m_bRunning.load(); }
    bool HasListenerThread() const { return m_ListenerThread.joinable(); }

protected:
    // Wakes a listener blocked in a call the stop event cannot reach (socket shutdown, device close).
    virtual void WakeListener() {}
    // Starts the listener thread; false when it cannot be started. Tests replace it.
    virtual bool StartListenerThread(std::thread& thread);

    // Stop event: created by Connect when missing. Fd -1 while there is none.
    void EnsureStopEvent();
    void SignalStop();
    int StopEventFd() const;
    bool WaitStop(int ms);

    // Response event: one hand-over at a time (also signalled at the end of the connection).
    void SignalResponse();
    bool WaitResponse(int ms);
    int ResponseEventFd() const;

    // Hand-over under the lock. StoreResponse refuses (false) while an earlier response has not
    // been taken, so nothing is overwritten; it signals the response event when it stores.
    bool StoreResponse(const uint8_t* data, size_t length);
    bool TakeResponse(std::vector<uint8_t>& out);
    // Drops a response left over from an earlier request (called when a new request starts).
    void DiscardResponse();
    bool HasResponse();

    std::atomic<bool> m_bRunning{false};
    std::thread m_ListenerThread;
    std::unique_ptr<platform::AutoResetEvent> m_StopEvent;
    std::unique_ptr<platform::AutoResetEvent> m_ResponseEvent;
    std::recursive_mutex m_Lock;  // guards the response (and a derived transport's shared lists)
    std::vector<uint8_t> m_Response;
    bool m_HasResponse = false;
    uint32_t m_ResponseLength = 0;

private:
    // Set by ListenerThreadProc when the body returns, so that KillListener can wait a bounded time.
    std::mutex m_EndedMutex;
    std::condition_variable m_EndedCv;
    bool m_ListenerEnded = false;
};
