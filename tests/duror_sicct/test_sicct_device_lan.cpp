// The SICCT device end to end over discovery and the LAN transport, plain.
#include "tests/duror_sicct/lan_fixture.h"

#include "duror/common/cbcscommand.h"
#include "duror/common/cbcsresponse.h"

namespace {

TEST_F(SicctLanTest, PlainSessionNumbersEveryCommand) {
    StartTerminal(false, {});
    RunSession();
    EXPECT_TRUE(log.Contains("Initiating NON-SSL Connection"));
}

TEST_F(SicctLanTest, SilentTerminalIsNotFound) {
    StartTerminal(false, {});
    // Silenced after the start, so the server is still there and only discovery goes unanswered.
    responder.SetSilent(true);
    CSicctDevice device(Factory());
    const CDeviceInfo wanted = Wanted();
    EXPECT_EQ(device.Open(&wanted), -10);
    EXPECT_FALSE(device.HasTransport());
    EXPECT_TRUE(log.Contains("Open -> no device found"));
    // Open gave up before any command reached the server.
    EXPECT_TRUE(server.Messages().empty());
}

TEST_F(SicctLanTest, BestProtocol30IsRefusedByTheTransport) {
    StartTerminal(false, {0x30});
    CSicctDevice device(Factory());
    const CDeviceInfo wanted = Wanted();
    // The result is -1 and not -10: discovery did find the terminal, and the failure came
    // afterwards, when the transport was given protocol 0x30.
    EXPECT_EQ(device.Open(&wanted), -1);
    EXPECT_TRUE(log.Contains(2, "No Protocol Specified"));
    EXPECT_TRUE(log.Contains(2, "--> Device couldn't be opened"));
    EXPECT_FALSE(device.HasTransport());
}

}  // namespace
