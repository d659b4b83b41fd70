// Report layout, fragmentation and reassembly; the hidraw I/O core over a socket pair; the stable
// interface key.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include "duror/common/hid/hidreport.h"
#include "platform/hidraw.h"

namespace {

// Gives 1, 2, 3 and so on. At the lengths used here, up to 100, each byte is nonzero and occurs
// once, so a shifted or repeated fragment cannot pass as correct and payload cannot be mistaken
// for zero padding.
std::vector<uint8_t> Counting(size_t n) {
    std::vector<uint8_t> v(n);
    std::iota(v.begin(), v.end(), uint8_t(1));
    return v;
}

struct FragmentCase {
    const char* name;
    size_t reportLength;
    bool idByte;
    size_t messageLength;
    // (Address, Length, payload bytes) per report
    std::vector<std::array<size_t, 3>> reports;
};

TEST(HidReport, FragmentationAtTheBoundaries) {
    // Payload per report is the report length less 6 header bytes and less 1 for the ID byte if
    // there is one: 64 - 1 - 6 = 57, and 8 - 1 - 6 = 1. A report of 6 with an ID byte lacks room
    // even for the header, so the result is an empty list rather than reports without payload.
    const std::vector<FragmentCase> cases = {
        {"id byte, P 57, 100 bytes", 64, true, 100, {{0, 100, 57}, {57, 43, 43}}},
        {"no id byte, P 58, 58 bytes", 64, false, 58, {{0, 58, 58}}},
        {"no id byte, P 58, 59 bytes", 64, false, 59, {{0, 59, 58}, {58, 1, 1}}},
        {"id byte, P 57, 57 bytes", 64, true, 57, {{0, 57, 57}}},
        {"id byte, P 1", 8, true, 2, {{0, 2, 1}, {1, 1, 1}}},
        {"id byte, report of 6: no payload", 6, true, 10, {}},
        {"report of 5: no header", 5, false, 10, {}},
    };
    for (const FragmentCase& c : cases) {
        SCOPED_TRACE(c.name);
        const hid::ReportLayout layout{c.reportLength, c.idByte};
        const std::vector<uint8_t> message = Counting(c.messageLength);
        const auto reports = hid::Fragment(layout, 1, hid::MSG_DATA, message.data(), message.size());
        ASSERT_EQ(reports.size(), c.reports.size());
        // Offset of the header: 1 when an ID byte stands in front, otherwise 0. The payload starts
        // 6 bytes after it.
        const size_t h = c.idByte ? 1 : 0;
        for (size_t i = 0; i < reports.size(); ++i) {
            const std::vector<uint8_t>& r = reports[i];
            ASSERT_EQ(r.size(), c.reportLength);
            if (c.idByte) {
                EXPECT_EQ(r[0], 0x00);
            }
            const HidReportHeader header = hid::ReadHeader(r.data() + h);
            EXPECT_EQ(header.ID, 1);
            EXPECT_EQ(header.MsgType, hid::MSG_DATA);
            EXPECT_EQ(header.Address, c.reports[i][0]);
            // The length field holds what remains from this address, not the size of the chunk.
            // For 100 bytes the first report says 100 but carries 57, and the second says 43 at
            // address 57.
            EXPECT_EQ(header.Length, c.reports[i][1]);
            const size_t chunk = c.reports[i][2];
            const std::vector<uint8_t> payload(r.begin() + long(h + 6), r.begin() + long(h + 6 + chunk));
            EXPECT_EQ(payload, std::vector<uint8_t>(message.begin() + long(header.Address),
                                                    message.begin() + long(header.Address + chunk)));
            // Zero padding after the payload.
            for (size_t k = h + 6 + chunk; k < r.size(); ++k) EXPECT_EQ(r[k], 0) << k;
        }
    }
}

TEST(HidReport, HeaderIsLittleEndian) {
    uint8_t bytes[6];
    // Both 16-bit fields have two different bytes, so a swapped order would show: 0x0139 must be
    // stored as 39 01.
    hid::WriteHeader(bytes, HidReportHeader{2, 0x24, 0x0139, 0xFEDC});
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 6), (std::vector<uint8_t>{0x02, 0x24, 0x39, 0x01, 0xDC, 0xFE}));
}

TEST(HidReport, ReassemblyNeverPassesTheFirstLength) {
    const size_t p = 57;
    const std::vector<uint8_t> message = Counting(100);
    hid::Reassembly r;
    // Fixes the size of the message. Later fragments are checked against these 100 bytes, whatever
    // length they state themselves.
    r.Start(100);
    // First fragment twice, an overlapping one, one reaching past the end, then the last.
    EXPECT_TRUE(r.Add({1, 0x22, 0, 100}, message.data(), p));
    EXPECT_TRUE(r.Add({1, 0x22, 0, 100}, message.data(), p));
    // Covers bytes 30 to 86, partly received already. Overlap is accepted as long as the end, 30 +
    // 57 = 87, stays within 100.
    EXPECT_TRUE(r.Add({1, 0x22, 30, 70}, message.data() + 30, p));
    const std::vector<uint8_t> far(p, 0xEE);
    // 60 + 57 = 117 passes the end, so the whole fragment is refused and none of its 0xEE bytes
    // may be stored.
    EXPECT_FALSE(r.Add({1, 0x22, 60, 57}, far.data(), p));
    // The payload size passed is a full 57, but the length field says 43 and limits the copy. Only
    // 43 bytes are left in the source from here, so taking 57 would read past its end.
    EXPECT_TRUE(r.Add({1, 0x22, 57, 43}, message.data() + 57, p));
    // The accepted fragments would add up to 57 + 57 + 57 + 43 = 214. The result of 100 shows that
    // bytes received twice are not counted twice.
    EXPECT_EQ(r.Collected(), 100u);
    EXPECT_EQ(r.Take(), message);
    EXPECT_FALSE(r.Active());
}

// --- hidraw I/O core over a socket pair

struct PortPair {
    std::unique_ptr<platform::HidPort> port;
    // Set to -1 once closed. A test that closes this end itself must reset it, or the destructor
    // would close the same number again.
    int peer = -1;
    PortPair() {
        int sv[2];
        // Sequenced packets keep message boundaries, so one send is one read, just as a hidraw
        // node hands over one report per read. A stream socket could join or split reports.
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv), 0);
        port = std::make_unique<platform::HidPort>(sv[0], 1, "/sys/x");
        peer = sv[1];
    }
    ~PortPair() {
        if (peer >= 0) close(peer);
    }
    void Send(std::vector<uint8_t> bytes) const { ASSERT_EQ(send(peer, bytes.data(), bytes.size(), 0), ssize_t(bytes.size())); }
};

TEST(HidPort, ReadsAreNormalisedToTheReportIdForm) {
    struct Case {
        bool numbered;
        std::vector<uint8_t> sent;
        size_t expected;
        std::vector<uint8_t> read;
    };
    // The expected length includes the ID byte. Read keeps at most one byte beyond it, so a caller
    // can tell an overlong report by its size: in the last row 8 bytes arrive, 5 are expected and
    // 6 are returned.
    const std::vector<Case> cases = {
        {false, {1, 0x22, 0, 0}, 5, {0, 1, 0x22, 0, 0}},         // 0x00 put in front
        {true, {1, 0x22, 0, 0, 7}, 5, {1, 0x22, 0, 0, 7}},       // numbered: as read
        {false, {1, 2, 3, 4, 5}, 5, {0, 1, 2, 3, 4, 5}},         // one byte too long shows as 6
        {true, {1, 2, 3, 4, 5, 6, 7, 8}, 5, {1, 2, 3, 4, 5, 6}}, // longer: cut after the spare byte
    };
    for (const Case& c : cases) {
        PortPair pair;
        pair.port->SetNumbered(c.numbered);
        pair.Send(c.sent);
        ASSERT_EQ(pair.port->Wait(-1, 1000), platform::HidWaitResult::Readable);
        std::vector<uint8_t> out;
        EXPECT_EQ(pair.port->Read(out, c.expected), ssize_t(c.read.size()));
        EXPECT_EQ(out, c.read);
    }
}

TEST(HidPort, HangUpAfterPendingReports) {
    PortPair pair;
    pair.port->SetNumbered(true);
    pair.Send({1, 2, 3});
    // Closed while a report is still queued. That report must be delivered before the hang-up
    // shows.
    close(pair.peer);
    pair.peer = -1;
    std::vector<uint8_t> out;
    ASSERT_EQ(pair.port->Wait(-1, 1000), platform::HidWaitResult::Readable);
    EXPECT_EQ(pair.port->Read(out, 3), 3);
    // A hang-up also counts as readable; only the read returning 0 tells it apart from a report. A
    // caller that ignores the 0 would keep looping.
    EXPECT_EQ(pair.port->Wait(-1, 1000), platform::HidWaitResult::Readable);
    EXPECT_EQ(pair.port->Read(out, 3), 0);
    EXPECT_FALSE(pair.port->Write(out.data(), 1, 10));
}

TEST(HidPort, WritesWholeReports) {
    PortPair pair;
    const std::vector<uint8_t> report = Counting(64);
    ASSERT_TRUE(pair.port->Write(report.data(), report.size(), 100));
    // Larger than the report, so that extra bytes would raise the received count instead of being
    // cut off unseen.
    std::vector<uint8_t> got(100);
    EXPECT_EQ(recv(pair.peer, got.data(), got.size(), 0), 64);
    got.resize(64);
    EXPECT_EQ(got, report);
}

// --- stable interface key

TEST(UsbInterfaceKey, FromTheAncestorChain) {
    using A = platform::SysfsAncestor;
    struct Case {
        const char* name;
        std::vector<A> chain;
        std::string key;
    };
    // Chains run from the device up towards the root. The key joins the PCI address with the USB
    // port path and the interface number: 3-1.4:1.0 becomes 1_4_1_0. The bus number 3 and the
    // number at the end of the hid name are left out, so a change in either does not change the
    // key. Without a USB interface in the chain the key is empty.
    const std::vector<Case> cases = {
        {"root port",
         {{"hid", "", "0003:0F1E:0080.0001"}, {"usb", "usb_interface", "1-2:1.0"}, {"usb", "usb_device", "1-2"},
          {"usb", "usb_device", "usb1"}, {"pci", "", "0000:00:14.0"}, {"", "", "pci0000:00"}},
         "pci-0000_00_14_0-usb-0_2_1_0"},
        {"through a hub",
         {{"hid", "", "0003:0F1E:0081.0004"}, {"usb", "usb_interface", "3-1.4:1.0"}, {"usb", "usb_device", "3-1.4"},
          {"usb", "usb_device", "3-1"}, {"usb", "usb_device", "usb3"}, {"pci", "", "0000:02:00.0"}},
         "pci-0000_02_00_0-usb-0_1_4_1_0"},
        {"no usb interface", {{"hid", "", "0018:04F3:0C4B.0002"}, {"i2c", "", "i2c-ELAN0001:00"}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string key = platform::UsbInterfaceKey(c.chain);
        EXPECT_EQ(key, c.key);
        EXPECT_EQ(key.find(':'), std::string::npos);
    }
}

}  // namespace

// --- udev rule

TEST(UdevRule, GrantsOnlyTheMakersTerminals) {
    std::ifstream in(HID_UDEV_RULE_FILE);
    ASSERT_TRUE(in.is_open());
    char vendor[8];
    std::snprintf(vendor, sizeof vendor, "%04x", hid::kMakerVendorId);
    char products[16];
    // Dropping the last hex digit gives three fixed digits, and the bracket stands for the sixteen
    // values of the fourth. A first ID of 0x0080 becomes 008[0-9a-f].
    std::snprintf(products, sizeof products, "%03x[0-9a-f]", hid::kProductIdFirst >> 4);
    // The pattern fits only if the range is one full block of sixteen IDs. Moving either end would
    // make the rule and the constants disagree, and this stops the test.
    ASSERT_EQ(hid::kProductIdLast, (hid::kProductIdFirst | 0x0F));
    size_t rules = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        ++rules;
        EXPECT_NE(line.find("SUBSYSTEM==\"hidraw\""), std::string::npos) << line;
        EXPECT_NE(line.find(std::string("ATTRS{idVendor}==\"") + vendor + "\""), std::string::npos) << line;
        EXPECT_NE(line.find(std::string("ATTRS{idProduct}==\"") + products + "\""), std::string::npos) << line;
        // The rule has to grant access by other means than a file mode, so one that sets MODE
        // fails here.
        EXPECT_EQ(line.find("MODE="), std::string::npos) << line;
    }
    // Without this count a file holding only comments would pass, because the loop would have
    // checked nothing. It also refuses a second rule.
    EXPECT_EQ(rules, 1u);
}
