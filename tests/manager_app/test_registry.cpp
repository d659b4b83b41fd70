// Registry functions and the settings of Tessaly over temporary hive files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "manager/core/lumarkregistry.h"
#include "manager/core/lumarkrules.h"
#include "manager/core/lumarksettings.h"
#include "platform/regstore.h"
#include "platform/timing.h"
#include "tests/manager_app/apptest.h"

namespace {

using apptest::ScopedHives;
namespace LS = LumarkSettings;

// The base key "SOFTWARE\Verolt" joined with the section "Lumark". Tests that change the base key
// set it back to this value.
constexpr const char kKey[] = "SOFTWARE\\Verolt\\Lumark";

// Stores raw bytes of a type under the settings key of a hive file.
void Store(const std::string& hivePath, const char* name, uint32_t type, const std::string& bytes,
           const std::string& key = kKey) {
    // Goes past the registry functions and writes the bytes exactly as given, so tests can set up
    // values with a wrong size, a wrong type or no terminator. A failed ASSERT leaves this helper
    // but does not end the calling test.
    platform::RegStore store(hivePath, 0600);
    ASSERT_EQ(store.CreateKey(key), 0);
    ASSERT_EQ(store.SetValue(key, name, type, bytes.data(), static_cast<uint32_t>(bytes.size())), 0);
}

// Lowest byte first, as a REG_DWORD is stored: 8443 is 0x20FB and gives FB 20 00 00.
std::string Dword(uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

TEST(RegistrySubKey, BuildsFromBaseKeyAndSection) {
    // The longest section that fits: "SOFTWARE\Verolt\" has 16 characters, and 16 + 382 = 398. One
    // more, tried below, is too many.
    const std::string longest(382, 's');
    struct Case {
        const char* base;
        const char* section;
        std::string expected;
    } cases[] = {
        {"SOFTWARE\\Verolt", "Lumark", "SOFTWARE\\Verolt\\Lumark"},
        {"SOFTWARE\\Verolt", "", "SOFTWARE\\Verolt"},
        {"SOFTWARE\\Verolt", nullptr, "SOFTWARE\\Verolt"},
        {"", "Lumark", "Lumark"},
        {"SOFTWARE\\Verolt\\", "Lumark", "SOFTWARE\\Verolt\\Lumark"},
        {"SOFTWARE\\Verolt", longest.c_str(), "SOFTWARE\\Verolt\\" + longest},
    };
    for (const Case& c : cases) {
        // The separator is added only where it is needed: a base key ending in a backslash gets no
        // second one, and an empty base or section leaves none behind.
        ASSERT_TRUE(RegistrySetBaseKey(c.base));
        char buffer[kRegistrySubKeySize] = {};
        RegistryBuildSubKey(buffer, c.section);
        EXPECT_EQ(buffer, c.expected) << c.base << " + " << (c.section ? c.section : "(null)");
    }
    const std::string tooLong(383, 's');
    ASSERT_TRUE(RegistrySetBaseKey("SOFTWARE\\Verolt"));
    char buffer[kRegistrySubKeySize] = {};
    RegistryBuildSubKey(buffer, tooLong.c_str());
    // A name that does not fit gives an empty string rather than a cut one, since a cut name would
    // point to some other key.
    EXPECT_STREQ(buffer, "");
}

TEST(RegistrySubKey, BaseKeyHoldsAtMost259Characters) {
    EXPECT_TRUE(RegistrySetBaseKey(std::string(259, 'b').c_str()));
    EXPECT_FALSE(RegistrySetBaseKey(std::string(260, 'c').c_str()));
    char buffer[300];
    EXPECT_EQ(RegistryGetBaseKey(buffer, sizeof buffer), 0);
    // The refused 260 characters have left the earlier base key in place.
    EXPECT_EQ(std::string(buffer), std::string(259, 'b'));
    // 259 bytes have no room for the terminator of a 259-character key. The result is the length
    // of the key, so the caller needs a buffer at least one byte larger than that.
    EXPECT_EQ(RegistryGetBaseKey(buffer, 259), 259);  // too small: the length, buffer untouched
    // The base key is shared by the whole process, so it has to be put back for the tests that run
    // after this one.
    EXPECT_TRUE(RegistrySetBaseKey("SOFTWARE\\Verolt"));
}

TEST(RegistrySettings, EmptyRegistryGivesEveryDefault) {
    ScopedHives hives;
    EXPECT_EQ(LS::WebInterfacePort(), 443u);
    EXPECT_EQ(LS::Port(0), 0u);
    EXPECT_EQ(LS::ProtocolId(), 0u);
    EXPECT_EQ(LS::MaxDataPacketSize(), 0u);
    EXPECT_EQ(LS::ShowBroadcastAdressField(), 0u);
    EXPECT_EQ(LS::AllManufacturer(), 0u);
    EXPECT_EQ(LS::ShowDiagnosticsLogOnInit(), 0u);
    EXPECT_EQ(LS::SetAdminName(), 0u);
    EXPECT_EQ(LS::CtApi(), "");
    EXPECT_EQ(LS::LastFirmwareFileLocation(), "");
    EXPECT_EQ(LS::LastCertFileLocation(), "");
}

TEST(RegistrySettings, DwordReadsFallBackToTheDefault) {
    struct Case {
        const char* what;
        uint32_t type;
        std::string bytes;
        uint32_t web;       // as the main dialog's start reads it
        uint32_t download;  // with default 0
    } cases[] = {
        {"dword 8443", platform::REG_DWORD, Dword(8443), 8443, 8443},
        {"REG_SZ 443", platform::REG_SZ, std::string("443\0", 4), 443, 0},
        {"8-byte qword", platform::REG_QWORD, std::string(8, '\x01'), 443, 0},
        {"dword 0", platform::REG_DWORD, Dword(0), 443, 0},
        {"dword 65536", platform::REG_DWORD, Dword(65536), 443, 65536},
        {"dword 0xFFFFFFFF", platform::REG_DWORD, Dword(0xFFFFFFFF), 443, 0xFFFFFFFF},
    };
    // A value counts if its type is REG_DWORD: "443" as REG_SZ is also four bytes long and is
    // still ignored. The web port must lie within 1 to 65535 or becomes 443, while Port passes on
    // any stored number, such as 65536.
    for (const Case& c : cases) {
        ScopedHives hives;
        Store(hives.cuPath(), "Port", c.type, c.bytes);
        EXPECT_EQ(LS::WebInterfacePort(), c.web) << c.what;
        EXPECT_EQ(LS::Port(0), c.download) << c.what;
    }
    ScopedHives hives;
    // Creates the key with another value in it, so this covers a missing value inside an existing
    // key, not a missing key.
    Store(hives.cuPath(), "Other", platform::REG_DWORD, Dword(1));
    EXPECT_EQ(LS::Port(0), 0u) << "missing value";
}

TEST(RegistrySettings, StringReadsFollowTheBufferRules) {
    struct Case {
        const char* what;
        uint32_t type;
        std::string bytes;
        int32_t rc;
        std::string text;
    } cases[] = {
        {"1023-byte text", platform::REG_SZ, std::string(1023, 'a'), 0, std::string(1023, 'a')},
        {"1024 bytes, last not zero", platform::REG_SZ, std::string(1024, 'b'), 111, ""},
        {"1023 bytes and a zero", platform::REG_SZ, std::string(1023, 'c') + '\0', 0, std::string(1023, 'c')},
        {"binary of 1023 bytes and a zero", platform::REG_BINARY, std::string(1023, 'd') + '\0', 13, ""},
        {"1025 bytes", platform::REG_SZ, std::string(1025, 'e'), 234, ""},
    };
    // The buffer holds 1024 bytes. A text of 1023 without a zero still has room for one; 1024
    // bytes with no zero at the end give 111, and 1025 bytes do not fit and give 234. A binary
    // value gives 13 even when its bytes would make a good string.
    for (const Case& c : cases) {
        ScopedHives hives;
        Store(hives.cuPath(), "LastCertFileLocation", c.type, c.bytes);
        // The settings function hides the error code, so the failures look like an empty text; the
        // direct call below tells them apart.
        EXPECT_EQ(LS::LastCertFileLocation(), c.text) << c.what;
        char buffer[1024];
        EXPECT_EQ(RegistryReadString(HKEY_CURRENT_USER, "Lumark", "LastCertFileLocation", buffer, sizeof buffer,
                                     nullptr, true),
                  c.rc)
            << c.what;
    }
}

TEST(RegistrySettings, ReadStringCopiesOnlyADefaultThatFits) {
    ScopedHives hives;
    char buffer[8] = "keep";
    // The default needs 15 bytes with its terminator and the buffer has 8, so it is left out as a
    // whole instead of being cut.
    EXPECT_EQ(RegistryReadString(HKEY_CURRENT_USER, "Lumark", "CtApi", buffer, sizeof buffer, "toolongdefault", true),
              2);
    EXPECT_STREQ(buffer, "keep");
    // The result is still 2, value missing, although the default was copied. A caller cannot take
    // a nonzero result to mean that the buffer is unchanged.
    EXPECT_EQ(RegistryReadString(HKEY_CURRENT_USER, "Lumark", "CtApi", buffer, sizeof buffer, "dflt", true), 2);
    EXPECT_STREQ(buffer, "dflt");
}

TEST(RegistrySettings, SetAdminNameAsksTheMachineOnlyWhenTheUserHasNoReadableValue) {
    struct Case {
        const char* what;
        uint32_t cuType;  // 0: no value
        std::string cuBytes;
        uint32_t lmType;
        std::string lmBytes;
        uint32_t expected;
    } cases[] = {
        {"user 0, machine 1", platform::REG_DWORD, Dword(0), platform::REG_DWORD, Dword(1), 0},
        {"user missing, machine 1", 0, "", platform::REG_DWORD, Dword(1), 1},
        {"user REG_SZ of 2 bytes", platform::REG_SZ, std::string("1\0", 2), platform::REG_DWORD, Dword(1), 0},
        {"user REG_SZ of 6 bytes", platform::REG_SZ, std::string("abcde\0", 6), platform::REG_DWORD, Dword(1), 1},
        {"user missing, machine REG_SZ", 0, "", platform::REG_SZ, std::string("1\0", 2), 0},
        {"both missing", 0, "", 0, "", 0},
    };
    // What decides is whether the user's value fits into four bytes. A REG_SZ of 2 bytes does: it
    // counts as present, has the wrong type and gives 0 without asking the machine. One of 6 bytes
    // does not, so the machine's 1 is used.
    for (const Case& c : cases) {
        ScopedHives hives;
        // Type 0 stores nothing, and the key is not created in that hive either.
        if (c.cuType) Store(hives.cuPath(), "SetAdminName", c.cuType, c.cuBytes);
        if (c.lmType) Store(hives.lmPath(), "SetAdminName", c.lmType, c.lmBytes);
        EXPECT_EQ(LS::SetAdminName(), c.expected) << c.what;
    }
    ScopedHives hives;  // the user's key missing altogether
    Store(hives.lmPath(), "SetAdminName", platform::REG_DWORD, Dword(1));
    EXPECT_EQ(LS::SetAdminName(), 1u);
}

TEST(RegistrySettings, StringsRoundTripWithoutTerminator) {
    const std::string texts[] = {"abc", "/usr/lib/libctapi-ü.so", "say \"x\"", "C:\\dir\\file", "two\nlines", ""};
    for (const std::string& text : texts) {
        ScopedHives hives;
        ASSERT_TRUE(LS::SetCtApi(text));
        EXPECT_EQ(LS::CtApi(), text);
        // Reads the file through a store of its own, because the settings function would not show
        // whether a terminator had been written.
        platform::RegStore store(hives.cuPath(), 0600);
        uint32_t type = 0;
        char data[64];
        // Passed in as the size of the buffer and returned as the size of the value.
        uint32_t size = sizeof data;
        ASSERT_EQ(store.QueryValue(kKey, "CtApi", &type, data, &size), 0);
        EXPECT_EQ(type, platform::REG_SZ);
        // Counted in bytes, so a character such as "ü" adds more than one in UTF-8, and the empty
        // text is stored as a value of size 0.
        EXPECT_EQ(size, text.size()) << "no terminator is stored";
    }
}

TEST(RegistrySettings, WriteChangesOnlyItsValueAndKeepsThePrivateMode) {
    ScopedHives hives;
    hives.WriteCU("[SOFTWARE\\Verolt\\Lumark]\n\"Port\"=dword:000020fb\n[SOFTWARE\\Verolt\\Other]\n\"X\"=\"y\"\n");
    // With this mask, a file created with the usual 0666 would end up as 0644 and be readable by
    // others. The mode 0600 expected below therefore has to be asked for explicitly. The mask
    // applies to the whole process and is restored right after the write.
    const mode_t old = umask(022);
    ASSERT_TRUE(LS::SetShowDiagnosticsLogOnInit(1));
    umask(old);
    const std::string text = apptest::ReadFile(hives.cuPath());
    EXPECT_NE(text.find("\"Port\"=dword:000020fb"), std::string::npos);
    EXPECT_NE(text.find("\"X\"=\"y\""), std::string::npos);
    EXPECT_EQ(LS::ShowDiagnosticsLogOnInit(), 1u);
    // 0x20FB from the text written above: the other value was kept and can still be read as a
    // number.
    EXPECT_EQ(LS::Port(0), 8443u);
    struct stat st {};
    ASSERT_EQ(stat(hives.cuPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(RegistrySettings, EveryReadSeesTheFileAsItIsNow) {
    ScopedHives hives;
    hives.WriteCU("[SOFTWARE\\Verolt\\Lumark]\n\"Port\"=dword:000001bb\n");
    EXPECT_EQ(LS::Port(0), 443u);
    // The file is replaced behind the back of the registry functions; a value kept in memory would
    // still give 443.
    hives.WriteCU("[SOFTWARE\\Verolt\\Lumark]\n\"Port\"=dword:00001f90\n");
    EXPECT_EQ(LS::Port(0), 8080u);
}

TEST(RegistrySettings, ConcurrentWritersKeepEachOthersValues) {
    ScopedHives hives;
    platform::ScopedTiming timing;
    timing->registryLockWaitMs = 60000;  // neither writer gives up on a loaded machine
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    const char* name = child == 0 ? "LastCertFileLocation" : "LastFirmwareFileLocation";
    bool ok = true;
    for (int i = 0; i < 40; ++i) ok = LS::WriteString(name, "round " + std::to_string(i)) && ok;
    if (child == 0) _exit(ok ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(ok);
    EXPECT_EQ(LS::LastCertFileLocation(), "round 39");
    EXPECT_EQ(LS::LastFirmwareFileLocation(), "round 39");
}

TEST(RegistryFunctions, WritersWithoutSectionWriteUnderTheRoot) {
    ScopedHives hives;
    ASSERT_TRUE(RegistryWriteRootDwordCU("RootValue", 7));
    ASSERT_TRUE(RegistryWriteRootStringCU("RootText", "t"));
    // The last argument chooses the starting point: false reads from the root of the hive, true
    // from below the base key. The value written to the root is therefore not found by the second
    // read.
    EXPECT_EQ(RegistryReadDword(HKEY_CURRENT_USER, nullptr, "RootValue", 0, false), 7u);
    EXPECT_EQ(RegistryReadDword(HKEY_CURRENT_USER, nullptr, "RootValue", 0, true), 0u) << "not under the base key";
    ASSERT_TRUE(RegistryWriteSectionStringCU("Lumark", "CtApi", "/lib.so"));
    EXPECT_EQ(LS::CtApi(), "/lib.so");
    ASSERT_TRUE(RegistryWriteDwordLM("Lumark", "SetAdminName", 1));
    EXPECT_EQ(RegistryReadDwordLM("Lumark", "SetAdminName", 0), 1u);
    EXPECT_TRUE(RegistryDeleteValueLM("Lumark", "SetAdminName"));
    // The value has gone with the first call, and deleting something that is not there counts as a
    // failure.
    EXPECT_FALSE(RegistryDeleteValueLM("Lumark", "SetAdminName"));
    EXPECT_FALSE(RegistryDeleteValueLM("", "SetAdminName"));
}

TEST(RegistryFunctions, QueryFunctionsCloseTheirKeyAndCheckTheType) {
    ScopedHives hives;
    Store(hives.cuPath(), "Port", platform::REG_DWORD, Dword(4742));
    Store(hives.cuPath(), "Text", platform::REG_SZ, "abc");
    HKEY key = nullptr;
    ASSERT_EQ(RegistryOpenKeyCU("Lumark", KEY_READ, &key, true), 0);
    uint32_t value = 1;
    EXPECT_EQ(RegistryQueryDword("Port", &value, key), 0);  // key closed here
    EXPECT_EQ(value, 4742u);
    // The query before this closed the key, so it has to be opened again for the next one; the old
    // handle must not be used.
    ASSERT_EQ(RegistryOpenKeyCU("Lumark", KEY_READ, &key, true), 0);
    value = 1;
    // The result is 0 although nothing was stored. A caller has to set the variable beforehand,
    // because the result does not show a wrong type.
    EXPECT_EQ(RegistryQueryDword("Text", &value, key), 0);
    EXPECT_EQ(value, 1u) << "not a REG_DWORD: nothing stored";
    EXPECT_EQ(RegistryOpenKeyCU("Missing", KEY_READ, &key, true), 2);
    // The variable still held the handle closed by the last query; a failed open clears it, so no
    // stale handle is left to use.
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(RegistryOpenKeyCU("Lumark", KEY_READ, nullptr, true), -1);
}

// Fails DeleteKey for one path; everything else goes to the file hive.
class FailingDeleteHive : public IRegHive {
public:
    // Wraps a real file hive, so the calls that are passed on change the file, and the test can go
    // on with the same tree afterwards.
    FailingDeleteHive(std::string path, std::string failing) : inner_(MakeFileHive(path, 0600)), failing_(failing) {}
    int32_t OpenKey(const std::string& k) const override { return inner_->OpenKey(k); }
    int32_t CreateKey(const std::string& k) override { return inner_->CreateKey(k); }
    int32_t QueryValue(const std::string& k, const std::string& n, uint32_t* t, void* d, uint32_t* s) const override {
        return inner_->QueryValue(k, n, t, d, s);
    }
    int32_t SetValue(const std::string& k, const std::string& n, uint32_t t, const void* d, uint32_t s) override {
        return inner_->SetValue(k, n, t, d, s);
    }
    int32_t DeleteValue(const std::string& k, const std::string& n) override { return inner_->DeleteValue(k, n); }
    int32_t DeleteKey(const std::string& k) override { return k == failing_ ? 5 : inner_->DeleteKey(k); }
    int32_t EnumKey(const std::string& k, uint32_t i, std::string* n) const override { return inner_->EnumKey(k, i, n); }

private:
    std::unique_ptr<IRegHive> inner_;
    std::string failing_;
};

TEST(RegistryFunctions, DeleteKeyRecursiveRemovesATreeOrStopsAtTheFirstFailure) {
    apptest::TempDir dir;
    const std::string path = dir.File("registry.reg");
    apptest::WriteFile(path,
                       "[T\\A\\A1]\n\"v\"=dword:00000001\n[T\\A\\A2]\n[T\\B]\n\"w\"=dword:00000002\n[Other]\n");
    {
        RegistrySetHives(std::make_shared<FailingDeleteHive>(path, "T\\A\\A2"), nullptr);
        EXPECT_EQ(RegistryDeleteKeyRecursive(HKEY_CURRENT_USER, "T"), 5);
        // 2 means that the key does not exist. T must still be there, because it is deleted after
        // its children and one of them could not be removed.
        EXPECT_NE(RegistryHive(HKEY_CURRENT_USER)->OpenKey("T"), 2);
        EXPECT_EQ(RegistryHive(HKEY_CURRENT_USER)->OpenKey("T\\A\\A2"), 0);
        EXPECT_EQ(RegistryHive(HKEY_CURRENT_USER)->OpenKey("T\\B"), 0) << "children after the failure stay";
    }
    // A plain hive over the same file: the second attempt starts from what the failed one left and
    // now removes the rest of the tree.
    RegistrySetHives(MakeFileHive(path, 0600), nullptr);
    EXPECT_EQ(RegistryDeleteKeyRecursive(HKEY_CURRENT_USER, "T"), 0);
    EXPECT_EQ(RegistryHive(HKEY_CURRENT_USER)->OpenKey("T"), 2);
    EXPECT_EQ(RegistryHive(HKEY_CURRENT_USER)->OpenKey("Other"), 0);
    // An empty name is accepted and reported as success.
    EXPECT_EQ(RegistryDeleteKeyRecursive(HKEY_CURRENT_USER, ""), 0);
    // The hives are set for the whole process and point into the temporary directory, which goes
    // away at the end of this test.
    RegistrySetHives(nullptr, nullptr);
}

}  // namespace
