#include "manager/core/deferringsink.h"

#include <utility>

DeferringSink::DeferringSink(WorkerNoteSink* target) : m_target(target), m_runThread(std::this_thread::get_id()) {}

DeferringSink::~DeferringSink() { Flush(); }

void DeferringSink::notify(WorkerNote note) {
    if (std::this_thread::get_id() == m_runThread) {
        Notify(m_target, std::move(note));
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_held.push_back(std::move(note));
}

void DeferringSink::Flush() {
    std::vector<WorkerNote> held;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        held.swap(m_held);
    }
    for (WorkerNote& note : held) Notify(m_target, std::move(note));
}

size_t DeferringSink::Held() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_held.size();
}
