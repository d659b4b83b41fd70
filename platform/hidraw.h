#pragma once
// Access to the machine's HID interfaces through hidraw: enumeration by udev, exclusive opening,
// and report I/O on the open node. Reports are in the form that counts a leading report-id byte
// (0x00 when the device does not number its reports); hidraw writes take that form already, and
// reads of unnumbered devices get the 0x00 put in front.
//
// The I/O core (HidPort) works on any file descriptor whose reads deliver one report each, so the
// same code runs over one end of a SOCK_SEQPACKET socket pair in tests.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

struct HidAttributes {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
};

// One hidraw interface of the machine.
struct HidInterface {
    std::string key;      // stable name of the USB interface (see UsbInterfaceKey)
    std::string devnode;  // /dev/hidrawN; empty when the node is not present
    std::string syspath;  // the hidraw device's sysfs path
    uint64_t devnum = 0;  // device number of the node
    bool active = false;  // the node is present
};

enum class HidWaitResult {
    Readable,     // a report can be read
    Stopped,      // the stop descriptor became readable
    HangUp,       // the device is gone (hang-up, error, invalid descriptor)
    Timeout,
    Interrupted,  // a signal interrupted the wait
};

// One open HID interface. The destructor closes the descriptor (and so its flock).
class HidPort {
public:
    // Takes ownership of fd.
    HidPort(int fd, uint64_t devnum, std::string syspath);
    virtual ~HidPort();
    HidPort(const HidPort&) = delete;
    HidPort& operator=(const HidPort&) = delete;

    int Fd() const { return fd_; }
    uint64_t Devnum() const { return devnum_; }
    const std::string& Syspath() const { return syspath_; }

    // Whether the device numbers its reports (from its report descriptor). Unnumbered reads get
    // a 0x00 in front so that every report starts with its report-id byte.
    void SetNumbered(bool numbered) { numbered_ = numbered; }
    bool Numbered() const { return numbered_; }

    // Waits for a report or for stopFd (-1: none) to become readable; timeoutMs < 0 waits without
    // limit. A pending report is reported before a hang-up, so nothing sent before it is lost.
    HidWaitResult Wait(int stopFd, int timeoutMs) const;

    // Reads one report into out (resized to the count in report-id form). expected is the input
    // report length; one spare byte is read so that a longer report shows as a wrong length.
    // Result: the count (> 0), 0 on hang-up (end of file, EIO, ENODEV), -1 on another error (errno).
    virtual ssize_t Read(std::vector<uint8_t>& out, size_t expected);

    // Writes one whole report; true when all n bytes went out. errno on failure (EIO when only
    // a part was written). waitMs bounds the wait for a descriptor that is not ready for writing.
    virtual bool Write(const uint8_t* data, size_t n, int waitMs);

    // HIDIOCGRAWINFO: vendor and product id.
    virtual bool GetAttributes(HidAttributes* attributes);
    // HIDIOCGRDESCSIZE + HIDIOCGRDESC: the report descriptor.
    virtual bool GetReportDescriptor(std::vector<uint8_t>& descriptor);

private:
    int fd_;
    uint64_t devnum_;
    std::string syspath_;
    bool numbered_ = false;
};

// Where the HID device finds and opens interfaces: hidraw by default, a fake in tests.
class IHidBackend {
public:
    virtual ~IHidBackend() = default;
    // The backend can be used (udev could be set up).
    virtual bool Available() = 0;
    // The interfaces that have a stable key; false when the enumeration could not run.
    virtual bool Enumerate(std::vector<HidInterface>& out) = 0;
    // Opens the interface with this key for exclusive use; nullptr with errno set (ENODEV when no
    // present interface has the key, EWOULDBLOCK when another opener holds it).
    virtual std::unique_ptr<HidPort> Open(const std::string& key) = 0;
};

// The process's hidraw backend.
IHidBackend& HidrawBackend();

// One device on the way from a hidraw node up to the root, as udev describes it.
struct SysfsAncestor {
    std::string subsystem;  // "" when the device has none
    std::string devtype;
    std::string sysname;
};

// Stable name of the USB interface a hidraw node belongs to, in the form of udev's path id with
// every character other than a letter, digit or '-' turned into '_', for example
// "pci-0000_00_14_0-usb-0_2_1_0". ancestors run from the node's parent upward. "" when no
// ancestor is a USB interface.
std::string UsbInterfaceKey(const std::vector<SysfsAncestor>& ancestors);

}  // namespace platform
