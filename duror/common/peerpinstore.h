#pragma once
// Pins of terminal certificates: one SHA-256 fingerprint per terminal address and port, stored on
// first use and compared on every later connection.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace duror {

enum class PinLookup {
    Found,    // a pin exists; the fingerprint was returned
    Missing,  // no pin yet
    Error,    // the store could not be read
};

class PeerPinStore {
public:
    virtual ~PeerPinStore() = default;
    virtual PinLookup Find(const std::string& address, uint16_t port, std::string* fingerprint) = 0;
    // Stores or replaces the pin (also after the administrator accepted a new certificate).
    virtual bool Save(const std::string& address, uint16_t port, const std::string& fingerprint) = 0;

    // "address:port", the name of one pin.
    static std::string Key(const std::string& address, uint16_t port);
};

// Pins kept in memory (tests).
class MemoryPinStore : public PeerPinStore {
public:
    PinLookup Find(const std::string& address, uint16_t port, std::string* fingerprint) override;
    bool Save(const std::string& address, uint16_t port, const std::string& fingerprint) override;
    size_t Size();

private:
    std::mutex m_Mutex;
    std::map<std::string, std::string> m_Pins;
};

// Pins in the current user's registry hive: key kPinKey, one text value per "address:port".
class RegistryPinStore : public PeerPinStore {
public:
    static constexpr const char* kPinKey = "SOFTWARE\\Verolt\\Lumark\\TrustedTerminals";

    // hivePath: the hive file; empty means the current user's default hive.
    explicit RegistryPinStore(std::string hivePath = {});
    PinLookup Find(const std::string& address, uint16_t port, std::string* fingerprint) override;
    bool Save(const std::string& address, uint16_t port, const std::string& fingerprint) override;

private:
    std::string m_HivePath;
};

}  // namespace duror
