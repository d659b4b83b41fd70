// Thin-client mapping: where the file is, the discovery targets it adds, the lookups and their buffers.
#include <cstring>
#include <vector>

#include "duror/common/cmacmapping.h"
#include "duror/common/vendorprefixes.h"
#include "tests/duror_config/config_fixture.h"

namespace {

// The letter matters where a test checks that a key is lower-cased in place: a prefix of digits
// alone would look the same before and after.
const std::string kExcluded(VendorPrefixes::kExcludedVendorPrefixes[1]);  // holds a hex letter

// Changes ASCII letters only, independent of the locale, and works on its own copy of the text.
std::string Lower(std::string text) {
    for (char& c : text) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return text;
}

std::string Map(const std::string& entries) { return "<TerminalMap>" + entries + "</TerminalMap>"; }

}  // namespace

// Adds the mapping file to the shared data folder. The lookups are static and take their file path
// from the configuration at the time of the call, so a test can change duror.xml or the mapping
// between calls without building an object.
class MappingTest : public ConfigTest {
protected:
    // The place used when duror.xml names no other file.
    std::string MapPath() const { return DataFile("ClientTerminalMapping.xml"); }
    void WriteMap(const std::string& text) const { Write(MapPath(), text); }

    // Both lengths go in as buffer capacities and come back as text lengths without the
    // terminator. They keep the passed values when the call is refused.
    struct Answer {
        std::string mac;
        int32_t macLen;
        std::string ip;
        int32_t ipLen;
    };
    // The thin-client MAC lookup with buffers of the given capacities.
    Answer ByMac(const char* key, int32_t macCapacity = 18, int32_t ipCapacity = 16) {
        // The lookup lower-cases the key in place, so it gets a writable copy. Keys may have up to
        // 63 characters.
        char keyText[64];
        std::strcpy(keyText, key);
        char mac[64];
        char ip[64];
        // The fill makes an untouched buffer distinguishable from one that was cleared to an empty
        // text.
        std::memset(mac, 'x', sizeof mac);
        std::memset(ip, 'x', sizeof ip);
        Answer a{};
        a.macLen = macCapacity;
        a.ipLen = ipCapacity;
        CMACMapping::GetTerminalByThinClientMAC(keyText, mac, &a.macLen, ip, &a.ipLen);
        // An untouched buffer has no terminator, so the length search must be bounded; it then
        // yields 64 times x.
        a.mac.assign(mac, strnlen(mac, sizeof mac));
        a.ip.assign(ip, strnlen(ip, sizeof ip));
        return a;
    }
};

TEST_F(MappingTest, PathComesFromConfigurationElseDefault) {
    EXPECT_EQ(CMACMapping::GetMappingFilePath(), MapPath());
    EXPECT_TRUE(log.Contains(4, "Read xml from " + MapPath()));
    logcapture::LogLine line;
    ASSERT_TRUE(log.Find("Read xml from " + MapPath(), &line));
    EXPECT_EQ(line.component, "MAC-Mapping");

    // The same call now gives the other path, so the path is not kept from the first call.
    WriteConfig("<root><MacMappingFilePath>" + Path("elsewhere.xml") + "</MacMappingFilePath></root>");
    EXPECT_EQ(CMACMapping::GetMappingFilePath(), Path("elsewhere.xml"));
}

// Addresses are appended in document order, lower-cased and each followed by a semicolon. A file
// that is missing or does not parse logs an error and adds nothing; a file that parses but has
// another root element adds nothing without an error line.
TEST_F(MappingTest, AppendTerminalIPsAddsEveryNonEmptyAddress) {
    struct Case {
        const char* name;
        std::string config;  // empty: no duror.xml
        std::string mapFile;
        std::string mapText;  // empty: no mapping file
        std::string appended;
        bool errorLine;
    };
    const std::string two = Map("<Entry TerminalIP=\"198.18.0.3\"/><Entry TerminalIP=\"198.18.0.4\"/>");
    const Case cases[] = {
        {"two terminals", "", "", two, "198.18.0.3;198.18.0.4;", false},
        {"lower-cased", "", "", Map("<E TerminalIP=\"TERM1\"/>"), "term1;", false},
        {"empty and missing skipped, any element name", "", "",
         Map("<A TerminalIP=\"\"/><B/><C TerminalIP=\"198.18.0.9\"/><!-- x -->"), "198.18.0.9;", false},
        {"no file", "", "", "", "", true},
        {"unparsable", "", "", "<TerminalMap>", "", true},
        {"no TerminalMap", "", "", "<Other><E TerminalIP=\"198.18.0.3\"/></Other>", "", false},
        {"configured path", "<root><MacMappingFilePath>" + Path("m.xml") + "</MacMappingFilePath></root>",
         Path("m.xml"), two, "198.18.0.3;198.18.0.4;", false},
        {"configured through a redirect", "<root><Redirect>" + Path("r.xml") + "</Redirect></root>", Path("m.xml"),
         two, "198.18.0.3;198.18.0.4;", false},
    };
    // Written once, as the clean-up in the loop leaves it alone. It matters just for the case
    // whose duror.xml redirects to it: the mapping path is then taken from this second file.
    Write(Path("r.xml"), "<root><MacMappingFilePath>" + Path("m.xml") + "</MacMappingFilePath></root>");
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Removes both possible mapping files as well as the configuration, so that a file from an
        // earlier case cannot supply the addresses.
        std::remove(ConfigPath().c_str());
        std::remove(MapPath().c_str());
        std::remove(Path("m.xml").c_str());
        if (!k.config.empty()) WriteConfig(k.config);
        if (!k.mapText.empty()) Write(k.mapFile.empty() ? MapPath() : k.mapFile, k.mapText);
        log.Clear();
        // Starts with content to show that the call appends and does not replace.
        std::string targets = "255.255.255.255;";
        CMACMapping::AppendTerminalIPs(&targets);
        EXPECT_EQ(targets, "255.255.255.255;" + k.appended);
        bool error = false;
        for (const std::string& m : log.Messages()) error |= m.rfind("Error: ", 0) == 0;
        EXPECT_EQ(error, k.errorLine);
        // The path is logged even when the file then cannot be opened.
        EXPECT_TRUE(log.Contains(4, "Open: " + (k.mapFile.empty() ? MapPath() : k.mapFile)));
    }
    // A null target must simply return.
    CMACMapping::AppendTerminalIPs(nullptr);
}

TEST_F(MappingTest, MissingFileLogsTheLibraryError) {
    std::string targets;
    CMACMapping::AppendTerminalIPs(&targets);
    // The part after "Error: " is TinyXML's own text for a file it cannot open.
    EXPECT_TRUE(log.Contains(4, "Error: Failed to open file"));
}

// Entries are tried in document order. For a matching one the terminal's MAC address is preferred
// and its IP address is the substitute; if neither can be given, the search goes on to the next
// match.
TEST_F(MappingTest, ThinClientLookupsAnswerThroughBuffers) {
    // Several clients have two entries, so the answer shows whether the first one was used or
    // passed over. The entry with an empty ThinClientMAC is there to show that an empty key does
    // not match it.
    WriteMap(Map(
        "<M ThinClientMAC=\"00:11:22:aa:bb:cc\" ThinClientName=\"Desk-1\" ThinClientIP=\"198.18.1.1\""
        " TerminalMAC=\"" + kExcluded + ":00:00:01\" TerminalIP=\"198.18.0.1\"/>"
        "<M ThinClientMAC=\"00:11:22:aa:bb:cc\" ThinClientName=\"desk-1\" ThinClientIP=\"198.18.1.1\""
        " TerminalMAC=\"0a:1e:5c:00:00:02\" TerminalIP=\"198.18.0.2\"/>"
        "<M ThinClientMAC=\"00:11:22:33:44:55\" ThinClientName=\"desk-2\" ThinClientIP=\"198.18.1.2\""
        " TerminalIP=\"198.18.0.3\"/>"
        "<M ThinClientMAC=\"00:11:22:33:44:55\" ThinClientIP=\"198.18.1.2\" TerminalMAC=\"0a:1e:5c:00:00:04\"/>"
        "<M ThinClientMAC=\"66:77:88:99:aa:bb\" TerminalMAC=\"0a:1e:5c:00:00:05:\" TerminalIP=\"198.18.0.5\"/>"
        "<M ThinClientMAC=\"\" TerminalMAC=\"0a:1e:5c:00:00:06\"/>"
        "<M ThinClientMAC=\"aa:aa:aa:aa:aa:aa\" TerminalMAC=\"\" TerminalIP=\"198.18.0.7\"/>"
        "<M ThinClientMAC=\"aa:aa:aa:aa:aa:aa\" TerminalMAC=\"0a:1e:5c:00:00:08\"/>"));
    struct Case {
        const char* key;
        int32_t macCapacity;
        int32_t ipCapacity;
        std::string mac;
        std::string ip;
    };
    const Case cases[] = {
        // The excluded terminal is passed over; the second entry for that client answers.
        {"00:11:22:AA:BB:CC", 18, 16, "0a:1e:5c:00:00:02", ""},
        {"00-11-22-AA-BB-CC", 18, 16, "", ""},
        {"0011.22AA.BBCC", 18, 16, "", ""},
        // An entry without TerminalMAC answers with its IP address.
        {"00:11:22:33:44:55", 18, 16, "", "198.18.0.3"},
        {"00:11:22:33:44:55", 18, 15, "0a:1e:5c:00:00:04", ""},
        // An 18-character MAC does not fit 18 bytes: the IP address answers instead.
        {"66:77:88:99:AA:BB", 18, 16, "", "198.18.0.5"},
        {"66:77:88:99:AA:BB", 19, 16, "0a:1e:5c:00:00:05:", ""},
        // An empty TerminalMAC is present and allowed: it answers "" and ends the search.
        {"AA:AA:AA:AA:AA:AA", 18, 16, "", ""},
        {"", 18, 16, "", ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.key) + " " + std::to_string(k.macCapacity) + "/" + std::to_string(k.ipCapacity));
        const Answer a = ByMac(k.key, k.macCapacity, k.ipCapacity);
        // An empty key is refused before the lengths are set, so the capacity comes back. For
        // other keys without a match both lengths become 0.
        if (k.key[0] == '\0') {
            EXPECT_EQ(a.macLen, k.macCapacity);  // nothing done beyond clearing the IP buffer
            continue;
        }
        EXPECT_EQ(a.mac, k.mac);
        EXPECT_EQ(a.macLen, static_cast<int32_t>(k.mac.size()));
        EXPECT_EQ(a.ip, k.ip);
        EXPECT_EQ(a.ipLen, static_cast<int32_t>(k.ip.size()));
    }
}

// The MAC buffer must hold 17 characters and a terminator, 18 bytes, or the whole lookup is
// refused. The IP buffer is cleared before that check, which is why it is empty while the MAC
// buffer keeps its fill.
TEST_F(MappingTest, UndersizedOrNegativeBuffersGetNoAnswer) {
    WriteMap(Map("<M ThinClientMAC=\"aa\" TerminalMAC=\"0a:1e:5c:00:00:02\" TerminalIP=\"198.18.0.2\"/>"
                 "<M ThinClientMAC=\"bb\" TerminalIP=\"198.18.0.3\"/>"));
    // MAC capacity 17: nothing happens beyond clearing the IP buffer; the lengths stay as passed.
    Answer a = ByMac("AA", 17, 16);
    EXPECT_EQ(a.macLen, 17);
    EXPECT_EQ(a.ipLen, 16);
    EXPECT_EQ(a.ip, "");
    EXPECT_EQ(a.mac.substr(0, 4), "xxxx");

    // A negative IP length: its buffer is not touched and gets no answer.
    a = ByMac("BB", 18, -1);
    // The entry for this client has just an IP address, which cannot be delivered without a usable
    // buffer, so the MAC answer is empty with length 0.
    EXPECT_EQ(a.mac, "");
    EXPECT_EQ(a.macLen, 0);
    EXPECT_EQ(a.ip.substr(0, 4), "xxxx");

    // An array, not a pointer to a literal, because the call writes to the key.
    char key[] = "AA";
    char mac[18];
    int32_t macLen = sizeof mac;
    CMACMapping::GetTerminalByThinClientMAC(key, mac, &macLen);  // without IP buffer
    EXPECT_STREQ(mac, "0a:1e:5c:00:00:02");
    EXPECT_STREQ(key, "aa");
}

TEST_F(MappingTest, NameIpAndTerminalMacLookups) {
    WriteMap(Map("<M ThinClientName=\"Desk-1\" ThinClientIP=\"198.18.1.1\" TerminalIP=\"198.18.0.1\"/>"
                 "<M ThinClientName=\"DESK-1\" ThinClientIP=\"198.18.1.1\" TerminalMAC=\"" + kExcluded +
                 ":00:00:09\" TerminalIP=\"198.18.0.9\"/>"
                 "<M ThinClientIP=\"198.18.1.1\" TerminalMAC=\"0A:1E:5C:00:00:02\" TerminalIP=\"198.18.0.2\"/>"));
    char name[] = "desk-1";
    char mac[18];
    int32_t macLen = sizeof mac;
    char ip[16];
    int32_t ipLen = sizeof ip;
    CMACMapping::GetTerminalByThinClientName(name, mac, &macLen, ip, &ipLen);
    // The first entry matches despite its capital D and has no TerminalMAC, so the IP address
    // answers and the MAC length drops to 0.
    EXPECT_STREQ(ip, "198.18.0.1");
    EXPECT_EQ(ipLen, 10);
    EXPECT_EQ(macLen, 0);

    // The IP lookup passes over the entry without TerminalMAC and the excluded one.
    char client[] = "198.18.1.1";
    // Needs setting again: the call above left 0 in it, which would now be taken as the capacity.
    macLen = sizeof mac;
    CMACMapping::GetTerminalByThinClientIP(client, mac, &macLen);
    EXPECT_STREQ(mac, "0A:1E:5C:00:00:02");
    EXPECT_EQ(macLen, 17);

    // Terminal MAC to IP: no vendor check; the key is lower-cased in place, the answer is as written.
    std::string excluded = kExcluded + ":00:00:09";
    // Holds 10 from the name lookup and must be a capacity again.
    ipLen = sizeof ip;
    CMACMapping::GetTerminalIPByTerminalMAC(excluded.data(), ip, &ipLen);
    EXPECT_STREQ(ip, "198.18.0.9");
    EXPECT_EQ(excluded, Lower(kExcluded + ":00:00:09"));
    char terminal[] = "0A:1E:5C:00:00:02";
    ipLen = 15;
    std::memset(ip, 'x', sizeof ip);
    CMACMapping::GetTerminalIPByTerminalMAC(terminal, ip, &ipLen);
    EXPECT_EQ(ipLen, 15);
    EXPECT_EQ(ip[0], 'x');
    ipLen = sizeof ip;
    CMACMapping::GetTerminalIPByTerminalMAC(terminal, ip, &ipLen);
    EXPECT_STREQ(ip, "198.18.0.2");
    EXPECT_STREQ(terminal, "0a:1e:5c:00:00:02");
}

// The last check in the loop keeps the maker's own prefix off the excluded list; otherwise the
// thin-client lookups would pass over its terminals.
TEST_F(MappingTest, AllowedVendorRefusesExcludedPrefixesInEitherCase) {
    for (std::string_view prefix : VendorPrefixes::kExcludedVendorPrefixes) {
        const std::string upper = std::string(prefix) + ":01:02:03";
        const std::string lower = Lower(upper);
        EXPECT_FALSE(CMACMapping::IsAllowedVendor(upper)) << upper;
        EXPECT_FALSE(CMACMapping::IsAllowedVendor(lower)) << lower;
        EXPECT_NE(prefix, VendorPrefixes::kMakerMacPrefix);
    }
    // The comparison is by text, so the same prefix written with dashes is not recognised as
    // excluded.
    std::string dashed(VendorPrefixes::kExcludedVendorPrefixes[0]);
    for (char& c : dashed) c = c == ':' ? '-' : c;
    // An incomplete prefix is allowed too: seven characters are one short of a full prefix such as
    // those listed. The empty text being allowed is what lets an empty TerminalMAC end a
    // thin-client lookup.
    for (const std::string& allowed :
         {std::string(""), dashed + "-01-02-03", std::string(VendorPrefixes::kMakerMacPrefix) + ":00:00:01",
          std::string(VendorPrefixes::kExcludedVendorPrefixes[0]).substr(0, 7)})
        EXPECT_TRUE(CMACMapping::IsAllowedVendor(allowed)) << allowed;
}
