#include "testing/failalloc/failalloc.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace failalloc {
namespace {

std::atomic<std::thread::id> g_target{};
std::atomic<long> g_skip{-1};  // -1: not armed
std::atomic<std::thread::id> g_watched{};
std::atomic<std::size_t> g_watchedSize{0};
std::atomic<long> g_live{0};

// In front of every block: whether it counts for the watched thread. Keeps the block aligned.
struct alignas(alignof(std::max_align_t)) Header {
    bool counted;
};

bool ShouldFail() {
    if (g_skip.load(std::memory_order_relaxed) < 0 || std::this_thread::get_id() != g_target.load()) return false;
    return g_skip.fetch_sub(1) == 0;  // only the target thread counts down
}

void* Allocate(std::size_t size) {
    if (ShouldFail()) return nullptr;
    auto* header = static_cast<Header*>(std::malloc(sizeof(Header) + size));
    if (!header) return nullptr;
    const std::size_t watchedSize = g_watchedSize.load();
    header->counted = g_watched.load() != std::thread::id() && std::this_thread::get_id() == g_watched.load() &&
                      (watchedSize == 0 || size == watchedSize);
    if (header->counted) ++g_live;
    return header + 1;
}

void Free(void* p) {
    if (!p) return;
    Header* header = static_cast<Header*>(p) - 1;
    if (header->counted) --g_live;
    std::free(header);
}

}  // namespace

void FailOn(std::thread::id id, long skip) {
    g_skip.store(-1);
    g_target.store(id);
    g_skip.store(skip < 0 ? 0 : skip);
}

bool Armed() { return g_skip.load() >= 0; }
void Disarm() { g_skip.store(-1); }

void Watch(std::thread::id id, std::size_t size) {
    g_watchedSize.store(size);
    g_watched.store(id);
}
long LiveOfWatched() { return g_live.load(); }

}  // namespace failalloc

void* operator new(std::size_t size) {
    if (void* p = failalloc::Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return failalloc::Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return failalloc::Allocate(size); }
void operator delete(void* p) noexcept { failalloc::Free(p); }
void operator delete[](void* p) noexcept { failalloc::Free(p); }
void operator delete(void* p, std::size_t) noexcept { failalloc::Free(p); }
void operator delete[](void* p, std::size_t) noexcept { failalloc::Free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { failalloc::Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { failalloc::Free(p); }
