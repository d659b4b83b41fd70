#include "proxy-configurator/core/status_block.h"

#include <cstdio>
#include <cstring>

#include "platform/timing.h"

namespace brenvik {

shm_handle shm_open_named(const std::string& name) {
    shm_handle block = platform::SharedBlock::Open(name);
    if (block && (block->Data()[0] >> 4) != kStatusLayoutVersion) block.reset();
    return block;
}

shm_handle shm_open(const std::vector<std::string>& names) {
    for (const auto& name : names) {
        if (shm_handle block = shm_open_named(name)) return block;
    }
    return nullptr;
}

bool shm_lock(platform::SharedBlock& block) { return block.Lock(platform::Timing().brenvikShmLockWaitMs); }

void shm_unlock(platform::SharedBlock& block) { block.Unlock(); }

void shm_close(shm_handle& block) { block.reset(); }

binding_texts format_binding(const uint8_t* block) {
    binding_texts texts;
    const platform::StatusBlockView view = platform::DecodeStatusBlock(block);
    if (!view.bound) return texts;
    char ip[16];
    std::snprintf(ip, sizeof ip, "%u.%u.%u.%u", view.ipv4[0], view.ipv4[1], view.ipv4[2], view.ipv4[3]);
    char mac[18];
    std::snprintf(mac, sizeof mac, "%02X:%02X:%02X:%02X:%02X:%02X", view.mac[0], view.mac[1], view.mac[2],
                  view.mac[3], view.mac[4], view.mac[5]);
    texts.bound = true;
    texts.adapter_name = view.adapterName;
    texts.ip = ip;
    texts.mac = mac;
    return texts;
}

binding_texts read_binding(const std::vector<std::string>& names) {
    shm_handle block = shm_open(names);
    if (!block) return {};
    uint8_t copy[platform::kStatusBlockSize];
    if (!shm_lock(*block)) {
        shm_close(block);
        return {};
    }
    std::memcpy(copy, block->Data(), sizeof copy);
    shm_unlock(*block);
    shm_close(block);
    // The copy still shows the lock word as held; only the binding bytes are read from it.
    return format_binding(copy);
}

bool write_trigger(const std::vector<std::string>& names) {
    shm_handle block = shm_open(names);
    if (!block) return false;
    if (!shm_lock(*block)) {
        shm_close(block);
        return false;
    }
    block->Data()[platform::kStatusTriggerOffset] = 1;
    shm_unlock(*block);
    shm_close(block);
    return true;
}

}  // namespace brenvik
