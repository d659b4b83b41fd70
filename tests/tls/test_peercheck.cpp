// Peer check after the handshake: pin on first use (memory and registry stores) and the CA file.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <regex>

#include "duror/common/peerpinstore.h"
#include "platform/regstore.h"
#include "testing/testfs/testfs.h"
#include "testing/tlsprobe/tlsprobe.h"
#include "tests/tls/tls_fixture.h"

namespace {

using duror::PeerOutcome;
using duror::PeerPolicy;
using duror::TlsClient;
using namespace tlstest;
using testfs::TempDir;

// Uses EXPECT because ASSERT cannot return a value, so CheckPeer runs even after a failed
// handshake. The client belongs to the caller, who can look at its socket after the check.
duror::PeerCheckResult ConnectAndCheck(uint16_t port, duror::PeerPinStore* store, TlsClient& client) {
    EXPECT_TRUE(ConnectTls(client, port, Pinned(TLS1_VERSION)).ok) << TlsClient::LastErrorText();
    return client.CheckPeer(PeerPolicy::PinOnFirstUse, store, "127.0.0.1", port);
}

// Holds a factory rather than a store, so each test starts with an empty one; the directory
// matters only to a store that keeps a file.
struct StoreCase {
    const char* name;
    std::function<std::unique_ptr<duror::PeerPinStore>(const std::string& dir)> make;
};
// Test names and failure output show the case name, not the bytes of the case.
inline void PrintTo(const StoreCase& c, std::ostream* os) { *os << c.name; }


class PinTable : public testing::TestWithParam<StoreCase> {};

// Three clients meet one server in turn, sharing only the store: the first contact saves the pin,
// the second matches it, and the third finds a new certificate under the old pin.
TEST_P(PinTable, FirstUseThenSameThenChanged) {
    TLSPROBE_REQUIRE(TLS1_VERSION, TLS1_VERSION, "");
    TempDir dir;
    auto store = GetParam().make(dir.path());
    auto server = StartServer(TlsServer(TLS1_VERSION, TLS1_VERSION));
    const std::string first = server->CertificateFingerprint();
    // 31 pairs with a colon and a last one without make 32 bytes, the length of a SHA-256 digest.
    EXPECT_TRUE(std::regex_match(first, std::regex("([0-9A-F]{2}:){31}[0-9A-F]{2}"))) << first;

    TlsClient a;
    duror::PeerCheckResult r = ConnectAndCheck(server->Port(), store.get(), a);
    EXPECT_EQ(r.outcome, PeerOutcome::FirstUse);
    EXPECT_EQ(r.fingerprint, first);
    std::string stored;
    ASSERT_EQ(store->Find("127.0.0.1", server->Port(), &stored), duror::PinLookup::Found);
    EXPECT_EQ(stored, first);
    // The cast wraps port 65535 to 0, which is still a different port.
    EXPECT_EQ(store->Find("127.0.0.1", static_cast<uint16_t>(server->Port() + 1), &stored),
              duror::PinLookup::Missing)
        << "pins are per address and port";

    TlsClient b;
    r = ConnectAndCheck(server->Port(), store.get(), b);
    EXPECT_EQ(r.outcome, PeerOutcome::Trusted);
    EXPECT_NE(b.Fd(), -1);

    // The certificate is swapped on the running server, so address and port, and with them the
    // pin's name, stay the same.
    server->SetCertificate(sicctsim::MakeSelfSigned());
    const std::string second = server->CertificateFingerprint();
    ASSERT_NE(second, first);
    TlsClient c;
    r = ConnectAndCheck(server->Port(), store.get(), c);
    EXPECT_EQ(r.outcome, PeerOutcome::Mismatch);
    EXPECT_EQ(r.fingerprint, second);
    EXPECT_EQ(r.storedFingerprint, first);
    EXPECT_EQ(c.Fd(), -1) << "a mismatch closes the connection";
    EXPECT_EQ(c.Ssl(), nullptr);
    ASSERT_EQ(store->Find("127.0.0.1", server->Port(), &stored), duror::PinLookup::Found);
    EXPECT_EQ(stored, first) << "the old pin stays until the administrator accepts the new one";
}

INSTANTIATE_TEST_SUITE_P(
    Stores, PinTable,
    testing::Values(StoreCase{"memory", [](const std::string&) { return std::make_unique<duror::MemoryPinStore>(); }},
                    StoreCase{"registry",
                              [](const std::string& dir) {
                                  // The verolt folder does not exist yet; the first pin saved has
                                  // to create it.
                                  return std::make_unique<duror::RegistryPinStore>(dir + "/verolt/registry.reg");
                              }}),
    [](const testing::TestParamInfo<StoreCase>& info) { return std::string(info.param.name); });

TEST(RegistryPinStore, KeepsOneTextValuePerAddressAndPort) {
    TempDir dir;
    const std::string hive = dir.path() + "/verolt/registry.reg";
    duror::RegistryPinStore store(hive);
    ASSERT_TRUE(store.Save("198.18.1.2", 4742, "AA:BB"));
    ASSERT_TRUE(store.Save("198.18.1.2", 4742, "CC:DD"));  // replaced, not added
    // Opens the same hive beneath the pin store to see the raw value, its type and its name.
    platform::RegStore reg(hive, 0600);
    // The zeros matter: a pin is stored without a terminator, so the query fills 5 bytes for
    // "CC:DD" and the buffer itself must end the string.
    char data[64] = {};
    uint32_t type = 0, size = sizeof data;
    ASSERT_EQ(reg.QueryValue(duror::RegistryPinStore::kPinKey, "198.18.1.2:4742", &type, data, &size), 0);
    EXPECT_EQ(type, platform::REG_SZ);
    EXPECT_STREQ(data, "CC:DD");
    EXPECT_NE(testfs::ReadFile(hive).find("\"198.18.1.2:4742\"=\"CC:DD\"\n"), std::string::npos) << "readable text";
    // A pin stored with a terminator is found as it was.
    ASSERT_EQ(reg.SetValue(duror::RegistryPinStore::kPinKey, "198.18.1.4:4742", platform::REG_SZ, "EE:FF", 6), 0);
    std::string old;
    EXPECT_EQ(store.Find("198.18.1.4", 4742, &old), duror::PinLookup::Found);
    EXPECT_EQ(old, "EE:FF");
    // A value of another type is not taken for a pin.
    const uint32_t dword = 7;
    ASSERT_EQ(reg.SetValue(duror::RegistryPinStore::kPinKey, "198.18.1.3:4742", platform::REG_DWORD, &dword, 4), 0);
    std::string out;
    // Error is kept apart from Missing because a missing pin means first use, where the peer's
    // certificate would be accepted and saved.
    EXPECT_EQ(store.Find("198.18.1.3", 4742, &out), duror::PinLookup::Error);
}

TEST(PeerCheck, PinPolicyWithoutStoreFailsClosed) {
    TLSPROBE_REQUIRE(TLS1_VERSION, TLS1_VERSION, "");
    auto server = StartServer(TlsServer(TLS1_VERSION, TLS1_VERSION));
    TlsClient client;
    // The handshake itself succeeds; it is the check that fails for want of a store, and it closes
    // the connection as a mismatch does.
    const duror::PeerCheckResult r = ConnectAndCheck(server->Port(), nullptr, client);
    EXPECT_EQ(r.outcome, PeerOutcome::Failed);
    EXPECT_EQ(client.Fd(), -1);
}

TEST(PeerCheck, CaFileTrustsItsServerAndRefusesAnother) {
    TempDir dir;
    sicctsim::CertificateOptions caOptions;
    caOptions.isCa = true;
    caOptions.commonName = "test CA";
    const sicctsim::Certificate ca = sicctsim::MakeSelfSigned(caOptions);
    ASSERT_TRUE(ca.valid());
    const std::string caFile = dir.path() + "/ca.pem";
    ASSERT_TRUE(ca.WritePem(caFile));
    duror::TlsContextOptions options = Pinned(TLS1_2_VERSION);
    options.caFile = caFile;

    // Signed by the CA whose file the client loads, so the chain can be verified. No pin store is
    // needed under this policy, hence the null below.
    auto signedServer = StartServer(TlsServer(TLS1_2_VERSION, TLS1_2_VERSION), sicctsim::MakeSignedBy(ca));
    TlsClient a;
    ASSERT_TRUE(ConnectTls(a, signedServer->Port(), options).ok) << TlsClient::LastErrorText();
    EXPECT_EQ(a.CheckPeer(PeerPolicy::CaFile, nullptr, "127.0.0.1", signedServer->Port()).outcome,
              PeerOutcome::Trusted);

    auto otherServer = StartServer(TlsServer(TLS1_2_VERSION, TLS1_2_VERSION));  // self-signed
    TlsClient b;
    // Here the refusal comes during the handshake, before any call to CheckPeer.
    const duror::TlsResult r = ConnectTls(b, otherServer->Port(), options);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.kind, duror::TlsErrorKind::VerifyFailed);
    // Asking after the failed handshake must still give Failed, so a caller that overlooks the
    // first result is not told to trust the peer.
    EXPECT_EQ(b.CheckPeer(PeerPolicy::CaFile, nullptr, "127.0.0.1", otherServer->Port()).outcome,
              PeerOutcome::Failed);
}

TEST(PeerCheck, MissingCaFileFailsTheContext) {
    duror::TlsContextOptions options;
    options.caFile = "/nonexistent/ca.pem";
    TlsClient client;
    // The missing file is reported when the context is made, before any connection is tried.
    EXPECT_FALSE(client.CreateContext(options));
}

// The validity check reads dates only: a certificate valid until 9999-12-31 is read as such.
TEST(PeerCheck, NoneReadsDatesUpToYear9999) {
    sicctsim::CertificateOptions o;
    // Four-digit years, as ASN.1 GeneralizedTime writes them; the two-digit form cannot express
    // 9999.
    o.notBefore = "20200101000000Z";
    o.notAfter = "99991231235959Z";
    auto server = StartServer(TlsServer(TLS1_VERSION, TLS1_2_VERSION), sicctsim::MakeSelfSigned(o));
    TlsClient client;
    ASSERT_TRUE(ConnectTls(client, server->Port(), Flexible()).ok);
    EXPECT_EQ(client.CheckPeer(PeerPolicy::None, nullptr, "127.0.0.1", server->Port()).outcome,
              PeerOutcome::Trusted);
    // The caller owns this reference and frees it at the end. The date read from it is only
    // borrowed, so it must be used before X509_free.
    X509* cert = client.PeerCertificate();
    ASSERT_NE(cert, nullptr);
    tm notAfter{};
    ASSERT_EQ(ASN1_TIME_to_tm(X509_get0_notAfter(cert), &notAfter), 1);
    // tm_year counts from 1900, so 9999 is held as 8099; tm_mon counts from 0, so December is 11.
    EXPECT_EQ(notAfter.tm_year + 1900, 9999);
    EXPECT_EQ(notAfter.tm_mon, 11);
    EXPECT_EQ(notAfter.tm_mday, 31);
    X509_free(cert);
}

}  // namespace
