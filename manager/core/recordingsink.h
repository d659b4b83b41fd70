#pragma once
// A sink that keeps every note with the sending thread, for tests and tools without a dialog.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "manager/core/workernote.h"

class RecordingSink : public WorkerNoteSink {
public:
    struct Entry {
        WorkerNote note;
        std::thread::id thread;
    };
    using Predicate = std::function<bool(const WorkerNote&)>;

    void notify(WorkerNote note) override;

    std::vector<Entry> Entries() const;
    std::vector<WorkerNote> Notes() const;
    size_t Size() const;
    void Clear();

    // Waits until a recorded note matches; false after boundMs.
    bool WaitFor(const Predicate& predicate, int boundMs);
    // Runs action on the sending thread, right after recording, for every matching note.
    void OnNote(Predicate predicate, std::function<void(const WorkerNote&)> action);

    // Shorthand of the notes, blank-separated: A1/A0 animation, B0/B1 busy, L<id> log line,
    // Icon<n>, R"text" record, P(k,n) progress, S(n) packet size, V validity, M peer mismatch.
    std::string Compact() const;
    static std::string Compact(const WorkerNote& note);

    // The notes run through a receiver's rule (e.g. a lambda over DiagnosisLogRule and a pane).
    void Render(const std::function<void(const WorkerNote&)>& rule) const;

private:
    mutable std::mutex m_Mutex;
    std::condition_variable m_Cv;
    std::vector<Entry> m_Entries;
    std::vector<std::pair<Predicate, std::function<void(const WorkerNote&)>>> m_Actions;
};
