/*
 * Finds hidraw nodes through udev, opens one of them for exclusive use and moves single reports
 * over its descriptor. The backend turns each node's chain of sysfs parents into a stable key and
 * hands out a HidPort for the present node whose key matches. From then on the port owns the
 * descriptor, and callers wait on it, read and write whole reports, and query ids and the report
 * descriptor. SetNumbered has to be called before the first Read of a numbered device, because it
 * decides where the bytes land. One mutex guards the shared udev context during enumeration and is
 * free again while a node is opened.
 */
#include "platform/hidraw.h"

#include <fcntl.h>
#include <libudev.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace platform {

// ---------------------------------------------------------------------------------------------
// HidPort

HidPort::HidPort(int fd, uint64_t devnum, std::string syspath)
    : fd_(fd), devnum_(devnum), syspath_(std::move(syspath)) {}

HidPort::~HidPort() {
    if (fd_ >= 0) close(fd_);
}

HidWaitResult HidPort::Wait(int stopFd, int timeoutMs) const {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {stopFd, POLLIN, 0}};
    // A negative stopFd is left out of the poll altogether, so fds[1] is looked at only when count
    // is 2.
    const nfds_t count = stopFd >= 0 ? 2 : 1;
    const int r = poll(fds, count, timeoutMs < 0 ? -1 : timeoutMs);
    if (r < 0) return errno == EINTR ? HidWaitResult::Interrupted : HidWaitResult::HangUp;
    if (r == 0) return HidWaitResult::Timeout;
    // Stop is tested first: when a report is pending as well, the caller still learns of the stop
    // and the report stays unread in the descriptor.
    if (count == 2 && (fds[1].revents & POLLIN)) return HidWaitResult::Stopped;
    if (fds[0].revents & POLLIN) return HidWaitResult::Readable;
    if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) return HidWaitResult::HangUp;
    return HidWaitResult::Timeout;
}

ssize_t HidPort::Read(std::vector<uint8_t>& out, size_t expected) {
    // With no room at all, read() would return 0 for an unnumbered device, which is taken for a
    // hang-up below.
    if (expected < 1) expected = 1;
    // One spare byte beyond the expected report: hidraw cuts a longer report to the buffer.
    out.assign(expected + 1, 0);
    // An unnumbered report goes in at index 1, behind the zero that assign() left as its id byte.
    // With expected = 65 the buffer has 66 bytes and room is 65: a 64-byte report gives a count of
    // 65, and a longer one gives 66, which the caller sees as a wrong length.
    uint8_t* target = numbered_ ? out.data() : out.data() + 1;
    const size_t room = numbered_ ? expected + 1 : expected;
    ssize_t r;
    do {
        r = read(fd_, target, room);
    } while (r < 0 && errno == EINTR);
    if (r == 0 || (r < 0 && (errno == EIO || errno == ENODEV || errno == ECONNRESET))) {
        out.clear();
        return 0;
    }
    // This also covers EAGAIN, which a non-blocking descriptor gives when no report is pending;
    // errno is left for the caller to tell the cases apart.
    if (r < 0) {
        out.clear();
        return -1;
    }
    const size_t count = numbered_ ? size_t(r) : size_t(r) + 1;
    out.resize(count);
    return static_cast<ssize_t>(count);
}

bool HidPort::Write(const uint8_t* data, size_t n, int waitMs) {
    for (;;) {
        // send() keeps a closed socket peer from raising SIGPIPE; hidraw nodes take write().
        ssize_t w = send(fd_, data, n, MSG_NOSIGNAL);
        if (w < 0 && errno == ENOTSOCK) w = write(fd_, data, n);
        if (w >= 0) {
            // A report is one unit, so the rest of a partial write is not sent after it: the
            // device would take it for a new report.
            if (size_t(w) == n) return true;
            errno = EIO;
            return false;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN) return false;
        pollfd pfd{fd_, POLLOUT, 0};
        // A negative waitMs means no waiting here, unlike in Wait, where it means no limit. The
        // bound holds for each poll, so a descriptor that reports ready and then refuses again
        // starts a new wait.
        const int r = poll(&pfd, 1, waitMs < 0 ? 0 : waitMs);
        if (r <= 0 || !(pfd.revents & POLLOUT)) {
            errno = r < 0 ? errno : ETIMEDOUT;
            return false;
        }
    }
}

bool HidPort::GetAttributes(HidAttributes* attributes) {
    if (!attributes) return false;
    hidraw_devinfo info{};
    if (ioctl(fd_, HIDIOCGRAWINFO, &info) < 0) return false;
    // The kernel struct holds both ids as signed 16-bit numbers; the cast keeps the bits, so an id
    // of 0x8000 or above does not come out negative.
    attributes->vendorId = static_cast<uint16_t>(info.vendor);
    attributes->productId = static_cast<uint16_t>(info.product);
    return true;
}

bool HidPort::GetReportDescriptor(std::vector<uint8_t>& descriptor) {
    int size = 0;
    if (ioctl(fd_, HIDIOCGRDESCSIZE, &size) < 0) return false;
    // rd.value is a fixed array of HID_MAX_DESCRIPTOR_SIZE bytes, so a size outside that range
    // must not reach the copy below.
    if (size < 0 || size > HID_MAX_DESCRIPTOR_SIZE) return false;
    hidraw_report_descriptor rd{};
    // The size is an input of the second ioctl as well: it tells the kernel how many bytes to fill
    // in.
    rd.size = static_cast<uint32_t>(size);
    if (ioctl(fd_, HIDIOCGRDESC, &rd) < 0) return false;
    descriptor.assign(rd.value, rd.value + rd.size);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Stable interface key

std::string UsbInterfaceKey(const std::vector<SysfsAncestor>& ancestors) {
    // Takes the nearest USB interface above the node. For example, sysname "1-2:1.0" under a pci
    // device "0000:00:14.0" gives "usb-0:2:1.0", then "pci-0000:00:14.0-usb-0:2:1.0", and after
    // the replacement "pci-0000_00_14_0-usb-0_2_1_0".
    size_t iface = ancestors.size();
    for (size_t i = 0; i < ancestors.size(); ++i) {
        if (ancestors[i].subsystem == "usb" && ancestors[i].devtype == "usb_interface") {
            iface = i;
            break;
        }
    }
    if (iface == ancestors.size()) return {};
    const std::string& name = ancestors[iface].sysname;
    const size_t dash = name.find('-');
    if (dash == std::string::npos) return {};
    // The bus number before the dash is dropped, since the kernel may number the buses differently
    // at the next boot; the port path after it follows the wiring.
    std::string key = "usb-0:" + name.substr(dash + 1);
    // Hubs and the root hub are in the "usb" subsystem and are passed over, so the prefix comes
    // from the device that carries the host controller.
    for (size_t j = iface + 1; j < ancestors.size(); ++j) {
        const SysfsAncestor& a = ancestors[j];
        if (!a.subsystem.empty() && a.subsystem != "usb") {
            key = a.subsystem + "-" + a.sysname + "-" + key;
            break;
        }
    }
    // No ':' may remain: a logical name's ':' separates port and protocol elsewhere.
    for (char& c : key) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (!keep) c = '_';
    }
    return key;
}

// ---------------------------------------------------------------------------------------------
// hidraw backend

namespace {

// udev returns a null pointer for a property a device does not have, and a std::string must not be
// built from null.
std::string Text(const char* s) { return s ? std::string(s) : std::string(); }

class HidrawBackendImpl final : public IHidBackend {
public:
    bool Available() override {
        std::lock_guard<std::mutex> guard(mutex_);
        return Context() != nullptr;
    }

    bool Enumerate(std::vector<HidInterface>& out) override {
        std::lock_guard<std::mutex> guard(mutex_);
        return EnumerateLocked(out);
    }

    // Works on its own copy of the list, so the mutex is released before the node is opened. The
    // first present interface with the key decides the result: if it cannot be opened or locked,
    // the search ends with that errno.
    std::unique_ptr<HidPort> Open(const std::string& key) override {
        std::vector<HidInterface> all;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            if (!EnumerateLocked(all)) {
                errno = ENODEV;
                return nullptr;
            }
        }
        for (const HidInterface& iface : all) {
            if (iface.key != key || !iface.active) continue;
            const int fd = open(iface.devnode.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
            if (fd < 0) return nullptr;
            // Every opener of a hidraw node gets every report: use the node alone or not at all.
            if (flock(fd, LOCK_EX | LOCK_NB) < 0) {
                // close() may change errno, and the caller needs the one from flock to recognise a
                // node that is already held.
                const int e = errno;
                close(fd);
                errno = e;
                return nullptr;
            }
            // The node may have been replugged and renumbered since the enumeration.
            struct stat st{};
            if (fstat(fd, &st) < 0 || uint64_t(st.st_rdev) != iface.devnum) {
                close(fd);
                errno = ENODEV;
                return nullptr;
            }
            return std::make_unique<HidPort>(fd, iface.devnum, iface.syspath);
        }
        errno = ENODEV;
        return nullptr;
    }

private:
    // Creates the context on first use; after a failure the next call tries again. The caller must
    // hold mutex_.
    udev* Context() {
        if (!udev_) udev_ = udev_new();
        return udev_;
    }

    // The caller must hold mutex_. The list is emptied first, so it is also empty whenever the
    // result is false.
    bool EnumerateLocked(std::vector<HidInterface>& out) {
        out.clear();
        udev* ctx = Context();
        if (!ctx) return false;
        udev_enumerate* en = udev_enumerate_new(ctx);
        if (!en) return false;
        bool ok = udev_enumerate_add_match_subsystem(en, "hidraw") >= 0 && udev_enumerate_scan_devices(en) >= 0;
        if (ok) {
            udev_list_entry* entry = nullptr;
            udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(en)) {
                udev_device* dev = udev_device_new_from_syspath(ctx, udev_list_entry_get_name(entry));
                if (!dev) continue;
                std::vector<SysfsAncestor> chain;
                // Parent devices belong to dev and are not released one by one. They and their
                // strings go away with it, so everything needed is copied before the unref below.
                for (udev_device* p = udev_device_get_parent(dev); p; p = udev_device_get_parent(p)) {
                    chain.push_back({Text(udev_device_get_subsystem(p)), Text(udev_device_get_devtype(p)),
                                     Text(udev_device_get_sysname(p))});
                }
                HidInterface iface;
                iface.key = UsbInterfaceKey(chain);
                iface.devnode = Text(udev_device_get_devnode(dev));
                iface.syspath = Text(udev_device_get_syspath(dev));
                iface.devnum = uint64_t(udev_device_get_devnum(dev));
                iface.active = !iface.devnode.empty();
                udev_device_unref(dev);
                // Nodes without a USB interface above them have no key, so they are left out and
                // cannot be opened through this backend.
                if (!iface.key.empty()) out.push_back(std::move(iface));
            }
        }
        udev_enumerate_unref(en);
        return ok;
    }

    std::mutex mutex_;
    udev* udev_ = nullptr;
};

}  // namespace

IHidBackend& HidrawBackend() {
    // Never destroyed: devices may still use it while static objects go away at exit.
    static HidrawBackendImpl* backend = new HidrawBackendImpl();
    return *backend;
}

}  // namespace platform
