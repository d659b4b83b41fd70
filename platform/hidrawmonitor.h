#pragma once
// Sources of hidraw device changes for the HID device monitor: the udev netlink monitor in
// production, a scripted fake in tests.
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

struct HidDeviceChange {
    std::string action;   // "add", "remove", "change", "bind", ...
    uint64_t devnum = 0;  // device number of the hidraw node
    std::string syspath;
};

class IDeviceChangeSource {
public:
    virtual ~IDeviceChangeSource() = default;
    // Sets the source up; runs on the monitor's thread. False: the source delivers nothing and
    // the monitor goes on without it.
    virtual bool Start() = 0;
    // Readable when a change can be received; -1 while there is none.
    virtual int Fd() const = 0;
    // Takes one change after Fd() became readable; false when nothing usable was there.
    virtual bool Receive(HidDeviceChange* change) = 0;
};

// hidraw changes from udev ("udev" netlink group). Starting fails without netlink or udevd;
// making the object never fails.
std::unique_ptr<IDeviceChangeSource> CreateUdevHidrawSource();

}  // namespace platform
