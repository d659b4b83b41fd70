/*
 * Fills the factory with two makers that each build a new transport per call, the HID one applying
 * the given settings before the device is handed out.
 */
#include "duror/common/siccttransportfactory.h"

#include "duror/common/clandevice.h"
#include "duror/common/hid/chiddevice.h"

SicctTransportFactory SicctTransportFactory::Production() {
    SicctTransportFactory f;
    f.MakeLan = [] { return std::make_unique<CLanDevice>(); };
    f.MakeHid = [](const SicctHidSettings* settings) -> std::unique_ptr<CBaseDevice> {
        auto hid = std::make_unique<CHidDevice>();
        if (settings) {
            hid->SetConnectionType(settings->connectionType);
            hid->SetHIDHandshake(settings->handshake);
        }
        return hid;
    };
    return f;
}
