// Files cut inside a multi-byte UTF-8 character: every reader refuses them without reading past
// the text (the sanitizer build catches a read beyond the buffer).
#include <tinyxml.h>

#include "duror/common/cconfiguration.h"
#include "duror/common/cdeviceinfo.h"
#include "duror/common/cmacmapping.h"
#include "duror/common/configxml.h"
#include "duror/common/creaderfeatures.h"
#include "tests/duror_config/config_fixture.h"
#include "tests/duror_config/guardpages.h"

namespace {

const char* const kCutFiles[] = {
    "xml-utf8-cut-element.xml",                // BOM, <t>, a lone lead byte
    "xml-utf8-cut-attribute-bom.xml",          // attribute value cut inside a character, BOM
    "xml-utf8-cut-attribute-declaration.xml",  // the same after a declaration
    "duror-cut-inside-umlaut.xml",             // the writers' own format cut inside an umlaut
};

}  // namespace

class CutFileTest : public ConfigTest {
protected:
    static std::string Fixture(const char* name) { return Read(std::string(BAD_INPUTS_DIR "/") + name); }
};

TEST_F(CutFileTest, EveryReaderRefusesAFileCutInsideACharacter) {
    for (const char* name : kCutFiles) {
        SCOPED_TRACE(name);
        const std::string bytes = Fixture(name);
        ASSERT_FALSE(bytes.empty());
        WriteConfig(bytes);
        Write(DataFile("ClientTerminalMapping.xml"), bytes);
        Write(DataFile("ctqlmreaders.xml"), bytes);
        guardpages::Scope guard;  // a read past the parser's buffer crashes

        TiXmlDocument doc;
        EXPECT_FALSE(ConfigXml::LoadFile(doc, ConfigPath()));
        EXPECT_FALSE(ConfigXml::ParseText(doc, bytes));

        CConfiguration config;
        uint16_t ports[4] = {};
        uint16_t count = 99;
        config.GetTerminalPorts(ports, 4, &count);
        EXPECT_EQ(count, 0u);
        CConfiguration fromText;
        fromText.SetXmlText(bytes.c_str());
        CDeviceInfo record;
        int32_t error = 0;
        EXPECT_TRUE(fromText.GetTerminalByPort(1, &record, &error));  // a text that does not parse: first found device
        EXPECT_NE(error, 0);

        std::string targets;
        CMACMapping::AppendTerminalIPs(&targets);
        EXPECT_EQ(targets, "");

        CReaderFeatures features;
        features.LoadFeatures("K");
        EXPECT_FALSE(features.ReaderFound);
    }
    EXPECT_GT(guardpages::Guarded(), 0);  // the guard was in place
}

// The file is read whole with the library's line-end rules: CR LF and a lone CR become LF, and a
// zero byte ends the text.
TEST_F(CutFileTest, LoadKeepsTheLibrarysLineEndsAndStopsAtAZeroByte) {
    const std::string path = Path("lines.xml");
    Write(path, std::string("<a v=\"x\r\ny\rz\"/>\0<b/>", 20));
    TiXmlDocument doc;
    ASSERT_TRUE(ConfigXml::LoadFile(doc, path));
    ASSERT_NE(doc.FirstChildElement("a"), nullptr);
    EXPECT_STREQ(doc.FirstChildElement("a")->Attribute("v"), "x\ny\nz");
    EXPECT_EQ(doc.FirstChild("b"), nullptr);

    Write(path, "");
    EXPECT_FALSE(ConfigXml::LoadFile(doc, path));
    EXPECT_EQ(doc.ErrorId(), TiXmlBase::TIXML_ERROR_DOCUMENT_EMPTY);
}
