#pragma once
// Makes the transport a SICCT device opens over. The default makes the production LAN and HID
// transports; tests give makers of their own (a configured CLanDevice, a CHidDevice over a fake
// backend, a stub).
#include <cstdint>
#include <functional>
#include <memory>

class CBaseDevice;

// What the wanted record asks of a HID transport.
struct SicctHidSettings {
    int32_t connectionType = 0;  // 1 (HID_SECURE): usage page 0xFF11, else 0xFF10
    bool handshake = true;
};

struct SicctTransportFactory {
    std::function<std::unique_ptr<CBaseDevice>()> MakeLan;
    // settings null: the transport's defaults (no wanted record).
    std::function<std::unique_ptr<CBaseDevice>(const SicctHidSettings* settings)> MakeHid;

    // CLanDevice and CHidDevice as they come.
    static SicctTransportFactory Production();
};
