// Firmware download over the CT-API library; each packet's CT_data runs on a thread of its own
// with a time limit.
#include <cstdio>
#include <memory>
#include <system_error>
#include <thread>

#include "manager/core/cctapiwrapper.h"
#include "manager/core/stringtable.h"
#include "platform/timing.h"

namespace {

constexpr char kTimeoutText[] = "Error while Sending Data: Timeout for Transmit Reached";

std::string Format(uint32_t id, const char* value) {
    char line[1024];
    std::snprintf(line, sizeof line, StringTable::Text(id), value);
    return line;
}

}  // namespace

bool CCtApiWrapper::WrapDownloadData(const uint8_t* data, uint32_t n, bool last) {
    m_command.clear();
    if (n > kMaxPacketData || (n && !data)) return false;
    const uint8_t ins = last ? 0x26 : 0x25;
    if (n <= 127) {
        m_command = {0x80, ins, 0x00, 0x00, static_cast<uint8_t>(n + 2), 0x73, static_cast<uint8_t>(n)};
    } else if (n <= 252) {
        m_command = {0x80, ins, 0x00, 0x00, static_cast<uint8_t>(n + 3), 0x73, 0x81, static_cast<uint8_t>(n)};
    } else {
        const uint32_t lc = n + 4;
        m_command = {0x80, ins, 0x00, 0x00, 0x00, static_cast<uint8_t>(lc >> 8), static_cast<uint8_t>(lc),
                     0x73, 0x82, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
    }
    m_command.insert(m_command.end(), data, data + n);
    return true;
}

void CCtApiWrapper::TransmitThreadProc(std::shared_ptr<CtDataCall> call) {
    const int result = CallCtData(call.get());
    std::lock_guard<std::mutex> lock(call->mutex);
    call->result = result;
    call->done = true;
    if (call->abandoned) AbandonedCtDataCalls::Remove(call->library);
    call->cv.notify_all();
}

int CCtApiWrapper::SendPacket(std::vector<uint8_t>* answer) {
    auto call = std::make_shared<CtDataCall>(m_command.data(), static_cast<uint16_t>(m_command.size()), m_pfnData);
    {
        std::lock_guard<std::mutex> lock(m_stopMutex);
        if (m_stop) return kAbandoned;  // the run is ending: no new call
        m_current = call;
    }
    std::thread thread;
    try {
        thread = std::thread(&CCtApiWrapper::TransmitThreadProc, call);
    } catch (const std::system_error&) {
        std::lock_guard<std::mutex> lock(m_stopMutex);
        m_current.reset();
        return kNoThread;
    }
    const auto limit = std::chrono::milliseconds(static_cast<int64_t>(m_packetSize) *
                                                 platform::Timing().ctapiPacketMsPerByte);
    bool done;
    {
        std::unique_lock<std::mutex> lock(call->mutex);
        call->cv.wait_for(lock, limit, [&] { return call->done || m_stop.load(); });
        done = call->done;
        if (!done) {
            // Foreign code cannot be interrupted: leave the call to finish into its own block.
            call->abandoned = true;
            call->library = m_libraryKey;
            AbandonedCtDataCalls::Add(m_libraryKey);
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_stopMutex);
        m_current.reset();
    }
    if (!done) {
        thread.detach();
        m_poisoned = true;
        return kAbandoned;
    }
    thread.join();
    const uint32_t n = call->result == 0 ? std::min<uint32_t>(call->lenr, kResponseSize) : 0;
    answer->assign(call->response.get(), call->response.get() + n);
    return call->result;
}

bool CCtApiWrapper::SendFirmwareFile(const std::string& path, const CancelFlag* cancel) {
    if (m_packetSize == 0) {
        Note(WorkerNote::Log(4006));
        Note(WorkerNote::Icon(NoteIcon::Error));
        return false;
    }
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) {
        Note(WorkerNote::Record(Format(113, path.c_str())));
        Note(WorkerNote::Icon(NoteIcon::Error));
        return false;
    }
    std::vector<uint8_t> packet(m_packetSize);
    bool ok = true;
    int number = 0;
    while (!std::feof(file.get()) && !(cancel && cancel->load()) && ok) {
        ++number;
        const size_t n = std::fread(packet.data(), 1, packet.size(), file.get());
        if (n == 0) break;
        if (!WrapDownloadData(packet.data(), static_cast<uint32_t>(n), false) || m_command.size() > 0xFFFF ||
            m_poisoned || !m_pfnData) {
            Note(WorkerNote::Log(6034));
            ok = false;
            break;
        }
        Note(WorkerNote::Log(NoteCode::SendData));
        std::vector<uint8_t> answer;
        const int result = SendPacket(&answer);
        ok = false;
        if (result == kAbandoned) {
            Note(WorkerNote::Record(kTimeoutText));
        } else if (result == kNoThread) {
            Note(WorkerNote::Log(6034));
        } else if (result != 0) {
            ReportCtApiError(result);
        } else if (answer.size() < 2) {
            Note(WorkerNote::Log(6034));
        } else {
            const uint8_t sw1 = answer[answer.size() - 2], sw2 = answer[answer.size() - 1];
            if (sw1 == 0x90 && sw2 == 0x00) {
                Note(WorkerNote::Progress(number, static_cast<int64_t>(n)));
                ok = true;
            } else if (sw1 == 0x69) {
                Note(WorkerNote::Log(6012));
            } else if (sw1 == 0x64) {
                Note(WorkerNote::Log(6009));
            } else {
                char line[64];
                std::snprintf(line, sizeof line, StringTable::Text(6033), sw1, sw2);
                Note(WorkerNote::Record(line));
            }
        }
    }
    return ok;
}

bool CCtApiWrapper::FirmwareDownload(const std::string& libraryPath, uint16_t port, const std::string& firmwarePath,
                                     const CancelFlag* cancel) {
    if (firmwarePath.empty() || !LoadDll(libraryPath, port, "", "")) return false;
    Note(WorkerNote::Busy(true));
    const int result = m_pfnInit(kCtn, m_port);
    char line[64];
    std::snprintf(line, sizeof line, "CT_Init returned with %d", result);
    Note(WorkerNote::Record(line));
    if (!ReportCtApiError(result)) return false;
    m_ctOpen = true;
    auto go = [&] { return !(cancel && cancel->load()); };
    bool ok = OpenSession(cancel);
    if (ok && go()) ok = Transmit(105);
    if (ok && go()) ok = SendFirmwareFile(firmwarePath, cancel);
    if (ok && go()) ok = Transmit(106);
    // Closes also after a failed step, so that no CT-API connection stays open.
    CloseCt();
    return ok;
}
