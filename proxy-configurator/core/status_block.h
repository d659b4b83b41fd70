#pragma once
// The proxy service's shared status block as the configurator uses it: opened anew for every poll
// and every trigger, accepted only with layout version 1, locked only to copy it or to write the
// trigger byte.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/sharedmemory.h"

namespace brenvik {

inline constexpr uint8_t kStatusLayoutVersion = 1;
inline constexpr const char* kStatusBlockBase = "/ZoqLAN2USB";

using shm_handle = std::unique_ptr<platform::SharedBlock>;

// Opens one name; none unless bits 7-4 of byte 0 are the layout version (checked without the lock).
shm_handle shm_open_named(const std::string& name);
// The first of names that opens, or none.
shm_handle shm_open(const std::vector<std::string>& names);
// Bounded by the timing policy's lock wait; false when the lock stayed held.
bool shm_lock(platform::SharedBlock& block);
void shm_unlock(platform::SharedBlock& block);
void shm_close(shm_handle& block);

// The binding texts a poll shows; "-" for each when the block is missing or holds no binding.
struct binding_texts {
    bool bound = false;
    std::string adapter_name;
    std::string ip = "-";
    std::string mac = "-";
};

// Opens the block, copies it under the lock and formats what it holds.
binding_texts read_binding(const std::vector<std::string>& names);
binding_texts format_binding(const uint8_t* block);

// Asks the service for an announcement; false when the block cannot be opened or locked.
bool write_trigger(const std::vector<std::string>& names);

}  // namespace brenvik
