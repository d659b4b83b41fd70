// The record and port the main dialog hands to the diagnosis for a row of its list.
#include <gtest/gtest.h>

#include "duror/common/cdeviceinfo.h"
#include "manager/core/diagnosisrecord.h"

namespace {

// Checks the 72-byte record that BuildServiceInfoRecord makes from a CDeviceInfo, and the port
// that DiagnosisPort picks from one. Device holds the defaults of a complete network terminal and
// Make passes them through the setters, so a case names only the fields it changes.
struct Device {
    std::string logical = "192.168.1.5:4742:48";
    std::string ip = "192.168.1.5";
    std::string mac = "00:11:22:AA:BB:CC";
    std::string name = "KT1";
    uint16_t version = 0x0114;
};

CDeviceInfo Make(const Device& d) {
    CDeviceInfo info;
    info.SetLogicalName(d.logical);
    info.SetAddressInfo(CAdditionalInfo{"", d.ip, d.mac});
    info.SetName(d.name);
    info.SetSicctVersion(d.version);
    return info;
}

std::vector<uint8_t> Bytes(const ServiceInfoRecord& r) { return {r.begin(), r.end()}; }
// The caller must keep at + n within the record, since nothing is checked here.
std::vector<uint8_t> Slice(const ServiceInfoRecord& r, size_t at, size_t n) {
    return {r.begin() + static_cast<long>(at), r.begin() + static_cast<long>(at + n)};
}

TEST(BuildServiceInfoRecord, TheWholeRecordByteByByte) {
    const CDeviceInfo info = Make({});
    // Each field is a tag, a length and its data: version 0x0114 low byte first, the IP address,
    // the MAC and the name.
    std::vector<uint8_t> expected = {0x80, 0x02, 0x14, 0x01, 0x81, 0x04, 0xC0, 0xA8, 0x01, 0x05, 0x83, 0x06,
                                     0x00, 0x11, 0x22, 0xAA, 0xBB, 0xCC, 0x84, 0x03, 0x4B, 0x54, 0x31};
    // The name data starts at 20 and its field ends at 52, which leaves room for 32 characters.
    expected.resize(52, 0x00);
    // Port and protocol come from the logical name: 4742 is 0x1286, stored as 86 12, and 48 is
    // 0x30.
    for (uint8_t b : {0x82, 0x02, 0x86, 0x12, 0x30}) expected.push_back(b);
    expected.resize(72, 0x00);
    EXPECT_EQ(Bytes(BuildServiceInfoRecord(&info)), expected);
    // Without a device even the tags are missing.
    EXPECT_EQ(Bytes(BuildServiceInfoRecord(nullptr)), std::vector<uint8_t>(72, 0));
}

TEST(BuildServiceInfoRecord, TextVariants) {
    // In the long port case the digits 12345 remain, which is 0x3039 and is stored as 39 30; the
    // protocol 7 after the second ':' is still found.
    struct Case {
        const char* what;
        Device device;
        size_t at;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"no ':'", {.logical = "KT1"}, 54, {0, 0, 0}},
        {"localhost", {.ip = "localhost"}, 6, {0, 0, 0, 0}},
        {"leading 0", {.ip = "0.1.2.3"}, 6, {0, 0, 0, 0}},
        {"empty IP", {.ip = ""}, 6, {0, 0, 0, 0}},
        {"two parts", {.ip = "10.1"}, 6, {0x0A, 0x01, 0x00, 0x00}},
        {"short MAC", {.mac = "AA:BB"}, 12, {0xAA, 0xBB, 0, 0, 0, 0}},
        {"long port cut to five", {.logical = "h:123456:7"}, 54, {0x39, 0x30, 0x07}},
        {"one ':'", {.logical = "h:4742"}, 54, {0x86, 0x12, 0x00}},
        {"version low byte first", {.version = 0x0205}, 2, {0x05, 0x02}},
    };
    for (const Case& c : cases) {
        const CDeviceInfo info = Make(c.device);
        EXPECT_EQ(Slice(BuildServiceInfoRecord(&info), c.at, c.bytes.size()), c.bytes) << c.what;
    }
    // The stored length byte must be the cut length: 40 characters give 32, not 40.
    for (auto [length, stored] : {std::pair<size_t, size_t>{40, 32}, {32, 32}, {0, 0}}) {
        std::string name;
        for (size_t i = 0; i < length; ++i) name.push_back(static_cast<char>('A' + i % 26));
        const CDeviceInfo info = Make({.name = name});
        const ServiceInfoRecord r = BuildServiceInfoRecord(&info);
        EXPECT_EQ(r[19], stored) << length;
        EXPECT_EQ(std::string(r.begin() + 20, r.begin() + 20 + static_cast<long>(stored)), name.substr(0, stored));
        EXPECT_EQ(r[52], 0x82) << "nothing beyond the name field";
    }
}

TEST(DiagnosisPort, ConfiguredPortForType0ElseTheSicctPort) {
    for (int32_t type : {ConnType::HID_UNSECURE, ConnType::HID_SECURE, ConnType::LAN, ConnType::PCSC}) {
        CDeviceInfo info;
        info.SetConnectionType(type);
        // The two ports differ, so the result shows which one was taken.
        info.SetPort(5);
        info.SetSicctPort(4742);
        EXPECT_EQ(DiagnosisPort(&info), type == ConnType::HID_UNSECURE ? 5 : 4742) << type;
    }
}

}  // namespace
