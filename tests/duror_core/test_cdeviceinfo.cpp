/*
 * Checks the device record as a plain value: what a new one holds, how the static accessors treat
 * a null record, and what copying carries over. Addresses enter in two ways, and the tests keep
 * them apart: SetAdditionalInfo keeps its text and reads the IP and MAC address out of it, while
 * SetAddressInfo takes the three texts as they are given. Tests build their own records, so they
 * can run in any order.
 */
#include <gtest/gtest.h>

#include "duror/common/cdeviceinfo.h"

TEST(DeviceInfo, NewRecordHasInitialValues) {
    CDeviceInfo d;
    EXPECT_EQ(d.ConnectionType, ConnType::UNKNOWN);
    EXPECT_EQ(d.GetAdditionalInfo(), "");
    EXPECT_EQ(d.GetIPAddress(), "");
    EXPECT_EQ(d.GetMACAddress(), "");
    EXPECT_EQ(d.GetLogicalName(), "");
    EXPECT_EQ(d.GetName(), "");
    EXPECT_EQ(d.GetCtApiDllName(), "");
    EXPECT_EQ(d.SicctVersion, 0);
    EXPECT_EQ(d.Port, 0);
    EXPECT_EQ(d.SicctPort, 0);
    EXPECT_TRUE(d.GetUseHIDHandshake());
}

TEST(DeviceInfo, MissingRecordGettersAndSetters) {
    const CDeviceInfo* none = nullptr;
    // A missing record reads as connection type 7, while the other numeric getters below give 0,
    // so a test for 0 does not detect it.
    EXPECT_EQ(CDeviceInfo::GetConnectionType(none), 7);
    EXPECT_EQ(CDeviceInfo::GetAdditionalInfo(none), "");
    EXPECT_EQ(CDeviceInfo::GetIPAddress(none), "");
    EXPECT_EQ(CDeviceInfo::GetMACAddress(none), "");
    EXPECT_EQ(CDeviceInfo::GetLogicalName(none), "");
    EXPECT_EQ(CDeviceInfo::GetName(none), "");
    EXPECT_EQ(CDeviceInfo::GetSicctVersion(none), 0);
    EXPECT_EQ(CDeviceInfo::GetPort(none), 0);
    EXPECT_EQ(CDeviceInfo::GetSicctPort(none), 0);
    EXPECT_EQ(CDeviceInfo::GetCtApiDllName(none), "");
    // Setters on a missing record do nothing (and do not crash under the sanitizers).
    CDeviceInfo::SetConnectionType(nullptr, 3);
    CDeviceInfo::SetAdditionalInfo(nullptr, "IP-Address=1.2.3.4;");
    CDeviceInfo::SetAddressInfo(nullptr, CAdditionalInfo{});
    CDeviceInfo::SetLogicalName(nullptr, "x");
    CDeviceInfo::SetName(nullptr, "x");
    CDeviceInfo::SetSicctVersion(nullptr, 1);
    CDeviceInfo::SetPort(nullptr, 1);
    CDeviceInfo::SetSicctPort(nullptr, 1);
    CDeviceInfo::SetCtApiDllName(nullptr, "x");
    CDeviceInfo::SetUseHIDHandshake(nullptr, 0);

    // With a real record the same static setters do write through, so doing nothing is tied to the
    // null pointer alone.
    CDeviceInfo d;
    CDeviceInfo::SetName(&d, "KT1");
    CDeviceInfo::SetPort(&d, 5);
    EXPECT_EQ(CDeviceInfo::GetName(&d), "KT1");
    EXPECT_EQ(CDeviceInfo::GetPort(&d), 5);
}

TEST(DeviceInfo, SetAdditionalInfoTable) {
    struct Case {
        const char* ip0;
        const char* mac0;
        std::string text;
        const char* ip;
        const char* mac;
    } cases[] = {
        {"", "", "IP-Address=10.0.0.5;MAC-Address=00:aa:bb:cc:dd:ee;", "10.0.0.5", "00:AA:BB:CC:DD:EE"},
        {"1.1.1.1", "", "IP-Address=10.0.0.5", "1.1.1.1", ""},
        {"1.1.1.1", "AA", "IP-Address=;MAC-Address=;", "1.1.1.1", "AA"},
        {"", "", "MAC-Address=01:02:03:04:05:06;IP-Address=1.2.3.4;", "1.2.3.4", "01:02:03:04:05:06"},
        {"10.0.0.5", "00:AA:BB:CC:DD:EE", "IP-Address=10.0.0.9;", "10.0.0.9", "00:AA:BB:CC:DD:EE"},
        {"", "", "MAC-Address=ab\xE4;", "", "AB\xE4"},
        {"", "", "x;IP-Address=2.2.2.2;y", "2.2.2.2", ""},
    };
    for (const Case& c : cases) {
        CDeviceInfo d;
        CAdditionalInfo before;
        before.IPAddress = c.ip0;
        before.MACAddress = c.mac0;
        d.SetAddressInfo(before);
        d.SetAdditionalInfo(c.text);
        EXPECT_EQ(d.GetAdditionalInfo(), c.text);
        EXPECT_EQ(d.GetIPAddress(), c.ip) << c.text;
        EXPECT_EQ(d.GetMACAddress(), c.mac) << c.text;
    }
}

TEST(DeviceInfo, SetAddressInfoTakesTextsWithoutParsing) {
    CDeviceInfo d;
    d.SetAddressInfo(CAdditionalInfo{"IP-Address=9.9.9.9;", "1.2.3.4", "ab:cd"});
    EXPECT_EQ(d.GetAdditionalInfo(), "IP-Address=9.9.9.9;");
    EXPECT_EQ(d.GetIPAddress(), "1.2.3.4");
    EXPECT_EQ(d.GetMACAddress(), "AB:CD");
}

TEST(DeviceInfo, CopyIsIndependent) {
    CDeviceInfo a;
    a.ConnectionType = ConnType::LAN;
    a.SetName("KT1");
    a.SetAdditionalInfo("IP-Address=10.0.0.5;MAC-Address=00:11:22:33:44:55;");
    a.SicctPort = 4742;
    a.UseHIDHandshake = 0;
    CDeviceInfo b(a);
    b.SetName("other");
    // This text has no MAC, so b must keep the one it copied from a, while the IP address of a
    // must not move.
    b.SetAdditionalInfo("IP-Address=10.0.0.6;");
    EXPECT_EQ(a.GetName(), "KT1");
    EXPECT_EQ(a.GetIPAddress(), "10.0.0.5");
    EXPECT_EQ(b.GetMACAddress(), "00:11:22:33:44:55");
    EXPECT_EQ(b.SicctPort, 4742);
    EXPECT_FALSE(b.GetUseHIDHandshake());
    CDeviceInfo c;
    c = a;
    c = *&c;  // self-assignment keeps the record
    EXPECT_EQ(c.GetName(), "KT1");
    EXPECT_EQ(c.ConnectionType, ConnType::LAN);
}
