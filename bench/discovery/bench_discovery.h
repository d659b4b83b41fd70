#pragma once
// What the two files of the discovery benchmark share.
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/world/productionlog.h"
#include "bench/world/terminals.h"

namespace benchdiscovery {

using Clock = std::chrono::steady_clock;

benchworld::Terminals& World();
benchworld::ProductionLog& Log();
// The terminals of state.range(0) answer from now on; false (the run marked failed) when not.
bool Serve(benchmark::State& state);
double Ms(Clock::duration d);

}  // namespace benchdiscovery
