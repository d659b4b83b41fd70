// The TLS feature probe: its answers agree with a real handshake against the simulator, so a skip
// it causes is one the machine forces, and its reasons name what is missing.
#include "testing/tlsprobe/tlsprobe.h"

#include "tests/tls/tls_fixture.h"

namespace {

using namespace tlstest;

TEST(TlsProbe, UnknownSuiteIsMissingAndNamed) {
    EXPECT_TRUE(tlsprobe::Supports(TLS1_2_VERSION, TLS1_2_VERSION));
    EXPECT_FALSE(tlsprobe::Supports(TLS1_2_VERSION, TLS1_2_VERSION, "NO-SUCH-SUITE"));
    EXPECT_EQ(tlsprobe::MissingReason(TLS1_2_VERSION, TLS1_2_VERSION, "NO-SUCH-SUITE"),
              "this machine's OpenSSL offers no NO-SUCH-SUITE at TLS 1.2");
    EXPECT_EQ(tlsprobe::MissingReason(TLS1_VERSION, TLS1_2_VERSION, "NO-SUCH-SUITE"),
              tlsprobe::Supports(TLS1_VERSION, TLS1_2_VERSION)
                  ? "this machine's OpenSSL offers no NO-SUCH-SUITE at TLS 1.0 to TLS 1.2"
                  : "this machine's OpenSSL offers no TLS 1.0 to TLS 1.2");
}

struct Feature {
    const char* name;
    int version;
    const char* ciphers;
};
inline void PrintTo(const Feature& f, std::ostream* os) { *os << f.name; }

class ProbeAgrees : public testing::TestWithParam<Feature> {};

// Yes where the simulator and the client complete the handshake, no where they do not, either way.
TEST_P(ProbeAgrees, WithARealHandshake) {
    const Feature& f = GetParam();
    sicctsim::SicctServer server;
    std::string error;
    bool connected = server.Start(TlsServer(f.version, f.version, f.ciphers), &error);
    if (connected) {
        duror::TlsClient client;
        connected = ConnectTls(client, server.Port(), Pinned(f.version)).ok;
    }
    EXPECT_EQ(tlsprobe::Supports(f.version, f.version, f.ciphers), connected) << error;
}

INSTANTIATE_TEST_SUITE_P(Features, ProbeAgrees,
                         testing::Values(Feature{"tls10_dhe", TLS1_VERSION, "DHE-RSA-AES128-SHA"},
                                         Feature{"tls10_ecdhe", TLS1_VERSION, "ECDHE-RSA-AES128-SHA"},
                                         Feature{"tls10_rsa", TLS1_VERSION, "AES128-SHA"},
                                         Feature{"tls11_default", TLS1_1_VERSION, ""},
                                         Feature{"tls12_dhe", TLS1_2_VERSION, "DHE-RSA-AES128-GCM-SHA256"},
                                         Feature{"tls12_default", TLS1_2_VERSION, ""}),
                         [](const testing::TestParamInfo<Feature>& info) { return std::string(info.param.name); });

}  // namespace
