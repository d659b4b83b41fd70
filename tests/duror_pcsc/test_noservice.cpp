// Without a pcscd the layer gets no context.
#include <gtest/gtest.h>

#include "platform/pcscapi.h"

namespace {

TEST(PcscNoService, EstablishContextFailsWithNoService) {
    int64_t context = 77;
    EXPECT_EQ(platform::SystemPcsc().EstablishContext(&context), pcsc::kNoService);
    EXPECT_EQ(context, 0);
}

}  // namespace
