#include "platform/regstore.h"

#include "platform/win32codes.h"

namespace platform {

RegStore::RegStore(std::string path, mode_t fileMode) : path_(std::move(path)), fileMode_(fileMode) {}
int32_t RegStore::OpenKey(const std::string&) const { return ERROR_FILE_NOT_FOUND; }
int32_t RegStore::CreateKey(const std::string&, bool*) { return ERROR_ACCESS_DENIED; }
int32_t RegStore::QueryValue(const std::string&, const std::string&, uint32_t*, void*, uint32_t*) const {
    return ERROR_FILE_NOT_FOUND;
}
int32_t RegStore::SetValue(const std::string&, const std::string&, uint32_t, const void*, uint32_t) {
    return ERROR_FILE_NOT_FOUND;
}
int32_t RegStore::DeleteValue(const std::string&, const std::string&) { return ERROR_FILE_NOT_FOUND; }
int32_t RegStore::DeleteKey(const std::string&) { return ERROR_FILE_NOT_FOUND; }
int32_t RegStore::EnumKey(const std::string&, uint32_t, std::string*) const { return ERROR_NO_MORE_ITEMS; }
int32_t RegStore::EnumValue(const std::string&, uint32_t, std::string*, uint32_t*, std::vector<uint8_t>*) const {
    return ERROR_NO_MORE_ITEMS;
}
std::string CurrentUserHivePath() { return ""; }
std::string LocalMachineHivePath() { return "/etc/verolt/registry.reg"; }
std::unique_ptr<RegStore> OpenCurrentUserStore() { return std::make_unique<RegStore>(CurrentUserHivePath(), 0600); }
std::unique_ptr<RegStore> OpenLocalMachineStore() { return std::make_unique<RegStore>(LocalMachineHivePath(), 0644); }

}  // namespace platform
