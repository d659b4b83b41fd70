// Test main of the real-stack PC/SC tests: the process moves into a network namespace of its own
// first (vpcd listens on all addresses), then one private pcscd serves all its tests.
#include <gtest/gtest.h>

#include <csignal>

#include "testing/netns/netns_harness.h"
#include "testing/vicc/pcscdinstance.h"

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    netns::EnterTestNamespace();
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new vicc::PcscdEnvironment);
    return RUN_ALL_TESTS();
}
