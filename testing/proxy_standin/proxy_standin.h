#pragma once
// Stand-in for the proxy service's side of the shared status block: creates the object, publishes
// a layout version and a binding, takes the lock like the service does, and reads the trigger.
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace proxy_standin {

// A shared-memory name nobody else uses: "/<stem>-<pid>-<n>".
std::string UniqueBlockName(const std::string& stem);

class StatusBlockPublisher {
public:
    // Creates the object exclusively (0600) with `size` bytes; nullptr and a reason on failure.
    static std::unique_ptr<StatusBlockPublisher> Create(const std::string& name, size_t size = 1024,
                                                        std::string* error = nullptr);
    ~StatusBlockPublisher();  // unmaps and unlinks
    StatusBlockPublisher(const StatusBlockPublisher&) = delete;
    StatusBlockPublisher& operator=(const StatusBlockPublisher&) = delete;

    const std::string& name() const { return name_; }
    uint8_t* data() { return data_; }

    void SetVersionByte(uint8_t byte0);
    // Writes flag, address, MAC and name under the lock.
    void SetBinding(bool bound, const std::array<uint8_t, 4>& ipv4, const std::array<uint8_t, 6>& mac,
                    const std::string& adapterName);
    // Sets the lock word to 1 (held) or 0 without waiting, as a service that died holding it would.
    void ForceLockWord(uint32_t value);
    void Lock();
    void Unlock();
    // Reads byte 512 and clears it, under the lock.
    bool TakeTrigger();
    // Gives the object to another owner (root only).
    bool Chown(uid_t uid);

private:
    StatusBlockPublisher() = default;
    std::string name_;
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    int fd_ = -1;
};

}  // namespace proxy_standin
