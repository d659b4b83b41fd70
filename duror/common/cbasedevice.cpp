#include "duror/common/cbasedevice.h"

#include <cassert>
#include <chrono>
#include <new>
#include <system_error>

#include "duror/common/clogging.h"
#include "platform/autoresetevent.h"
#include "platform/timing.h"

// The response event lives as long as the object, so its users need no null check; the stop event
// comes later, from EnsureStopEvent.
CBaseDevice::CBaseDevice() : m_ResponseEvent(std::make_unique<platform::AutoResetEvent>()) {}

CBaseDevice::~CBaseDevice() {
    // A derived destructor must have stopped the listener: destroying a joinable thread terminates.
    assert(!m_ListenerThread.joinable());
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    m_Response.clear();
    m_HasResponse = false;
    m_ResponseLength = 0;
}

int32_t CBaseDevice::Connect(std::string /*connectString*/) {
    m_bRunning = true;
    CLogging::Log(LogLevel::Enter, "CtApi", "Create Listener", 0, __FILE__, __LINE__);
    EnsureStopEvent();
    if (!m_ListenerThread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(m_EndedMutex);
            m_ListenerEnded = false;
        }
        if (!StartListenerThread(m_ListenerThread)) {
            m_bRunning = false;
            CLogging::Log(LogLevel::Error, "CtApi", "Listener thread could not be started", -1, __FILE__, __LINE__);
            return -1;
        }
    }
    return 0;
}

bool CBaseDevice::StartListenerThread(std::thread& thread) {
    try {
        thread = std::thread(&CBaseDevice::ListenerThreadProc, this);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void CBaseDevice::ListenerThreadProc(CBaseDevice* transport) {
    if (!transport) return;
    try {
        transport->ListenerThread();
    } catch (const std::bad_alloc&) {
        // Each listener ends itself on this with its own line; nothing may leave the thread.
    }
    std::lock_guard<std::mutex> lock(transport->m_EndedMutex);
    transport->m_ListenerEnded = true;
    transport->m_EndedCv.notify_all();
}

void CBaseDevice::KillListener() {
    CLogging::Log(LogLevel::Enter, "CtApi", "(KillListener) entering", 0, __FILE__, __LINE__);
    // Cleared before the wake-up, so that a woken listener finds the flag off.
    m_bRunning = false;
    if (m_ListenerThread.joinable()) {
        SignalStop();
        WakeListener();
        bool ended;
        {
            std::unique_lock<std::mutex> lock(m_EndedMutex);
            // The predicate also covers a listener that ended before this wait began, when no
            // further notification would come.
            ended = m_EndedCv.wait_for(lock, std::chrono::milliseconds(platform::Timing().killListenerWaitMs),
                                       [this] { return m_ListenerEnded; });
        }
        if (!ended) {
            CLogging::Log(LogLevel::Info, "CtApi", "ListenerThread ran into Timeout and has been Terminated.", 0,
                          __FILE__, __LINE__);
            // No thread is killed: wake its blocking call once more and wait for it to return.
            SignalStop();
            WakeListener();
        }
        // This join has no time limit. The caller must be neither the listener itself nor a holder
        // of m_Lock, which the listener needs to store a response.
        m_ListenerThread.join();
        // The thread is forgotten with its end mark, so that the next listener (also one started
        // for a discovery, outside Connect) gets its bounded wait and time-out line again.
        std::lock_guard<std::mutex> lock(m_EndedMutex);
        m_ListenerEnded = false;
    }
    CLogging::Log(LogLevel::Leave, "CtApi", "(KillListener) leaving", 0, __FILE__, __LINE__);
}

void CBaseDevice::EnsureStopEvent() {
    if (!m_StopEvent) m_StopEvent = std::make_unique<platform::AutoResetEvent>();
}

void CBaseDevice::SignalStop() {
    if (m_StopEvent) m_StopEvent->Set();
}

int CBaseDevice::StopEventFd() const { return m_StopEvent ? m_StopEvent->fd() : -1; }

// Without a stop event this sleeps the full time and reports false, as if no stop had come.
bool CBaseDevice::WaitStop(int ms) {
    if (m_StopEvent) return m_StopEvent->Wait(ms);
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return false;
}

void CBaseDevice::SignalResponse() { m_ResponseEvent->Set(); }

bool CBaseDevice::WaitResponse(int ms) { return m_ResponseEvent->Wait(ms); }

int CBaseDevice::ResponseEventFd() const { return m_ResponseEvent->fd(); }

bool CBaseDevice::StoreResponse(const uint8_t* data, size_t length) {
    {
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        if (m_HasResponse) return false;  // the earlier response has not been taken yet
        m_Response.assign(data, data + length);
        m_ResponseLength = static_cast<uint32_t>(length);
        m_HasResponse = true;
    }
    // Signalled after the lock is released, so that the woken thread does not run straight into
    // it.
    SignalResponse();
    return true;
}

bool CBaseDevice::TakeResponse(std::vector<uint8_t>& out) {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (!m_HasResponse) return false;
    // The swap hands over the buffer without copying; the clear below then drops what the caller
    // had in out.
    out.swap(m_Response);
    m_Response.clear();
    m_ResponseLength = 0;
    m_HasResponse = false;
    return true;
}

void CBaseDevice::DiscardResponse() {
    {
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        m_Response.clear();
        m_ResponseLength = 0;
        m_HasResponse = false;
    }
    m_ResponseEvent->Wait(0);  // and a signal that belonged to it
}

bool CBaseDevice::HasResponse() {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    return m_HasResponse;
}
