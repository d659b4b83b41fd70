// Merging configured ports into found terminals, reading the configured terminals from the real
// configuration file, and the discovery and address query over the fake transports.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "testing/logcapture/logcapture.h"
#include "testing/testfs/testfs.h"
#include "tests/manager_search/search_fixture.h"

namespace {

using searchtest::CountedRecord;
using searchtest::FakeFactory;
using searchtest::FakeWorld;
using searchtest::Terminal;

// The count is a static shared by the whole process, so SetUp clears it, or records leaked by one
// test would also fail the next. TearDown runs after the locals of the test body are gone, so
// lists and records held there have already let go of theirs. A test that stored a record in the
// fixture itself would still count it as alive.
class NoRecordLeft : public ::testing::Test {
protected:
    void SetUp() override { CountedRecord::live = 0; }
    void TearDown() override { EXPECT_EQ(CountedRecord::live, 0) << "records left alive"; }
};

// An entry "Name:Port" or "Name" (Port 0); nullopt is a null entry.
using Entry = std::optional<std::string>;

// Builds the input lists from short texts. Name and port are the only fields that vary, so they
// alone can decide a merge: "A:5" becomes name "A" with port 5, "A" gets port 0, and ":0" is an
// empty name with port 0. Each record is wrapped by Counted, which lets the fixture notice one
// that is not released.
DeviceList Make(const std::vector<Entry>& entries) {
    DeviceList list;
    for (const Entry& e : entries) {
        if (!e) {
            list.emplace_back();
            continue;
        }
        // The first colon splits the text, so a name in these tables cannot contain one. Without a
        // colon, substr(0, npos) takes the whole text. The port must be digits, since std::stoi
        // throws on anything else, and must fit 16 bits, since the cast would cut it.
        const size_t colon = e->find(':');
        const std::string name = e->substr(0, colon);
        const uint16_t port = colon == std::string::npos ? 0 : static_cast<uint16_t>(std::stoi(e->substr(colon + 1)));
        list.push_back(searchtest::Counted(Terminal(3, "N", name, "198.18.0.11", "0A:1E:5C:00:00:01", 0x0114, port)));
    }
    return list;
}

// Writes the port even when it is 0, so an expected text needs the full form: an entry "A" comes
// back as "A:0". Null entries show up as "null" and keep their place, which lets a case check
// where they are left.
std::vector<std::string> Describe(const DeviceList& list) {
    std::vector<std::string> out;
    for (const auto& d : list) out.push_back(d ? d->GetLogicalName() + ":" + std::to_string(d->Port) : "null");
    return out;
}

using MergeTest = NoRecordLeft;

TEST_F(MergeTest, ConfiguredPortsGoToTheFirstFoundTerminalWithTheName) {
    struct Case {
        const char* what;
        std::vector<Entry> found, configured;
        std::vector<std::string> foundAfter, configuredAfter;
    };
    // Each row gives both lists before and after the merge. A configured entry that finds its
    // terminal is taken out of the configured list, even if a later one overrides its port: "A:5"
    // and "A:6" leave port 6 and an empty list.
    const Case cases[] = {
        {"one match", {"A"}, {"A:5"}, {"A:5"}, {}},
        {"the later of two entries gives the port", {"A"}, {"A:5", "A:6"}, {"A:6"}, {}},
        {"no match stays configured", {"A"}, {"B:5"}, {"A:0"}, {"B:5"}},
        {"a second terminal with the name keeps its own", {"A", "A"}, {"A:5"}, {"A:5", "A:0"}, {}},
        {"null found entries are removed", {std::nullopt, "A", std::nullopt}, {"A:5"}, {"A:5"}, {}},
        {"two empty names match", {""}, {":0"}, {":0"}, {}},
        {"letter case counts", {"a"}, {"A:5"}, {"a:0"}, {"A:5"}},
        {"null configured entries are passed over", {"A"}, {std::nullopt, "A:5"}, {"A:5"}, {"null"}},
    };
    for (const Case& c : cases) {
        // The merge changes both lists in place, so every case needs freshly built ones.
        DeviceList found = Make(c.found);
        DeviceList configured = Make(c.configured);
        MergeConfiguredPorts(found, configured);
        EXPECT_EQ(Describe(found), c.foundAfter) << c.what;
        EXPECT_EQ(Describe(configured), c.configuredAfter) << c.what;
    }
}

// The two records agree in the logical name alone, which is what makes them match. The other
// fields set here differ, so a merge that copied more than the port would show in one of the
// checks below.
TEST_F(MergeTest, OnlyThePortIsCopied) {
    DeviceList found;
    found.push_back(searchtest::Counted(Terminal(3, "Found", "A", "198.18.0.11", "0A:1E:5C:00:00:01", 0x0114, 0)));
    DeviceList configured;
    configured.push_back(searchtest::Counted(Terminal(4, "Empfang", "A", "198.18.0.99", "", 0x0103, 5)));
    MergeConfiguredPorts(found, configured);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->Port, 5);
    EXPECT_EQ(found[0]->GetName(), "Found");
    EXPECT_EQ(found[0]->ConnectionType, 3);
    EXPECT_EQ(found[0]->GetIPAddress(), "198.18.0.11");
    EXPECT_EQ(found[0]->SicctVersion, 0x0114);
    EXPECT_TRUE(configured.empty());
}

// The real configuration reader over a duror.xml in a data folder of the test's own.
class ConfiguredTerminalsTest : public ::testing::Test {
protected:
    // The environment variable leads the reader to the folder of this test, so it has to be set
    // before Read is called.
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        root_ = dir_.path();
        setenv("VEROLT_COMMON_APPDATA", root_.c_str(), 1);
    }
    void TearDown() override { unsetenv("VEROLT_COMMON_APPDATA"); }
    std::string ConfigPath() const { return root_ + "/Verolt/CtApi/duror.xml"; }
    void WriteConfig(const std::string& text) const {
        testfs::WriteFile(ConfigPath(), text);
    }
    // The port is passed as text, not as a number, so that forms such as "007" and "abc" reach the
    // reader unchanged. The "L-" prefix keeps the logical name distinct from the name, which
    // exposes a mix-up of the two.
    static std::string Entry(const std::string& name, const std::string& port) {
        return "<Terminal><Name>" + name + "</Name><LogicalName>L-" + name + "</LogicalName><Port>" + port +
               "</Port></Terminal>";
    }
    DeviceList Read() {
        auto factory = CreateDefaultTerminalFactory();
        DeviceList configured;
        ReadConfiguredTerminals(*factory, configured);
        return configured;
    }

    testfs::TempDir dir_;
    std::string root_;
    logcapture::LogCapture log;  // keeps the reader's lines off the test output
};

TEST_F(ConfiguredTerminalsTest, MissingFileGivesNoRecords) { EXPECT_TRUE(Read().empty()); }

// Five entries give three records, because "0" and "abc" are not usable ports. The port number is
// turned back into text to find the entry that fills the record: "007" is read as 7, and no entry
// has the text "7".
TEST_F(ConfiguredTerminalsTest, OneRecordPerListedPortFilledByThePortText) {
    WriteConfig("<root><Terminals>" + Entry("first", "5") + Entry("second", "5") + Entry("padded", "007") +
                Entry("zero", "0") + Entry("letters", "abc") + "</Terminals></root>");
    const DeviceList configured = Read();
    ASSERT_EQ(configured.size(), 3u);
    // Both port-5 records are filled from the first entry with the text "5".
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(configured[i]->GetName(), "first") << i;
        EXPECT_EQ(configured[i]->GetLogicalName(), "L-first") << i;
        EXPECT_EQ(configured[i]->Port, 5) << i;
    }
    // Port 7 matches no entry's text ("007"): the record keeps its initial values.
    EXPECT_EQ(configured[2]->GetName(), "");
    EXPECT_EQ(configured[2]->GetLogicalName(), "");
    EXPECT_EQ(configured[2]->Port, 0);
}

// The redirect names the very file being read. The reader must neither follow it in circles nor
// give up, but use the terminal list beside it.
TEST_F(ConfiguredTerminalsTest, RedirectToItselfCountsAsNotOpenedAndTheOwnEntryAnswers) {
    WriteConfig("<root><Redirect>" + ConfigPath() + "</Redirect><Terminals>" + Entry("own", "5") +
                "</Terminals></root>");
    const DeviceList configured = Read();
    ASSERT_EQ(configured.size(), 1u);
    EXPECT_EQ(configured[0]->GetName(), "own");
    EXPECT_EQ(configured[0]->Port, 5);
}

using DiscoveryTest = NoRecordLeft;

TEST_F(DiscoveryTest, LanTerminalsComeFirstAndAFailedTransportIsSkipped) {
    struct Case {
        const char* what;
        bool failLan, failHid;
        std::vector<std::string> calls, names;
    };
    const Case cases[] = {
        {"both", false, false, {"lan", "hid"}, {"L1", "L2", "U1"}},
        {"no LAN transport", true, false, {"hid"}, {"U1"}},
        {"no HID transport", false, true, {"lan"}, {"L1", "L2"}},
        {"neither", true, true, {}, {}},
    };
    for (const Case& c : cases) {
        // The world is shared with the factory, so what the fake transports recorded can still be
        // read after the call.
        auto world = std::make_shared<FakeWorld>();
        world->lan = {Terminal(3, "L1", "a", "198.18.0.11", "0A:1E:5C:00:00:01"),
                      Terminal(3, "L2", "b", "198.18.0.12", "0E:11:22:00:00:02")};
        world->hid = {Terminal(0, "U1", "c", "localhost", "0A:1E:5C:00:00:07")};
        world->failLan = c.failLan;
        world->failHid = c.failHid;
        FakeFactory factory(world);
        DeviceList found;
        DiscoverTerminals(factory, found);
        std::vector<std::string> names;
        for (const auto& d : found) names.push_back(d->GetName());
        EXPECT_EQ(world->calls, c.calls) << c.what;
        EXPECT_EQ(names, c.names) << c.what;
        // This has to hold in the "neither" case as well, where no call is recorded.
        EXPECT_TRUE(world->ownerSet) << c.what;
    }
}

TEST_F(DiscoveryTest, QueryByAddressAsksOnlyForUnicastAddresses) {
    auto world = std::make_shared<FakeWorld>();
    FakeFactory factory(world);
    EXPECT_EQ(QueryTerminalByIp(factory, 0xFFFFFFFFu), nullptr);
    EXPECT_EQ(world->lanCreated, 0) << "no transport for 255.255.255.255";

    EXPECT_EQ(QueryTerminalByIp(factory, 0xC6120014u), nullptr);
    // The list holds one address only, which also shows that the broadcast address before it was
    // not asked for.
    EXPECT_EQ(world->queried, std::vector<uint32_t>{0xC6120014u});

    world->queryAnswer = Terminal(3, "KT", "198.18.0.20:4742:16", "198.18.0.20", "0A:1E:5C:00:00:20");
    const auto record = QueryTerminalByIp(factory, 0xC6120014u);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->GetName(), "KT");
    EXPECT_TRUE(world->ownerSet);

    // The answer from above is still set, so the null result can only come from the missing
    // transport.
    world->failLan = true;
    EXPECT_EQ(QueryTerminalByIp(factory, 0xC6120014u), nullptr);
}

}  // namespace
