// The LAN search as the program runs it, among 50, 250, 1000 and 4096 simulated terminals that
// answer within one second, inside a network namespace of its own. Production timing, and the log
// written as production writes it (every line to standard error, here sent to a file).
// Counters per run:
//   listed            records returned           distinct   distinct MAC addresses among them
//   after_last_new_ms search end after the last answer of a terminal not seen before
//   wall_ms           the whole search           cpu_ms     CPU time of all threads of the process
//   cpu_pct           cpu_ms over wall_ms        log_kb     log bytes the search wrote
// Goals: listed = distinct = terminals, after_last_new_ms <= 3100, cpu_pct < 5.
// BM_SearchToPaintedList (bench_search.cpp) times the main window's whole search up to the list.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <set>

#include "bench/discovery/bench_discovery.h"
#include "duror/common/clandevice.h"
#include "duror/common/csicctdevice.h"

namespace benchdiscovery {

benchworld::Terminals& World() {
    static benchworld::Terminals world;
    return world;
}

benchworld::ProductionLog& Log() {
    static benchworld::ProductionLog log;
    return log;
}

bool Serve(benchmark::State& state) {
    std::string error;
    if (World().Serve(static_cast<int>(state.range(0)), &error)) return true;
    state.SkipWithError(error.c_str());
    return false;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace benchdiscovery

namespace {

using namespace benchdiscovery;

void BM_LanDiscovery(benchmark::State& state) {
    if (!Serve(state)) return;
    for (auto _ : state) {
        CSicctDevice owner;
        CLanDevice lan;
        lan.SetOwner(&owner);
        std::vector<CDeviceInfo*> found;
        const long log0 = Log().Reset();
        const double cpu0 = benchworld::ProcessCpuMs();
        const auto t0 = Clock::now();
        lan.GetDevices(found);
        const auto t1 = Clock::now();
        const double cpu = benchworld::ProcessCpuMs() - cpu0;
        std::set<std::string> macs;
        for (auto* d : found) {
            macs.insert(d->GetMACAddress());
            delete d;
        }
        const auto lastNew = Log().LastNewTerminal();
        const double wall = Ms(t1 - t0);
        state.counters["listed"] = static_cast<double>(found.size());
        state.counters["distinct"] = static_cast<double>(macs.size());
        state.counters["after_last_new_ms"] = lastNew == Clock::time_point{} ? -1.0 : Ms(t1 - lastNew);
        state.counters["wall_ms"] = wall;
        state.counters["cpu_ms"] = cpu;
        state.counters["cpu_pct"] = wall > 0 ? 100.0 * cpu / wall : 0.0;
        state.counters["log_kb"] = static_cast<double>(Log().Reset() - log0) / 1024.0;
    }
}
BENCHMARK(BM_LanDiscovery)
    ->Arg(50)->Arg(250)->Arg(1000)->Arg(4096)
    ->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    std::string error;
    if (!World().Start(&error)) {
        std::printf("bench_discovery: %s\n", error.c_str());
        return 1;
    }
    const char* tmp = std::getenv("TMPDIR");
    const std::string logPath = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench_discovery.log";
    if (!Log().Open(logPath, &error)) {
        std::printf("bench_discovery: %s\n", error.c_str());
        return 1;
    }
    usleep(200 * 1000);  // links up
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("log: %s\n", logPath.c_str());
    return 0;
}
