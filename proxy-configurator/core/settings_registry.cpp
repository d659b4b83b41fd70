#include "proxy-configurator/core/settings_registry.h"

#include <cstring>

#include "platform/win32codes.h"

namespace brenvik {

namespace {

constexpr uint32_t kTextCapacity = 260;

// The text up to the first zero byte, at most kTextCapacity - 1 bytes.
std::string TextOf(const uint8_t* data, uint32_t size) {
    size_t len = 0;
    const size_t limit = size < kTextCapacity - 1 ? size : kTextCapacity - 1;
    while (len < limit && data[len] != 0) ++len;
    return std::string(reinterpret_cast<const char*>(data), len);
}

}  // namespace

bool reg_read_setting(const platform::RegStore& store, const std::string& valueName, const setting_def& row,
                      proxy_settings& record) {
    uint8_t data[kTextCapacity] = {};
    uint32_t size = (row.type == SETTING_INT || row.type == SETTING_BOOL) ? 4 : kTextCapacity;
    uint32_t type = 0;
    if (store.QueryValue(kSettingsKey, valueName, &type, data, &size) != platform::ERROR_SUCCESS) return false;

    switch (row.type) {
    case SETTING_STRING:
        record.*row.string_target = TextOf(data, size);
        break;
    case SETTING_INT: {
        if (size < 4) break;  // found, but too short to be a number
        const uint32_t value = static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
                               static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24;
        if (static_cast<int64_t>(value) >= row.min && static_cast<int64_t>(value) <= row.max) {
            record.*row.int_target = static_cast<int32_t>(value);
        }
        break;
    }
    case SETTING_BOOL:
        if (size < 4) break;
        record.*row.bool_target = (data[0] | data[1] | data[2] | data[3]) != 0 ? 1 : 0;
        break;
    case SETTING_IPV4: {
        uint32_t address = 0;
        if (parse_ipv4(TextOf(data, size).c_str(), &address)) record.*row.ipv4_target = address;
        break;
    }
    }
    return true;
}

bool settings_load_registry(const platform::RegStore& store, proxy_settings& record, int32_t* lastResult) {
    const int32_t r = store.OpenKey(kSettingsKey);
    if (lastResult) *lastResult = r;
    if (r == platform::ERROR_FILE_NOT_FOUND) return true;
    if (r != platform::ERROR_SUCCESS) return false;

    settings_free_strings(record);
    for (const setting_def* row = setting_defs; row->name; ++row) {
        bool found = false;
        if (row->alias && reg_read_setting(store, row->alias, *row, record)) found = true;
        // The name second, so that its value replaces one taken from the alias.
        if (reg_read_setting(store, row->name, *row, record)) found = true;
        if (found) apply_read_rule(record, *row);
    }
    return true;
}

bool settings_store_registry(platform::RegStore& store, const proxy_settings& record, int32_t* lastResult) {
    int32_t r = store.CreateKey(kSettingsKey);
    if (lastResult) *lastResult = r;
    if (r != platform::ERROR_SUCCESS) return false;

    bool ok = true;
    bool locked = false;  // the hive's lock was not had: the rows left would each wait in vain
    auto note = [&](int32_t result, bool deletion) {
        if (result == platform::ERROR_SUCCESS) return;
        if (deletion && result == platform::ERROR_FILE_NOT_FOUND) return;
        if (ok && lastResult) *lastResult = result;
        ok = false;
        locked = locked || result == platform::ERROR_LOCK_VIOLATION;
    };
    auto remove = [&](const char* name) { note(store.DeleteValue(kSettingsKey, name), true); };
    auto dword = [&](const char* name, uint32_t value) {
        const uint8_t data[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                                 static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
        note(store.SetValue(kSettingsKey, name, platform::REG_DWORD, data, 4), false);
    };
    // The text's bytes without a terminator: the hive shows them as the quoted text, and the
    // readers end a text at the data's end.
    auto text = [&](const char* name, const std::string& value) {
        note(store.SetValue(kSettingsKey, name, platform::REG_SZ, value.data(), static_cast<uint32_t>(value.size())),
             false);
    };

    for (const setting_def* row = setting_defs; row->name && !locked; ++row) {
        if (row->alias) remove(row->alias);
        if (!setting_is_active(record, *row)) {
            remove(row->name);
            continue;
        }
        switch (row->type) {
        case SETTING_INT:
            dword(row->name, static_cast<uint32_t>(record.*row->int_target));
            break;
        case SETTING_BOOL:
            dword(row->name, record.*row->bool_target ? 1u : 0u);
            break;
        case SETTING_STRING: {
            const auto& value = record.*row->string_target;
            if (value && !value->empty()) {
                text(row->name, *value);
            } else {
                remove(row->name);
            }
            break;
        }
        case SETTING_IPV4:
            text(row->name, format_ipv4(record.*row->ipv4_target));
            break;
        }
    }
    return ok;
}

}  // namespace brenvik
