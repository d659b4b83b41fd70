#include "tests/duror_config/guardpages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace guardpages {
namespace {

constexpr int kSlots = 256;

struct Slot {
    std::atomic<void*> block{nullptr};
    void* base = nullptr;
    size_t length = 0;
};

Slot g_slots[kSlots];
std::atomic<int> g_armed{0};
std::atomic<int> g_guarded{0};

void* AllocateGuarded(size_t size) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t data = (size + page - 1) / page * page;
    const size_t length = data + page;
    void* base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return nullptr;
    char* guard = static_cast<char*>(base) + data;
    mprotect(guard, page, PROT_NONE);
    void* block = guard - size;
    for (Slot& slot : g_slots) {
        void* expected = nullptr;
        if (slot.block.compare_exchange_strong(expected, block)) {
            slot.base = base;
            slot.length = length;
            ++g_guarded;
            return block;
        }
    }
    munmap(base, length);
    return nullptr;  // no slot left: an ordinary block
}

bool FreeGuarded(void* block) {
    for (Slot& slot : g_slots) {
        if (slot.block.load() != block) continue;
        munmap(slot.base, slot.length);
        slot.block.store(nullptr);
        return true;
    }
    return false;
}

}  // namespace

Scope::Scope() { ++g_armed; }
Scope::~Scope() { --g_armed; }
int Guarded() { return g_guarded.load(); }

}  // namespace guardpages

void* operator new[](std::size_t size) {
    if (guardpages::g_armed.load() > 0 && size > 0) {
        if (void* p = guardpages::AllocateGuarded(size)) return p;
    }
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete[](void* p) noexcept {
    if (!p || guardpages::FreeGuarded(p)) return;
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept { operator delete[](p); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return operator new[](size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void operator delete[](void* p, const std::nothrow_t&) noexcept { operator delete[](p); }
