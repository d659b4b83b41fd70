// Rules of the main dialog that need no window: port field, web-interface URL, action buttons
// and dialog units.
#include <gtest/gtest.h>

#include <QFont>
#include <string>

#include "duror/common/cdeviceinfo.h"
#include "manager/core/lumarkrules.h"
#include "manager/core/ptrlist.h"
#include "gui/dlu.h"
#include "platform/regstore.h"
#include "tests/manager_app/apptest.h"

namespace {

// Checks dialog rules by running tables of inputs through free functions and comparing the
// results. The port functions take no store argument, so their tests first write a Port value
// through a RegStore into the hives of an apptest::ScopedHives, which must outlive the checks. The
// button, dialog unit and list tests build their own input and need no stored state.
void StorePort(const apptest::ScopedHives& hives, uint32_t type, const std::string& bytes) {
    platform::RegStore store(hives.cuPath(), 0600);
    ASSERT_EQ(store.CreateKey("SOFTWARE\\Verolt\\Lumark"), 0);
    // The size is passed along, so zero bytes inside the value are written too. A failed ASSERT
    // leaves only this helper, and the calling test goes on.
    ASSERT_EQ(store.SetValue("SOFTWARE\\Verolt\\Lumark", "Port", type, bytes.data(), uint32_t(bytes.size())), 0);
}

// Lowest byte first, as a REG_DWORD is laid out: 8443 is 0x20FB and gives FB 20 00 00. The braces
// make a four-character string even when bytes are zero.
std::string Dword(uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

// A stored port counts only as a REG_DWORD in range; otherwise 443 applies. The large values also
// catch a cut to 16 bits before the range check, which would turn 70000 into 4464.
TEST(WebPortRule, EmptyFieldFallsBackToTheStoredPortByTheStartRule) {
    struct Case {
        const char* what;
        uint32_t type;  // 0: no value
        std::string bytes;
        uint32_t expected;
        std::string startText;
    } cases[] = {
        {"missing", 0, "", 443, "443"},
        {"dword 0", platform::REG_DWORD, Dword(0), 443, "443"},
        {"dword 65536", platform::REG_DWORD, Dword(65536), 443, "443"},
        {"dword 70000", platform::REG_DWORD, Dword(70000), 443, "443"},
        {"dword 0xFFFFFFFF", platform::REG_DWORD, Dword(0xFFFFFFFF), 443, "443"},
        {"REG_SZ 8443", platform::REG_SZ, std::string("8443\0", 5), 443, "443"},
        {"dword 8443", platform::REG_DWORD, Dword(8443), 8443, "8443"},
    };
    for (const Case& c : cases) {
        // New hives for each case, so a port stored by one case can't reach the next.
        apptest::ScopedHives hives;
        if (c.type) StorePort(hives, c.type, c.bytes);
        EXPECT_EQ(WebPortFromField(""), c.expected) << c.what;
        EXPECT_EQ(StartPortText(), c.startText) << c.what;
    }
}

// The stored 8443 shows that only an empty field falls back: bad text gives 0, not the stored
// port. "12a" is refused as a whole instead of being read as 12, and a leading zero is accepted.
TEST(WebPortRule, FieldTextIsAnUnsignedDecimalUpTo65535) {
    apptest::ScopedHives hives;
    StorePort(hives, platform::REG_DWORD, Dword(8443));
    struct Case {
        const char* text;
        uint32_t expected;
    } cases[] = {
        {"08080", 8080}, {"65535", 65535}, {"443", 443}, {"0", 0},
        {"65536", 0},    {"70000", 0},     {"99999999999999999999", 0}, {"12a", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(WebPortFromField(c.text), c.expected) << c.text;
}

// Port 8080 alone gives http, and the port is then left out of the URL. 443 is left out as the
// https default, and other ports are written out, even 80. Port 0, unspecified, broadcast and
// multicast addresses and text that isn't a complete IPv4 address give no URL.
TEST(WebInterfaceUrl, SchemeAndPortFollowTheWebPort) {
    struct Case {
        const char* ip;
        uint16_t port;
        const char* url;  // "" = nothing opens
    } cases[] = {
        {"198.18.0.10", 443, "https://198.18.0.10/"},
        {"198.18.0.10", 8080, "http://198.18.0.10/"},
        {"198.18.0.10", 8443, "https://198.18.0.10:8443/"},
        {"198.18.0.10", 80, "https://198.18.0.10:80/"},
        {"198.18.0.10", 0, ""},
        {"0.0.0.0", 443, ""},
        {"255.255.255.255", 443, ""},
        {"224.0.0.1", 443, ""},
        {"239.255.255.250", 443, ""},
        {"x", 443, ""},
        {"", 443, ""},
        {"198.18.0.10/evil", 443, ""},
        {"198.18.0", 443, ""},
        {"198.18.0.256", 443, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(WebInterfaceUrl(c.ip, c.port), c.url) << c.ip << ":" << c.port;
}

// Runs 8 types with 2 addresses and 2 ports, 32 combinations. A null record must give the
// value-initialized states.
TEST(ActionButtons, FollowTheConnectionTypeTheAddressAndThePort) {
    EXPECT_EQ(ComputeActionButtons(nullptr, 443), ActionButtonStates{}) << "no row or no record";
    for (int32_t type = 0; type <= 7; ++type) {
        for (const std::string ip : {"", "198.18.0.10"}) {
            for (uint16_t port : {uint16_t(0), uint16_t(443)}) {
                CDeviceInfo record;
                record.ConnectionType = type;
                record.SetAddressInfo({"", ip, ""});
                const ActionButtonStates s = ComputeActionButtons(&record, port);
                const bool usb = type == 0 || type == 1;
                // The certificate download depends on the type alone, while the web buttons also
                // need an address and a port. Type 2 with an address and port 0 therefore has
                // certDownload set and webInterface clear.
                const bool web = !usb && !ip.empty() && port != 0;
                const std::string what = "type " + std::to_string(type) + " ip '" + ip + "' port " +
                                         std::to_string(port);
                EXPECT_TRUE(s.group && s.diagnose && s.firmware) << what;
                EXPECT_EQ(s.certDownload, !usb) << what;
                EXPECT_EQ(s.webInterface, web) << what;
                EXPECT_EQ(s.certValidity, web) << what;
            }
        }
    }
}

// In integers, 312 / 26 = 12 and (12 + 1) / 2 = 6 give baseX. Horizontal units scale by baseX / 4,
// vertical ones by baseY / 8, and halves round up: 575 * 6 / 4 = 862.5 becomes 863, and 300 * 13 /
// 8 = 487.5 becomes 488.
TEST(DialogUnits, WindowsFormulaOverTheFontMetrics) {
    const Dlu dlu = Dlu::FromMetrics(312, 13);
    EXPECT_EQ(dlu.baseX(), 6);
    EXPECT_EQ(dlu.baseY(), 13);
    EXPECT_EQ(dlu.Size(575, 454), QSize(863, 738));
    EXPECT_EQ(dlu.Rect(7, 146, 561, 300), QRect(11, 237, 842, 488));
}

TEST(PtrList, HeadTakesTheFirstPointerAndFreeingDeletesEveryOne) {
    // Static because the destructor of a local struct can't use an automatic variable of the
    // enclosing function.
    static int deleted;
    deleted = 0;  // a repeated run starts the count again
    struct Item {
        int n;
        ~Item() { ++deleted; }
    };
    PtrListNode<Item> head;
    // The first append fills the head itself, so three items need only two further nodes.
    for (int n = 1; n <= 3; ++n) PtrListAppend(&head, new Item{n});
    ASSERT_NE(head.item, nullptr);
    EXPECT_EQ(head.item->n, 1);
    ASSERT_NE(head.next, nullptr);
    EXPECT_EQ(head.next->item->n, 2);
    EXPECT_EQ(head.next->next->item->n, 3);
    EXPECT_EQ(head.next->next->next, nullptr);
    // The head is a local object, so freeing has to clear it and not delete it.
    PtrListFree(&head);
    EXPECT_EQ(deleted, 3);
    EXPECT_EQ(head.item, nullptr);
    EXPECT_EQ(head.next, nullptr);
}

}  // namespace
