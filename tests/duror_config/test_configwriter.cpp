// duror.xml writers: what they change, what they leave, round trips and a failed save.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "duror/common/cconfiguration.h"
#include "duror/common/cdeviceinfo.h"
#include "tests/duror_config/config_fixture.h"

namespace {

// Builds a record with all six fields filled. The address text is the same for each record,
// whatever its type, so a test can see from the saved file whether the writer used AdditionalInfo
// for that type. Port 0 is allowed here, because some tests need it to be refused or to mean
// removal.
CDeviceInfo Record(const std::string& logicalName, uint16_t port, int32_t type) {
    CDeviceInfo d;
    d.SetName("Name " + logicalName);
    d.SetLogicalName(logicalName);
    d.SetAdditionalInfo("IP-Address=198.18.0.7;MAC-Address=0A:1E:5C:00:00:07;");
    d.SetCtApiDllName("libctapi.so");
    d.SetPort(port);
    d.SetConnectionType(type);
    return d;
}

}  // namespace

// Gives the tests two views of the saved file. FileTree compares parsed structure, so expected
// documents can be written without indentation. Tests that must prove exact layout or an untouched
// file compare the text from Read instead.
class WriterTest : public ConfigTest {
protected:
    std::string FileTree() const { return Tree(Read(ConfigPath())); }
    // F_OK asks only whether the path exists, which separates a file that was never created from
    // one with no content.
    bool Exists() const { return access(ConfigPath().c_str(), F_OK) == 0; }
};

TEST_F(WriterTest, NewFileStartsWithDeclarationAndRoot) {
    CConfiguration c;
    EXPECT_TRUE(c.SetOutputFlag(0, true));
    // This comparison is on exact text, so the declaration, the indent of four spaces per level
    // and the final newline are all fixed by it.
    EXPECT_EQ(Read(ConfigPath()),
              "<?xml version=\"1.0\" ?>\n<root>\n    <EnableDebugOutput>true</EnableDebugOutput>\n</root>\n");
    EXPECT_EQ(c.GetLastSaveError(), 0u);
    struct stat st {};
    ASSERT_EQ(stat(ConfigPath().c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also holds. There is no earlier file to take
    // a mode from here, so this is the mode of a newly created one.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// Types 0, 1 and 2 select EnableDebugOutput, EnableEventLogOutput and SearchLANDevices; 3 and -1
// lie outside the range and are refused. An existing element is changed where it stands and a
// missing one goes to the end of the root. A well-formed file with a different root is refused,
// while text that does not parse, such as a lone opening root tag, is replaced by a new document.
TEST_F(WriterTest, SetOutputFlagChangesOrAppendsTheElement) {
    struct Case {
        const char* before;
        int type;
        bool value;
        bool result;
        const char* after;  // null: file unchanged
    };
    const Case cases[] = {
        {"<root><EnableDebugOutput>TRUE</EnableDebugOutput><x/></root>", 0, false, true,
         "<root><EnableDebugOutput>false</EnableDebugOutput><x/></root>"},
        {"<root><EnableEventLogOutput></EnableEventLogOutput></root>", 1, true, true,
         "<root><EnableEventLogOutput>true</EnableEventLogOutput></root>"},
        {"<root><x/></root>", 2, true, true, "<root><x/><SearchLANDevices>true</SearchLANDevices></root>"},
        {"<root/>", 3, true, false, nullptr},
        {"<root/>", -1, true, false, nullptr},
        {"<other/>", 0, true, false, nullptr},
        {"<root>", 0, true, true,
         "<?xml version=\"1.0\" ?><root><EnableDebugOutput>true</EnableDebugOutput></root>"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.before);
        WriteConfig(k.before);
        CConfiguration c;
        EXPECT_EQ(c.SetOutputFlag(k.type, k.value), k.result);
        // Both sides are booleans: the text must be identical exactly when the call is refused. A
        // refused call may therefore not even reformat the file, and an accepted one must really
        // have written.
        EXPECT_EQ(Read(ConfigPath()) == k.before, k.after == nullptr);
        if (k.after != nullptr) {
            EXPECT_EQ(FileTree(), Tree(k.after));
        }
    }
}

// One object makes all the calls, so each step starts from the file the previous one saved. A path
// sets or replaces the element, and an empty path takes the whole element out rather than leaving
// it empty.
TEST_F(WriterTest, SetDebugToFileOutputSetsReplacesAndRemoves) {
    WriteConfig("<root><a>1</a></root>");
    CConfiguration c;
    // Removing an element that is not there must leave the other content as it was and must not
    // add an empty DebugToFileOutput.
    c.SetDebugToFileOutput("");
    EXPECT_EQ(FileTree(), Tree("<root><a>1</a></root>"));
    c.SetDebugToFileOutput("/tmp/one.log");
    EXPECT_EQ(FileTree(), Tree("<root><a>1</a><DebugToFileOutput>/tmp/one.log</DebugToFileOutput></root>"));
    c.SetDebugToFileOutput("/tmp/two.log");
    EXPECT_EQ(c.GetDebugToFileOutput(), "/tmp/two.log");
    c.SetDebugToFileOutput("");
    EXPECT_EQ(FileTree(), Tree("<root><a>1</a></root>"));
    // The two flag setters write to the same root, and their elements follow the remaining content
    // in the order of the calls.
    c.SetDebugOutput(true);
    c.SetEventLogOutput(false);
    EXPECT_EQ(FileTree(),
              Tree("<root><a>1</a><EnableDebugOutput>true</EnableDebugOutput>"
                   "<EnableEventLogOutput>false</EnableEventLogOutput></root>"));
}

TEST_F(WriterTest, AddTerminalWritesChildrenInOrderAndRoundTrips) {
    CConfiguration c;
    // The logical name contains colons and a number of its own, 4742, while the port to be stored
    // is 7. The lookup below therefore shows that the Port element is what counts, not the text of
    // the name.
    const CDeviceInfo lan = Record("198.18.0.7:4742:48", 7, ConnType::LAN);
    ASSERT_TRUE(c.AddTerminal(&lan));
    // Readers of the raw file see the children in this fixed order. Terminals did not exist before
    // the call, so it is created together with its first entry.
    EXPECT_EQ(Read(ConfigPath()),
              "<?xml version=\"1.0\" ?>\n<root>\n    <Terminals>\n        <Terminal>\n"
              "            <Name>Name 198.18.0.7:4742:48</Name>\n"
              "            <LogicalName>198.18.0.7:4742:48</LogicalName>\n"
              "            <AdditionalInfo>IP-Address=198.18.0.7;MAC-Address=0A:1E:5C:00:00:07;</AdditionalInfo>\n"
              "            <CtApiDllName>libctapi.so</CtApiDllName>\n"
              "            <Port>7</Port>\n"
              "            <ConnectionType>LAN</ConnectionType>\n"
              "        </Terminal>\n    </Terminals>\n</root>\n");
    // The record is read back from the saved file, so each text has to survive writing and parsing
    // unchanged.
    CDeviceInfo back;
    ASSERT_TRUE(c.GetTerminalByPort(7, &back));
    EXPECT_EQ(back.GetName(), lan.GetName());
    EXPECT_EQ(back.GetLogicalName(), lan.GetLogicalName());
    EXPECT_EQ(back.GetAdditionalInfo(), lan.GetAdditionalInfo());
    EXPECT_EQ(back.GetCtApiDllName(), lan.GetCtApiDllName());
    EXPECT_EQ(back.GetConnectionType(), ConnType::LAN);

    // Serial and USB records carry no AdditionalInfo; an empty text is written as an empty element.
    CDeviceInfo usb = Record("/dev/hidraw3", 8, ConnType::USB);
    // An empty DLL name still produces an element, whereas AdditionalInfo is left out altogether
    // for USB, although this record carries a text for it.
    usb.SetCtApiDllName("");
    ASSERT_TRUE(c.AddTerminal(&usb));
    const CDeviceInfo serial = Record("/dev/ttyS0", 9, ConnType::SERIAL);
    ASSERT_TRUE(c.AddTerminal(&serial));
    // LAN2DUROR has no text of its own in the writer: it is saved as UNKNOWN. It still gets its
    // AdditionalInfo, as a LAN record does.
    const CDeviceInfo proxy = Record("proxy", 10, ConnType::LAN2DUROR);
    ASSERT_TRUE(c.AddTerminal(&proxy));
    EXPECT_EQ(FileTree(),
              Tree("<?xml version=\"1.0\" ?><root><Terminals>"
                   "<Terminal><Name>Name 198.18.0.7:4742:48</Name><LogicalName>198.18.0.7:4742:48</LogicalName>"
                   "<AdditionalInfo>IP-Address=198.18.0.7;MAC-Address=0A:1E:5C:00:00:07;</AdditionalInfo>"
                   "<CtApiDllName>libctapi.so</CtApiDllName><Port>7</Port><ConnectionType>LAN</ConnectionType>"
                   "</Terminal>"
                   "<Terminal><Name>Name /dev/hidraw3</Name><LogicalName>/dev/hidraw3</LogicalName>"
                   "<CtApiDllName></CtApiDllName><Port>8</Port><ConnectionType>USB</ConnectionType></Terminal>"
                   "<Terminal><Name>Name /dev/ttyS0</Name><LogicalName>/dev/ttyS0</LogicalName>"
                   "<CtApiDllName>libctapi.so</CtApiDllName><Port>9</Port><ConnectionType>SERIAL</ConnectionType>"
                   "</Terminal>"
                   "<Terminal><Name>Name proxy</Name><LogicalName>proxy</LogicalName>"
                   "<AdditionalInfo>IP-Address=198.18.0.7;MAC-Address=0A:1E:5C:00:00:07;</AdditionalInfo>"
                   "<CtApiDllName>libctapi.so</CtApiDllName><Port>10</Port>"
                   "<ConnectionType>UNKNOWN</ConnectionType></Terminal>"
                   "</Terminals></root>"));
    // The array has room for eight, so the count of four comes from the entries with ports 7 to 10
    // and not from the limit.
    uint16_t ports[8];
    uint16_t count = 0;
    c.GetTerminalPorts(ports, 8, &count);
    EXPECT_EQ(count, 4);
}

// A refusal must leave the disk as it was: no file appears where there was none, and an existing
// one keeps its exact text.
TEST_F(WriterTest, AddTerminalRefusesWithoutWriting) {
    // The entry element is called T, so the duplicate has to be found by its LogicalName child and
    // not by the name of the entry.
    const std::string before = "<root><Terminals><T><LogicalName>dup</LogicalName><Port>3</Port></T></Terminals></root>";
    struct Case {
        const char* name;
        std::string file;  // empty: no file
        CDeviceInfo record;
    };
    // Each row has one reason to be refused. The duplicate uses port 9 while the file holds port
    // 3, so only the logical name clashes.
    const Case cases[] = {
        {"port 0", "", Record("new", 0, ConnType::LAN)},
        {"existing logical name", before, Record("dup", 9, ConnType::LAN)},
        {"no root", "<other/>", Record("new", 9, ConnType::LAN)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The file of the previous row must go first, otherwise the row without a file would start
        // with a leftover one.
        std::remove(ConfigPath().c_str());
        if (!k.file.empty()) WriteConfig(k.file);
        CConfiguration c;
        EXPECT_FALSE(c.AddTerminal(&k.record));
        if (k.file.empty()) {
            EXPECT_FALSE(Exists());
        } else {
            EXPECT_EQ(Read(ConfigPath()), k.file);
        }
    }
    CConfiguration c;
    EXPECT_FALSE(c.AddTerminal(nullptr));
}

// The entry is found by its logical name, which lets the port itself change, here from 7 to 17.
// Only elements that already hold text are replaced: the empty CtApiDllName stays empty although
// the record has a DLL name, and the second terminal is not touched.
TEST_F(WriterTest, UpdateTerminalReplacesOnlyElementsWithContent) {
    WriteConfig(
        "<root><Terminals>"
        "<Terminal><Name>old</Name><LogicalName>L</LogicalName><AdditionalInfo>a</AdditionalInfo>"
        "<CtApiDllName></CtApiDllName><Port>7</Port><ConnectionType>LAN2DUROR</ConnectionType></Terminal>"
        "<Terminal><Name>other</Name><LogicalName>M</LogicalName><Port>8</Port></Terminal>"
        "</Terminals></root>");
    CConfiguration c;
    CDeviceInfo read;
    ASSERT_TRUE(c.GetTerminalByPort(7, &read));
    // Reading knows the text LAN2DUROR, but the update below writes UNKNOWN for the same type, so
    // this value does not survive an update.
    EXPECT_EQ(read.GetConnectionType(), ConnType::LAN2DUROR);

    CDeviceInfo d = Record("L", 17, ConnType::LAN2DUROR);
    EXPECT_TRUE(c.UpdateTerminal(&d));
    EXPECT_EQ(FileTree(),
              Tree("<root><Terminals>"
                   "<Terminal><Name>Name L</Name><LogicalName>L</LogicalName>"
                   "<AdditionalInfo>IP-Address=198.18.0.7;MAC-Address=0A:1E:5C:00:00:07;</AdditionalInfo>"
                   "<CtApiDllName></CtApiDllName><Port>17</Port><ConnectionType>UNKNOWN</ConnectionType></Terminal>"
                   "<Terminal><Name>other</Name><LogicalName>M</LogicalName><Port>8</Port></Terminal>"
                   "</Terminals></root>"));

    // A serial record leaves AdditionalInfo alone.
    CDeviceInfo serial = Record("M", 8, ConnType::SERIAL);
    serial.SetAdditionalInfo("changed");
    EXPECT_TRUE(c.UpdateTerminal(&serial));
    EXPECT_TRUE(c.PortExists(8));
    EXPECT_EQ(c.GetConnectionTypeByPort(8), ConnType::UNKNOWN);  // M had no ConnectionType to replace
}

// The return value tells whether an entry was found, not whether the file changed. An unknown
// record is added and the call still returns false, while port 0 on a known logical name deletes
// the entry and returns true.
TEST_F(WriterTest, UpdateTerminalRemovesOnPortZeroAndAddsWhenAbsent) {
    WriteConfig("<root><Terminals><Terminal><LogicalName>L</LogicalName><Port>7</Port></Terminal></Terminals></root>");
    CConfiguration c;
    CDeviceInfo absent = Record("N", 9, ConnType::LAN);
    EXPECT_FALSE(c.UpdateTerminal(&absent));
    EXPECT_TRUE(c.TerminalExists(&absent));
    EXPECT_TRUE(c.PortExists(9));

    // Only the logical name and the zero port matter for the removal; the entry in the file has
    // port 7, which must be gone afterwards.
    CDeviceInfo zero = Record("L", 0, ConnType::LAN);
    EXPECT_TRUE(c.UpdateTerminal(&zero));
    EXPECT_FALSE(c.TerminalExists(&zero));
    EXPECT_FALSE(c.PortExists(7));
    EXPECT_FALSE(c.UpdateTerminal(nullptr));
}

// Two entries share the logical name L. One call removes just the first, so clearing duplicates
// takes one call for each.
TEST_F(WriterTest, RemoveTerminalTakesTheFirstMatchOnly) {
    const std::string before =
        "<root><Terminals><A><LogicalName>L</LogicalName><Port>1</Port></A><B><LogicalName>L</LogicalName>"
        "<Port>2</Port></B></Terminals></root>";
    WriteConfig(before);
    CConfiguration c;
    const CDeviceInfo l = Record("L", 1, ConnType::LAN);
    EXPECT_TRUE(c.RemoveTerminal(&l));
    EXPECT_EQ(FileTree(), Tree("<root><Terminals><B><LogicalName>L</LogicalName><Port>2</Port></B></Terminals></root>"));

    // The exact text is kept so that a call without a match can be shown to leave the file alone,
    // not just its structure.
    const std::string now = Read(ConfigPath());
    const CDeviceInfo none = Record("none", 1, ConnType::LAN);
    EXPECT_TRUE(c.RemoveTerminal(&none));  // "Terminals" exists: true, nothing saved
    EXPECT_EQ(Read(ConfigPath()), now);

    // Without a Terminals element the result is false, unlike the case above where the element
    // exists but holds no match.
    WriteConfig("<root/>");
    EXPECT_FALSE(c.RemoveTerminal(&l));
    std::remove(ConfigPath().c_str());
    EXPECT_FALSE(c.RemoveTerminal(&l));
    EXPECT_FALSE(c.TerminalExists(&l));
    EXPECT_FALSE(c.PortExists(1));
    // Neither the failed removal nor the two queries may create the missing file as a side effect.
    EXPECT_FALSE(Exists());
}

TEST_F(WriterTest, SaveKeepsTheModeOfTheReplacedFile) {
    WriteConfig("<root/>");
    // 0600 differs from the 0644 a new file gets, so a save that replaced the file without
    // carrying the mode over would show up.
    chmod(ConfigPath().c_str(), 0600);
    CConfiguration c;
    ASSERT_TRUE(c.SetOutputFlag(2, false));
    struct stat st {};
    ASSERT_EQ(stat(ConfigPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(WriterTest, FailedSaveLeavesOldFileWholeAndRecordsTheError) {
    // The text is 4020 bytes long, well above the 1024 byte limit set below, so the save cannot
    // complete.
    const std::string before = "<root><!--" + std::string(4000, 'c') + "--></root>";
    WriteConfig(before);
    // The file size limit and the signal setting apply to a whole process. A child takes them on,
    // so the test runner and later tests keep their own.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The new document is larger than the file size limit: the write fails with EFBIG.
        signal(SIGXFSZ, SIG_IGN);
        // Writing past this limit normally raises SIGXFSZ, which ends the process. With the signal
        // ignored the write returns an error instead, which is what the save has to handle.
        struct rlimit limit {1024, 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        CConfiguration c;
        // The setter returns true even though the save fails; the failure is visible only through
        // GetLastSaveError.
        const bool result = c.SetOutputFlag(0, true);
        // _exit leaves at once, without running the exit handlers or flushing the buffers copied
        // from the parent. The exit code is the only result the parent gets, so both conditions
        // are folded into it.
        _exit(result && c.GetLastSaveError() == EFBIG ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by a signal has no valid exit code, so this must hold before WEXITSTATUS is
    // read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Read(ConfigPath()), before);
    // The listing must hold the configuration file alone, so a failed save may not leave a partly
    // written temporary file beside it.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(DataDir())) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"duror.xml"});
}
