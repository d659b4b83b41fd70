// proxy-standin: publishes a status block as the proxy service would and reports trigger requests.
//   proxy-standin --name /ZoqLAN2USB-demo [--iface lo] [--ip 198.18.0.10] [--mac 02:00:5E:0A:FF:10]
#include <arpa/inet.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "testing/proxy_standin/proxy_standin.h"

namespace {
// The handler only sets this flag; the loop in main sees it and returns normally, so the block's
// destructor still runs and removes the shared memory name.
volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }
}  // namespace

int main(int argc, char** argv) {
    std::string name = "/ZoqLAN2USB-standin", iface = "lo", ip = "198.18.0.10", mac = "02:00:5E:0A:FF:10";
    // Reads key and value in pairs; an unknown key is skipped together with its value, and a last
    // key without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--name") name = argv[i + 1];
        else if (key == "--iface") iface = argv[i + 1];
        else if (key == "--ip") ip = argv[i + 1];
        else if (key == "--mac") mac = argv[i + 1];
    }
    std::array<uint8_t, 4> ipBytes{};
    in_addr addr{};
    if (inet_pton(AF_INET, ip.c_str(), &addr) != 1) {
        std::fprintf(stderr, "proxy-standin: bad address %s\n", ip.c_str());
        return 2;
    }
    std::memcpy(ipBytes.data(), &addr.s_addr, 4);
    std::array<uint8_t, 6> macBytes{};
    unsigned m[6];
    if (std::sscanf(mac.c_str(), "%x:%x:%x:%x:%x:%x", &m[0], &m[1], &m[2], &m[3], &m[4], &m[5]) != 6) {
        std::fprintf(stderr, "proxy-standin: bad MAC %s\n", mac.c_str());
        return 2;
    }
    for (int i = 0; i < 6; ++i) macBytes[static_cast<size_t>(i)] = static_cast<uint8_t>(m[i]);

    std::string error;
    auto block = proxy_standin::StatusBlockPublisher::Create(name, 1024, &error);
    if (!block) {
        std::fprintf(stderr, "proxy-standin: %s\n", error.c_str());
        return 1;
    }
    signal(SIGTERM, OnSignal);
    signal(SIGINT, OnSignal);
    // The block is filled before the "publishing" line is printed, so whoever waits for that line
    // finds the binding in place.
    block->SetVersionByte(0x10);
    block->SetBinding(true, ipBytes, macBytes, iface);
    std::printf("proxy-standin: publishing %s\n", name.c_str());
    // Output to a pipe is buffered in full, so without the flush a reading process would not see
    // the line yet.
    std::fflush(stdout);
    while (!g_stop) {
        // Requests that arrive within one 100 ms pause are reported once, because the trigger is a
        // flag, not a count.
        if (block->TakeTrigger()) {
            std::printf("proxy-standin: announcement requested\n");
            std::fflush(stdout);
        }
        usleep(100 * 1000);
    }
    return 0;
}
