/*
 * Records each note with its sending thread and lets other threads wait for or react to it. notify
 * stores the note, wakes the waiters and then runs the matching actions registered with OnNote.
 * m_Mutex guards both the entries and the actions. Compact and Render work on a copy taken by
 * Notes, so they hold no lock while they go through it.
 */
#include "manager/core/recordingsink.h"

void RecordingSink::notify(WorkerNote note) {
    // Matching actions are copied here and run after the lock is released. An action may therefore
    // call back into the sink; under the lock that would deadlock, since std::mutex is not
    // recursive.
    std::vector<std::function<void(const WorkerNote&)>> run;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Entries.push_back({note, std::this_thread::get_id()});
        // Predicates do run under the lock, so they must not call the sink's locking methods.
        for (const auto& [predicate, action] : m_Actions)
            if (predicate(note)) run.push_back(action);
    }
    m_Cv.notify_all();
    for (const auto& action : run) action(note);
}

std::vector<RecordingSink::Entry> RecordingSink::Entries() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Entries;
}

std::vector<WorkerNote> RecordingSink::Notes() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    std::vector<WorkerNote> notes;
    notes.reserve(m_Entries.size());
    for (const auto& e : m_Entries) notes.push_back(e.note);
    return notes;
}

size_t RecordingSink::Size() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Entries.size();
}

void RecordingSink::Clear() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Entries.clear();
}

bool RecordingSink::WaitFor(const Predicate& predicate, int boundMs) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    // The entries are checked before the first wait and again on each wake-up, so a note recorded
    // earlier satisfies the call at once. Call Clear first if only new notes should count.
    return m_Cv.wait_for(lock, std::chrono::milliseconds(boundMs), [&] {
        for (const auto& e : m_Entries)
            if (predicate(e.note)) return true;
        return false;
    });
}

void RecordingSink::OnNote(Predicate predicate, std::function<void(const WorkerNote&)> action) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Notes already recorded are not replayed to a new action.
    m_Actions.emplace_back(std::move(predicate), std::move(action));
}

std::string RecordingSink::Compact(const WorkerNote& n) {
    switch (n.kind) {
        case WorkerNoteKind::Log:
            // These three codes are told apart before the general form; a Log note with code Icon
            // and param 2 gives "Icon2".
            if (n.code == NoteCode::Icon) return "Icon" + std::to_string(n.param);
            if (n.code == NoteCode::Record) return "R\"" + n.text + "\"";
            if (n.code == NoteCode::PreparedText) return "T\"" + n.text + "\"";
            return "L" + std::to_string(n.code);
        case WorkerNoteKind::Busy:
            return "B" + std::to_string(n.code);
        case WorkerNoteKind::Animation:
            return "A" + std::to_string(n.code);
        case WorkerNoteKind::Progress:
            return "P(" + std::to_string(n.code) + "," + std::to_string(n.param) + ")";
        case WorkerNoteKind::PacketSize:
            return "S(" + std::to_string(n.code) + ")";
        case WorkerNoteKind::Validity:
            return "V";
        case WorkerNoteKind::PeerMismatch:
            return "M";
    }
    return "?";
}

std::string RecordingSink::Compact() const {
    std::string out;
    for (const auto& n : Notes()) {
        if (!out.empty()) out.push_back(' ');
        out += Compact(n);
    }
    return out;
}

void RecordingSink::Render(const std::function<void(const WorkerNote&)>& rule) const {
    for (const auto& n : Notes()) rule(n);
}
