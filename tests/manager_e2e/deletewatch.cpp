#include "tests/manager_e2e/deletewatch.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace e2e {

namespace {

std::atomic<const void*> g_watched[kMaxWatched];
std::atomic<bool> g_freed[kMaxWatched];
std::atomic<size_t> g_count{0};

// Called from operator delete: no allocation, no lock.
void Note(const void* p) {
    const size_t n = g_count.load(std::memory_order_acquire);
    for (size_t i = 0; i < n; ++i) {
        if (g_watched[i].load(std::memory_order_relaxed) == p) g_freed[i].store(true, std::memory_order_relaxed);
    }
}

}  // namespace

void WatchDeletes(const std::vector<const void*>& addresses) {
    size_t n = g_count.load(std::memory_order_acquire);
    for (const void* p : addresses) {
        if (n == kMaxWatched) break;
        g_watched[n].store(p, std::memory_order_relaxed);
        g_freed[n].store(false, std::memory_order_relaxed);
        ++n;
    }
    g_count.store(n, std::memory_order_release);
}

std::vector<const void*> NotDeleted() {
    std::vector<const void*> left;
    const size_t n = g_count.load(std::memory_order_acquire);
    for (size_t i = 0; i < n; ++i)
        if (!g_freed[i].load()) left.push_back(g_watched[i].load());
    return left;
}

}  // namespace e2e

// The program's allocation functions: malloc and free, with the delete side noted.
void* operator new(std::size_t size) {
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }
void operator delete(void* p) noexcept {
    if (!p) return;
    e2e::Note(p);
    std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { operator delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { operator delete(p); }
