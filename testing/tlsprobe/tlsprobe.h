#pragma once
// Asks this machine's OpenSSL whether an optional protocol version or suite works, so that a test
// that needs one can skip with a reason instead of failing where the library lacks it.
#include <gtest/gtest.h>

#include <string>

namespace tlsprobe {

// True when this machine's OpenSSL completes a loopback handshake (127.0.0.1, security level 0 on both
// ends) with protocol versions [minVersion, maxVersion] (TLS1_VERSION ...) and the cipher list
// (empty = the library's default list). The answer is cached per argument set.
bool Supports(int minVersion, int maxVersion, const std::string& cipherList = "");

// "this machine's OpenSSL offers no DHE-RSA-AES128-SHA at TLS 1.0" (names what is missing).
std::string MissingReason(int minVersion, int maxVersion, const std::string& cipherList = "");

}  // namespace tlsprobe

// In a test body: skips with the reason when the feature is missing.
#define TLSPROBE_REQUIRE(minV, maxV, ciphers) \
    do { if (!::tlsprobe::Supports((minV), (maxV), (ciphers))) \
        GTEST_SKIP() << ::tlsprobe::MissingReason((minV), (maxV), (ciphers)); } while (0)
