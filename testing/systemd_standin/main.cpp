// systemd-standin: a private bus with the service-manager stand-in on it, for trying the
// configurator by hand. Writes the bus address to --address-file and runs until SIGTERM.
//   systemd-standin --address-file F [--unit ZoqLAN2USB.service] [--state active] [--steps 2]
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "testing/systemd_standin/systemd_standin.h"

namespace {
volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }
}  // namespace

int main(int argc, char** argv) {
    std::string addressFile, unit = "ZoqLAN2USB.service", state = "inactive";
    int steps = 2;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--address-file") addressFile = argv[i + 1];
        else if (key == "--unit") unit = argv[i + 1];
        else if (key == "--state") state = argv[i + 1];
        else if (key == "--steps") steps = std::atoi(argv[i + 1]);
    }
    std::string error;
    auto bus = systemd_standin::PrivateBus::Start(&error);
    if (!bus) {
        std::fprintf(stderr, "systemd-standin: %s\n", error.c_str());
        return 1;
    }
    auto standin = systemd_standin::Standin::Start(bus->address(), {unit}, &error);
    if (!standin) {
        std::fprintf(stderr, "systemd-standin: %s\n", error.c_str());
        return 1;
    }
    standin->SetState(unit, state);
    standin->SetTransitionSteps(steps);
    signal(SIGTERM, OnSignal);
    signal(SIGINT, OnSignal);
    if (!addressFile.empty()) {
        const std::string tmp = addressFile + ".tmp";
        FILE* f = std::fopen(tmp.c_str(), "w");
        if (!f) return 1;
        std::fprintf(f, "%s\n", bus->address().c_str());
        std::fclose(f);
        std::rename(tmp.c_str(), addressFile.c_str());
    }
    std::printf("systemd-standin: %s on %s\n", unit.c_str(), bus->address().c_str());
    std::fflush(stdout);
    while (!g_stop) pause();
    return 0;
}
