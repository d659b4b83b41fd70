// Test main of the LAN tests: the process moves into a network namespace of its own before any
// thread exists, so that no datagram of a test can leave the machine.
#include <gtest/gtest.h>

#include <csignal>

#include "testing/netns/netns_harness.h"

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    netns::EnterTestNamespace();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
