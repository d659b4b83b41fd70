#pragma once
// Registry load and store of the settings, in the local machine's hive under kSettingsKey.
#include <cstdint>
#include <string>

#include "platform/regstore.h"
#include "proxy-configurator/core/settings.h"

namespace brenvik {

inline constexpr const char* kSettingsKey = "SOFTWARE\\Verolt\\Quessel";

// Loads the record. True on success, also when the key does not exist (nothing changes then);
// false when the key exists but cannot be read. lastResult (optional): the last registry result.
bool settings_load_registry(const platform::RegStore& store, proxy_settings& record, int32_t* lastResult = nullptr);

// Writes the record. False when the key cannot be created or opened for writing, or when a write
// or a deletion fails (deleting a missing value is no failure), so a lost store is never shown as
// saved; a lock of the hive not had within its wait ends the store at once. Texts are stored
// without a terminator. lastResult (optional): the failing (or last) registry result.
bool settings_store_registry(platform::RegStore& store, const proxy_settings& record, int32_t* lastResult = nullptr);

// Reads one value into the row's target. True when the value exists and could be read, whether or
// not it was accepted.
bool reg_read_setting(const platform::RegStore& store, const std::string& valueName, const setting_def& row,
                      proxy_settings& record);

}  // namespace brenvik
