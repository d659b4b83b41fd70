/*
 * Runs the registry store against a real hive file in a fresh temporary directory, checking both
 * the exact text that changes write and the values and codes read back from written, hand-made,
 * broken and random text. The fixture only names the hive, in a sub-folder that does not exist
 * yet, so a test starts either with CreateKey, which makes folder and file, or by writing the file
 * itself. Tests often open a second store on the same path, so the file alone carries data from
 * writer to reader. Two tests fork; their children leave through _exit and report by exit status.
 * The last test checks default paths and needs no hive.
 */
#include "platform/regstore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/timing.h"
#include "platform/win32codes.h"
#include "testing/testfs/testfs.h"

namespace {

using namespace platform;

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }
// The added zero decides the form in the file: Bytes("/p") is 2f 70 and is written as quoted text,
// while Sz("/p") is 2f 70 00 and is written as a byte list.
std::vector<uint8_t> Sz(const std::string& s) {
    std::vector<uint8_t> v = Bytes(s);
    v.push_back(0);
    return v;
}

class RegStoreTest : public ::testing::Test {
protected:
    // Also called by hand from FileAndFolderModes, so it has to set every member anew and may not
    // count on running once per test.
    void SetUp() override {
        temp_ = std::make_unique<testfs::TempDir>();
        ASSERT_FALSE(temp_->path().empty());
        dir_ = temp_->path();
        // The verolt folder is deliberately left unmade: the mode test checks the permissions it
        // gets when the store creates it.
        path_ = dir_ + "/verolt/registry.reg";
    }

    void TearDown() override { temp_.reset(); }

    std::string FileText() const { return testfs::ReadFile(path_); }
    void WriteFile(const std::string& text) { testfs::WriteFile(path_, text); }
    // The value's type and bytes, or type 0xFFFFFFFF when the query fails.
    std::pair<uint32_t, std::vector<uint8_t>> Get(const RegStore& store, const std::string& key,
                                                  const std::string& name) {
        // Asks twice: a null buffer yields the size, then a buffer of that size takes the bytes.
        // For an empty value data() may be null, and the second call must succeed all the same.
        uint32_t type = 0, size = 0;
        // A failed query and an empty value both give empty bytes, so a caller that expects no
        // data has to compare the type as well.
        if (store.QueryValue(key, name, &type, nullptr, &size) != ERROR_SUCCESS) return {0xFFFFFFFF, {}};
        std::vector<uint8_t> data(size);
        EXPECT_EQ(store.QueryValue(key, name, &type, data.data(), &size), ERROR_SUCCESS);
        return {type, data};
    }

    std::unique_ptr<testfs::TempDir> temp_;
    std::string dir_, path_;
};

// The table fixes which form each value takes. The dword bytes bb 01 00 00 are little-endian and
// appear as 000001bb; a REG_DWORD of three bytes cannot be shown that way and falls back to
// hex(4). The umlaut literals are split before the "e" because a C++ hex escape takes every hex
// digit that follows, so \x9Fe would be a single character.
TEST_F(RegStoreTest, ValuesRoundTripByteExact) {
    RegStore store(path_, 0600);
    const std::string key = "SOFTWARE\\Verolt\\Lumark";
    ASSERT_EQ(store.CreateKey(key), ERROR_SUCCESS);
    struct Case {
        std::string name;
        uint32_t type;
        std::vector<uint8_t> data;
        const char* line;  // expected line in the file, or nullptr
    } cases[] = {
        {"Port", REG_DWORD, {0xbb, 0x01, 0, 0}, "\"Port\"=dword:000001bb\n"},
        {"CtApi", REG_SZ, Bytes("/usr/lib/libct.so"), "\"CtApi\"=\"/usr/lib/libct.so\"\n"},
        {"Esc", REG_SZ, Bytes("C:\\a \"b\""), "\"Esc\"=\"C:\\\\a \\\"b\\\"\"\n"},
        {"Umlaut", REG_SZ, Bytes("Gr\xC3\xB6\xC3\x9F" "e"), "\"Umlaut\"=\"Gr\xC3\xB6\xC3\x9F" "e\"\n"},
        {"Tab", REG_SZ, Bytes("a\tb"), "\"Tab\"=\"a\tb\"\n"},
        {"Empty", REG_SZ, {}, "\"Empty\"=\"\"\n"},
        // A terminator, a line break or bytes that are not UTF-8 need the byte list.
        {"Terminated", REG_SZ, Sz("/path"), "\"Terminated\"=hex(1):2f,70,61,74,68,00\n"},
        {"EmptyText", REG_SZ, Sz(""), "\"EmptyText\"=hex(1):00\n"},
        {"Newline", REG_SZ, Bytes("a\nb"), "\"Newline\"=hex(1):61,0a,62\n"},
        {"Return", REG_SZ, Bytes("a\rb"), "\"Return\"=hex(1):61,0d,62\n"},
        {"Latin1", REG_SZ, Bytes("\xE4"), "\"Latin1\"=hex(1):e4\n"},
        {"CutUtf8", REG_SZ, Bytes("\xC3"), "\"CutUtf8\"=hex(1):c3\n"},
        {"Blob", REG_BINARY, {0x00, 0xff, 0x10}, "\"Blob\"=hex:00,ff,10\n"},
        {"NoBlob", REG_BINARY, {}, "\"NoBlob\"=hex:\n"},
        {"Expand", REG_EXPAND_SZ, Sz("%HOME%"), nullptr},
        {"Multi", REG_MULTI_SZ, {'a', 0, 'b', 0, 0}, "\"Multi\"=hex(7):61,00,62,00,00\n"},
        {"Q", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}, "\"Q\"=hex(b):01,02,03,04,05,06,07,08\n"},
        {"ShortDword", REG_DWORD, {1, 2, 3}, "\"ShortDword\"=hex(4):01,02,03\n"},
        {"Odd type", 0x1234, {9}, "\"Odd type\"=hex(1234):09\n"},
        {"", REG_SZ, Bytes("default"), "@=\"default\"\n"},
        {"Na\"me\\x", REG_DWORD, {0, 0, 0, 0}, "\"Na\\\"me\\\\x\"=dword:00000000\n"},
    };
    // All cases go into one key, so their names must stay distinct even when case is ignored;
    // otherwise a later case would replace an earlier one.
    for (const Case& c : cases)
        ASSERT_EQ(store.SetValue(key, c.name, c.type, c.data.data(), static_cast<uint32_t>(c.data.size())),
                  ERROR_SUCCESS)
            << c.name;
    const std::string text = FileText();
    EXPECT_NE(text.find("[SOFTWARE\\Verolt\\Lumark]\n"), std::string::npos) << text;
    // A second store has seen none of the writes, so what it returns must have come from the file.
    RegStore reader(path_, 0600);
    for (const Case& c : cases) {
        auto [type, data] = Get(reader, key, c.name);
        EXPECT_EQ(type, c.type) << c.name;
        EXPECT_EQ(data, c.data) << c.name;
        // A case without an expected line is still checked for its round trip; only its layout in
        // the file is left open.
        if (c.line) {
            EXPECT_NE(text.find(c.line), std::string::npos) << c.name << "\n" << text;
        }
    }
}

TEST_F(RegStoreTest, HandWrittenFileIsRead) {
    // Mixes what an editor may leave behind: a byte order mark, both kinds of line end, a dword of
    // fewer than eight digits, a list continued after a backslash, and a name given twice.
    WriteFile(
        "\xEF\xBB\xBF; comment\r\n"
        "\r\n"
        "[software\\VEROLT\\Lumark]\r\n"
        "\"Port\"=dword:1BB\r\n"
        "\"CtApi\"=\"/opt/ct\\\\lib.so\"\r\n"
        "\"Long\"=hex:01,02,\\\r\n"
        "  03,04\r\n"
        "@=\"dflt\"\r\n"
        "\"Port\"=dword:00000050\r\n"
        "[SOFTWARE\\Verolt\\Quessel]\n"
        "\"bind-ip\"=\"10.0.0.1\"\n");
    RegStore store(path_, 0600);
    // The later of two equal names wins: Port is first 1BB, then 00000050, which gives the bytes
    // 50 00 00 00.
    EXPECT_EQ(Get(store, "SOFTWARE\\Verolt\\Lumark", "port").second, (std::vector<uint8_t>{0x50, 0, 0, 0}));
    // The file holds two backslashes here, four in the C++ literal, and the reader turns them into
    // one.
    EXPECT_EQ(Get(store, "Software\\Verolt\\Lumark", "CtApi").second, Bytes("/opt/ct\\lib.so"));
    EXPECT_EQ(Get(store, "Software\\Verolt\\Lumark", "Long").second, (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(Get(store, "Software\\Verolt\\Lumark", "").second, Bytes("dflt"));
    EXPECT_EQ(Get(store, "SOFTWARE\\Verolt\\Quessel", "bind-ip").second, Bytes("10.0.0.1"));
    // Parents of listed keys exist.
    EXPECT_EQ(store.OpenKey("SOFTWARE"), ERROR_SUCCESS);
    EXPECT_EQ(store.OpenKey("software\\verolt"), ERROR_SUCCESS);
    std::string child;
    // The headers spell the parent VEROLT and Verolt. Both must land in one key, or the index
    // would not reach two children.
    EXPECT_EQ(store.EnumKey("SOFTWARE\\Verolt", 0, &child), ERROR_SUCCESS);
    EXPECT_EQ(child, "Lumark");
    EXPECT_EQ(store.EnumKey("SOFTWARE\\Verolt", 1, &child), ERROR_SUCCESS);
    EXPECT_EQ(child, "Quessel");
    EXPECT_EQ(store.EnumKey("SOFTWARE\\Verolt", 2, &child), ERROR_NO_MORE_ITEMS);
    // A byte list with a terminator reads as it always did.
    WriteFile("[K]\n\"Old\"=hex(1):2f,70,00\n");
    // The same store object is used after the file was replaced, so it has to read the new text
    // and not what it read before.
    EXPECT_EQ(Get(store, "K", "Old"), std::make_pair(REG_SZ, Sz("/p")));
}

TEST_F(RegStoreTest, QueryFollowsTheWin32Rules) {
    RegStore store(path_, 0600);
    ASSERT_EQ(store.CreateKey("K"), ERROR_SUCCESS);
    const std::vector<uint8_t> text = Sz("abcdef");  // 7 bytes
    ASSERT_EQ(store.SetValue("K", "S", REG_SZ, text.data(), 7), ERROR_SUCCESS);

    // The size of 0 next to a real buffer does not matter here: a missing key is reported before
    // the buffer is looked at.
    uint32_t type = 0, size = 0;
    char buf[16];
    EXPECT_EQ(store.QueryValue("Missing", "S", &type, buf, &size), ERROR_FILE_NOT_FOUND);
    size = sizeof(buf);
    EXPECT_EQ(store.QueryValue("K", "Missing", &type, buf, &size), ERROR_FILE_NOT_FOUND);

    // The filler makes a partial copy visible when the next call fails.
    std::memset(buf, 'X', sizeof(buf));
    // One byte short of the 7 stored: the call fails, but size comes back as 7, so a caller can
    // allocate that much and ask again.
    size = 6;
    EXPECT_EQ(store.QueryValue("K", "S", &type, buf, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 7u);
    EXPECT_EQ(buf[0], 'X');  // untouched

    size = 7;
    // Cleared so that the check below sees a type set by this call and not one left by an earlier
    // call.
    type = 0;
    EXPECT_EQ(store.QueryValue("K", "S", &type, buf, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 7u);
    EXPECT_STREQ(buf, "abcdef");

    // With no buffer the incoming size is ignored and the needed size comes back. With neither
    // buffer nor size the call only tests that the value exists. A buffer without a size is
    // refused, since its length would be unknown.
    size = 0;
    EXPECT_EQ(store.QueryValue("K", "S", nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 7u);
    EXPECT_EQ(store.QueryValue("K", "S", nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(store.QueryValue("K", "S", nullptr, buf, nullptr), ERROR_INVALID_PARAMETER);
    // Value names compare ignoring case, as key names do.
    size = sizeof(buf);
    EXPECT_EQ(store.QueryValue("k", "s", nullptr, buf, &size), ERROR_SUCCESS);
}

TEST_F(RegStoreTest, KeysAndDeletion) {
    RegStore store(path_, 0600);
    EXPECT_EQ(store.OpenKey(""), ERROR_SUCCESS);  // the root exists even without a file
    EXPECT_EQ(store.OpenKey("A"), ERROR_FILE_NOT_FOUND);
    uint32_t one = 1;
    // SetValue does not create the key it writes to; only CreateKey does.
    EXPECT_EQ(store.SetValue("A", "v", REG_DWORD, &one, 4), ERROR_FILE_NOT_FOUND);

    bool created = false;
    // Missing parents are made along the way, which is why A\B can be opened below without having
    // been created itself.
    EXPECT_EQ(store.CreateKey("A\\B\\C", &created), ERROR_SUCCESS);
    EXPECT_TRUE(created);
    EXPECT_EQ(store.CreateKey("a\\b\\c", &created), ERROR_SUCCESS);
    EXPECT_FALSE(created);
    EXPECT_EQ(store.OpenKey("A\\B"), ERROR_SUCCESS);
    // B2 begins with the letters of B but is its sibling. If sub-keys were found by comparing bare
    // prefixes, deleting A\B further down would still be refused after C is gone.
    ASSERT_EQ(store.CreateKey("A\\B2"), ERROR_SUCCESS);
    ASSERT_EQ(store.SetValue("A\\B\\C", "v", REG_DWORD, &one, 4), ERROR_SUCCESS);
    // The root takes values like any key and is written under an empty header.
    ASSERT_EQ(store.SetValue("", "rootValue", REG_DWORD, &one, 4), ERROR_SUCCESS);
    EXPECT_NE(FileText().find("[]\n\"rootValue\"=dword:00000001"), std::string::npos) << FileText();

    EXPECT_EQ(store.DeleteKey("A\\B"), ERROR_ACCESS_DENIED);  // has a sub-key
    EXPECT_EQ(store.DeleteKey(""), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(store.DeleteKey("A\\X"), ERROR_FILE_NOT_FOUND);
    // C still holds the value v: values go with their key, and only sub-keys block a deletion.
    EXPECT_EQ(store.DeleteKey("a\\B\\c"), ERROR_SUCCESS);
    EXPECT_EQ(store.OpenKey("A\\B\\C"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(store.DeleteKey("A\\B"), ERROR_SUCCESS);

    std::string name;
    EXPECT_EQ(store.EnumKey("A", 0, &name), ERROR_SUCCESS);
    EXPECT_EQ(name, "B2");
    EXPECT_EQ(store.EnumKey("A", 1, &name), ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(store.EnumKey("Nope", 0, &name), ERROR_FILE_NOT_FOUND);

    EXPECT_EQ(store.DeleteValue("", "rootValue"), ERROR_SUCCESS);
    EXPECT_EQ(store.DeleteValue("", "rootValue"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(store.DeleteValue("Nope", "x"), ERROR_FILE_NOT_FOUND);

    ASSERT_EQ(store.SetValue("A", "x", REG_DWORD, &one, 4), ERROR_SUCCESS);
    // The length 2 counts the literal's terminator, so the value read back is Sz("t") and not
    // Bytes("t").
    ASSERT_EQ(store.SetValue("A", "y", REG_SZ, "t", 2), ERROR_SUCCESS);
    uint32_t type = 0;
    std::vector<uint8_t> data;
    // Index 1 is the second value, after x. Index 2 is one past the end and gives the code that
    // ends an enumeration.
    EXPECT_EQ(store.EnumValue("A", 1, &name, &type, &data), ERROR_SUCCESS);
    EXPECT_EQ(name, "y");
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(data, Sz("t"));
    EXPECT_EQ(store.EnumValue("A", 2, &name, &type, &data), ERROR_NO_MORE_ITEMS);

    // Names that the file could not hold are refused.
    EXPECT_EQ(store.SetValue("A", "bad\nname", REG_DWORD, &one, 4), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(store.CreateKey("bad\nkey"), ERROR_INVALID_PARAMETER);
}

// Store b is opened before the hive exists and is never reopened. It must see a change made
// through a, then one written straight to the file immediately after a read, which a cache relying
// on coarse file times could miss.
TEST_F(RegStoreTest, ReadsSeeOtherWritersAtOnce) {
    RegStore a(path_, 0600), b(path_, 0600);
    ASSERT_EQ(a.CreateKey("K"), ERROR_SUCCESS);
    uint32_t v = 5;
    ASSERT_EQ(a.SetValue("K", "n", REG_DWORD, &v, 4), ERROR_SUCCESS);
    EXPECT_EQ(Get(b, "K", "n").second, (std::vector<uint8_t>{5, 0, 0, 0}));
    WriteFile("[K]\n\"n\"=dword:00000007\n");
    EXPECT_EQ(Get(b, "K", "n").second, (std::vector<uint8_t>{7, 0, 0, 0}));
}

// The folder's mode follows from the file's: whoever may read the file may also read and enter the
// folder, so 0600 goes with 0700 and 0644 with 0755.
TEST_F(RegStoreTest, FileAndFolderModes) {
    struct Case {
        mode_t file, folder;
    } cases[] = {{0600, 0700}, {0644, 0755}};
    for (const Case& c : cases) {
        // A new directory for each round; otherwise the second round would find the folder of the
        // first and its mode would prove nothing.
        TearDown();
        SetUp();
        // With the mask cleared, the modes seen are the ones the store asked for. Under the common
        // mask 022 a file requested as 0666 would pass for 0644.
        mode_t old = umask(0);
        RegStore store(path_, c.file);
        ASSERT_EQ(store.CreateKey("K"), ERROR_SUCCESS);
        umask(old);
        struct stat st{};
        ASSERT_EQ(stat(path_.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, c.file);
        ASSERT_EQ(stat((dir_ + "/verolt").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, c.folder);
        // Only the hive and its lock file: no temporary file is left behind.
        EXPECT_EQ(std::system(("test \"$(ls -A '" + dir_ + "/verolt' | tr '\\n' ' ')\" = 'registry.reg registry.reg.lock '").c_str()), 0);
        // The lock file stays 0600 even beside a hive that everyone may read, because a user who
        // could open it could also lock it and hold up changes.
        ASSERT_EQ(stat((path_ + ".lock").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
}

TEST_F(RegStoreTest, ChangeOfAHiveThatMayNotBeWrittenIsRefused) {
    // Kept in a lambda because it runs either in this process or in a forked child, depending on
    // who runs the test.
    auto body = [&] {
        RegStore store(path_, 0644);
        ASSERT_EQ(store.CreateKey("K"), ERROR_SUCCESS);
        uint32_t v = 1;
        ASSERT_EQ(store.SetValue("K", "n", REG_DWORD, &v, 4), ERROR_SUCCESS);
        chmod(path_.c_str(), 0444);
        // The folder loses its write bits too: in a writable folder a read-only file can still be
        // replaced by renaming another over it.
        chmod((dir_ + "/verolt").c_str(), 0555);
        // K exists already, so nothing would change, yet the call still reports that the hive
        // cannot be written.
        EXPECT_EQ(store.CreateKey("K"), ERROR_ACCESS_DENIED);
        EXPECT_EQ(store.SetValue("K", "n", REG_DWORD, &v, 4), ERROR_ACCESS_DENIED);
        EXPECT_EQ(store.DeleteValue("K", "n"), ERROR_ACCESS_DENIED);
        EXPECT_EQ(store.OpenKey("K"), ERROR_SUCCESS);  // reading still works
        chmod(path_.c_str(), 0000);
        EXPECT_EQ(store.OpenKey("K"), ERROR_ACCESS_DENIED);
        // Write permission comes back so that an unprivileged user can empty and remove the
        // directory afterwards.
        chmod((dir_ + "/verolt").c_str(), 0755);
        chmod(path_.c_str(), 0644);
    };
    if (geteuid() != 0) {
        body();
        return;
    }
    // Root may write anywhere: run the case as an unprivileged user.
    ASSERT_EQ(chown(dir_.c_str(), 65534, 65534), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The group goes first: after setuid the process no longer has the right to change it.
        // Exit status 2 marks a failed switch, apart from the 1 for failed checks.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        body();
        // _exit skips destructors, so the child does not delete the directory its parent still
        // uses, nor go on to run further tests. Failures recorded in the child stay in its memory,
        // and only the status carries them over.
        _exit(HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(RegStoreTest, ConcurrentWritersLoseNothing) {
    {
        // Seeds the key, which SetValue would not create, and a value that no writer touches, so
        // the reader below knows what it must find.
        RegStore store(path_, 0600);
        ASSERT_EQ(store.CreateKey("K"), ERROR_SUCCESS);
        uint32_t base = 42;
        ASSERT_EQ(store.SetValue("K", "base", REG_DWORD, &base, 4), ERROR_SUCCESS);
    }
    constexpr int kProcesses = 4, kThreads = 2, kValues = 25;
    // Eight writers at once on a loaded machine: a wait long enough that no change gives up.
    ScopedTiming timing;
    // Set before the forks so that the children inherit it with the copied memory.
    timing->registryLockWaitMs = 60000;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            bool ok = true;
            auto work = [&](int t) {
                // Each thread has a store of its own, so the writers meet only at the file and its
                // lock.
                RegStore store(path_, 0600);
                for (int i = 0; i < kValues; ++i) {
                    // The number tells its writer: process 3, thread 1, step 24 gives 31024. No
                    // two writers share a name, so a missing one means a lost change.
                    uint32_t v = static_cast<uint32_t>(p * 10000 + t * 1000 + i);
                    std::string name = "v" + std::to_string(v);
                    if (store.SetValue("K", name, REG_DWORD, &v, 4) != ERROR_SUCCESS) ok = false;
                }
            };
            std::thread a(work, 0), b(work, 1);
            a.join();
            b.join();
            _exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    // Meanwhile a reader never sees a half-written hive.
    RegStore reader(path_, 0600);
    int torn = 0;
    for (int i = 0; i < 300; ++i) {
        uint32_t got = 0, size = 4;
        // An error counts as torn just as a wrong number does: readers must get the old or the new
        // hive at any moment.
        if (reader.QueryValue("K", "base", nullptr, &got, &size) != ERROR_SUCCESS || got != 42) ++torn;
    }
    EXPECT_EQ(torn, 0);
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    RegStore store(path_, 0600);
    int count = 0;
    std::string name;
    while (store.EnumValue("K", static_cast<uint32_t>(count), &name, nullptr, nullptr) == ERROR_SUCCESS) ++count;
    // 4 processes times 2 threads times 25 values, plus "base", makes 201.
    EXPECT_EQ(count, kProcesses * kThreads * kValues + 1);
    for (int p = 0; p < kProcesses; ++p)
        for (int t = 0; t < kThreads; ++t)
            for (int i = 0; i < kValues; ++i) {
                uint32_t v = static_cast<uint32_t>(p * 10000 + t * 1000 + i);
                uint32_t got = 0, size = 4;
                EXPECT_EQ(store.QueryValue("K", "v" + std::to_string(v), nullptr, &got, &size), ERROR_SUCCESS);
                EXPECT_EQ(got, v);
            }
}

// Every text but the first holds "ok"=dword:1 among damaged lines: bad digits, an unclosed quote,
// a value before any header, a list or name cut off by the end of the file. Damage may cost its
// own line but not the good one.
TEST_F(RegStoreTest, MalformedFilesNeverFailAReader) {
    const char* files[] = {
        "[K",
        "[K]\n\"a\"=hex:zz\n\"b\"=dword:123456789\n\"c\"=dword:\n\"d\"=\"open\n\"e\"=hex(:01\n\"ok\"=dword:1\n",
        "[K]\n\"a\"=hex:01,\n\"b\"=hex:0\n\"c\"=\"x\"trailing\n\"d\"\n=\n\"ok\"=dword:1\n",
        "\"orphan\"=dword:1\n[K]\n\"ok\"=dword:1\n[-K2]\n\"x\"=dword:2\n",
        "[K]\n\"ok\"=dword:1\n\"tail\"=hex:01,\\",
        "[]]]\n[\\\\K\\\\]\n\"ok\"=dword:1\n",
        "[K]\n\"ok\"=dword:1\n\"\\",
    };
    for (const char* text : files) {
        WriteFile(text);
        RegStore store(path_, 0600);
        std::string name;
        // Nothing is compared here; the walk has to end without a crash.
        for (uint32_t i = 0; store.EnumValue("K", i, &name, nullptr, nullptr) == ERROR_SUCCESS; ++i) {
        }
        auto value = Get(store, "K", "ok");
        // Only the lone "[K" has no quote, and so no value to look for.
        if (std::strchr(text, '"') != nullptr) {
            EXPECT_EQ(value.second, (std::vector<uint8_t>{1, 0, 0, 0})) << text;
            // A change keeps what could be read.
            uint32_t v = 2;
            EXPECT_EQ(store.SetValue("K", "new", REG_DWORD, &v, 4), ERROR_SUCCESS);
            EXPECT_EQ(Get(store, "K", "ok").second, (std::vector<uint8_t>{1, 0, 0, 0})) << text;
        }
    }
    // Random bytes, with and without a plausible start.
    std::mt19937 rng(12345);
    // The seed is fixed, so each run tries the same texts. Odd rounds begin inside a quoted name
    // under [K], which takes the reader deeper than pure noise would.
    for (int round = 0; round < 200; ++round) {
        std::string text = round % 2 ? "[K]\n\"" : "";
        size_t len = rng() % 300;
        const char alphabet[] = "[]\\\"=@:,;#\n\r\t hexdword(0123456789abcdefK\x00\xC3\xFF";
        // Subtracting 1 drops only the literal's own terminator; the zero byte inside the alphabet
        // stays and can be drawn.
        for (size_t i = 0; i < len; ++i) text.push_back(alphabet[rng() % (sizeof(alphabet) - 1)]);
        WriteFile(text);
        RegStore store(path_, 0600);
        std::string name;
        std::vector<uint8_t> data;
        // No result is checked: the walk over top-level keys and their values must end, whatever
        // the text was.
        for (uint32_t i = 0; store.EnumKey("", i, &name) == ERROR_SUCCESS; ++i) {
            for (uint32_t j = 0; store.EnumValue(name, j, nullptr, nullptr, &data) == ERROR_SUCCESS; ++j) {
            }
        }
    }
}

// The variables are changed for the whole process and not restored, so tests that run later in it
// see these values.
TEST(RegStoreDefaults, HivePaths) {
    setenv("XDG_CONFIG_HOME", "/tmp/xdg-test", 1);
    EXPECT_EQ(CurrentUserHivePath(), "/tmp/xdg-test/verolt/registry.reg");
    setenv("XDG_CONFIG_HOME", "relative", 1);  // invalid: ignored
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(CurrentUserHivePath(), "/home/someone/.config/verolt/registry.reg");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(CurrentUserHivePath(), "/home/someone/.config/verolt/registry.reg");
    EXPECT_EQ(LocalMachineHivePath(), "/etc/verolt/registry.reg");
    EXPECT_EQ(OpenLocalMachineStore()->Path(), "/etc/verolt/registry.reg");
}

}  // namespace
