// A search among 250 simulated terminals that answer within one second, inside a network namespace
// of its own (terminals behind a veth link on 198.18.0.0/15). Production timing.
// Counters: listed (distinct terminals returned), after_last_ms (search end after the last new
// answer), cpu_pct (CPU time of the searching process over the search's wall time).
// Goals: listed 250, after_last_ms <= 3100, cpu_pct < 5.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <set>

#include "duror/common/clandevice.h"
#include "duror/common/csicctdevice.h"
#include "platform/logsink.h"
#include "testing/netns/netns_harness.h"
#include "testing/sicct_sim/sicct_sim.h"

namespace {

constexpr int kTerminals = 250;
using Clock = std::chrono::steady_clock;

// Discards the log but notes when the last terminal was added.
class TimingSink : public platform::LogSink {
public:
    void EventLog(const std::string&) override {}
    void DebugOutput(const std::string& line) override {
        if (line.find(";->device found (ServiceDiscovery);") != std::string::npos) {
            std::lock_guard<std::mutex> lock(mutex);
            last = Clock::now();
        }
    }
    std::mutex mutex;
    Clock::time_point last{};
};

std::unique_ptr<netns::Peer> g_peer;
pid_t g_responder = -1;

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The simulated terminals run in a child process inside the peer's namespace, so that their CPU
// time does not count for the search.
bool StartResponderProcess() {
    int ready[2];
    if (pipe(ready) != 0) return false;
    g_responder = fork();
    if (g_responder == 0) {
        close(ready[0]);
        netns::ScopedNetns inPeer(g_peer->nsFd());
        sicctsim::DiscoveryResponder responder;
        for (int i = 0; i < kTerminals; ++i) {
            sicctsim::TerminalDescription t;
            t.ip = {198, 18, 1, 1};
            t.mac = {0x00, 0x11, 0x22, 0x44, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)};
            t.name = "KT" + std::to_string(i);
            t.delayMs = i * 1000 / kTerminals;
            responder.AddTerminal(t);
        }
        std::string error;
        const char ok = inPeer.ok() && responder.Start(sicctsim::ResponderOptions{}, &error) ? 1 : 0;
        if (!ok) std::fprintf(stderr, "responder: %s\n", error.c_str());
        (void)!write(ready[1], &ok, 1);
        if (ok) pause();
        _exit(0);
    }
    close(ready[1]);
    char ok = 0;
    const bool got = read(ready[0], &ok, 1) == 1;
    close(ready[0]);
    return got && ok;
}

void BM_DiscoveryOf250Terminals(benchmark::State& state) {
    TimingSink sink;
    platform::SetLogSink(&sink);
    for (auto _ : state) {
        CSicctDevice owner;
        CLanDevice lan;
        lan.SetOwner(&owner);
        std::vector<CDeviceInfo*> found;
        const double cpu0 = CpuSeconds();
        const auto t0 = Clock::now();
        lan.GetDevices(found);
        const auto t1 = Clock::now();
        const double cpu = CpuSeconds() - cpu0;
        std::set<std::string> macs;
        for (auto* d : found) {
            macs.insert(d->GetMACAddress());
            delete d;
        }
        const double wall = std::chrono::duration<double>(t1 - t0).count();
        std::lock_guard<std::mutex> lock(sink.mutex);
        state.counters["listed"] = static_cast<double>(found.size());
        state.counters["distinct"] = static_cast<double>(macs.size());
        state.counters["after_last_ms"] =
            sink.last == Clock::time_point{} ? -1.0
                                             : std::chrono::duration<double, std::milli>(t1 - sink.last).count();
        state.counters["wall_ms"] = wall * 1000.0;
        state.counters["cpu_pct"] = wall > 0 ? 100.0 * cpu / wall : 0.0;
    }
    platform::SetLogSink(nullptr);
}
BENCHMARK(BM_DiscoveryOf250Terminals)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    if (!netns::EnterTestNamespace()) {
        std::printf("bench_discovery skipped: no network namespace (%s)\n", netns::SkipReason().c_str());
        return 0;
    }
    std::string error;
    g_peer = netns::Peer::Create("198.18.1.20/24", "198.18.1.1/24", &error);
    if (!g_peer || !StartResponderProcess()) {
        std::printf("bench_discovery skipped: %s\n", error.empty() ? "responder did not start" : error.c_str());
        return 0;
    }
    usleep(200 * 1000);  // links up
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    kill(g_responder, SIGTERM);
    waitpid(g_responder, nullptr, 0);
    g_peer.reset();
    return 0;
}
