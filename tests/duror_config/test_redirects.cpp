// Redirections between configuration files on disk: chains, failures, cycles and the depth bound.
#include <vector>

#include "duror/common/cconfiguration.h"
#include "duror/common/cdeviceinfo.h"
#include "tests/duror_config/config_fixture.h"

namespace {

std::string Redirect(const std::string& path) { return "<Redirect>" + path + "</Redirect>"; }

// The entry has a name and a port only. The name tells a test which file answered the lookup.
std::string Terminal(int port, const std::string& name) {
    return "<Terminals><Terminal><Name>" + name + "</Name><Port>" + std::to_string(port) +
           "</Port></Terminal></Terminals>";
}

std::string Doc(const std::string& body) { return "<root>" + body + "</root>"; }

}  // namespace

// Each test writes a set of small files and asks for port 7. The result, the name in the record
// and the captured log together show which file decided and which ones were opened.
class RedirectTest : public ConfigTest {
protected:
    // Looks up port 7 in A through a fresh object; the record starts with the name "preset".
    bool Lookup(std::string* name, int32_t* id = nullptr) {
        CConfiguration c;
        // Clearing here limits the log to this one lookup, so Loads does not count files opened by
        // an earlier call in the same test.
        log.Clear();
        CDeviceInfo d;
        // A name that no file contains. If it is still there afterwards, the lookup did not fill
        // the record, even where it returned true.
        d.SetName("preset");
        const bool result = c.GetTerminalByPort(7, &d, id, Path("A.xml"));
        *name = d.GetName();
        return result;
    }
    size_t Loads(const std::string& file) { return log.Count("load config from " + Path(file)); }
};

// Only a target that cannot be opened lets the lookup go on to A's own entries. A target that
// opens but does not parse, or lacks the root, ends it with true and an untouched record. A target
// that parses without the port ends it with false, although A holds port 7.
TEST_F(RedirectTest, FailedTargetsAndMissesDecideAsTheirSourceSays) {
    struct Case {
        const char* name;
        std::string a;
        const char* b;  // null: no B.xml
        bool result;
        const char* found;
    };
    const Case cases[] = {
        {"missing target, A holds the port", Doc(Redirect(Path("B.xml")) + Terminal(7, "A")), nullptr, true, "A"},
        {"unparsable target", Doc(Redirect(Path("B.xml")) + Terminal(7, "A")), "<root><Terminals>", true, "preset"},
        {"target without root", Doc(Redirect(Path("B.xml")) + Terminal(7, "A")), "<other/>", true, "preset"},
        {"target parsed without the port", Doc(Redirect(Path("B.xml")) + Terminal(7, "A")),
         "<root><Terminals><T><Port>8</Port></T></Terminals></root>", false, "preset"},
        {"target holds the port", Doc(Redirect(Path("B.xml")) + Terminal(7, "A")), "<root><Terminals><T><Name>B</Name><Port>7</Port></T></Terminals></root>", true, "B"},
        {"empty Redirect skipped", Doc("<Redirect></Redirect><Redirect/>" + Redirect(Path("B.xml"))),
         "<root><Terminals><T><Name>B</Name><Port>7</Port></T></Terminals></root>", true, "B"},
        {"every target missing, own entries miss", Doc(Redirect(Path("B.xml")) + Terminal(8, "A")), nullptr, false,
         "preset"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::remove(Path("B.xml").c_str());
        Write(Path("A.xml"), k.a);
        if (k.b != nullptr) Write(Path("B.xml"), k.b);
        std::string name;
        // An arbitrary start value that must survive each row, including those where a terminal is
        // found.
        int32_t id = 12345;
        EXPECT_EQ(Lookup(&name, &id), k.result);
        EXPECT_EQ(name, k.found);
        EXPECT_EQ(id, 12345) << "the caller's id is set only for its own source";
    }
}

// The log order shows the sequence: A is parsed, the redirection is tried and fails, and only then
// is A's own entry used.
TEST_F(RedirectTest, MissingTargetIsLoggedBeforeOwnEntryAnswers) {
    Write(Path("A.xml"), Doc(Redirect(Path("B.xml")) + Terminal(7, "A")));
    std::string name;
    ASSERT_TRUE(Lookup(&name));
    const std::vector<std::string> expected = {
        "load config from " + Path("A.xml"),
        "--> XML File successfully parsed",
        "--> config redirection to " + Path("B.xml"),
        "load config from " + Path("B.xml"),
        "--> parseing config file failed: Failed to open file, load first found device",
        "-> configured found device",
    };
    EXPECT_EQ(log.Messages(), expected);
    logcapture::LogLine line;
    ASSERT_TRUE(log.Find(expected[4], &line));
    EXPECT_EQ(line.code, 2u);
}

// The mapping path also names an existing file with port 7 in it. Had it been followed, the answer
// would be "map" instead of "A".
TEST_F(RedirectTest, OnlyRedirectElementsAreFollowed) {
    Write(Path("A.xml"),
          Doc(Redirect(Path("missing.xml")) + "<MacMappingFilePath>" + Path("map.xml") + "</MacMappingFilePath>" +
              "<!-- comment -->" + Terminal(7, "A")));
    Write(Path("map.xml"), Doc(Terminal(7, "map")));
    std::string name;
    ASSERT_TRUE(Lookup(&name));
    EXPECT_EQ(name, "A");
    std::vector<std::string> redirections;
    // rfind with position 0 can match only at the start of the text, so this keeps the messages
    // that begin with the prefix.
    for (const std::string& m : log.Messages())
        if (m.rfind("--> config redirection to ", 0) == 0) redirections.push_back(m);
    EXPECT_EQ(redirections, std::vector<std::string>{"--> config redirection to " + Path("missing.xml")});
    EXPECT_EQ(Loads("map.xml"), 0u);
}

TEST_F(RedirectTest, CyclesCountAsTargetsThatCannotBeOpened) {
    // A -> A: the repeat is not loaded; A answers from its own entries.
    Write(Path("A.xml"), Doc(Redirect(Path("A.xml")) + Terminal(7, "A")));
    std::string name;
    EXPECT_TRUE(Lookup(&name));
    EXPECT_EQ(name, "A");
    EXPECT_EQ(Loads("A.xml"), 1u);

    // A -> B -> A (through another spelling of A's path): B decides from its own entries.
    Write(Path("A.xml"), Doc(Redirect(Path("B.xml")) + Terminal(7, "A")));
    // The extra "/./" names the same file with different text, so comparing the paths as plain
    // strings would not notice the cycle.
    Write(Path("B.xml"), Doc(Redirect(root_ + "/./A.xml") + Terminal(7, "B")));
    EXPECT_TRUE(Lookup(&name));
    // For B the way back to A is a failed target, so B uses its own entry. A then takes B's answer
    // and never reaches its own.
    EXPECT_EQ(name, "B");
    EXPECT_EQ(Loads("A.xml"), 1u);
    EXPECT_EQ(Loads("B.xml"), 1u);
}

// A target that is not followed (repeated, or one level too deep) gets no redirection line.
TEST_F(RedirectTest, RefusedTargetsWriteNoRedirectionLine) {
    auto redirections = [this] {
        std::vector<std::string> lines;
        for (const std::string& m : log.Messages())
            if (m.rfind("--> config redirection to ", 0) == 0) lines.push_back(m.substr(26));
        return lines;
    };
    std::string name;
    Write(Path("A.xml"), Doc(Redirect(Path("A.xml")) + Terminal(7, "A")));
    EXPECT_TRUE(Lookup(&name));
    EXPECT_EQ(redirections(), std::vector<std::string>{});
    log.Clear();

    Write(Path("A.xml"), Doc(Redirect(Path("B.xml")) + Terminal(7, "A")));
    Write(Path("B.xml"), Doc(Redirect(root_ + "/./A.xml") + Terminal(7, "B")));
    EXPECT_TRUE(Lookup(&name));
    EXPECT_EQ(redirections(), std::vector<std::string>{Path("B.xml")});
}

// The first seven files hold ports 101 to 107, so none of them can answer. F8 treats its redirect
// to F9 as a failed target and falls back to its own entry.
TEST_F(RedirectTest, ChainDeeperThanEightFilesStopsAtTheEighth) {
    // F1 -> F2 -> ... -> F9, where F8 and F9 both hold the port.
    for (int i = 1; i <= 9; ++i) {
        const std::string next = i < 9 ? Redirect(Path("F" + std::to_string(i + 1) + ".xml")) : "";
        const std::string own = i >= 8 ? Terminal(7, "F" + std::to_string(i)) : Terminal(100 + i, "x");
        Write(Path("F" + std::to_string(i) + ".xml"), Doc(next + own));
    }
    // Lookup always starts at A.xml, so the first file takes that name. The chain is then A, F2
    // and so on up to F8, which makes eight files.
    std::rename(Path("F1.xml").c_str(), Path("A.xml").c_str());
    std::string name;
    EXPECT_TRUE(Lookup(&name));
    EXPECT_EQ(name, "F8");
    EXPECT_EQ(Loads("F8.xml"), 1u);
    EXPECT_EQ(Loads("F9.xml"), 0u);
}

// Listing ports looks only at the configured file itself, while a lookup by port follows the
// redirect. A port can therefore be found without being listed.
TEST_F(RedirectTest, RedirectOnlyFileListsNoPorts) {
    WriteConfig(Doc(Redirect(Path("B.xml"))));
    Write(Path("B.xml"), Doc(Terminal(7, "B")));
    CConfiguration c;
    uint16_t ports[4] = {};
    // Starts at a wrong value, so the zero checked below must have been written by the call.
    uint16_t count = 9;
    c.GetTerminalPorts(ports, 4, &count);
    EXPECT_EQ(count, 0);
    CDeviceInfo d;
    EXPECT_TRUE(c.GetTerminalByPort(7, &d));
    EXPECT_EQ(d.GetName(), "B");
}

// Unlike the port lookup, a target that parses but has no mapping path does not end the search:
// the file's own text is used. Each such target, missing file or cycle adds one failure line to
// the log.
TEST_F(RedirectTest, MappingPathFollowsRedirectsAndFallsBackToOwnText) {
    struct Case {
        const char* name;
        std::string a;
        std::string b;  // empty: no B.xml
        std::string expected;
        size_t failedLines;
    };
    const std::string own = "<MacMappingFilePath>/own/map.xml</MacMappingFilePath>";
    const Case cases[] = {
        {"own text", Doc(own), "", "/own/map.xml", 0},
        {"through a redirect", Doc(Redirect(Path("B.xml")) + own),
         Doc("<MacMappingFilePath>/b/map.xml</MacMappingFilePath>"), "/b/map.xml", 0},
        {"target without a path", Doc(Redirect(Path("B.xml")) + own), Doc(""), "/own/map.xml", 1},
        {"missing target", Doc(Redirect(Path("B.xml")) + own), "", "/own/map.xml", 1},
        {"cycle to itself", Doc(Redirect(Path("A.xml")) + own), "", "/own/map.xml", 1},
        {"empty element", Doc("<MacMappingFilePath></MacMappingFilePath>"), "", "", 0},
        {"no root", "<other>" + own + "</other>", "", "", 0},
        {"unparsable", "<root>", "", "", 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::remove(Path("B.xml").c_str());
        Write(Path("A.xml"), k.a);
        if (!k.b.empty()) Write(Path("B.xml"), k.b);
        CConfiguration c;
        // The lines are counted for each row, so those of the previous row must be gone.
        log.Clear();
        EXPECT_EQ(c.GetMacMappingFilePath(Path("A.xml")), k.expected);
        EXPECT_EQ(log.Count("--> redirection failed"), k.failedLines);
    }
    // Without a path: the configured file.
    WriteConfig(Doc(own));
    CConfiguration c;
    EXPECT_EQ(c.GetMacMappingFilePath(), "/own/map.xml");
}
