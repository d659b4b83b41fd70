#pragma once
// Tells whether given heap objects were freed: this test program's operator delete notes the
// addresses it frees while a watch is armed. Used to see that the list's records die with it.
#include <cstddef>
#include <vector>

namespace e2e {

// Arms the watch for these addresses (at most kMaxWatched); clears earlier notes.
void WatchDeletes(const std::vector<const void*>& addresses);
// Addresses of the armed watch that were not freed since it was armed.
std::vector<const void*> NotDeleted();
inline constexpr size_t kMaxWatched = 16;

}  // namespace e2e
