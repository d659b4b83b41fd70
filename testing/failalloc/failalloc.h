#pragma once
// Allocation failures on demand: the program's operator new (replaced by this library) throws
// std::bad_alloc for one chosen allocation of one chosen thread, so tests can show what a thread
// does when memory runs out at any point. Blocks allocated by a watched thread are counted until
// they are freed (by any thread), for leak checks.
#include <cstddef>
#include <thread>

namespace failalloc {

// The allocation after the next `skip` ones made on thread `id` throws (once). Replaces an
// earlier arming.
void FailOn(std::thread::id id, long skip = 0);
// True while an arming has not been used up; Disarm drops it.
bool Armed();
void Disarm();

// Counts the blocks of `size` bytes (0: any size) that thread `id` allocates from now on and that
// are not freed yet.
void Watch(std::thread::id id, std::size_t size = 0);
long LiveOfWatched();

}  // namespace failalloc
