// What the two download buttons hand over: the protocol id from the LogicalName's last ':' and
// the download port from "Port" or the record.
#include <gtest/gtest.h>

#include "duror/common/cdeviceinfo.h"
#include "manager/core/downloadarguments.h"
#include "manager/core/lumarkregistry.h"
#include "testing/testfs/testfs.h"

namespace {

TEST(DownloadArguments, ProtocolIdFromTheLastColon) {
    struct Case {
        const char* name;
        uint8_t id;
    } cases[] = {{"192.168.1.5:4742:48", 48}, {"KT1", 0},   {"h:1:123", 12}, {"h:1:x7", 0},
                 {"h:1:", 0},                 {"a:1:2:17", 17}, {"h:4742", 47}, {"h:1:7", 7}};
    for (const Case& c : cases) EXPECT_EQ(DownloadProtocolId(c.name), c.id) << c.name;
}

TEST(DownloadArguments, PortFromTheRegistryOrTheRecord) {
    struct Case {
        const char* what;
        const char* hive;  // the settings key's values
        int32_t type;
        uint16_t port, sicctPort;
        uint32_t expected;
    } cases[] = {
        {"no value", "", 3, 0, 4742, 4742},
        {"dword 4742", "\"Port\"=dword:00001286\n", 3, 0, 1234, 4742},
        {"a string reads as 0", "\"Port\"=\"8443\"\n", 3, 0, 1234, 1234},
        {"0, HID_UNSECURE", "\"Port\"=dword:00000000\n", 0, 5, 4742, 5},
        {"0, HID_SECURE", "\"Port\"=dword:00000000\n", 1, 5, 4742, 4742},
        {"dword for a USB terminal too", "\"Port\"=dword:00001286\n", 0, 5, 1234, 4742},
    };
    testfs::TempDir dir;
    const std::string cu = dir.File("cu/registry.reg");
    RegistrySetHives(MakeFileHive(cu, 0600), MakeFileHive(dir.File("lm/registry.reg"), 0644));
    for (const Case& c : cases) {
        testfs::WriteFile(cu, std::string("[SOFTWARE\\Verolt\\Lumark]\n") + c.hive);
        CDeviceInfo d;
        d.SetConnectionType(c.type);
        d.SetPort(c.port);
        d.SetSicctPort(c.sicctPort);
        EXPECT_EQ(DownloadPort(&d), c.expected) << c.what;
    }
    RegistrySetHives(nullptr, nullptr);
}

}  // namespace
