// Settings table, value parsers and the .conf reader and writer.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "proxy-configurator/core/actions.h"
#include "proxy-configurator/core/conf_file.h"
#include "proxy-configurator/core/settings.h"
#include "tests/brenvik/brenvik_testutil.h"

using namespace brenvik;

// Checks the settings layer from table to file: the rows and ranges in setting_defs, the initial
// record, the value parsers, and the .conf reader and writer. The parser tests pass in a marked
// output value to prove that a refused text leaves it alone, just as a bad line in a file must
// keep the record's earlier value. The file tests go through real files in a temporary directory,
// so line ends and length limits are tested on actual bytes. The row order is also the line order
// of the exports.
TEST(SettingsTable, RowsInOrderWithTypesAliasesRulesAndRanges) {
    struct Row {
        const char* name;
        setting_type type;
        const char* alias;
        // sets marks a row whose key switches a mode flag on when read, clears one that switches
        // it off: bind-ip turns bind_by_ip on and bind-interface turns it off. No row clears
        // announce_to_address, so a file can select address mode but not go back to broadcast.
        bool sets, clears;
        int32_t min, max;
    };
    const Row expected[] = {
        {"logfile", SETTING_STRING, nullptr, false, false, 0, 0},
        {"loglevel", SETTING_INT, nullptr, false, false, 0, 5},
        {"bind-interface", SETTING_STRING, "ifname", false, true, 0, 0},
        {"bind-ip", SETTING_IPV4, nullptr, true, false, 0, 0},
        {"usb-fast-mode", SETTING_BOOL, nullptr, false, false, 0, 0},
        {"usb-6283-alt-setup", SETTING_BOOL, nullptr, false, false, 0, 0},
        {"sicct-announce-address", SETTING_STRING, "sicct-announce-ip", true, false, 0, 0},
        {"sicct-announce-port", SETTING_INT, nullptr, false, false, 0, 65535},
        {"sicct-announce-interval", SETTING_INT, nullptr, false, false, 5, 1800},
        {"hid-packet-delay", SETTING_INT, nullptr, false, false, 0, 1000},
        {"https-port", SETTING_INT, nullptr, false, false, 0, 65535},
    };
    size_t i = 0;
    // The table ends at a row with a null name, so a new setting needs its row before that one and
    // an entry in expected.
    for (const setting_def* row = setting_defs; row->name; ++row, ++i) {
        // Ends the test before expected is read past its end when the table has extra rows; the
        // count after the loop catches missing ones.
        ASSERT_LT(i, std::size(expected));
        SCOPED_TRACE(row->name);
        EXPECT_STREQ(row->name, expected[i].name);
        EXPECT_EQ(row->type, expected[i].type);
        if (expected[i].alias) {
            EXPECT_STREQ(row->alias, expected[i].alias);
        } else {
            EXPECT_EQ(row->alias, nullptr);  // no alias, not "": "=x" must not match a row
        }
        EXPECT_EQ(row->set_on_read != nullptr, expected[i].sets);
        EXPECT_EQ(row->clear_on_read != nullptr, expected[i].clears);
        EXPECT_EQ(row->min, expected[i].min);
        EXPECT_EQ(row->max, expected[i].max);
    }
    EXPECT_EQ(i, std::size(expected));
}

TEST(SettingsTable, InitialValues) {
    const proxy_settings s;
    EXPECT_EQ(s.loglevel, 0);
    EXPECT_FALSE(s.logfile);
    EXPECT_EQ(s.usb_fast_mode, 1);
    EXPECT_EQ(s.usb_6283_alt_setup, 0);
    EXPECT_EQ(s.bind_by_ip, 0);
    EXPECT_FALSE(s.bind_interface);
    EXPECT_EQ(format_ipv4(s.bind_ip), "255.255.255.255");
    EXPECT_EQ(s.announce_to_address, 0);
    EXPECT_FALSE(s.sicct_announce_address);
    EXPECT_EQ(s.sicct_announce_port, 4742);
    EXPECT_EQ(s.sicct_announce_interval, 30);
    EXPECT_EQ(s.hid_packet_delay, 20);
    EXPECT_EQ(s.https_port, 443);
    EXPECT_EQ(generator_title(), "Verolt Brenvik v3.5.0.0");
}

// A leading blank or plus sign is accepted, but anything after the last digit refuses the text.
// The limits are exact: 2147483647 passes and 2147483648 does not. 4294967739 is 4294967296 + 443,
// so arithmetic that wrapped at 32 bits would return a believable 443.
TEST(SettingsParsers, ParseInt) {
    const struct {
        const char* text;
        bool ok;
        int32_t value;
    } cases[] = {
        {"3", true, 3},          {" 3", true, 3},          {"+3", true, 3},      {"-7", true, -7},
        {"3 ", false, 0},        {"", false, 0},           {"-", false, 0},      {"0x10", false, 0},
        {"2147483647", true, INT32_MAX}, {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0}, {"4294967739", false, 0}, {"99999999999999999999", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // 12345 is the result of no case, so finding it afterwards proves that a refused text did
        // not touch the output.
        int32_t value = 12345;
        EXPECT_EQ(parse_int(c.text, &value), c.ok);
        EXPECT_EQ(value, c.ok ? c.value : 12345);
    }
}

// Upper and lower case are the same here, but blanks are not skipped: " y" fails, whereas
// parse_int takes " 3".
TEST(SettingsParsers, ParseBool) {
    const struct {
        const char* text;
        bool ok;
        uint8_t value;
    } cases[] = {
        {"1", true, 1}, {"true", true, 1}, {"YES", true, 1}, {"y", true, 1},  {"0", true, 0},
        {"False", true, 0}, {"no", true, 0}, {"N", true, 0}, {"on", false, 0}, {" y", false, 0},
        {"yes ", false, 0}, {"", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        uint8_t value = 9;
        EXPECT_EQ(parse_bool(c.text, &value), c.ok);
        EXPECT_EQ(value, c.ok ? c.value : 9);
    }
}

TEST(SettingsParsers, RangeByKey) {
    EXPECT_TRUE(setting_in_range("sicct-announce-interval", 5));
    EXPECT_TRUE(setting_in_range("sicct-announce-interval", 1800));
    EXPECT_FALSE(setting_in_range("sicct-announce-interval", 4));
    EXPECT_FALSE(setting_in_range("sicct-announce-interval", 1801));
    EXPECT_TRUE(setting_in_range("https-port", 0));
    EXPECT_FALSE(setting_in_range("https-port", 65536));
    // The argument has to be wider than 32 bits: cut to int32_t, 4294967739 becomes 443 and would
    // pass as a port.
    EXPECT_FALSE(setting_in_range("https-port", 4294967739LL));
    EXPECT_FALSE(setting_in_range("loglevel", -1));
    // 0 lies within this row's limits of 0 and 0, so only a look at the type can refuse it.
    EXPECT_FALSE(setting_in_range("usb-fast-mode", 0));  // not an INT row
    EXPECT_FALSE(setting_in_range("unknown", 0));
}

TEST(SettingsParsers, Ipv4DottedDecimalOnly) {
    uint32_t a = 7;
    EXPECT_TRUE(parse_ipv4("10.0.0.1", &a));
    EXPECT_EQ(format_ipv4(a), "10.0.0.1");
    for (const char* bad : {"300.1.1.1", "10.0.1", "10.0.0.1 ", "1.2.3.4.5", ""}) {
        uint32_t b = 7;
        EXPECT_FALSE(parse_ipv4(bad, &b)) << bad;
        EXPECT_EQ(b, 7u);
    }
}

namespace {

// Import hands conf_read_file a copy of the start record, which is changed in place and returned,
// so the result shows old and new values merged. Export leaves out.conf behind for a test that
// reads it back. The interface list only feeds the comments.
class ConfFiles : public ::testing::Test {
protected:
    brenvik_test::TempDir dir;
    std::string Path(const char* name) { return dir.path() + "/" + name; }
    proxy_settings Import(const std::string& bytes, proxy_settings start = {}) {
        brenvik_test::WriteFile(Path("in.conf"), bytes);
        EXPECT_EQ(conf_read_file(Path("in.conf"), start), 1);
        return start;
    }
    std::string Export(const proxy_settings& s, const iface_list& list = {}) {
        const auto comments = export_comments(s, list);
        EXPECT_EQ(conf_write_file(Path("out.conf"), s, generator_title().c_str(), &comments), 1);
        return brenvik_test::ReadFile(Path("out.conf"));
    }
};

// The unset texts logfile and bind-interface get no line at all, and bind-ip and the announce
// address are missing because their modes are off. Every line, the blank one included, ends in CR
// LF.
const char kGoldenInitial[] =
    "# Generated by Verolt Brenvik v3.5.0.0\r\n"
    "\r\n"
    "# Loglevel \"Quiet\"\r\n"
    "loglevel=0\r\n"
    "usb-fast-mode=true\r\n"
    "usb-6283-alt-setup=false\r\n"
    "sicct-announce-port=4742\r\n"
    "# Seconds\r\n"
    "sicct-announce-interval=30\r\n"
    "hid-packet-delay=20\r\n"
    "https-port=443\r\n";

}  // namespace

// Each line is read into a fresh initial record, so a check for an initial value such as 0 or 30
// means the value was refused. Keys must match in case, and a text keeps its trailing blanks while
// a number with one is refused.
TEST_F(ConfFiles, ImportLineTable) {
    const proxy_settings init;
    // 260 characters is one too many for a text value; substr(1) gives the 259 that still fit.
    const std::string longText(260, 'x');
    const struct {
        std::string line;
        std::function<bool(const proxy_settings&)> check;
    } cases[] = {
        {"loglevel= 3", [](auto& s) { return s.loglevel == 3; }},
        {"loglevel=3 ", [](auto& s) { return s.loglevel == 0; }},
        {"loglevel=9", [](auto& s) { return s.loglevel == 0; }},
        {"LogLevel=3", [](auto& s) { return s.loglevel == 0; }},
        {" # note=x", [](auto& s) { return s.loglevel == 0 && !s.logfile; }},
        {"=x", [](auto& s) { return !s.logfile; }},
        {"https-port=4294967739", [](auto& s) { return s.https_port == 443; }},
        {"sicct-announce-interval=2", [](auto& s) { return s.sicct_announce_interval == 30; }},
        {"usb-fast-mode=YES", [](auto& s) { return s.usb_fast_mode == 1; }},
        {"usb-fast-mode=0", [](auto& s) { return s.usb_fast_mode == 0; }},
        {"usb-fast-mode=on", [](auto& s) { return s.usb_fast_mode == 1; }},
        {"logfile=", [](auto& s) { return s.logfile && s.logfile->empty(); }},
        {"logfile=/var/log/q.log  ", [](auto& s) { return s.logfile == "/var/log/q.log  "; }},
        {"ifname=eth1", [](auto& s) { return s.bind_interface == "eth1" && s.bind_by_ip == 0; }},
        {"bind-ip=300.1.1.1", [](auto& s) { return s.bind_by_ip == 1 && s.bind_ip == 0xFFFFFFFFu; }},
        {"sicct-announce-ip=konnektor", [](auto& s) { return s.announce_to_address == 1 && s.sicct_announce_address == "konnektor"; }},
        {"loglevel=4\r", [](auto& s) { return s.loglevel == 4; }},
        {"logfile=" + longText, [](auto& s) { return !s.logfile; }},
        {"logfile=" + longText.substr(1), [&](auto& s) { return s.logfile == longText.substr(1); }},
        {std::string("logfile=ab\0cd", 13), [](auto& s) { return s.logfile == "ab"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const proxy_settings s = Import(c.line + "\n");
        EXPECT_TRUE(c.check(s));
        // The last line without a line end reads the same.
        EXPECT_TRUE(c.check(Import(c.line)));
    }
}

// After an overlong line the reader has to go on at the next line, which the https-port line
// proves.
TEST_F(ConfFiles, OverlongLineSkippedWholeAndLimitLineRead) {
    // A 600-character line whose tail, cut at 511, would read as "loglevel=5".
    std::string longLine = "logfile=" + std::string(511 - 8, 'a') + "loglevel=5";
    longLine += std::string(600 - longLine.size(), 'b');
    proxy_settings s = Import(longLine + "\r\nhttps-port=8443\r\n");
    EXPECT_EQ(s.loglevel, 0);
    EXPECT_FALSE(s.logfile);
    EXPECT_EQ(s.https_port, 8443);

    // Exactly 511 characters (line end not counted) still read, with LF and with CR LF.
    const std::string limit = "hid-packet-delay=" + std::string(511 - 17 - 2, '0') + "99";
    // 17 characters for the key and equals sign, 492 zeros and two nines make 511. The value is
    // 494 digits long, so the 259-character limit on texts does not apply to numbers.
    ASSERT_EQ(limit.size(), 511u);
    EXPECT_EQ(Import(limit + "\n").hid_packet_delay, 99);
    EXPECT_EQ(Import(limit + "\r\n").hid_packet_delay, 99);
    EXPECT_EQ(Import("x" + limit + "\n" + "loglevel=2\n").loglevel, 2);
    EXPECT_EQ(Import("x" + limit + "\n").hid_packet_delay, 20);
}

// A bind-interface line with no value still counts: it takes the mode back from bind-ip and leaves
// a text that is present but empty, which is not the same as unset.
TEST_F(ConfFiles, ModesFollowTheLastBindKey) {
    proxy_settings s = Import("bind-ip=10.0.0.1\nbind-interface=\n");
    EXPECT_EQ(s.bind_by_ip, 0);
    EXPECT_EQ(s.bind_interface, "");
    s = Import("bind-interface=eth0\nbind-ip=10.0.0.1\n");
    EXPECT_EQ(s.bind_by_ip, 1);
    EXPECT_EQ(format_ipv4(s.bind_ip), "10.0.0.1");
}

// logfile and bind_interface are released before the lines are read, so a file that lacks them
// unsets them. The other fields set here keep their old values unless the file names them,
// sicct_announce_address and its mode included.
TEST_F(ConfFiles, ImportMergesAndReleasesTheTwoTexts) {
    proxy_settings start;
    start.logfile = "/old.log";
    start.bind_interface = "eth0";
    start.announce_to_address = 1;
    start.sicct_announce_address = "konnektor";
    start.https_port = 8443;
    const proxy_settings s = Import("loglevel=2\n", start);
    EXPECT_FALSE(s.logfile);
    EXPECT_FALSE(s.bind_interface);
    EXPECT_EQ(s.sicct_announce_address, "konnektor");
    EXPECT_EQ(s.announce_to_address, 1);
    EXPECT_EQ(s.https_port, 8443);
    EXPECT_EQ(s.loglevel, 2);
}

// The two texts may be released only once the file is open; done earlier, a wrong path would lose
// logfile.
TEST_F(ConfFiles, MissingFileChangesNothing) {
    proxy_settings s;
    s.logfile = "/keep.log";
    EXPECT_EQ(conf_read_file(Path("missing.conf"), s), 0);
    EXPECT_EQ(s.logfile, "/keep.log");
    EXPECT_EQ(conf_write_file(Path("no/such/dir/out.conf"), s, nullptr, nullptr), 0);
}

TEST_F(ConfFiles, GoldenExports) {
    EXPECT_EQ(Export(proxy_settings{}), kGoldenInitial);

    proxy_settings ip;
    ip.bind_by_ip = 1;
    // Set but not written: with bind_by_ip on, the export gives bind-ip in its place.
    ip.bind_interface = "eth0";
    parse_ipv4("192.168.1.10", &ip.bind_ip);
    ip.sicct_announce_address = "konnektor";  // broadcast mode: not written
    ip.loglevel = 5;
    EXPECT_EQ(Export(ip),
              "# Generated by Verolt Brenvik v3.5.0.0\r\n\r\n"
              "# Loglevel \"Debug\"\r\nloglevel=5\r\n"
              "bind-ip=192.168.1.10\r\n"
              "usb-fast-mode=true\r\nusb-6283-alt-setup=false\r\n"
              "sicct-announce-port=4742\r\n# Seconds\r\nsicct-announce-interval=30\r\n"
              "hid-packet-delay=20\r\nhttps-port=443\r\n");

    const iface_list list = {{"", "Automatisch"}, {"eth0", "Kabel"}};
    proxy_settings listed;
    listed.bind_interface = "eth0";
    listed.logfile = "/var/log/q.log";
    listed.announce_to_address = 1;
    listed.sicct_announce_address = "konnektor-1";
    listed.usb_6283_alt_setup = 1;
    EXPECT_EQ(Export(listed, list),
              "# Generated by Verolt Brenvik v3.5.0.0\r\n\r\n"
              "logfile=/var/log/q.log\r\n"
              "# Loglevel \"Quiet\"\r\nloglevel=0\r\n"
              "# Network interface \"Kabel\"\r\nbind-interface=eth0\r\n"
              "usb-fast-mode=true\r\nusb-6283-alt-setup=true\r\n"
              "sicct-announce-address=konnektor-1\r\n"
              "sicct-announce-port=4742\r\n# Seconds\r\nsicct-announce-interval=30\r\n"
              "hid-packet-delay=20\r\nhttps-port=443\r\n");

    proxy_settings unlisted;
    // An interface missing from the list is still exported; only the comment with its display name
    // is left out.
    unlisted.bind_interface = "wlan9";
    const std::string text = Export(unlisted, list);
    EXPECT_NE(text.find("\r\nbind-interface=wlan9\r\n"), std::string::npos);
    EXPECT_EQ(text.find("Network interface"), std::string::npos);
}

// The values differ from the initial ones, so a key lost in writing or reading would show. 0 and
// 1000 are the ends of their ranges and must survive the range check on the way back.
TEST_F(ConfFiles, ExportReadsBackTheSameRecord) {
    proxy_settings s;
    s.logfile = "/var/log/q.log";
    s.loglevel = 3;
    s.bind_interface = "eth0";
    s.announce_to_address = 1;
    s.sicct_announce_address = "192.168.0.20";
    s.https_port = 0;
    s.hid_packet_delay = 1000;
    Export(s);
    proxy_settings back;
    ASSERT_EQ(conf_read_file(Path("out.conf"), back), 1);
    EXPECT_EQ(back.logfile, s.logfile);
    EXPECT_EQ(back.loglevel, 3);
    EXPECT_EQ(back.bind_interface, "eth0");
    EXPECT_EQ(back.sicct_announce_address, "192.168.0.20");
    EXPECT_EQ(back.announce_to_address, 1);
    EXPECT_EQ(back.https_port, 0);
    EXPECT_EQ(back.hid_packet_delay, 1000);
}
