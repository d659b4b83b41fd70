#include "manager/core/diagnosisrun.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "manager/core/cctapiwrapper.h"
#include "manager/core/csicctclient.h"
#include "manager/core/terminalsearch.h"
#include "platform/timing.h"

namespace {

constexpr int kCancelledTextId = 1999;
constexpr uint16_t kFirstNamedVersion = 0x010A;  // GET STATUS for unit names from SICCT 1.10
constexpr uint16_t kDiscretionaryTypeVersion = 0x0114;
constexpr uint8_t kTextTag = 0xD7;

std::string Hex2(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%.2X", value & 0xFFu);
    return text;
}

// At most n bytes of field from start, cut at a zero.
std::string FieldText(const uint8_t* field, size_t start, size_t n) {
    std::string text;
    for (size_t i = start; i < start + n && field[i] != 0; ++i) text.push_back(static_cast<char>(field[i]));
    return text;
}

bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

}  // namespace

std::string DiagnosisTerminalType(const FirmwareVersionInfo& fw, uint16_t versionWord) {
    if (versionWord < kDiscretionaryTypeVersion) return FieldText(reinterpret_cast<const uint8_t*>(fw.TerminalType), 0, 5);
    if (fw.Discretionary[0] != kTextTag || fw.Discretionary[1] > 110) return {};
    if (fw.Version >= 12000) return FieldText(fw.Discretionary, 22, 8);
    return FieldText(fw.Discretionary, 39, 15);
}

DiagnosisRun::DiagnosisRun(CSicctClient& client, WorkerNoteSink* sink, DiagnosisView* view)
    : m_client(client), m_sink(sink), m_view(view) {}

DiagnosisRun::~DiagnosisRun() { Stop(platform::Timing().diagnosisCloseWaitMs); }

bool DiagnosisRun::WorkerActive() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_ended;
}

void DiagnosisRun::Join(int boundMs) {
    if (!m_thread.joinable()) return;
    {
        // The bound covers a worker that is still finishing its last step; the join itself
        // waits for its end in any case (a thread is never killed).
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait_for(lock, std::chrono::milliseconds(boundMs), [this] { return m_ended; });
    }
    m_thread.join();
}

void DiagnosisRun::Start(DiagnosisInputs inputs) {
    Join(platform::Timing().diagnosisStartWaitMs);
    m_client.SetVersion(inputs.major, inputs.minor);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ended = false;
    }
    m_thread = std::thread(&DiagnosisRun::Worker, this, std::move(inputs));
}

void DiagnosisRun::Cancel() {
    m_cancel.store(true);
    m_idle.store(true);
}

void DiagnosisRun::Stop(int boundMs) {
    if (m_thread.joinable()) {
        m_ending.store(true);
        m_cancel.store(true);
        m_client.Abort();
        WakeWrapper();
        Join(boundMs);
    }
    if (m_client.IsConnected()) m_client.Disconnect(&m_conn);
}

void DiagnosisRun::Worker(DiagnosisInputs in) {
    {
        // Used on the CT-API path only; its end unloads the library.
        CCtApiWrapper wrapper;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_wrapper = &wrapper;
        }
        m_view->ClearLists(true);
        // A dialog that ends as the worker starts keeps it from reaching the terminal.
        m_cancel.store(m_ending.load());
        m_error.store(false);
        Note(WorkerNote::Busy(true));
        Note(WorkerNote::Icon(NoteIcon::Success));
        if (m_client.IsConnected()) m_client.Disconnect(&m_conn);

        if (in.useCtApi) {
            RunCtApi(in, wrapper);
        } else {
            RunLan(in);
        }

        if (m_cancel.load()) {
            Note(WorkerNote::Log(kCancelledTextId));
            if (!m_error.load()) Note(WorkerNote::Icon(NoteIcon::Warning));
        }
        if (m_error.load()) Note(WorkerNote::Icon(NoteIcon::Error));
        // A CT_init that succeeded is closed on every way out, after an error too; the session
        // opening's own close counts.
        if (in.useCtApi) wrapper.CloseCt();
        Note(WorkerNote::Animation(false));
        Note(WorkerNote::Busy(false));
        m_view->RunEnded();
        m_idle.store(true);
        m_cancel.store(false);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_wrapper = nullptr;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ended = true;
    m_cv.notify_all();
}

void DiagnosisRun::RunLan(const DiagnosisInputs& in) {
    if (m_ending.load()) return;
    m_conn = SocketConn{};
    uint8_t protocolId = in.protocolId;
    m_view->EnableRefresh(false);
    m_error.store(!m_client.Connect(&m_conn, in.ip.c_str(), in.port, &protocolId));
    m_view->EnableRefresh(true);
    if (!Stopping()) {
        // A session that opened is closed again on every way out, also when a cancel came just
        // as it opened; a failed opening has no session to close.
        const bool opened = m_client.InitCtSession(&m_cancel);
        m_error.store(!opened);
        if (opened) {
            if (!m_cancel.load()) {
                SicctDiagnosisQueries queries(m_client, &m_cancel);
                QueryTerminal(queries, in, true);
            }
            if (!m_ending.load()) m_client.CloseCtSession(&m_cancel);
        }
    }
    m_client.Disconnect(&m_conn);
}

void DiagnosisRun::QueryTerminal(IDiagnosisQueries& queries, const DiagnosisInputs& in, bool lan) {
    const uint16_t word = in.VersionWord();
    FirmwareVersionInfo fw;
    m_error.store(!queries.GetFirmwareVersion(&fw));
    m_view->SetFirmwareVersion(FieldText(reinterpret_cast<const uint8_t*>(fw.VersionText), 0, 11));
    m_view->SetManufacturer(FieldText(reinterpret_cast<const uint8_t*>(fw.Manufacturer), 0, 5));
    m_view->SetTerminalType(DiagnosisTerminalType(fw, word));

    // The maker's own terminals of the first firmware lines have no diagnosis text.
    const bool quiet = IsMakerServiceInfo(in.record) &&
                       (StartsWith(fw.VersionText, "1.00.") || StartsWith(fw.VersionText, "1.10.1"));
    if (lan && !quiet && !m_ending.load()) m_client.ShowDiagnosisText(&m_cancel);

    if (Stopping()) return;
    FunctionUnitList list{};
    int16_t count = 0;
    m_error.store(!queries.GetFuList(&list, &count));
    if (Stopping()) return;
    m_view->ClearLists(false);
    Walk(queries, in, list, count < 0 ? 0 : std::min<int>(count, static_cast<int>(list.size())));
}

void DiagnosisRun::Walk(IDiagnosisQueries& queries, const DiagnosisInputs& in, const FunctionUnitList& list,
                        int count) {
    const uint16_t word = in.VersionWord();
    const bool keypadQueried = !(in.major == 1 && in.minor < 20);
    for (int i = 0, at = 0; at < count && i < kDiagnosisSlotCount; ++i, at += 2) {
        if (Stopping()) return;
        const uint8_t t = list[static_cast<size_t>(at)];
        const uint8_t n = at + 1 < count ? list[static_cast<size_t>(at) + 1] : 0;
        const unsigned id = (t & 0xF0u) | (n & 0x0Fu);
        const std::string idText = Hex2(id);
        const std::string number = Hex2(n);

        DiagnosisSlot slot;
        slot.listType = t;
        slot.name.emplace();
        if (word < kFirstNamedVersion) {
            std::snprintf(slot.name->Name, sizeof slot.name->Name, "FU #%02x", id);
        } else {
            queries.GetFuName(&*slot.name, idText.c_str());
        }
        m_view->SetSlot(i, slot);
        m_view->AddRow(i, t >> 4, slot.name->Name, Hex2(t), number);

        switch (t & 0xF0) {
            case 0x40:
                if (Stopping()) return;
                slot.display.emplace();
                std::fill(std::begin(slot.display->CharacterSets), std::end(slot.display->CharacterSets),
                          DisplayInfo::kNoEntry);
                queries.GetDisplayInfo(&*slot.display, idText.c_str());
                m_view->SetSlot(i, slot);
                break;
            case 0x50:
                if (!keypadQueried) break;
                if (Stopping()) return;
                slot.keypad.emplace();
                queries.GetKeypadInfo(&*slot.keypad, idText.c_str());
                m_view->SetSlot(i, slot);
                break;
            case 0x00:
                if (Stopping()) return;
                slot.status.emplace();
                queries.GetIccStatus(&*slot.status, number.c_str());
                m_view->SetSlot(i, slot);
                if (Stopping()) return;
                slot.interfaces.emplace();
                queries.GetIccCapabilities(&*slot.interfaces, idText.c_str());
                m_view->SetSlot(i, slot);
                if (slot.status->Slots[0].Raw & 0x01) {
                    if (Stopping()) return;
                    slot.atr.emplace();
                    queries.GetAtr(number.c_str(), &*slot.atr);
                    m_view->SetSlot(i, slot);
                }
                break;
            default:
                break;
        }
        if (i == 0) m_view->SelectFirstRow();
    }
}
