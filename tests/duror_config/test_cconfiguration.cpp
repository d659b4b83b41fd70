// duror.xml readers: port lists and lookups, booleans, connection types, sources and log lines.
#include <sys/stat.h>

#include <cstring>
#include <vector>

#include "duror/common/cconfiguration.h"
#include "duror/common/cdeviceinfo.h"
#include "duror/common/clogging.h"
#include "tests/duror_config/config_fixture.h"

namespace {

// Builds one terminal entry. portElement goes in as raw markup rather than as a number, so a case
// can pass an odd text, an empty element, or nothing at all. The connection type is fixed at LAN,
// which differs from the PCSC of Preset(), so a filled record can be told from an untouched one.
std::string Entry(const std::string& portElement, const std::string& name = "T") {
    return "<Terminal><Name>" + name + "</Name><LogicalName>L" + name + "</LogicalName>" + portElement +
           "<ConnectionType>LAN</ConnectionType></Terminal>";
}

// The lookup expects Terminals below a root element named root; under another root name the
// entries count as absent.
std::string Config(const std::string& terminals) { return "<root><Terminals>" + terminals + "</Terminals></root>"; }

// Reads the port list through its pointer interface. The vector has one element more than the
// capacity passed on, and that last 0xBEEF must survive the call. The count starts at 999, so a
// call that failed to set it would give a list of 999 ports and fail the caller's comparison.
std::vector<uint16_t> Ports(CConfiguration& c, uint16_t capacity = 100) {
    std::vector<uint16_t> ports(capacity + 1, 0xBEEF);
    uint16_t count = 999;
    c.GetTerminalPorts(ports.data(), capacity, &count);
    EXPECT_EQ(ports[capacity], 0xBEEF) << "wrote past the capacity";
    ports.resize(count);
    return ports;
}

// A record that a lookup which finds nothing must leave as it is.
CDeviceInfo Preset() {
    // Name and connection type are values that Entry() does not produce by default. The port is
    // left at its initial 0, which the port text cases rely on when they expect 0 after a miss.
    CDeviceInfo d;
    d.SetName("preset");
    d.SetConnectionType(ConnType::PCSC);
    return d;
}

}  // namespace

// The fixture creates only the temporary root, not the folders below it, so finding the data
// folder here shows that it was made while the object was set up.
TEST_F(ConfigTest, ConstructorBuildsPathInDataFolderAndLogsIt) {
    CConfiguration c;
    EXPECT_EQ(c.GetConfigFilePath(), ConfigPath());
    struct stat st {};
    ASSERT_EQ(stat(DataDir().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    logcapture::LogLine line;
    // ASSERT rather than EXPECT: without a match there would be no found line whose fields could
    // be compared.
    ASSERT_TRUE(log.Find("get config file from " + ConfigPath(), &line));
    EXPECT_EQ(line.level, 4u);
    EXPECT_EQ(line.component, "Config");
    EXPECT_EQ(line.code, 0u);
}

// The list and the lookup treat the same text differently. The list converts it to a number, keeps
// the low 16 bits and drops a result of 0; the lookup compares the text itself with "7". So 007 is
// listed as 7 but not found as 7.
TEST_F(ConfigTest, PortTextsAreListedConvertedButLookedUpByExactText) {
    struct Case {
        const char* portElement;
        std::vector<uint16_t> listed;
        bool found;  // GetTerminalByPort(7) fills the record
    };
    // Worked values: 70000 - 65536 = 4464; -1 becomes 65535; 65536 becomes 0 and is dropped like a
    // text without digits. 99999999999 gives 65535, which fits a conversion that stops at
    // 2147483647 before the cut to 16 bits. The blanks around 7 do not hinder the lookup because
    // TinyXML trims them by default.
    const Case cases[] = {
        {"<Port>7</Port>", {7}, true},
        {"<Port> 7 </Port>", {7}, true},
        {"<Port>007</Port>", {7}, false},
        {"<Port>7abc</Port>", {7}, false},
        {"<Port>+7</Port>", {7}, false},
        {"<Port>70000</Port>", {4464}, false},
        {"<Port>-1</Port>", {65535}, false},
        {"<Port>99999999999</Port>", {65535}, false},
        {"<Port>0</Port>", {}, false},
        {"<Port>abc</Port>", {}, false},
        {"<Port>65536</Port>", {}, false},
        {"<Port/>", {}, false},
        {"", {}, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.portElement);
        WriteConfig(Config(Entry(k.portElement)));
        CConfiguration c;
        EXPECT_EQ(Ports(c), k.listed);
        // A fresh record for each case, so that a name or port left from an earlier hit cannot
        // pass for a result.
        CDeviceInfo d = Preset();
        EXPECT_EQ(c.GetTerminalByPort(7, &d), k.found);
        EXPECT_EQ(d.GetName(), k.found ? "T" : "preset");
        EXPECT_EQ(d.GetPort(), k.found ? 7 : 0);
    }
}

// Ports are listed in document order without removing duplicates, and a smaller capacity cuts the
// list at its end: 7, 8, 7 becomes 7, 8 for capacity 2. The comment node between the entries must
// not end the walk or count as an entry.
TEST_F(ConfigTest, DuplicatePortsListedTwiceAndBothLookupsTakeTheFirst) {
    WriteConfig(Config(Entry("<Port>7</Port>", "first") + "<!-- note -->" + Entry("<Port>8</Port>", "x") +
                       Entry("<Port>7</Port>", "second")));
    CConfiguration c;
    EXPECT_EQ(Ports(c), (std::vector<uint16_t>{7, 8, 7}));
    EXPECT_EQ(Ports(c, 2), (std::vector<uint16_t>{7, 8}));
    // The two lookups are two calls on the same object, each with a new record: the first call
    // must not move the second one on to the later entry.
    for (int i = 0; i < 2; ++i) {
        CDeviceInfo d;
        EXPECT_TRUE(c.GetTerminalByPort(7, &d));
        EXPECT_EQ(d.GetName(), "first");
    }
}

// Entries are recognised by their place below Terminals, not by their element name, hence the one
// called Anything. The MAC address is taken out of the AdditionalInfo text and comes back in upper
// case.
TEST_F(ConfigTest, LookupFillsRecordFromEntryElements) {
    WriteConfig(Config(
        "<Anything><Name>Kasse 1</Name><LogicalName>198.18.0.5:4742:48</LogicalName>"
        "<AdditionalInfo>IP-Address=198.18.0.5;MAC-Address=0a:1e:5c:00:00:01;</AdditionalInfo>"
        "<CtApiDllName>libctapi.so</CtApiDllName><Port>7</Port><ConnectionType>LAN2DUROR</ConnectionType>"
        "<UseHIDHandshake>0</UseHIDHandshake></Anything>"
        "<Terminal><Port>8</Port><UseHIDHandshake>-3</UseHIDHandshake></Terminal>"));
    CConfiguration c;
    CDeviceInfo d;
    // Set to the opposite of what the file says, so that the false checked below can only come
    // from the element's 0.
    d.SetUseHIDHandshake(1);
    ASSERT_TRUE(c.GetTerminalByPort(7, &d));
    EXPECT_EQ(d.GetName(), "Kasse 1");
    EXPECT_EQ(d.GetLogicalName(), "198.18.0.5:4742:48");
    EXPECT_EQ(d.GetIPAddress(), "198.18.0.5");
    EXPECT_EQ(d.GetMACAddress(), "0A:1E:5C:00:00:01");
    EXPECT_EQ(d.GetCtApiDllName(), "libctapi.so");
    EXPECT_EQ(d.GetConnectionType(), ConnType::LAN2DUROR);
    EXPECT_EQ(d.GetPort(), 7);
    EXPECT_FALSE(d.GetUseHIDHandshake());

    // Missing elements keep the record's values, except the connection type, which becomes 7.
    CDeviceInfo e = Preset();
    e.SetConnectionType(ConnType::LAN);
    // Again the opposite of the expected result: the entry's -3 must turn the switch on, since a
    // value other than 0 counts as on, even a negative one.
    e.SetUseHIDHandshake(0);
    ASSERT_TRUE(c.GetTerminalByPort(8, &e));
    EXPECT_EQ(e.GetName(), "preset");
    EXPECT_EQ(e.GetConnectionType(), ConnType::UNKNOWN);
    EXPECT_TRUE(e.GetUseHIDHandshake());
    EXPECT_EQ(e.GetPort(), 8);
    // One line for each of the two successful lookups.
    EXPECT_EQ(log.Count("-> configured found device"), 2u);
}

// A result of true does not mean that the record was filled. It is also returned when the file is
// missing or unparsable, or has no entries, and the record then stays as it was. The result is
// false when Terminals has content but no entry with the port; a lone comment is enough content
// for that.
TEST_F(ConfigTest, LookupOutcomesForMissingBrokenAndEmptySources) {
    struct Case {
        const char* name;
        const char* file;  // null: no file
        bool result;
        // A value of -2 in the table stands for some parse error id above 2, without fixing which
        // one.
        int32_t errorId;  // -1: not written
        const char* line;
    };
    const Case cases[] = {
        {"no file", nullptr, true, 2, "--> parseing config file failed: Failed to open file, load first found device"},
        {"unparsable", "<root><Terminals>", true, -2, nullptr},
        {"no root", "<other><Terminals><T><Port>7</Port></T></Terminals></other>", true, -1,
         "--> no entry -> use first found device"},
        {"no Terminals", "<root/>", true, -1, "--> no entry -> use first found device"},
        {"empty Terminals", "<root><Terminals/></root>", true, -1, "--> no entry -> use first found device"},
        {"Terminals with a comment only", "<root><Terminals><!-- x --></Terminals></root>", false, -1, nullptr},
        {"other port", "<root><Terminals><T><Port>8</Port></T></Terminals></root>", false, -1, nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Removes the file of the preceding case, so the case without a file does not depend on
        // its place in the table.
        std::remove(ConfigPath().c_str());
        if (k.file != nullptr) WriteConfig(k.file);
        CConfiguration c;
        // Cleared after construction because the constructor logs too, and the checks below look
        // at the lookup's lines.
        log.Clear();
        CDeviceInfo d = Preset();
        // The same -1 that the table uses for "not written", so an untouched id compares equal to
        // the expected one.
        int32_t id = -1;
        EXPECT_EQ(c.GetTerminalByPort(7, &d, &id), k.result);
        EXPECT_EQ(d.GetName(), "preset");
        EXPECT_EQ(d.GetConnectionType(), ConnType::PCSC);
        if (k.errorId == -2) {
            // TinyXML reports a file it cannot open as error 2.
            EXPECT_GT(id, 2);  // a parse error, not "could not open"
        } else {
            EXPECT_EQ(id, k.errorId);
        }
        if (k.line != nullptr) {
            EXPECT_TRUE(log.Contains(4, k.line));
        }
        // When an id was written, the last log line must carry the same number as its code. The
        // rfind call with position 0 is a test for the prefix, as the rest of the message depends
        // on the library's error text.
        if (k.errorId != -1) {
            logcapture::LogLine line;
            std::vector<logcapture::LogLine> lines = log.Lines();
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.back().code, static_cast<uint32_t>(id));
            EXPECT_EQ(lines.back().message.rfind("--> parseing config file failed: ", 0), 0u);
        }
    }
}

// A null record is refused before the configuration is loaded. A load would show up as a "load
// config from" line, so the empty log proves that the file was not tried.
TEST_F(ConfigTest, LookupWithoutRecordReadsNothing) {
    WriteConfig(Config(Entry("<Port>7</Port>")));
    CConfiguration c;
    log.Clear();
    EXPECT_FALSE(c.GetTerminalByPort(7, nullptr));
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(ConfigTest, LookupLogsLoadParseAndFoundInOrder) {
    WriteConfig(Config(Entry("<Port>7</Port>")));
    CConfiguration c;
    log.Clear();
    CDeviceInfo d;
    ASSERT_TRUE(c.GetTerminalByPort(7, &d));
    const std::vector<std::string> expected = {"load config from " + ConfigPath(), "--> XML File successfully parsed",
                                               "-> configured found device"};
    // Compares the whole list, so an extra line or a changed order fails as well as a missing one.
    EXPECT_EQ(log.Messages(), expected);
    for (const logcapture::LogLine& line : log.Lines()) {
        EXPECT_EQ(line.level, 4u);
        EXPECT_EQ(line.component, "Config");
        EXPECT_EQ(line.code, 0u);
    }
}

// A text set on the object takes the place of the file for the lookup by port and the connection
// type, but not for the port list or PortExists. File and text therefore use different ports, 9
// and 7, which shows the source of each answer.
TEST_F(ConfigTest, XmlTextReplacesFileForItsReadersOnly) {
    WriteConfig(Config(Entry("<Port>9</Port>", "file")) );
    CConfiguration c;
    // The string passed here is gone after this statement, yet the lookups below still need its
    // content, so the object must not depend on the caller's pointer.
    EXPECT_TRUE(c.SetXmlText(Config(Entry("<Port>7</Port>", "text")).c_str()));
    log.Clear();
    CDeviceInfo d;
    ASSERT_TRUE(c.GetTerminalByPort(7, &d));
    EXPECT_EQ(d.GetName(), "text");
    EXPECT_FALSE(log.Contains("load config from " + ConfigPath()));
    EXPECT_EQ(c.GetConnectionTypeByPort(7), ConnType::LAN);
    // The port list and the existence tests always read the configured file.
    EXPECT_EQ(Ports(c), std::vector<uint16_t>{9});
    EXPECT_TRUE(c.PortExists(9));
    EXPECT_FALSE(c.PortExists(7));

    // Null returns false and also drops the earlier text: the next lookup finds port 9 from the
    // file again.
    EXPECT_FALSE(c.SetXmlText(nullptr));
    CDeviceInfo e;
    ASSERT_TRUE(c.GetTerminalByPort(9, &e));
    EXPECT_EQ(e.GetName(), "file");
}

// Runs every text under each of the four element names, so each document can turn on one switch at
// most and must leave the other three off.
TEST_F(ConfigTest, BooleansAreOnOnlyForExactTrue) {
    struct Case {
        const char* element;  // body of root
        bool on;
    };
    const Case cases[] = {
        {"<X>true</X>", true},   {"<X> true </X>", true}, {"<X>TRUE</X>", false}, {"<X>True</X>", false},
        {"<X>1</X>", false},     {"<X>yes</X>", false},   {"<X></X>", false},     {"<X/>", false},
        {"", false},
    };
    const char* names[] = {"EnableDebugOutput", "EnableEventLogOutput", "HandleLANKeepalive", "SearchLANDevices"};
    CConfiguration c;
    for (const Case& k : cases) {
        for (const char* name : names) {
            std::string body = k.element;
            // Puts the name in place of each X, in the start and the end tag. The loop ends
            // because none of the names contains a capital X; a new name with one would make it
            // run forever.
            for (size_t p; (p = body.find('X')) != std::string::npos;) body.replace(p, 1, name);
            SCOPED_TRACE(body);
            c.SetXmlText(("<root>" + body + "</root>").c_str());
            // Must come before the checks of the two static flags, because reading an output flag
            // is what brings them up to date with the new text.
            const bool debug = c.ReadOutputFlag(0);
            const bool event = c.IsEventLogOutputEnabled();
            EXPECT_EQ(debug, k.on && std::strcmp(name, "EnableDebugOutput") == 0);
            EXPECT_EQ(event, k.on && std::strcmp(name, "EnableEventLogOutput") == 0);
            EXPECT_EQ(CConfiguration::HandleLANKeepalive.load(), k.on && std::strcmp(name, "HandleLANKeepalive") == 0);
            EXPECT_EQ(CConfiguration::SearchLANDevices.load(), k.on && std::strcmp(name, "SearchLANDevices") == 0);
        }
    }
}

// The two process flags are static and so outlive an object. Each read sets them anew from the
// current source: an element that is gone, or a text that does not parse, switches them off
// instead of keeping the old value.
TEST_F(ConfigTest, ReadOutputFlagRefreshesProcessFlags) {
    WriteConfig(
        "<root><EnableDebugOutput>true</EnableDebugOutput><HandleLANKeepalive>true</HandleLANKeepalive>"
        "<SearchLANDevices>true</SearchLANDevices></root>");
    CConfiguration c;  // the constructor reads both switches and the process flags
    EXPECT_TRUE(c.EnableDebugOutput);
    EXPECT_FALSE(c.EnableEventLogOutput);
    EXPECT_TRUE(CConfiguration::HandleLANKeepalive.load());

    c.SetXmlText("<root><HandleLANKeepalive>true</HandleLANKeepalive></root>");
    // The result for 2 is false here, but the call still refreshes the process flags.
    EXPECT_FALSE(c.ReadOutputFlag(2));
    EXPECT_TRUE(CConfiguration::HandleLANKeepalive.load());
    EXPECT_FALSE(CConfiguration::SearchLANDevices.load());

    c.SetXmlText("<root><HandleLANKeepalive>");
    EXPECT_FALSE(c.ReadOutputFlag(0));
    EXPECT_FALSE(CConfiguration::HandleLANKeepalive.load());
}

// Reading is case-sensitive, and unknown, empty or null texts give 7. Writing does not mirror
// reading for 6: LAN2DUROR is read as 6, but 6 is written as UNKNOWN, which reads back as 7.
TEST_F(ConfigTest, ConnectionTypeTexts) {
    struct Read {
        const char* text;
        int32_t value;
    };
    const Read reads[] = {{"HID_UNSECURE", 0}, {"HID_SECURE", 1}, {"SERIAL", 2}, {"LAN", 3},   {"PCSC", 4},
                          {"USB", 5},          {"LAN2DUROR", 6},  {"UNKNOWN", 7}, {"lan", 7}, {"", 7}};
    for (const Read& r : reads) EXPECT_EQ(CConfiguration::ConnectionTypeFromText(r.text), r.value) << r.text;
    EXPECT_EQ(CConfiguration::ConnectionTypeFromText(nullptr), 7);

    struct Write {
        int32_t value;
        const char* written;
        const char* display;
    };
    const Write writes[] = {{0, "HID_UNSECURE", "USB"}, {1, "HID_SECURE", "USB"}, {2, "SERIAL", "Seriell"},
                            {3, "LAN", "LAN"},          {4, "PCSC", "PC/SC"},     {5, "USB", "USB"},
                            {6, "UNKNOWN", "Unbekannt"}, {7, "UNKNOWN", "Unbekannt"}, {99, "UNKNOWN", "Unbekannt"},
                            {-1, "UNKNOWN", "Unbekannt"}};
    for (const Write& w : writes) {
        // The longest text, HID_UNSECURE, needs 12 characters and a terminator, so 16 bytes cut
        // nothing off.
        char buffer[16];
        EXPECT_STREQ(CConfiguration::ConnectionTypeToText(w.value, buffer, sizeof buffer, false), w.written);
        EXPECT_STREQ(CConfiguration::ConnectionTypeToText(w.value, buffer, sizeof buffer, true), w.display);
    }
}

TEST_F(ConfigTest, ConnectionTypeToTextStaysWithinSmallBuffers) {
    struct Case {
        size_t size;
        const char* expected;
    };
    // HID_UNSECURE has 12 characters: size 13 holds it all, 12 leaves room for 11 and the
    // terminator, and 1 for the terminator alone. With size 0 nothing may be written, but the
    // buffer pointer is still returned.
    const Case cases[] = {{13, "HID_UNSECURE"}, {12, "HID_UNSECUR"}, {1, ""}, {0, nullptr}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.size);
        char buffer[20];
        std::memset(buffer, 'x', sizeof buffer);
        char* result = CConfiguration::ConnectionTypeToText(0, buffer, k.size, false);
        EXPECT_EQ(result, buffer);
        if (k.expected != nullptr) {
            EXPECT_STREQ(buffer, k.expected);
        }
        // Bytes from the stated size onwards must keep their fill; for size 0 that is the whole
        // buffer.
        for (size_t i = k.size; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], 'x') << "byte " << i;
    }
}

// UNKNOWN is the answer both for an entry with an empty type and for a port without an entry. The
// line on standard output is what tells the two apart.
TEST_F(ConfigTest, ConnectionTypeByPortAndItsMissLine) {
    WriteConfig(Config(Entry("<Port>7</Port>") +
                       "<Terminal><Port>8</Port><ConnectionType></ConnectionType></Terminal>"));
    CConfiguration c;
    // GoogleTest allows one capture at a time, so it has to be fetched before the next one starts.
    testing::internal::CaptureStdout();
    EXPECT_EQ(c.GetConnectionTypeByPort(7), ConnType::LAN);
    EXPECT_EQ(c.GetConnectionTypeByPort(8), ConnType::UNKNOWN);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    testing::internal::CaptureStdout();
    EXPECT_EQ(c.GetConnectionTypeByPort(9), ConnType::UNKNOWN);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "could not open Configuration file " + ConfigPath() + "\n");
}

// No file, and an element without text, both give an empty string.
TEST_F(ConfigTest, DebugToFileOutputText) {
    CConfiguration c;
    EXPECT_EQ(c.GetDebugToFileOutput(), "");
    c.SetXmlText("<root><DebugToFileOutput>/var/log/duror.log</DebugToFileOutput></root>");
    EXPECT_EQ(c.GetDebugToFileOutput(), "/var/log/duror.log");
    c.SetXmlText("<root><DebugToFileOutput></DebugToFileOutput></root>");
    EXPECT_EQ(c.GetDebugToFileOutput(), "");
}

TEST_F(ConfigTest, OverlongPathIsNeverOpened) {
    // A data folder whose duror.xml path is longer than 511 characters.
    std::string base = root_;
    while (base.size() < 520) base += "/" + std::string(100, 'd');
    // Has to be set before the object is constructed, since the constructor builds the path from
    // it.
    setenv("VEROLT_COMMON_APPDATA", base.c_str(), 1);
    std::filesystem::create_directories(base + "/Verolt/CtApi");
    // The file really exists and holds port 7, so the empty list and the id 2 below come from the
    // path's length, not from a missing file.
    Write(base + "/Verolt/CtApi/duror.xml", Config(Entry("<Port>7</Port>")));
    CConfiguration c;
    EXPECT_TRUE(Ports(c).empty());
    CDeviceInfo d = Preset();
    int32_t id = 0;
    EXPECT_TRUE(c.GetTerminalByPort(7, &d, &id));
    EXPECT_EQ(id, 2);
    EXPECT_EQ(d.GetName(), "preset");
}
