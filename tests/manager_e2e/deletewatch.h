#pragma once
// Tells whether given heap objects were freed: this test program's operator delete notes the
// addresses it frees while a watch is armed. Used to see that the list's records die with it.
#include <cstddef>
#include <vector>

namespace e2e {

// Adds these addresses to the watch (at most kMaxWatched in all); earlier ones stay watched.
void WatchDeletes(const std::vector<const void*>& addresses);
// Watched addresses that were not freed since they were added.
std::vector<const void*> NotDeleted();
inline constexpr size_t kMaxWatched = 32;

}  // namespace e2e
