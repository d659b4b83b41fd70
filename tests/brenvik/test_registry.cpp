// Registry load and store of the settings against hand-written hive files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "platform/regstore.h"
#include "platform/win32codes.h"
#include "proxy-configurator/core/settings_registry.h"
#include "tests/brenvik/brenvik_testutil.h"

using namespace brenvik;

namespace {

// Runs the settings loader and writer against hive files in a temporary folder. A test writes
// registry text with Hive, reads it into a settings record with Load, or stores a record and looks
// at single values through Has, Dword and Text. Those helpers query the same store object that the
// code under test uses. The fixture's members build on one another in order: the folder gives the
// hive path, and the path gives the store.
class Registry : public ::testing::Test {
protected:
    brenvik_test::TempDir dir;
    std::string hive = dir.path() + "/registry.reg";
    platform::RegStore store{hive, 0644};

    void Hive(const std::string& values) {
        brenvik_test::WriteFile(hive, "[SOFTWARE\\Verolt\\Quessel]\n" + values);
    }
    // The record is passed by value and returned, so a test can preset fields and see which ones
    // the load left alone. Without an argument the load starts from the defaults.
    proxy_settings Load(proxy_settings start = {}) {
        int32_t result = -1;
        EXPECT_TRUE(settings_load_registry(store, start, &result));
        return start;
    }
    bool Has(const char* name) {
        uint32_t size = 0;
        // With no data buffer the query only tells whether the value exists.
        return store.QueryValue(kSettingsKey, name, nullptr, nullptr, &size) == platform::ERROR_SUCCESS;
    }
    uint32_t Dword(const char* name) {
        uint8_t d[4] = {};
        uint32_t size = 4;
        EXPECT_EQ(store.QueryValue(kSettingsKey, name, nullptr, d, &size), platform::ERROR_SUCCESS) << name;
        // The bytes are stored lowest first: 8080 is 0x1F90 and arrives as 90 1F 00 00. The cast
        // on the last byte keeps the shift by 24 from overflowing a signed int.
        return d[0] | d[1] << 8 | d[2] << 16 | static_cast<uint32_t>(d[3]) << 24;
    }
    std::string Text(const char* name) {
        // The buffer is zeroed and longer than the longest accepted text of 259 characters, so the
        // result is terminated.
        char d[300] = {};
        uint32_t size = sizeof d;
        EXPECT_EQ(store.QueryValue(kSettingsKey, name, nullptr, d, &size), platform::ERROR_SUCCESS) << name;
        return d;
    }
};

}  // namespace

TEST_F(Registry, MissingHiveOrKeyKeepsEveryField) {
    proxy_settings start;
    start.https_port = 8443;
    start.logfile = "/keep.log";
    EXPECT_EQ(Load(start).https_port, 8443);
    EXPECT_EQ(Load(start).logfile, "/keep.log");
    // Now the hive exists but holds only a different key, which must count as "nothing stored"
    // just like the missing file.
    brenvik_test::WriteFile(hive, "[SOFTWARE\\Verolt\\Lumark]\n\"Port\"=dword:000001bb\n");
    EXPECT_EQ(Load(start).logfile, "/keep.log");
}

TEST_F(Registry, HiveThatIsADirectoryFailsTheLoad) {
    // A directory at the hive's path exists but cannot be read as a file. That must be told apart
    // from a missing hive, which loads successfully.
    ASSERT_EQ(mkdir(hive.c_str(), 0755), 0);
    proxy_settings s;
    int32_t result = 0;
    EXPECT_FALSE(settings_load_registry(store, s, &result));
    EXPECT_NE(result, platform::ERROR_SUCCESS);
    EXPECT_NE(result, platform::ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, ValueTable) {
    const std::string text259(259, 'k');
    std::string hex260 = "hex(1):";
    for (int i = 0; i < 260; ++i) hex260 += i ? ",6b" : "6b";
    const struct {
        std::string values;
        std::function<bool(const proxy_settings&)> check;
    } cases[] = {
        {"\"https-port\"=dword:ffffffff\n", [](auto& s) { return s.https_port == 443; }},
        {"\"https-port\"=dword:00001f90\n", [](auto& s) { return s.https_port == 8080; }},
        {"\"loglevel\"=hex:03,00,00\n", [](auto& s) { return s.loglevel == 0; }},
        {"\"loglevel\"=\"3\"\n", [](auto& s) { return s.loglevel == 0; }},
        {"\"loglevel\"=hex(b):03,00,00,00,00,00,00,00\n", [](auto& s) { return s.loglevel == 0; }},
        {"\"sicct-announce-interval\"=dword:00000002\n", [](auto& s) { return s.sicct_announce_interval == 30; }},
        {"\"usb-6283-alt-setup\"=dword:00000007\n", [](auto& s) { return s.usb_6283_alt_setup == 1; }},
        {"\"usb-fast-mode\"=dword:00000000\n", [](auto& s) { return s.usb_fast_mode == 0; }},
        {"\"bind-ip\"=\"300.1.1.1\"\n", [](auto& s) { return s.bind_by_ip == 1 && s.bind_ip == 0xFFFFFFFFu; }},
        {"\"bind-ip\"=\"10.0.0.1\"\n", [](auto& s) { return s.bind_by_ip == 1 && format_ipv4(s.bind_ip) == "10.0.0.1"; }},
        {"\"ifname\"=\"eth1\"\n", [](auto& s) { return s.bind_by_ip == 0 && s.bind_interface == "eth1"; }},
        {"\"ifname\"=\"eth1\"\n\"bind-interface\"=\"eth2\"\n", [](auto& s) { return s.bind_interface == "eth2"; }},
        {"\"bind-interface\"=\"eth0\"\n\"bind-ip\"=\"10.0.0.1\"\n", [](auto& s) { return s.bind_by_ip == 1; }},
        {"\"sicct-announce-ip\"=\"konnektor\"\n",
         [](auto& s) { return s.announce_to_address == 1 && s.sicct_announce_address == "konnektor"; }},
        {"\"sicct-announce-address\"=\"" + text259 + "\"\n",
         [&](auto& s) { return s.announce_to_address == 1 && s.sicct_announce_address == text259; }},
        // A quoted text is its bytes alone: 260 of them fill the buffer and read as 259 characters,
        // 261 do not fit and count as missing.
        {"\"sicct-announce-address\"=\"" + text259 + "k\"\n",
         [&](auto& s) { return s.announce_to_address == 1 && s.sicct_announce_address == text259; }},
        {"\"sicct-announce-address\"=\"" + text259 + "kk\"\n",
         [](auto& s) { return s.announce_to_address == 0 && !s.sicct_announce_address; }},
        {"\"sicct-announce-address\"=" + hex260 + "\n",
         [&](auto& s) { return s.announce_to_address == 1 && s.sicct_announce_address == text259; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.values);
        Hive(c.values);
        EXPECT_TRUE(c.check(Load()));
    }
}

TEST_F(Registry, FirstStoreFromEmptyKeyWritesTheSevenAlwaysActiveValues) {
    // The hive starts with a bind address and an interface alias, neither of which fits the record
    // stored below.
    Hive("\"bind-ip\"=\"10.0.0.1\"\n\"ifname\"=\"x\"\n");
    proxy_settings s;  // interface mode with no interface, broadcast
    ASSERT_TRUE(settings_store_registry(store, s));
    EXPECT_EQ(Dword("loglevel"), 0u);
    EXPECT_EQ(Dword("usb-fast-mode"), 1u);
    EXPECT_EQ(Dword("usb-6283-alt-setup"), 0u);
    EXPECT_EQ(Dword("sicct-announce-port"), 4742u);
    EXPECT_EQ(Dword("sicct-announce-interval"), 30u);
    EXPECT_EQ(Dword("hid-packet-delay"), 20u);
    EXPECT_EQ(Dword("https-port"), 443u);
    // Values that do not apply are deleted, not just skipped. A bind-ip left behind would switch
    // the next load back to address mode.
    for (const char* gone : {"logfile", "bind-interface", "ifname", "bind-ip", "sicct-announce-address",
                             "sicct-announce-ip"}) {
        EXPECT_FALSE(Has(gone)) << gone;
    }
}

TEST_F(Registry, RoundTripsAndAliasesMoveToTheirNames) {
    Hive("\"ifname\"=\"eth1\"\n\"sicct-announce-ip\"=\"konnektor-1\"\n\"loglevel\"=dword:00000004\n");
    proxy_settings s = Load();
    ASSERT_TRUE(settings_store_registry(store, s));
    // The alias is removed once its value is stored under the main name, so a setting does not
    // exist twice with different contents.
    EXPECT_FALSE(Has("ifname"));
    EXPECT_FALSE(Has("sicct-announce-ip"));
    EXPECT_EQ(Text("bind-interface"), "eth1");
    EXPECT_EQ(Text("sicct-announce-address"), "konnektor-1");
    EXPECT_FALSE(Has("bind-ip"));

    s.bind_by_ip = 1;
    parse_ipv4("192.168.1.10", &s.bind_ip);
    s.logfile = "/var/log/q.log";
    ASSERT_TRUE(settings_store_registry(store, s));
    // Changing the mode replaces one value with the other, so the hive holds either an interface
    // or an address.
    EXPECT_FALSE(Has("bind-interface"));
    EXPECT_EQ(Text("bind-ip"), "192.168.1.10");
    EXPECT_EQ(Text("logfile"), "/var/log/q.log");

    // Loading into a default record shows that the fields below really came from the hive.
    const proxy_settings back = Load();
    EXPECT_EQ(back.bind_by_ip, 1);
    EXPECT_EQ(back.bind_ip, s.bind_ip);
    EXPECT_EQ(back.loglevel, 4);
    EXPECT_EQ(back.logfile, "/var/log/q.log");
    EXPECT_EQ(back.sicct_announce_address, "konnektor-1");
    EXPECT_EQ(back.announce_to_address, 1);
}

TEST_F(Registry, StoreKeepsOtherKeysOfTheSharedHive) {
    // The hive is shared with another key, so a store has to merge its values into the file
    // instead of replacing it.
    brenvik_test::WriteFile(hive, "[SOFTWARE\\Verolt\\Lumark]\n\"Port\"=dword:000001bb\n");
    ASSERT_TRUE(settings_store_registry(store, proxy_settings{}));
    uint8_t d[4] = {};
    uint32_t size = 4;
    EXPECT_EQ(store.QueryValue("SOFTWARE\\Verolt\\Lumark", "Port", nullptr, d, &size), platform::ERROR_SUCCESS);
    // The port is 0x1BB, and its lowest byte is enough to show the value survived.
    EXPECT_EQ(d[0], 0xbb);
    EXPECT_EQ(Dword("https-port"), 443u);
}

TEST_F(Registry, StoreFailsWhenTheHiveCannotBeWritten) {
    // A regular file where the hive's folder should be.
    brenvik_test::WriteFile(dir.path() + "/blocker", "x");
    // A path that runs through a regular file fails even for root, which a folder without write
    // permission would not.
    platform::RegStore blocked(dir.path() + "/blocker/registry.reg", 0644);
    EXPECT_FALSE(settings_store_registry(blocked, proxy_settings{}));
}
