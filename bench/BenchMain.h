// What follows the registration of cases in the benchmark binaries that register them at run
// time: the library's own flag handling and the run.
#pragma once

#include <benchmark/benchmark.h>

namespace quidlex::bench {

inline int runRegistered(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace quidlex::bench
