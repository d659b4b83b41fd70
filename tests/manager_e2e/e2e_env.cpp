/*
 * Builds the network the end-to-end test runs in and later checks that a caller stands inside it.
 * BuildWorld works in a fixed order: namespace, bridge, forked hosts, links, configuration file. A
 * failed step leaves its text in the Environment that Env hands out and the steps after it do not
 * run, so a test has to read those texts before it uses the hosts. InOwnNamespace does not rely on
 * that state; it looks at the namespaces and addresses afresh on each call.
 */
#include "tests/manager_e2e/e2e_env.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "duror/common/vendorprefixes.h"
#include "manager/core/terminalsearch.h"
#include "testing/netns/netns_harness.h"

namespace e2e {

namespace {

// The minor version is a plain number, so 0x14 is listed as 1.20 and 0x03 as 1.3.
sicctsim::TerminalDescription Describe(std::array<uint8_t, 4> ip, const std::string& mac, const std::string& name,
                                       uint8_t minor, sicctsim::Bytes protocols, int delayMs) {
    sicctsim::TerminalDescription t;
    t.versionMajor = 1;
    t.versionMinor = minor;
    t.ip = ip;
    t.port = 4742;
    t.mac = sicctsim::ParseMac(mac);
    t.name = name;
    t.protocols = std::move(protocols);
    t.delayMs = delayMs;
    return t;
}

// stat follows the /proc link, so the number is that of the namespace itself. 0 stands for unknown
// and has to be ruled out before a comparison.
uint64_t InodeOf(const char* path) {
    struct stat st {};
    return stat(path, &st) == 0 ? static_cast<uint64_t>(st.st_ino) : 0;
}

// The first entry matches T1's address, port 4742 and protocol 16 (0x10), which gives T1's row the
// port 5. The second names an address no host has and must not produce a row.
const char kDurorXml[] =
    "<?xml version=\"1.0\" ?>\n"
    "<root>\n"
    "  <Terminals>\n"
    "    <Terminal>\n"
    "      <Name>Empfang</Name>\n"
    "      <LogicalName>198.18.0.11:4742:16</LogicalName>\n"
    "      <Port>5</Port>\n"
    "      <ConnectionType>LAN</ConnectionType>\n"
    "    </Terminal>\n"
    "    <Terminal>\n"
    "      <LogicalName>198.18.0.99:4742:16</LogicalName>\n"
    "      <Port>9</Port>\n"
    "    </Terminal>\n"
    "  </Terminals>\n"
    "</root>\n";

}  // namespace

Environment& Env() {
    static Environment env;
    return env;
}

std::string MakerPrefix() { return MakerMacPrefixText(); }
std::string ExcludedPrefix() { return std::string(VendorPrefixes::kExcludedVendorPrefixes[0]); }

void BuildWorld() {
    Environment& env = Env();
    if (!netns::EnterTestNamespace()) {
        env.enterError = netns::SkipReason();
        // Unsharing that seemed to work but left the test where it was is a refusal, not a lack.
        env.guardRefused = env.enterError.rfind("guard refused", 0) == 0 ||
                           env.enterError == "network namespace did not change";
        return;
    }
    const std::string M = MakerPrefix(), X = ExcludedPrefix(), P = kForeignPrefix;
    // The delays space the answers: T1 at 0 ms, T3 at 100, T2 at 200, T5 at 400, T4 at 600. T3
    // carries the excluded prefix, T4 repeats T1's MAC, and T5 reports T1's address although its
    // host stands at 198.18.0.15. The search must therefore list T1, T2, T5 in that order. The
    // test picks hosts by index, so keep the order of the plans too.
    env.plans = {
        {"T1", "198.18.0.11/15", Describe({198, 18, 0, 11}, M + ":00:00:01", "KT-Alpha", 0x14, {0x10}, 0), false},
        {"T2", "198.18.0.12/15", Describe({198, 18, 0, 12}, P + ":00:00:02", "Proxy-Beta", 0x03, {0x30, 0x10}, 200),
         false},
        {"T3", "198.18.0.13/15", Describe({198, 18, 0, 13}, X + ":00:00:03", "KT-Gamma", 0x14, {0x10}, 100), false},
        {"T4", "198.18.0.14/15", Describe({198, 18, 0, 14}, M + ":00:00:01", "KT-Delta", 0x14, {0x10}, 600), false},
        {"T5", "198.18.0.15/15", Describe({198, 18, 0, 11}, M + ":00:00:05", "KT-Echo", 0x14, {0x10}, 400), false},
        {"T6", "198.18.0.16/15", Describe({198, 18, 0, 16}, M + ":00:00:06", "KT-Foxtrot", 0x14, {0x10}, 0), true},
    };
    std::string error;
    // The chain stops at the first command that fails, so error holds that command's text. "brd +"
    // derives the broadcast address from the prefix, here 198.19.255.255.
    const bool bridged = netns::RunIp({"link", "add", kBridge, "type", "bridge"}, -1, &error) &&
                         netns::RunIp({"addr", "add", kBridgeCidr, "brd", "+", "dev", kBridge}, -1, &error) &&
                         netns::RunIp({"link", "set", kBridge, "up"}, -1, &error);
    if (!bridged) {
        env.setupError = "bridge: " + error;
        return;
    }
    // Every host is forked before the first veth or thread exists.
    for (const HostPlan& plan : env.plans) {
        auto host = TestHost::Fork(plan.cidr, plan.terminal, plan.silent, &error);
        if (!host) {
            env.setupError = std::string(plan.name) + ": " + error;
            return;
        }
        env.hosts.push_back(std::move(host));
    }
    for (size_t i = 0; i < env.hosts.size(); ++i) {
        // The prefix is what lets InOwnNamespace accept these links later.
        const std::string nearName = std::string(netns::kLinkPrefix) + "t" + std::to_string(i + 1);
        if (!env.hosts[i]->Attach(kBridge, nearName, &error)) {
            env.setupError = std::string(env.plans[i].name) + ": " + error;
            return;
        }
    }
    const std::string folder = netns::CommonAppDataDir() + "/Verolt/CtApi";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::ofstream(folder + "/duror.xml", std::ios::binary | std::ios::trunc) << kDurorXml;
    if (!std::filesystem::exists(folder + "/duror.xml")) env.setupError = "cannot write duror.xml";
}

bool InOwnNamespace(std::string* why) {
    auto refuse = [why](const std::string& text) {
        *why = text;
        return false;
    };
    const char* originText = std::getenv(netns::kOriginEnv);
    // A missing or unreadable number becomes 0, which is refused below as unknown.
    const uint64_t origin = originText ? std::strtoull(originText, nullptr, 10) : 0;
    const uint64_t current = netns::CurrentNetnsInode();
    if (!origin || !current) return refuse("namespace inodes unknown");
    if (current == origin) return refuse("still in the namespace the test started in");
    // Where pid 1's namespace cannot be read this is 0, and the comparison is left out.
    const uint64_t init = InodeOf("/proc/1/ns/net");
    if (init && init == current) return refuse("in the machine's namespace");
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return refuse("address list unreadable");
    std::string foreign;
    // A link turns up once per address, so names repeat. The loop runs to the end, and the last
    // foreign entry is the one reported.
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        const std::string name = a->ifa_name ? a->ifa_name : "";
        if (name != "lo" && name != kBridge && name.rfind(netns::kLinkPrefix, 0) != 0) foreign = "link " + name;
        if (a->ifa_addr && a->ifa_addr->sa_family == AF_INET) {
            const uint32_t ip = ntohl(reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr);
            const bool loopback = (ip >> 24) == 127;
            const bool test = (ip & 0xFFFE0000u) == 0xC6120000u;  // 198.18.0.0/15
            if (!loopback && !test) foreign = "address on " + name;
        }
    }
    freeifaddrs(list);
    if (!foreign.empty()) return refuse("foreign " + foreign);
    return true;
}

}  // namespace e2e
