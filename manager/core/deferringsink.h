#pragma once
// A sink for a run that works on one thread of its own while the SICCT client's receive thread
// reports beside it: notes of the run's thread pass on at once, those of any other thread wait
// until the run flushes them at its end, so that the log keeps the order in which the run's
// steps and the receive thread's reports belong.
#include <mutex>
#include <thread>
#include <vector>

#include "manager/core/workernote.h"

class DeferringSink : public WorkerNoteSink {
public:
    // target: where every note ends up (not owned). The constructing thread is the run's thread.
    explicit DeferringSink(WorkerNoteSink* target);
    // Held notes are not lost: they are delivered here unless a flush came first.
    ~DeferringSink() override;
    DeferringSink(const DeferringSink&) = delete;
    DeferringSink& operator=(const DeferringSink&) = delete;

    void notify(WorkerNote note) override;
    // Delivers the held notes in the order they came; from the run's thread.
    void Flush();
    size_t Held() const;

private:
    WorkerNoteSink* m_target;
    std::thread::id m_runThread;
    mutable std::mutex m_mutex;
    std::vector<WorkerNote> m_held;
};
