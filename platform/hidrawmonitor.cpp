/*
 * Delivers udev's hidraw events as HidDeviceChange records. Start has to succeed first; after that
 * the owner polls Fd() and calls Receive once for each change. Before Start, or after it failed,
 * Fd() is -1 and Receive returns false.
 */
#include "platform/hidrawmonitor.h"

#include <libudev.h>

namespace platform {

namespace {

class UdevHidrawSource final : public IDeviceChangeSource {
public:
    ~UdevHidrawSource() override {
        if (monitor_) udev_monitor_unref(monitor_);
        if (udev_) udev_unref(udev_);
    }

    bool Start() override {
        udev_ = udev_new();
        if (!udev_) return false;
        monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
        if (!monitor_) return false;
        // The filter is set before receiving is enabled, so events of other subsystems are not
        // queued in between.
        if (udev_monitor_filter_add_match_subsystem_devtype(monitor_, "hidraw", nullptr) < 0 ||
            udev_monitor_enable_receiving(monitor_) < 0) {
            // Clearing monitor_ makes Fd() and Receive treat the source as not started and keeps
            // the destructor from releasing it twice.
            udev_monitor_unref(monitor_);
            monitor_ = nullptr;
            return false;
        }
        return true;
    }

    int Fd() const override { return monitor_ ? udev_monitor_get_fd(monitor_) : -1; }

    bool Receive(HidDeviceChange* change) override {
        if (!monitor_ || !change) return false;
        udev_device* dev = udev_monitor_receive_device(monitor_);
        if (!dev) return false;
        const char* action = udev_device_get_action(dev);
        const char* syspath = udev_device_get_syspath(dev);
        change->action = action ? action : "";
        change->syspath = syspath ? syspath : "";
        change->devnum = uint64_t(udev_device_get_devnum(dev));
        // The device returned by receive is owned here, and action and syspath point into it, so
        // they are copied before this release.
        udev_device_unref(dev);
        return true;
    }

private:
    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
};

}  // namespace

std::unique_ptr<IDeviceChangeSource> CreateUdevHidrawSource() { return std::make_unique<UdevHidrawSource>(); }

}  // namespace platform
