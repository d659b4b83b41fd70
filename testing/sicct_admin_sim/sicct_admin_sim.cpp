/*
 * Answers the commands a simulated server receives, letting a test replace, delay, withhold or
 * hold the answers. React applies the hold and the overrides under m_Mutex, then lets m_Model work
 * out and record the terminal's own answer, and returns the script to send. The model has its own
 * lock, so a test can set and read from its thread while the server calls React.
 */
#include "testing/sicct_admin_sim/sicct_admin_sim.h"

#include <chrono>

namespace adminsim {

// The handler keeps the this pointer, so the object must outlive the last call the server makes to
// it.
AdminTerminal::AdminTerminal(sicctsim::SicctServer& server) {
    server.On(sicctsim::CommandKey{0x80, -1, -1, -1}, [this](const sicctsim::RecordedMessage& m) { return React(m); });
}

void AdminTerminal::SetCredentials(const std::string& user, const std::string& password) {
    m_Model.SetCredentials(user, password);
}

void AdminTerminal::SetAnonymous(bool on) { m_Model.SetAnonymous(on); }

void AdminTerminal::SetSessionId(const Bytes& id) { m_Model.SetSessionId(id); }

// Overrides are appended and stay in force; when two match a command, the later answer wins in
// React.
void AdminTerminal::SetAnswer(const sicctsim::CommandKey& key, const Bytes& answer) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    Override o;
    o.key = key;
    o.answer = answer;
    m_Overrides.push_back(o);
}

void AdminTerminal::SetSilent(const sicctsim::CommandKey& key) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    Override o;
    o.key = key;
    o.silent = true;
    m_Overrides.push_back(o);
}

void AdminTerminal::SetDelay(const sicctsim::CommandKey& key, int ms) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    Override o;
    o.key = key;
    o.delayMs = ms;
    m_Overrides.push_back(o);
}

void AdminTerminal::SetPacketError(int k, const Bytes& sw) { m_Model.SetPacketError(k, sw); }

// Starts a new count and forgets an earlier release. A ReleaseHeld that comes before the k-th
// match is remembered, and that command then does not wait.
void AdminTerminal::HoldAnswer(const sicctsim::CommandKey& key, int k) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Hold = Hold{key, k, 0};
    m_Released = false;
}

bool AdminTerminal::Holding() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Holding;
}

void AdminTerminal::ReleaseHeld() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Released = true;
    m_HoldCv.notify_all();
}

sicctsim::Script AdminTerminal::React(const sicctsim::RecordedMessage& m) {
    if (m.type != 0x6B) return {};
    std::optional<Bytes> answer;
    bool silent = false;
    int delayMs = 0;
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        // Only matching commands raise seen: with k = 2 the first match passes, the second waits
        // and the third passes.
        if (m_Hold && m_Hold->key.Matches(m.body) && ++m_Hold->seen == m_Hold->k) {
            // The server's connection thread waits here, so nothing more is answered meanwhile.
            m_Holding = true;
            // The wait gives up m_Mutex, without which Holding and ReleaseHeld would block. The
            // held command is not in Apdus yet, and overrides set meanwhile still apply to it.
            m_HoldCv.wait_for(lock, std::chrono::seconds(30), [this] { return m_Released; });
            m_Holding = false;
        }
        // Matches are merged: last answer, any silence, last delay other than 0. SetDelay with 200
        // and then 0 leaves 200.
        for (const Override& o : m_Overrides) {
            if (!o.key.Matches(m.body)) continue;
            if (o.answer) answer = o.answer;
            silent = silent || o.silent;
            delayMs = o.delayMs ? o.delayMs : delayMs;
        }
    }
    // The terminal's own processing runs (and is recorded) whatever answer is sent.
    const Bytes own = m_Model.Respond(m.body);
    if (silent) return {};
    sicctsim::Script script;
    if (delayMs) script.push_back(sicctsim::Delay(delayMs));
    script.push_back(sicctsim::Write(sicctsim::Answer(m, answer ? *answer : own)));
    return script;
}

std::vector<Packet> AdminTerminal::Packets() { return m_Model.Packets(); }
Bytes AdminTerminal::Firmware() { return m_Model.Firmware(); }
int AdminTerminal::FinishCount() { return m_Model.FinishCount(); }
std::vector<Bytes> AdminTerminal::CertificateLists() { return m_Model.CertificateLists(); }
std::vector<Bytes> AdminTerminal::Apdus() { return m_Model.Apdus(); }
int AdminTerminal::SessionsOpened() { return m_Model.SessionsOpened(); }
int AdminTerminal::SessionsClosed() { return m_Model.SessionsClosed(); }
std::vector<std::string> AdminTerminal::UsersTried() { return m_Model.UsersTried(); }
int AdminTerminal::DisplayTexts() { return m_Model.DisplayTexts(); }

}  // namespace adminsim
