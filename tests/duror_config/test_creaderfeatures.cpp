// Reader features file: defaults, reader entries chosen by a piece of the reader name, values.
#include <sys/stat.h>

#include "duror/common/creaderfeatures.h"
#include "tests/duror_config/config_fixture.h"

namespace {

// The eleven features and ReaderFound in one comparable text.
std::string Summary(const CReaderFeatures& f) {
    // The two texts and the port are always printed, but a flag appears only when true. A features
    // object with nothing set therefore reads "dll= pin= port=0", and an unexpected flag breaks
    // the comparison as surely as a missing one.
    std::string s;
    s += "dll=" + f.CtApiDllName + " pin=" + f.SecurePinEntryModule + " port=" + std::to_string(f.AbsolutePort);
    auto flag = [&](const char* name, bool value) {
        if (value) s += std::string(" ") + name;
    };
    flag("Format2PINWorkAround", f.Format2PINWorkAround);
    flag("HBCI", f.HBCI);
    flag("Contactless", f.Contactless);
    flag("SynchronousChipCards", f.SynchronousChipCards);
    flag("ProcessorChipCards", f.ProcessorChipCards);
    flag("UseSecurePinEntryModule", f.UseSecurePinEntryModule);
    flag("UseIODialog", f.UseIODialog);
    flag("SupportsSecurePinEntry", f.SupportsSecurePinEntry);
    flag("found", f.ReaderFound);
    return s;
}

// Both sections are always present, even when empty, so rows about defaults and rows about reader
// entries use the same document shape.
std::string File(const std::string& defaults, const std::string& readers) {
    return "<ctqlmreaders><DefaultValues>" + defaults + "</DefaultValues><Readers>" + readers +
           "</Readers></ctqlmreaders>";
}

// The name is the piece of text to be searched for in the real reader name, not necessarily the
// full name.
std::string Reader(const std::string& name, const std::string& body) {
    return "<Reader><Name>" + name + "</Name>" + body + "</Reader>";
}

}  // namespace

class FeaturesTest : public ConfigTest {
protected:
    std::string FeaturesPath() const { return DataFile("ctqlmreaders.xml"); }
};

// The constructor without a reader name only works out the path. HBCI stays false although the
// file says true, because nothing is loaded yet.
TEST_F(FeaturesTest, DefaultConstructionBuildsPathAndReadsNothing) {
    Write(FeaturesPath(), File("<HBCI>true</HBCI>", ""));
    CReaderFeatures f;
    EXPECT_EQ(f.FilePath, FeaturesPath());
    EXPECT_EQ(f.GetFeaturesFilePath(), FeaturesPath());
    EXPECT_FALSE(f.HBCI);
    // A cleared path is built again by the getter, so callers do not depend on the field still
    // being filled.
    f.FilePath.clear();
    EXPECT_EQ(f.GetFeaturesFilePath(), FeaturesPath());
}

// No file is written beforehand, so the data folder can only come from the constructor.
TEST_F(FeaturesTest, DefaultConstructionOnEmptyRootCreatesFolders) {
    CReaderFeatures f;
    struct stat st {};
    ASSERT_EQ(stat(DataDir().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(FeaturesTest, FileAndReaderNameGiveFeatures) {
    struct Case {
        const char* name;
        std::string file;  // empty: no file
        const char* reader;
        const char* expected;
    };
    const std::string all =
        "<CtApiDllName>libct.so</CtApiDllName><Format2PINWorkAround>true</Format2PINWorkAround><HBCI>true</HBCI>"
        "<SecurePinEntryModule>spe</SecurePinEntryModule><AbsolutePort>5</AbsolutePort>"
        "<Contactless>true</Contactless><SynchronousChipCards>true</SynchronousChipCards>"
        "<ProcessorChipCards>true</ProcessorChipCards><UseSecurePinEntryModule>true</UseSecurePinEntryModule>"
        "<UseIODialog>true</UseIODialog><SupportsSecurePinEntry>true</SupportsSecurePinEntry>";
    const Case cases[] = {
        {"no file", "", "Card Reader", "dll= pin= port=0"},
        {"defaults with every element", File(all, ""), "Card Reader",
         "dll=libct.so pin=spe port=5 Format2PINWorkAround HBCI Contactless SynchronousChipCards "
         "ProcessorChipCards UseSecurePinEntryModule UseIODialog SupportsSecurePinEntry"},
        {"only UseIODialog TRUE", File("<UseIODialog>TRUE</UseIODialog>", ""), "x", "dll= pin= port=0 UseIODialog"},
        {"blanks and case", File("<UseIODialog> tRuE </UseIODialog>", ""), "x", "dll= pin= port=0 UseIODialog"},
        {"true1", File("<UseIODialog>true1</UseIODialog>", ""), "x", "dll= pin= port=0"},
        {"comment counts as text", File("<UseIODialog><!--true--></UseIODialog>", ""), "x",
         "dll= pin= port=0 UseIODialog"},
        {"name piece in Card Reader", File("", Reader("Reader", "<HBCI>true</HBCI>")), "Card Reader",
         "dll= pin= port=0 HBCI found"},
        {"name piece in Reader X", File("", Reader("Reader", "<HBCI>true</HBCI>")), "Reader X",
         "dll= pin= port=0 HBCI found"},
        {"name piece is case-sensitive", File("", Reader("Reader", "<HBCI>true</HBCI>")), "card reader",
         "dll= pin= port=0"},
        {"last matching entry wins",
         File("", Reader("Rea", "<ProcessorChipCards>true</ProcessorChipCards>") +
                      Reader("der", "<ProcessorChipCards>no</ProcessorChipCards>")),
         "Reader", "dll= pin= port=0 found"},
        {"entry without or with empty element keeps default",
         File("<SynchronousChipCards>true</SynchronousChipCards>",
              Reader("R", "") + Reader("R", "<SynchronousChipCards></SynchronousChipCards>")),
         "R", "dll= pin= port=0 SynchronousChipCards found"},
        {"entry without Name or with an empty one never applies",
         File("", "<Reader><HBCI>true</HBCI></Reader><Reader><Name></Name><HBCI>true</HBCI></Reader>"), "R",
         "dll= pin= port=0"},
        {"Name holding only an empty comment never applies",
         File("", "<Reader><Name><!----></Name><HBCI>true</HBCI></Reader>"), "R", "dll= pin= port=0"},
        {"port 12abc", File("<AbsolutePort>12abc</AbsolutePort>", ""), "x", "dll= pin= port=12"},
        {"port abc", File("<AbsolutePort>abc</AbsolutePort>", ""), "x", "dll= pin= port=0"},
        {"port 70000", File("<AbsolutePort>70000</AbsolutePort>", ""), "x", "dll= pin= port=4464"},
        {"port 99999999999", File("<AbsolutePort>99999999999</AbsolutePort>", ""), "x", "dll= pin= port=65535"},
        {"entry port abc over default 5",
         File("<AbsolutePort>5</AbsolutePort>", Reader("x", "<AbsolutePort>abc</AbsolutePort>")), "x",
         "dll= pin= port=0 found"},
        {"module from the entry",
         File("<SecurePinEntryModule>a</SecurePinEntryModule>",
              Reader("x", "<SecurePinEntryModule>b</SecurePinEntryModule>")),
         "x", "dll= pin=b port=0 found"},
        {"empty module in the entry keeps the default",
         File("<SecurePinEntryModule>a</SecurePinEntryModule>",
              Reader("x", "<SecurePinEntryModule></SecurePinEntryModule>")),
         "x", "dll= pin=a port=0 found"},
        {"match carrying only Name", File(all, Reader("x", "")), "x",
         "dll=libct.so pin=spe port=5 Format2PINWorkAround HBCI Contactless SynchronousChipCards "
         "ProcessorChipCards UseSecurePinEntryModule UseIODialog SupportsSecurePinEntry found"},
        {"entry switches a default off", File(all, Reader("x", "<HBCI>false</HBCI>")), "x",
         "dll=libct.so pin=spe port=5 Format2PINWorkAround Contactless SynchronousChipCards "
         "ProcessorChipCards UseSecurePinEntryModule UseIODialog SupportsSecurePinEntry found"},
        {"root with another name", "<readers>" + File(all, "") + "</readers>", "x", "dll= pin= port=0"},
        {"malformed", "<ctqlmreaders><DefaultValues><HBCI>true</HBCI>", "x", "dll= pin= port=0"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::remove(FeaturesPath().c_str());
        if (!k.file.empty()) Write(FeaturesPath(), k.file);
        CReaderFeatures f(k.reader);
        EXPECT_EQ(Summary(f), k.expected);
    }
}

// Copies carry the loaded values, the path and the found mark, and can be loaded again on their
// own.
TEST_F(FeaturesTest, CopyKeepsPathAndFoundAndReloadWithoutFileKeepsValues) {
    Write(FeaturesPath(), File("<HBCI>true</HBCI>", Reader("R", "<UseIODialog>true</UseIODialog>")));
    CReaderFeatures f("R1");
    CReaderFeatures copy = f;
    EXPECT_EQ(copy.FilePath, FeaturesPath());
    EXPECT_EQ(Summary(copy), "dll= pin= port=0 HBCI UseIODialog found");

    std::remove(FeaturesPath().c_str());
    // With the file gone, the values from the earlier load stay, but the found mark is cleared
    // because no entry was matched this time.
    copy.LoadFeatures("R1");
    EXPECT_EQ(Summary(copy), "dll= pin= port=0 HBCI UseIODialog");

    CReaderFeatures assigned;
    assigned = f;
    EXPECT_EQ(Summary(assigned), Summary(f));
    // The file was removed above and must be back before the next load, otherwise that load would
    // just keep the old values.
    Write(FeaturesPath(), File("<HBCI>true</HBCI>", Reader("R", "<UseIODialog>true</UseIODialog>")));
    f.LoadFeatures(nullptr);  // no reader name: only the defaults apply
    // UseIODialog came from the reader entry of the first load. Its absence shows that a load that
    // does read the file starts from cleared values instead of adding to the old ones.
    EXPECT_EQ(Summary(f), "dll= pin= port=0 HBCI");
}

// The helpers take a null node as a missing element, so the result of FirstChild can be passed on
// without a check. An element without children has no text, while "no" counts as text but not as
// true.
TEST_F(FeaturesTest, ElementTextHelpers) {
    TiXmlDocument doc;
    doc.Parse("<r><a>TRUE</a><b/><c>no</c></r>");
    // The nodes belong to the document, so they are valid only while doc exists.
    const TiXmlNode* r = doc.FirstChild("r");
    EXPECT_TRUE(CReaderFeatures::IsTrueElement(r->FirstChild("a")));
    EXPECT_FALSE(CReaderFeatures::IsTrueElement(r->FirstChild("b")));
    EXPECT_FALSE(CReaderFeatures::IsTrueElement(r->FirstChild("c")));
    EXPECT_FALSE(CReaderFeatures::IsTrueElement(nullptr));
    EXPECT_TRUE(CReaderFeatures::HasElementText(r->FirstChild("c")));
    EXPECT_FALSE(CReaderFeatures::HasElementText(r->FirstChild("b")));
}
