// Address values, netmask arithmetic, socket address records and the socket library session.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "manager/core/cipv4address.h"
#include "manager/core/csocketaddress.h"
#include "manager/core/cwinsocksession.h"

namespace {

CIPv4Address Address(const char* text) {
    CIPv4Address a;
    // inet_addr returns the address in network byte order, and that is how the value is stored.
    // For text it cannot read it returns 255.255.255.255.
    a.Value() = inet_addr(text);
    return a;
}

// inet_ntoa uses one static buffer that the next call overwrites, so the text is copied into a
// string at once.
std::string Text(const CIPv4Address& a) { return inet_ntoa(a.InAddr()); }

TEST(CIPv4Address, MaskInEveryForm) {
    const CIPv4Address address = Address("192.168.1.77");
    const CIPv4Address mask = Address("255.255.255.0");
    const struct {
        int kind;
        const char* expected;
    } cases[] = {{1, "192.168.1.0"}, {2, "0.0.0.77"}, {3, "192.168.1.255"}, {4, "0.0.0.0"}, {0, "0.0.0.0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // The plain number is the one form in host byte order. The static function below takes
        // both values as stored, in network order.
        EXPECT_EQ(Text(address.Mask(c.kind, 0xFFFFFF00u)), c.expected) << "host-order number";
        EXPECT_EQ(Text(address.Mask(c.kind, "255.255.255.0")), c.expected) << "text";
        EXPECT_EQ(Text(address.Mask(c.kind, mask)), c.expected) << "address value";
        EXPECT_EQ(Text(address.Mask(c.kind, mask.InAddr())), c.expected) << "in_addr";
        in_addr plain{CIPv4Address::Mask(c.kind, address.Value(), mask.Value())};
        EXPECT_EQ(std::string(inet_ntoa(plain)), c.expected) << "static";
    }
    EXPECT_EQ(Text(address.Mask(1, static_cast<const char*>(nullptr))), "0.0.0.0");
}

TEST(CIPv4Address, DefaultValueAndValidity) {
    const CIPv4Address none;
    EXPECT_EQ(Text(none), "0.0.0.0");
    EXPECT_TRUE(none.IsValid());
    // The real broadcast address equals the error value of inet_addr, so the two cannot be told
    // apart and both count as invalid.
    EXPECT_FALSE(Address("255.255.255.255").IsValid());
    EXPECT_FALSE(Address("not an address").IsValid()) << "inet_addr makes it 255.255.255.255";
    CIPv4Address copy = Address("10.1.2.3");
    copy.InAddrPtr()->s_addr = inet_addr("10.9.9.9");
    EXPECT_EQ(Text(copy), "10.9.9.9") << "the accessors give the stored value in place";
}

// Copies the whole record including its padding, so the comparisons below also require the last
// eight bytes to be zero.
std::vector<uint8_t> Bytes(const CSocketAddress& a) {
    std::vector<uint8_t> out(sizeof(sockaddr_in));
    std::memcpy(out.data(), &a.In(), out.size());
    return out;
}

TEST(CSocketAddress, RecordLayout) {
    // The port is in network order, 4742 = 0x1286, while the family 02 00 is in host order, so
    // these bytes hold on a little-endian machine.
    const std::vector<uint8_t> loopback{0x02, 0x00, 0x12, 0x86, 0x7F, 0x00, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Bytes(CSocketAddress(0x7F000001u, 4742, AF_INET)), loopback);
    EXPECT_EQ(Bytes(CSocketAddress("127.0.0.1", 4742)), loopback);
    EXPECT_EQ(Bytes(CSocketAddress(Address("127.0.0.1"), 4742, AF_INET)), loopback);
    EXPECT_EQ(Bytes(CSocketAddress(Address("127.0.0.1").InAddr(), 4742, AF_INET)), loopback);

    const CSocketAddress none(static_cast<const char*>(nullptr), 80);
    const std::vector<uint8_t> b = Bytes(none);
    EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 8),
              (std::vector<uint8_t>{0x02, 0x00, 0x00, 0x50, 0xFF, 0xFF, 0xFF, 0xFF}));

    CSocketAddress a(0x7F000001u, 4742, AF_INET);
    a.SetAddress(static_cast<const char*>(nullptr));
    EXPECT_EQ(a.In().sin_addr.s_addr, INADDR_NONE);
    a.SetAddress(0x0A000001u);
    EXPECT_EQ(std::string(inet_ntoa(a.In().sin_addr)), "10.0.0.1");
    a.SetAddress("192.168.7.8");
    const CSocketAddress copy = a;
    EXPECT_EQ(Bytes(copy), Bytes(a));
    EXPECT_EQ(ntohs(copy.In().sin_port), 4742) << "the address setters keep the port";
}

TEST(CWinSockSession, StartupAndCleanup) {
    CWinSockSession session;
    // The constructor has already started the library, before any call to Startup.
    EXPECT_TRUE(session.Started());
    EXPECT_EQ(session.Startup(0x0202), 0);
    EXPECT_EQ(session.Startup(0x0202), 0);
    EXPECT_EQ(session.Cleanup(), 0);
    // One Cleanup is enough after the constructor and two more calls to Startup: starts are not
    // counted. A further Cleanup reports the error code.
    EXPECT_FALSE(session.Started());
    EXPECT_EQ(session.Cleanup(), CWinSockSession::kNotInitialised);
    EXPECT_EQ(CWinSockSession::kNotInitialised, 10093);
}

}  // namespace
