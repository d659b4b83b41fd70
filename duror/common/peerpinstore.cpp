/*
 * Keeps certificate fingerprints by address and port, either in a map under a mutex or as text
 * values in a registry hive. Both stores build the name with Key, so a pin is found only under the
 * exact address text it was saved with. The registry store itself holds nothing but the hive path
 * and builds a RegStore for each call.
 */
#include "duror/common/peerpinstore.h"

#include <utility>
#include <vector>

#include "platform/regstore.h"
#include "platform/win32codes.h"

namespace duror {

std::string PeerPinStore::Key(const std::string& address, uint16_t port) {
    return address + ":" + std::to_string(port);
}

PinLookup MemoryPinStore::Find(const std::string& address, uint16_t port, std::string* fingerprint) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    const auto it = m_Pins.find(Key(address, port));
    if (it == m_Pins.end()) return PinLookup::Missing;
    if (fingerprint) *fingerprint = it->second;
    return PinLookup::Found;
}

bool MemoryPinStore::Save(const std::string& address, uint16_t port, const std::string& fingerprint) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Pins[Key(address, port)] = fingerprint;
    return true;
}

size_t MemoryPinStore::Size() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Pins.size();
}

RegistryPinStore::RegistryPinStore(std::string hivePath)
    : m_HivePath(hivePath.empty() ? platform::CurrentUserHivePath() : std::move(hivePath)) {}

PinLookup RegistryPinStore::Find(const std::string& address, uint16_t port, std::string* fingerprint) {
    platform::RegStore hive(m_HivePath, 0600);
    const std::string name = Key(address, port);
    uint32_t type = 0;
    uint32_t size = 0;
    // The null data pointer asks for type and size alone, so the value is judged before a buffer
    // is made for it.
    int32_t rc = hive.QueryValue(kPinKey, name, &type, nullptr, &size);
    if (rc == platform::ERROR_FILE_NOT_FOUND) return PinLookup::Missing;
    // A SHA-256 text is 95 characters; anything much larger is not ours.
    if (rc != platform::ERROR_SUCCESS || type != platform::REG_SZ || size == 0 || size > 1024) return PinLookup::Error;
    std::vector<char> data(size);
    // size goes in as the buffer's room and comes back as the value's length, which may have
    // changed since the first query, hence the second check.
    rc = hive.QueryValue(kPinKey, name, &type, data.data(), &size);
    if (rc != platform::ERROR_SUCCESS || size == 0 || size > data.size()) return PinLookup::Error;
    std::string text(data.data(), size);
    while (!text.empty() && text.back() == '\0') text.pop_back();
    // A value of nothing but zero bytes counts as no pin, not as a read error.
    if (text.empty()) return PinLookup::Missing;
    if (fingerprint) *fingerprint = text;
    return PinLookup::Found;
}

bool RegistryPinStore::Save(const std::string& address, uint16_t port, const std::string& fingerprint) {
    platform::RegStore hive(m_HivePath, 0600);
    if (hive.CreateKey(kPinKey) != platform::ERROR_SUCCESS) return false;
    // The text's bytes without a terminator, so the hive shows it as the quoted text.
    return hive.SetValue(kPinKey, Key(address, port), platform::REG_SZ, fingerprint.data(),
                         static_cast<uint32_t>(fingerprint.size())) == platform::ERROR_SUCCESS;
}

}  // namespace duror
