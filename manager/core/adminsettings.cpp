/*
 * Supplies the administration settings in two ways: one class passes the calls on to
 * LumarkSettings, the other answers from two maps filled through its setters. One mutex guards
 * both maps, so values can be changed on one thread while another reads them.
 */
#include "manager/core/adminsettings.h"

#include "manager/core/lumarksettings.h"

namespace {
constexpr uint32_t kCaFileBufferSize = 1024;
}

uint32_t RegistryAdminSettings::ProtocolId() { return LumarkSettings::ProtocolId(); }

uint32_t RegistryAdminSettings::MaxDataPacketSize() { return LumarkSettings::MaxDataPacketSize(); }

std::string RegistryAdminSettings::TerminalCaFile() {
    return LumarkSettings::ReadString(kTerminalCaFileValue, kCaFileBufferSize);
}

void FakeSettings::SetDword(const std::string& name, uint32_t value) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Dwords[name] = value;
}

void FakeSettings::SetString(const std::string& name, const std::string& value) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Strings[name] = value;
}

uint32_t FakeSettings::Dword(const std::string& name, uint32_t def) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    const auto it = m_Dwords.find(name);
    return it == m_Dwords.end() ? def : it->second;
}

uint32_t FakeSettings::ProtocolId() { return Dword(LumarkSettings::kProtocolId); }

uint32_t FakeSettings::MaxDataPacketSize() { return Dword(LumarkSettings::kMaxDataPacketSize); }

// Dword serves only the number map, so this method locks and searches by itself. Searching with
// find adds no entry for a missing name, as operator[] would.
std::string FakeSettings::TerminalCaFile() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    const auto it = m_Strings.find(kTerminalCaFileValue);
    return it == m_Strings.end() ? std::string() : it->second;
}
