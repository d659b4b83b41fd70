#include "manager/terminalservices.h"

#include "duror/common/peerpinstore.h"
#include "manager/core/adminsettings.h"

namespace {

IAdminSettings* g_settings = nullptr;
duror::PeerPinStore* g_pins = nullptr;

IAdminSettings& RegistrySettings() {
    static RegistryAdminSettings settings;
    return settings;
}

duror::PeerPinStore& RegistryPins() {
    static duror::RegistryPinStore pins;
    return pins;
}

}  // namespace

void SetTerminalServices(IAdminSettings* settings, duror::PeerPinStore* pins) {
    g_settings = settings;
    g_pins = pins;
}

IAdminSettings* TerminalSettings() { return g_settings ? g_settings : &RegistrySettings(); }
duror::PeerPinStore* TerminalPins() { return g_pins ? g_pins : &RegistryPins(); }
