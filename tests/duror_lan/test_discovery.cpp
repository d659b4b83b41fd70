// LAN discovery inside the test's own network namespace: loopback adapter against a simulated
// terminal on 0.0.0.0:4742, and veth links to a simulated host on 198.18.0.0/15.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "duror/common/clandevice.h"
#include "duror/common/clogging.h"
#include "duror/common/csicctdevice.h"
#include "duror/common/vendorprefixes.h"
#include "platform/timing.h"
#include "testing/failalloc/failalloc.h"
#include "testing/logcapture/logcapture.h"
#include "testing/netns/netns_harness.h"
#include "tests/duror_lan/ownsocket.h"
#include "testing/sicct_sim/sicct_sim.h"

namespace {

using sicctsim::Bytes;
using sicctsim::TerminalDescription;
using Clock = std::chrono::steady_clock;

// Quiet time of the searches here, and the unit for other times: an answer delayed by 3 * kQuietMs
// (900 ms) comes after a search has given up, while a gap of kQuietMs / 6 (50 ms) keeps it
// waiting.
constexpr int kQuietMs = 300;

TerminalDescription Terminal(const std::string& mac, const std::string& name, int delayMs = 0,
                             std::array<uint8_t, 4> ip = {127, 0, 0, 1}) {
    TerminalDescription t;
    t.mac = sicctsim::ParseMac(mac);
    t.name = name;
    t.delayMs = delayMs;
    t.ip = ip;
    return t;
}

// An adapter with every property the search asks for: Ethernet, active, with a MAC and an address.
// AdapterFilterAndListFailure takes these away one at a time. The real loopback interface would
// take no part, so the fixture supplies this one instead.
platform::NetAdapter LoopbackAdapter() {
    platform::NetAdapter a;
    a.name = "test0";
    a.ethernet = true;
    a.up = true;
    a.running = true;
    a.mac = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
    a.ipv4.push_back({inet_addr("127.0.0.1"), inet_addr("255.0.0.0"), inet_addr("127.255.255.255")});
    return a;
}

std::vector<std::string> Macs(const std::vector<CDeviceInfo*>& list) {
    std::vector<std::string> macs;
    for (const auto* d : list) macs.push_back(CDeviceInfo::GetMACAddress(d));
    return macs;
}

// A UDP socket holding a port on every local address.
struct HeldPort {
    // The address stays zero, which is INADDR_ANY, so a later bind to the same port fails on every
    // address. The constructor cannot report a failed bind; users must check ok. Copying would
    // close the descriptor twice, so the tests keep these behind unique_ptr.
    explicit HeldPort(uint16_t port) {
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~HeldPort() { close(fd); }
    int fd = -1;
    bool ok = false;
};

std::string Hex(const Bytes& b) {
    std::string s;
    // Room for a space, two digits and the terminating zero. The leading space belongs to each
    // byte, so text ending in a colon followed by Hex gives ": A0 0E ...", just as the log lines
    // have it.
    char part[4];
    for (uint8_t v : b) {
        std::snprintf(part, sizeof part, " %02X", v);
        s += part;
    }
    return s;
}

class DiscoveryTest : public logcapture::LogCaptureTest {
protected:
    // When the namespace is not available this function ends before lan is made. A derived SetUp
    // must therefore check IsSkipped before it uses lan.
    void SetUp() override {
        NETNS_REQUIRE();
        // Set before the transport is created, so the short times hold for everything it does.
        timing->lanDiscoveryQuietMs = kQuietMs;
        timing->lanListenerReadyWaitMs = 300;
        lan = std::make_unique<CLanDevice>();
        Prepare(*lan);
    }
    void TearDown() override { ClearFound(); }
    // Deletes every entry, so a test that puts a record from its own stack into found must have it
    // taken out before this runs, also before TearDown.
    void ClearFound() {
        for (auto* d : found) delete d;
        found.clear();
    }
    void Prepare(CLanDevice& device) {
        device.SetOwner(&owner);
        device.SetAdapterSource([](std::vector<platform::NetAdapter>& out) {
            out = {LoopbackAdapter()};
            // 0 means the list was read; another value is an error code, as the ENOMEM source
            // further down shows.
            return 0;
        });
    }
    void StartResponder() {
        sicctsim::ResponderOptions options;
        std::string error;
        // A failed ASSERT returns only from this helper. The test goes on, but is marked as
        // failed.
        ASSERT_TRUE(responder.Start(options, &error)) << error;
    }
    void Collect(CLanDevice& device) {
        // The list given to GetDevices is input as well: entries in it name the terminal that is
        // wanted. Clearing it makes this a plain search and frees the records of the one before.
        ClearFound();
        device.GetDevices(found);
    }

    platform::ScopedTiming timing;
    CSicctDevice owner;
    sicctsim::DiscoveryResponder responder;
    // Held by pointer so that a test can destroy the transport early and look at the log
    // afterwards. Declared after owner and responder, it is destroyed before both.
    std::unique_ptr<CLanDevice> lan;
    std::vector<CDeviceInfo*> found;
};

TEST_F(DiscoveryTest, ListsEachAllowedMacOnceInArrivalOrder) {
    StartResponder();
    const std::string excluded = std::string(VendorPrefixes::kExcludedVendorPrefixes[3]) + ":01:02:03";
    // The delays fix the order of arrival: 0, 20, 50, 70 and 100 ms. Each gap is far below the
    // quiet time of 300 ms, so one search hears all five.
    responder.AddTerminal(Terminal("00:11:22:33:44:01", "KT-A", 0));
    responder.AddTerminal(Terminal(excluded, "KT-X", 20));
    responder.AddTerminal(Terminal("00:11:22:33:44:02", "KT-B", 50));
    responder.AddTerminal(Terminal("00:11:22:33:44:03", "KT-P", 70, {198, 18, 5, 5}));  // behind a proxy
    responder.AddTerminal(Terminal("00:11:22:33:44:01", "KT-A again", 100));
    Collect(*lan);

    // Five answers give three records: the excluded vendor is left out, and the second answer of
    // MAC ...:01 is dropped, so the name of the first, KT-A, stays.
    EXPECT_EQ(Macs(found), (std::vector<std::string>{"00:11:22:33:44:01", "00:11:22:33:44:02", "00:11:22:33:44:03"}));
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(CDeviceInfo::GetName(found[0]), "KT-A");
    EXPECT_EQ(CDeviceInfo::GetLogicalName(found[0]), "127.0.0.1:4742:16");
    EXPECT_EQ(CDeviceInfo::GetCtApiDllName(found[0]), "duror.dll");
    EXPECT_EQ(found[0]->ConnectionType, ConnType::LAN);
    // The answer's own address is kept; the difference from the sender is noted.
    EXPECT_EQ(CDeviceInfo::GetIPAddress(found[2]), "198.18.5.5");
    EXPECT_TRUE(log.Contains(LogLevel::Info, "ServiceDiscovery answer from 127.0.0.1 names address 198.18.5.5"));
    EXPECT_TRUE(log.Contains(LogLevel::Info, "Found Device: 127.0.0.1:4742:16"));
    // Logged although three terminals were found: the line marks the end of the last quiet wait,
    // not an empty result.
    EXPECT_TRUE(log.Contains(LogLevel::Data, "Timeout, no LAN device answered"));
    EXPECT_TRUE(log.Contains(LogLevel::Leave, "(GetDevices) leaving"));
}

TEST_F(DiscoveryTest, ListenerPortGrowsPastPortsInUse) {
    StartResponder();  // holds 4742
    // The responder still records requests but answers none, so each search is empty and lasts
    // just its quiet time.
    responder.SetSilent(true);
    struct Row {
        std::vector<uint16_t> alsoHeld;
        uint16_t bound;
    };
    // The step between attempts grows by one: 4742, then 4743 (+1), 4745 (+2), 4748 (+3). Each row
    // blocks one more port of this series, and the listener must end up on the next.
    for (const Row& row : {Row{{}, 4743}, Row{{4743}, 4745}, Row{{4743, 4745}, 4748}}) {
        SCOPED_TRACE(row.bound);
        std::vector<std::unique_ptr<HeldPort>> held;
        for (uint16_t p : row.alsoHeld) {
            held.push_back(std::make_unique<HeldPort>(p));
            ASSERT_TRUE(held.back()->ok);
        }
        // The responder keeps its requests across rows, so only the difference counts: one adapter
        // address and one target give one request.
        const size_t before = responder.Received().size();
        CLanDevice device;
        Prepare(device);
        Collect(device);
        EXPECT_EQ(device.GetReplyPort(), row.bound);
        const auto received = responder.Received();
        ASSERT_EQ(received.size(), before + 1);
        // The request tells terminals where to answer: 7F 00 00 01 is the adapter's address, and
        // the last two bytes are the port the listener really got, high byte first. For 4743
        // (0x1287) these are 12 87.
        const Bytes expected{0xA0, 0x0E, 0x80, 0x02, 0x01, 0x14, 0x81, 0x04, 0x7F, 0x00, 0x00, 0x01,
                             0x82, 0x02, static_cast<uint8_t>(row.bound >> 8), static_cast<uint8_t>(row.bound)};
        EXPECT_EQ(received.back().bytes, expected);
        EXPECT_TRUE(log.Contains(LogLevel::Data, "<- BROADCAST-DATA sent to 127.255.255.255:" + Hex(expected)));
    }
}

TEST_F(DiscoveryTest, NoFreePortEndsListenerAndSearchIsEmpty) {
    StartResponder();  // 4742
    responder.AddTerminal(Terminal("00:11:22:33:44:01", "KT-A"));
    std::vector<std::unique_ptr<HeldPort>> held;
    uint16_t port = 4742;
    // Blocks every port the listener would try. The responder has 4742 and the loop adds steps of
    // 1, 2, 3 and so on; 6017 is 4742 + 1275, the sum of the steps 1 to 50, so together with the
    // first attempt there are 51.
    for (int k = 1; k < CLanDevice::kMaxBindAttempts; ++k) {
        port = static_cast<uint16_t>(port + k);
        held.push_back(std::make_unique<HeldPort>(port));
        ASSERT_TRUE(held.back()->ok) << port;
    }
    EXPECT_EQ(port, 6017);
    // Run on this thread, not through the transport's own, so that the return value can be seen.
    EXPECT_EQ(CLanDevice::ListenTerminalServiceDiscovery(lan.get()), -1);
    logcapture::LogLine line;
    ASSERT_TRUE(log.Find("No free Port found!", &line));
    EXPECT_EQ(line.level, LogLevel::Error);
    EXPECT_EQ(line.code, 0x33u);

    const auto start = Clock::now();
    Collect(*lan);
    EXPECT_TRUE(found.empty());
    // A search whose listener could not bind does not fail early: it still waits out the quiet
    // time and then returns an empty list.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(kQuietMs));
}

// Without a socket the listener ends at once; only a missing port gives -1.
TEST_F(DiscoveryTest, ListenerWithoutSocketEndsWithZero) {
    // The sanitizers' runtime checks a type once and then remembers it; the first check reads a
    // file, so one line goes through the log before descriptors run out.
    CLogging::Log(LogLevel::Error, "CtApi", "before the limit", 0, __FILE__, __LINE__);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    // Opening a file yields the lowest free descriptor number. The limit bounds the numbers, not
    // how many are in use: if the lowest free one is 7, a limit of 7 refuses new descriptors while
    // 0 to 6 keep working.
    const int lowest = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lowest, 0);
    close(lowest);
    // Copied from the saved value so that only the soft limit changes. The hard limit stays, which
    // is what allows the soft one to be raised again.
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(lowest);  // no new descriptor can be made
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    const int result = CLanDevice::ListenTerminalServiceDiscovery(lan.get());
    // Restored before the checks, so that a failing one can open files again.
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(result, 0);
    logcapture::LogLine line;
    ASSERT_TRUE(log.Find("Socket could not be opened!", &line));
    EXPECT_EQ(line.level, LogLevel::Error);
    EXPECT_FALSE(log.Contains("ListenTerminalServiceDiscovery Thread Ready"));
}

TEST_F(DiscoveryTest, WantedEntryEndsTheWait) {
    StartResponder();
    const std::string excluded = std::string(VendorPrefixes::kExcludedVendorPrefixes[0]) + ":00:00:01";
    struct Row {
        const char* name;
        std::vector<TerminalDescription> terminals;
        std::string wantedMac, wantedName;
        std::vector<std::string> listed;
    };
    const std::vector<Row> rows = {
        {"by MAC",
         {Terminal("00:11:22:33:44:0A", "A", 0), Terminal("00:11:22:33:44:0B", "B", 100),
          Terminal("00:11:22:33:44:0C", "C", 3 * kQuietMs)},
         "00:11:22:33:44:0B", "", {"00:11:22:33:44:0A", "00:11:22:33:44:0B"}},
        {"by mapping name",
         {Terminal("00:11:22:33:44:0A", "A", 0), Terminal("00:11:22:33:44:0B", "B", 3 * kQuietMs)},
         "", "ClientTerminalMapping.xml", {"00:11:22:33:44:0A"}},
        {"excluded vendor", {Terminal(excluded, "X", 0)}, excluded, "", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        responder.ClearTerminals();
        for (const auto& t : row.terminals) responder.AddTerminal(t);
        CDeviceInfo wanted;  // on the stack: the search must not free it
        // The wanted MAC travels inside the additional info, as "MAC-Address=...;". An empty text
        // leaves the name as the only criterion.
        wanted.SetAdditionalInfo(row.wantedMac.empty() ? "" : "MAC-Address=" + row.wantedMac + ";");
        wanted.SetName(row.wantedName);
        CLanDevice device;
        Prepare(device);
        // The null entry must be tolerated. The search takes both entries out of the list without
        // deleting them and puts only its own records in, otherwise ClearFound below would delete
        // a stack object.
        found = {nullptr, &wanted};
        const auto start = Clock::now();
        device.GetDevices(found);
        const auto elapsed = Clock::now() - start;
        EXPECT_EQ(Macs(found), row.listed);
        if (row.listed.empty()) {
            EXPECT_GE(elapsed, std::chrono::milliseconds(kQuietMs));
        } else {
            // The list alone would not prove the early end: after B at 100 ms a plain quiet wait
            // would also finish, at about 400 ms, before C answers at 900. This line is written
            // when the wanted terminal ended the wait.
            EXPECT_TRUE(log.Contains(LogLevel::Data, "LAN device found"));
        }
        ClearFound();
        // Without this, a line of an earlier row would satisfy the checks of the next.
        log.Clear();
    }
}

TEST_F(DiscoveryTest, GetDeviceAnswersOnlyForItsAddress) {
    StartResponder();
    struct Row {
        const char* name;
        std::vector<TerminalDescription> terminals;
        bool expectRecord;
    };
    const std::vector<Row> rows = {
        {"answering address", {Terminal("00:11:22:33:44:01", "KT-A")}, true},
        {"silence", {}, false},
        {"other terminal", {Terminal("00:11:22:33:44:02", "KT-O", 0, {198, 18, 9, 9})}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        responder.ClearTerminals();
        for (const auto& t : row.terminals) responder.AddTerminal(t);
        CLanDevice device;
        Prepare(device);
        // The address is passed in host byte order, as INADDR_LOOPBACK is defined. The returned
        // record belongs to the caller.
        std::unique_ptr<CDeviceInfo> record(device.GetDevice(INADDR_LOOPBACK));
        ASSERT_EQ(record != nullptr, row.expectRecord);
        if (record) {
            EXPECT_EQ(record->GetLogicalName(), "127.0.0.1:4742:16");
        }
        // The request goes straight to the address asked for, not to the adapter's broadcast
        // address. It ends in 12 87, port 4743, because the responder holds 4742.
        EXPECT_TRUE(log.Contains(LogLevel::Data, "<- BROADCAST-DATA sent to 127.0.0.1:" +
                                                     Hex({0xA0, 0x0E, 0x80, 0x02, 0x01, 0x14, 0x81, 0x04, 0x7F, 0x00,
                                                          0x00, 0x01, 0x82, 0x02, 0x12, 0x87})));
        EXPECT_TRUE(log.Contains(LogLevel::Leave, "(GetDevice) leaving"));
        log.Clear();
    }
}

TEST_F(DiscoveryTest, AdapterFilterAndListFailure) {
    auto withAdapter = [](platform::NetAdapter a) {
        return [a](std::vector<platform::NetAdapter>& out) {
            out = {a};
            return 0;
        };
    };
    platform::NetAdapter notEthernet = LoopbackAdapter();
    notEthernet.ethernet = false;
    platform::NetAdapter noMac = LoopbackAdapter();
    noMac.mac.clear();
    platform::NetAdapter noAddress = LoopbackAdapter();
    noAddress.ipv4 = {{0, inet_addr("255.0.0.0"), inet_addr("0.255.255.255")}};
    platform::NetAdapter down = LoopbackAdapter();
    down.up = false;
    down.running = false;
    platform::NetAdapter noCarrier = LoopbackAdapter();
    noCarrier.running = false;
    // Each of these lacks something the search needs, and nothing may be sent for it.
    // SendServiceDiscovery still returns true, so true does not mean that a datagram went out.
    for (const auto& a : {notEthernet, noMac, noAddress, down, noCarrier}) {
        lan->SetAdapterSource(withAdapter(a));
        EXPECT_TRUE(lan->SendServiceDiscovery("255.255.255.255;127.0.0.1;"));
    }
    for (const auto& m : log.Messages()) EXPECT_EQ(m.find("BROADCAST-DATA"), std::string::npos) << m;

    lan->SetAdapterSource([](std::vector<platform::NetAdapter>&) { return ENOMEM; });
    CDeviceInfo wanted;
    found = {&wanted};
    // When the adapter list cannot be read, GetDevices returns before it touches the caller's
    // list, and without its usual leaving line.
    lan->GetDevices(found);
    EXPECT_EQ(found, std::vector<CDeviceInfo*>{&wanted});  // untouched
    // The list still points at wanted on the stack. It has to be emptied here, or TearDown would
    // delete that object.
    found.clear();
    EXPECT_TRUE(log.Contains(LogLevel::Error, "Error allocating memory needed to call GetAdaptersinfo"));
    EXPECT_FALSE(log.Contains(LogLevel::Leave, "(GetDevices) leaving"));
    // Destroyed now rather than at the end of the test, so that the line about a listener that did
    // not stop would already be in the log for the next check.
    lan.reset();  // the destructor stops the listener the search left running
    EXPECT_FALSE(log.Contains("ListenerThread ran into Timeout and has been Terminated."));
}

// Bytes waiting in the receive queue of the UDP socket bound to port in this namespace, or 0.
size_t UdpReceiveQueue(uint16_t port) {
    std::ifstream table("/proc/net/udp");
    std::string line;
    std::getline(table, line);  // header
    char wanted[8];
    // The table writes ports as four upper-case hex digits after the address, so 4743 is looked
    // for as ":1287" at the end of the local address field.
    std::snprintf(wanted, sizeof wanted, ":%04X", port);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues;
        fields >> slot >> local >> remote >> state >> queues;
        if (local.size() < 5 || local.compare(local.size() - 5, 5, wanted) != 0) continue;
        // The fifth field holds the send and receive queues as two hex numbers with a colon
        // between them; the part after the colon is the receive queue. A port that is not in the
        // table gives 0, so a caller waiting for the queue to drain goes on.
        const size_t colon = queues.find(':');
        return colon == std::string::npos ? 0 : std::stoul(queues.substr(colon + 1), nullptr, 16);
    }
    return 0;
}

// Invented MACs flood the listener: the list stops at its cap and the quiet time still ends the search.
TEST_F(DiscoveryTest, FloodStopsAtTheCap) {
    // Long enough that a listener held up on a loaded machine still sees the flood through.
    timing->lanDiscoveryQuietMs = 5000;
    // Started ahead of the search so that the port is known and the flood can begin at once.
    // Collect then works with the listener that is already running.
    lan->StartDiscoveryListener();
    const uint16_t port = lan->GetReplyPort();
    // 200 more than the cap, so the limit is really passed.
    const size_t total = CLanDevice::kMaxDiscoveredDevices + 200;
    std::thread flood([port, total] {
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (size_t i = 0; i < total; ++i) {
            // Keep the listener's socket buffer far from full, so that no answer is lost.
            while (i % 8 == 0 && UdpReceiveQueue(port) > 32 * 1024) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            TerminalDescription t;
            // The running number fills the last three bytes, so every answer has a MAC of its own.
            // Repeated ones would be dropped as duplicates and the cap would not be reached.
            t.mac = {0x0E, 0x11, 0x00, static_cast<uint8_t>(i >> 16), static_cast<uint8_t>(i >> 8),
                     static_cast<uint8_t>(i)};
            const Bytes answer = sicctsim::EncodeAnswer(t);
            sendto(fd, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        }
        close(fd);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Collect(*lan);
    flood.join();
    EXPECT_EQ(found.size(), CLanDevice::kMaxDiscoveredDevices);
    // Written once for the whole flood, not for each answer beyond the cap, so a flood cannot fill
    // the log as well.
    EXPECT_EQ(log.Count("Too many LAN devices answered, further answers ignored"), 1u);
}

// Whether this process may set a receive buffer beyond the system's limit.
bool MayForceReceiveBuffer() {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int size = 1 << 20;
    // Simply tries the option on a throwaway socket; the answer then covers whatever rule the
    // system applies to this process.
    const bool ok = setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) == 0;
    close(fd);
    return ok;
}

// The listener's receive buffer holds a burst up to the record cap (the kernel reports twice the
// size asked for); without the right to pass the system's limit it gets that limit.
TEST_F(DiscoveryTest, ListenerReceiveBufferIsSizedForTheCap) {
    lan->StartDiscoveryListener();
    // The descriptor is the listener's own, looked up by its local port. It is only read here and
    // must not be closed; KillListener ends its use.
    const int fd = lantest::OwnSocket(SOCK_DGRAM, lan->GetReplyPort(), false);
    ASSERT_GE(fd, 0);
    int size = 0;
    socklen_t len = sizeof size;
    ASSERT_EQ(getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, &len), 0);
    long expected = CLanDevice::kDiscoveryReceiveBufferBytes;
    if (!MayForceReceiveBuffer()) {
        long limit = 0;
        std::ifstream("/proc/sys/net/core/rmem_max") >> limit;
        expected = std::min(expected, limit);
    }
    // Twice the expected size because the kernel doubles the value it is given. With a system
    // limit of 212992, for example, an unprivileged listener must show at least 425984.
    EXPECT_GE(size, 2 * expected);
    lan->KillListener();
}

// A burst of answers all at once, as many terminals answer one broadcast: none is lost to a full
// receive buffer (once 50 of 305 were).
TEST_F(DiscoveryTest, BurstOfAnswersIsKeptWhole) {
    if (!MayForceReceiveBuffer()) GTEST_SKIP() << "needs the right to pass net.core.rmem_max (CAP_NET_ADMIN)";
    constexpr size_t kBurst = 305;
    lan->StartDiscoveryListener();
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int big = 8 << 20;
    // A large send buffer, so that the sending side does not hold back the burst.
    setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &big, sizeof big);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(lan->GetReplyPort());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Encoded before the first send, so the datagrams follow each other with no other work in
    // between.
    std::vector<Bytes> answers;
    for (size_t i = 0; i < kBurst; ++i) {
        TerminalDescription t;
        // The number is spread over two bytes: the last one, 304 (0x0130), becomes 01 30. Distinct
        // MACs matter, since a duplicate would be dropped and look like a lost answer.
        t.mac = {0x00, 0x11, 0x22, 0x44, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)};
        t.name = "KT-" + std::to_string(i);
        answers.push_back(sicctsim::EncodeAnswer(t));
    }
    for (const Bytes& answer : answers) {
        sendto(fd, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    close(fd);
    Collect(*lan);
    EXPECT_EQ(found.size(), kBurst);
}

// Memory running out in the discovery listener ends that listener as a failed receive does: its
// line, the socket closed, the leaving line; the search ends as usual and the next one works.
TEST_F(DiscoveryTest, OutOfMemoryEndsTheListenerNotTheProgram) {
    // Makes the id of the listener's thread readable, so that the failure can be aimed at that
    // thread alone.
    class Exposed : public CLanDevice {
    public:
        std::thread::id ListenerId() const { return m_ListenerThread.get_id(); }
    };
    StartResponder();
    Exposed device;
    Prepare(device);
    // The listener has to run before the failure is armed, because its thread id does not exist
    // earlier. The first search then uses this listener.
    device.StartDiscoveryListener();
    failalloc::FailOn(device.ListenerId());
    responder.AddTerminal(Terminal("00:11:22:33:44:01", "KT-A"));
    Collect(device);  // the answer reaches the listener, whose next allocation fails
    // No longer armed means that the allocation really failed. Without this check an empty list
    // could have other causes.
    EXPECT_FALSE(failalloc::Armed());
    failalloc::Disarm();
    logcapture::LogLine line;
    // 12 is ENOMEM on Linux: running out of memory is reported through the same line as an error
    // of the receive call.
    ASSERT_TRUE(log.Find("WSOCK-Recv failed with error 12", &line));
    EXPECT_EQ(line.level, LogLevel::Error);
    EXPECT_TRUE(log.Contains(LogLevel::Leave, "(ListenTerminalServiceDiscovery) leaving"));
    EXPECT_TRUE(found.empty());
    EXPECT_FALSE(log.Contains("ListenerThread ran into Timeout and has been Terminated."));

    // The same transport starts a new listener, and the terminal, still registered, answers again.
    // Nothing of the failed search may remain.
    Collect(device);
    EXPECT_EQ(Macs(found), std::vector<std::string>{"00:11:22:33:44:01"});
}

// One transport, several searches: each lists its own answers, and the listener of a later search
// waits on its socket instead of spinning on the stop signal that ended the one before.
TEST_F(DiscoveryTest, LaterSearchOnTheSameTransport) {
    StartResponder();
    responder.AddTerminal(Terminal("00:11:22:33:44:01", "KT-A"));
    Collect(*lan);
    ASSERT_EQ(Macs(found), std::vector<std::string>{"00:11:22:33:44:01"});
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        responder.ClearTerminals();
        // A different MAC in each round, so a record left over from the round before would show up
        // in the list.
        responder.AddTerminal(Terminal("00:11:22:33:44:0" + std::to_string(round + 1), "KT-B"));
        timespec cpu0{}, cpu1{};
        // Processor time of the whole process, so the listener's thread is counted although the
        // search is called from this one.
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu0);
        const auto start = Clock::now();
        Collect(*lan);
        const auto wall = Clock::now() - start;
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu1);
        EXPECT_EQ(Macs(found), std::vector<std::string>{"00:11:22:33:44:0" + std::to_string(round + 1)});
        const auto cpu = std::chrono::seconds(cpu1.tv_sec - cpu0.tv_sec) +
                         std::chrono::nanoseconds(cpu1.tv_nsec - cpu0.tv_nsec);
        // A spinning listener uses a whole core for the quiet time; a waiting one almost nothing.
        EXPECT_LT(cpu, wall / 8) << "cpu " << std::chrono::duration_cast<std::chrono::milliseconds>(cpu).count()
                                 << " ms in " << std::chrono::duration_cast<std::chrono::milliseconds>(wall).count()
                                 << " ms";
    }
}

// A transport used again (the SICCT device keeps its transport): answers that came after the
// earlier search's last wait leave the "new terminal" signal set. The next search must still wait
// until its own listener has bound before the requests go out. The listener here starts late.
TEST_F(DiscoveryTest, LeftoverAnswersDoNotLetTheNextSearchSendBeforeItsListenerIsReady) {
    class LateListener : public CLanDevice {
    public:
        // Off for the first search and switched on for the second, so that only the listener under
        // test starts late.
        std::atomic<bool> late{false};

    protected:
        bool StartListenerThread(std::thread& thread) override {
            // Read once before the thread starts and captured by value, so a later change of the
            // flag does not affect a listener already on its way.
            const int delayMs = late.load() ? 100 : 0;
            thread = std::thread([this, delayMs] {
                std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
                ListenerThreadProc(this);
            });
            return true;
        }
    };
    StartResponder();
    LateListener device;
    Prepare(device);
    // An earlier search whose last answer came after its wait had ended.
    device.StartDiscoveryListener();
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(device.GetReplyPort());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    TerminalDescription late;
    late.mac = sicctsim::ParseMac("00:11:22:33:44:0E");
    const Bytes answer = sicctsim::EncodeAnswer(late);
    sendto(fd, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    close(fd);
    const std::string received = "-> DATA recv from 127.0.0.1:" + Hex(answer);
    // Polls for up to 2 seconds (400 times 5 ms). The line shows that the listener took the answer
    // in; stopping it earlier could mean that the signal was never set, and the test would check
    // nothing.
    for (int i = 0; i < 400 && !log.Contains(received); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(log.Contains(received));
    device.KillListener();

    responder.AddTerminal(Terminal("00:11:22:33:44:01", "KT-A"));
    // The delay of 100 ms stays below the 300 ms that a search waits for its listener, so a search
    // that waits properly still finds it ready.
    device.late = true;
    log.Clear();
    Collect(device);
    const auto messages = log.Messages();
    const auto at = [&](const std::string& text) {
        // Gives the position of a line, or the number of lines when it is absent. A missing Ready
        // line therefore counts as coming last and fails the comparison below.
        return std::find(messages.begin(), messages.end(), text) - messages.begin();
    };
    EXPECT_LT(at("ListenTerminalServiceDiscovery Thread Ready"), at("Listener thread initialized"));
    const auto macs = Macs(found);
    // Looks only for the terminal that answered this search. Whether the leftover ...:0E is listed
    // as well is left open.
    EXPECT_NE(std::find(macs.begin(), macs.end(), "00:11:22:33:44:01"), macs.end()) << ::testing::PrintToString(macs);
}

// New terminals that keep coming cannot hold a search beyond its limit.
TEST_F(DiscoveryTest, SearchEndsAtItsTimeLimit) {
    // 600 ms in all. New terminals come every 50 ms and the quiet time is 300 ms, so the quiet
    // time never runs out while they last, and only this limit can end the search.
    timing->lanDiscoveryMaxSearchMs = 2 * kQuietMs;
    lan->StartDiscoveryListener();
    const uint16_t port = lan->GetReplyPort();
    std::atomic<bool> stop{false};
    std::thread trickle([port, &stop] {
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Bounded at 200 answers, about 10 seconds, so the thread ends even if the search hangs.
        // The bound also keeps the counter within its eight bits, so no MAC repeats.
        for (uint8_t i = 0; !stop.load() && i < 200; ++i) {
            TerminalDescription t;
            t.mac = {0x00, 0x11, 0x22, 0x33, 0x55, i};
            const Bytes answer = sicctsim::EncodeAnswer(t);
            sendto(fd, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            std::this_thread::sleep_for(std::chrono::milliseconds(kQuietMs / 6));
        }
        close(fd);
    });
    Collect(*lan);
    const bool stillSending = !stop.exchange(true);
    trickle.join();
    EXPECT_TRUE(stillSending);
    EXPECT_GT(found.size(), 0u);
    // Fewer than the thread could send: the search ended before the stream did. At 50 ms apart
    // only about 12 answers fit into 600 ms.
    EXPECT_LT(found.size(), 200u);
}

TEST(IsAllowedVendor, ExcludedPrefixesInEitherCase) {
    for (auto prefix : VendorPrefixes::kExcludedVendorPrefixes) {
        const std::string upper = std::string(prefix) + ":01:02:03";
        std::string lower = upper;
        // The cast to unsigned char is needed because tolower is undefined for negative values,
        // which a plain char can hold.
        for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_FALSE(CLanDevice::IsAllowedVendor(upper)) << upper;
        EXPECT_FALSE(CLanDevice::IsAllowedVendor(lower)) << lower;
    }
    // Must pass: an ordinary MAC, the maker's own prefix, an excluded prefix cut to 7 characters,
    // and an empty text. Only a complete prefix excludes, so input too short to compare counts as
    // allowed.
    for (const std::string& mac : std::vector<std::string>{"00:11:22:33:44:55", std::string(VendorPrefixes::kMakerMacPrefix) + ":00:00:01",
                                  std::string(VendorPrefixes::kExcludedVendorPrefixes[0]).substr(0, 7), ""}) {
        EXPECT_TRUE(CLanDevice::IsAllowedVendor(mac)) << mac;
    }
}

// The real adapter list over veth links: destinations per address and target, and the simulated
// host's answer through routed and broadcast paths.
class VethDiscoveryTest : public DiscoveryTest {
protected:
    void SetUp() override {
        DiscoveryTest::SetUp();
        // A skip in the base function returns only from that function, so this one has to leave on
        // its own account.
        if (IsSkipped()) return;
        std::string error;
        peer = netns::Peer::Create("198.18.1.20/24", "198.18.1.1/24", &error);
        ASSERT_TRUE(peer) << error;
        // A second address on this side, in a subnet of its own, so that requests must go out once
        // per address and not once per adapter.
        ASSERT_TRUE(peer->AddLocalAddress("198.18.7.1/24"));
        ASSERT_TRUE(peer->AddPeerAddress("198.18.7.2/24"));
        // Lies outside both subnets and is reached only through the route added next. It stands
        // for a terminal that a broadcast cannot reach.
        ASSERT_TRUE(peer->AddPeerAddress("198.19.2.3/32"));
        ASSERT_TRUE(peer->AddLocalRoute("198.19.2.3"));
        bool started = false;
        // Started inside the peer's namespace, so the responder's socket belongs to the other side
        // and port 4742 stays free on this one. The result is checked after Run, because an ASSERT
        // in the lambda would leave only the lambda.
        peer->Run([&] { started = responder.Start(sicctsim::ResponderOptions{}, &error); });
        ASSERT_TRUE(started) << error;
        lan->SetAdapterSource(nullptr);  // the real list
        // Wait until both links can carry traffic (duplicate address detection, carrier).
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::unique_ptr<netns::Peer> peer;
};

TEST_F(VethDiscoveryTest, SendsFromEveryAddressToEveryTarget) {
    const std::string folder = netns::CommonAppDataDir() + "/Verolt";
    mkdir(folder.c_str(), 0755);
    mkdir((folder + "/CtApi").c_str(), 0755);
    // The stream is a temporary: it is closed at the end of this statement, so the file is
    // complete before the search reads it. Its TerminalIP supplies the extra target 198.19.2.3.
    std::ofstream(folder + "/CtApi/ClientTerminalMapping.xml")
        << "<?xml version=\"1.0\"?>\n<TerminalMap>\n"
           "  <Entry ThinClientMAC=\"00:aa:bb:cc:dd:01\" TerminalMAC=\"00:11:22:33:44:01\" TerminalIP=\"198.19.2.3\"/>\n"
           "</TerminalMap>\n";
    responder.AddTerminal(Terminal("00:11:22:33:44:01", "KT-V", 0, {198, 18, 1, 1}));
    Collect(*lan);

    EXPECT_EQ(lan->GetReplyPort(), 4742);
    const Bytes first{0xA0, 0x0E, 0x80, 0x02, 0x01, 0x14, 0x81, 0x04, 0xC6, 0x12, 0x01, 0x14, 0x82, 0x02, 0x12, 0x86};
    const Bytes second{0xA0, 0x0E, 0x80, 0x02, 0x01, 0x14, 0x81, 0x04, 0xC6, 0x12, 0x07, 0x01, 0x82, 0x02, 0x12, 0x86};
    // Two local addresses times two targets: the broadcast address of the sender's own subnet, and
    // the mapped terminal.
    for (const auto& [destination, bytes] : std::vector<std::pair<std::string, Bytes>>{
             {"198.18.1.255", first}, {"198.19.2.3", first}, {"198.18.7.255", second}, {"198.19.2.3", second}}) {
        EXPECT_TRUE(log.Contains(LogLevel::Data, "<- BROADCAST-DATA sent to " + destination + ":" + Hex(bytes)))
            << destination;
    }
    size_t sentLines = 0;  // lo takes no part
    for (const auto& m : log.Messages(LogLevel::Data)) sentLines += m.rfind("<- BROADCAST-DATA sent to ", 0) == 0;
    EXPECT_EQ(sentLines, 4u);
    ASSERT_EQ(Macs(found), std::vector<std::string>{"00:11:22:33:44:01"});
    EXPECT_EQ(CDeviceInfo::GetLogicalName(found[0]), "198.18.1.1:4742:16");
    // The host saw the four requests; the listener, holding 4742, only logged its own broadcast.
    EXPECT_EQ(responder.Received().size(), 4u);
    EXPECT_TRUE(log.Contains(LogLevel::Data, "-> DATA recv from 198.18.1.20:" + Hex(first)));

    log.Clear();
    // Empty parts and a part that is no address must not disturb the sending: each of the two
    // addresses sends its broadcast and nothing more.
    EXPECT_TRUE(lan->SendServiceDiscovery(";;x;"));
    size_t sent = 0;
    for (const auto& m : log.Messages(LogLevel::Data)) sent += m.rfind("<- BROADCAST-DATA sent to ", 0) == 0;
    EXPECT_EQ(sent, 2u);
    EXPECT_TRUE(log.Contains(LogLevel::Data, "<- BROADCAST-DATA sent to 198.18.1.255:" + Hex(first)));
    EXPECT_TRUE(log.Contains(LogLevel::Data, "<- BROADCAST-DATA sent to 198.18.7.255:" + Hex(second)));
}

// A link that is down (or has no carrier) keeps its addresses but gets no discovery datagram:
// nothing is sent from its addresses, to any target.
TEST_F(VethDiscoveryTest, LinksThatAreDownTakeNoPart) {
    // The file may still be there from the test that writes it. Its target would add a request for
    // each address and spoil the count of 2 below.
    std::remove((netns::CommonAppDataDir() + "/Verolt/CtApi/ClientTerminalMapping.xml").c_str());  // broadcast only
    std::string error;
    auto down = netns::Peer::Create("198.18.2.20/24", "198.18.2.1/24", &error);
    ASSERT_TRUE(down) << error;
    auto noCarrier = netns::Peer::Create("198.18.3.20/24", "198.18.3.1/24", &error);
    ASSERT_TRUE(noCarrier) << error;
    // Taking down the local end clears both states of that link. For the second pair only the
    // peer's end goes down, inside its own namespace, so the local end stays enabled but loses its
    // carrier.
    ASSERT_TRUE(netns::RunIp({"link", "set", "dev", down->localLink(), "down"}));
    ASSERT_TRUE(netns::RunIp({"link", "set", "dev", noCarrier->peerLink(), "down"}, noCarrier->nsFd()));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    std::vector<platform::NetAdapter> adapters;
    ASSERT_EQ(platform::ReadNetAdapters(adapters), 0);
    struct Row {
        std::string link;
        bool up, running;
    };
    for (const Row& row : {Row{peer->localLink(), true, true}, Row{down->localLink(), false, false},
                           Row{noCarrier->localLink(), true, false}}) {
        SCOPED_TRACE(row.link);
        const auto it = std::find_if(adapters.begin(), adapters.end(),
                                     [&](const platform::NetAdapter& a) { return a.name == row.link; });
        ASSERT_NE(it, adapters.end());
        EXPECT_EQ(it->up, row.up);
        EXPECT_EQ(it->running, row.running);
        // Being enabled is not enough: a link without carrier is not usable either.
        EXPECT_EQ(platform::IsUsable(*it), row.up && row.running);
        EXPECT_FALSE(it->ipv4.empty());  // the addresses stay
    }

    responder.AddTerminal(Terminal("00:11:22:33:44:01", "KT-V", 0, {198, 18, 1, 1}));
    Collect(*lan);
    size_t lines = 0;
    for (const auto& m : log.Messages(LogLevel::Data)) {
        if (m.rfind("<- BROADCAST-DATA", 0) != 0) continue;
        ++lines;
        EXPECT_EQ(m.find("198.18.2."), std::string::npos) << m;
        EXPECT_EQ(m.find("198.18.3."), std::string::npos) << m;
        // The same address in the bytes of a request: C6 12 02 is 198.18.2. This catches a request
        // that goes out over another link but asks for answers to an address of the downed one.
        EXPECT_EQ(m.find("C6 12 02"), std::string::npos) << m;
        EXPECT_EQ(m.find("C6 12 03"), std::string::npos) << m;
    }
    EXPECT_EQ(lines, 2u);  // the two addresses of the link that is up
    EXPECT_EQ(Macs(found), std::vector<std::string>{"00:11:22:33:44:01"});
}

}  // namespace
