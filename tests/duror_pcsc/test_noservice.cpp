// Without a pcscd the layer gets no context, and the device opens nothing and lists nothing.
#include <gtest/gtest.h>

#include <cstdlib>

#include "duror/common/cdeviceinfo.h"
#include "duror/common/cpcscdevice.h"
#include "platform/pcscapi.h"
#include "testing/testfs/testfs.h"

namespace {

TEST(PcscNoService, EstablishContextFailsWithNoService) {
    int64_t context = 77;
    EXPECT_EQ(platform::SystemPcsc().EstablishContext(&context), pcsc::kNoService);
    EXPECT_EQ(context, 0);
}

TEST(PcscNoService, DeviceOpensAndListsNothing) {
    testfs::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    setenv("VEROLT_COMMON_APPDATA", dir.path().c_str(), 1);
    {
        CPCSCDevice device;
        EXPECT_EQ(device.Open(nullptr), -1);
        EXPECT_EQ(device.Data.Context, 0);
        CDeviceInfo existing;
        std::vector<CDeviceInfo*> list{&existing};
        device.GetDevices(list);
        EXPECT_EQ(list, std::vector<CDeviceInfo*>{&existing});
        EXPECT_EQ(device.Close(), 0);
    }
    unsetenv("VEROLT_COMMON_APPDATA");
}

}  // namespace
