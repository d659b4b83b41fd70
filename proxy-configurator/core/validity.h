#pragma once
// The window's validity rules, as plain functions so that they also judge a record after an
// import or after loading the defaults.
#include <cstdint>
#include <string>

#include "proxy-configurator/core/ifacelist.h"
#include "proxy-configurator/core/settings.h"

namespace brenvik {

// Connector address: not empty, not starting with ".", only ".", "-", A-Z, a-z and 0-9.
bool announce_address_valid(const std::string& address);

// An unsigned number as a dialog reads it: blanks skipped, then only digits, at most 4294967295.
bool parse_dlg_uint(const std::string& text, uint32_t* out);

// Interface mode: bind-interface unset or naming a list entry; numbers in range; address mode:
// the address rule. IP and broadcast mode add no rule.
bool settings_valid(const proxy_settings& record, const iface_list& list);

}  // namespace brenvik
