#pragma once
// Client side of the proxy service's shared status block: a POSIX shared-memory object that the
// service creates and fills. This side only opens it (never creates it), checks what it found
// before mapping, and takes the spin lock the service guards the block with.
//
// Layout (1024 bytes, read byte by byte):
//   0      bits 7-4: layout version
//   1..4   lock word, 32-bit at an unaligned offset: 0 free, 1 held
//   5      binding flag: not 0 when bytes 6..143 hold the current binding
//   6..9   IPv4 address, first octet first
//   10..15 MAC address
//   16..143 adapter name, zero-terminated within the 128 bytes
//   512    announcement trigger
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

constexpr size_t kStatusBlockSize = 1024;
constexpr size_t kStatusLockOffset = 1;
constexpr size_t kStatusBindingFlagOffset = 5;
constexpr size_t kStatusIpv4Offset = 6;
constexpr size_t kStatusMacOffset = 10;
constexpr size_t kStatusNameOffset = 16;
constexpr size_t kStatusNameSize = 128;
constexpr size_t kStatusTriggerOffset = 512;

// The shared-memory names the block is looked for under, in order: the machine-wide one, then the
// one of the calling user ("/ZoqLAN2USB" and "/ZoqLAN2USB-<uid>").
std::array<std::string, 2> StatusBlockNames(const std::string& base, uid_t uid);

// One open, mapped block.
class SharedBlock {
public:
    // Opens an existing object read/write and maps kStatusBlockSize bytes. The object must be a
    // regular file of at least kStatusBlockSize bytes owned by root or by the effective user;
    // anything else counts as missing (nullptr), so a short object cannot fault the reader and an
    // object planted by another user is not believed. errorOut (optional): errno of the failure.
    static std::unique_ptr<SharedBlock> Open(const std::string& name, int* errorOut = nullptr);
    ~SharedBlock();
    SharedBlock(const SharedBlock&) = delete;
    SharedBlock& operator=(const SharedBlock&) = delete;

    uint8_t* Data() { return data_; }
    const uint8_t* Data() const { return data_; }

    // Spins on the lock word (atomic full-barrier exchange with 1, yielding between tries) until it
    // was free; gives up after maxWaitMs and returns false then.
    bool Lock(int maxWaitMs);
    void Unlock();

private:
    SharedBlock(uint8_t* data) : data_(data) {}
    uint8_t* data_;
};

// Atomic exchange of the 32-bit word at p, which need not be aligned; returns the old value.
uint32_t ExchangeUnaligned32(volatile void* p, uint32_t value);

// The fields of a copied block that the configurator uses.
struct StatusBlockView {
    uint8_t version = 0;  // bits 7-4 of byte 0
    bool bound = false;
    std::array<uint8_t, 4> ipv4{};
    std::array<uint8_t, 6> mac{};
    std::string adapterName;  // at most 127 bytes
};

StatusBlockView DecodeStatusBlock(const uint8_t* block);

}  // namespace platform
