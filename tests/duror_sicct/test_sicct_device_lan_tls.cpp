// The SICCT device end to end over TLS 1.0 (where this machine's OpenSSL offers a TLS 1.0 suite).
#include "tests/duror_sicct/lan_fixture.h"

#include "duror/common/cbcscommand.h"
#include "duror/common/cbcsresponse.h"
#include "testing/tlsprobe/tlsprobe.h"

namespace {

TEST_F(SicctLanTest, Tls10SessionNumbersEveryCommand) {
    TLSPROBE_REQUIRE(TLS1_VERSION, TLS1_VERSION, "");
    StartTerminal(true, {0x10});
    RunSession();
    EXPECT_EQ(pins.Size(), 1u);  // the terminal's certificate was pinned on first use
}

}  // namespace
