// Test main: the TLS library's socket writes cannot pass MSG_NOSIGNAL, so SIGPIPE is ignored as
// the program does at start.
#include <gtest/gtest.h>

#include <csignal>

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
