// Console reporting for benchmarks that are judged against a baseline measured in the same run.
//
// RunWithRatios runs the registered benchmarks as usual, then prints, for every pair given, the
// ratio of the measured benchmark's time per iteration to its baseline's (real time, mean of the
// repetitions when there are several), so that results are compared on one machine in one run.
#pragma once

#include <string>
#include <vector>

namespace bench {

struct Ratio {
    std::string measured;  // benchmark name with its arguments ("BM_Convert/640"), without repetitions
    std::string baseline;  // likewise
    double goal = 0;       // the largest acceptable ratio, or 0 for none
};

// Initialises Google Benchmark from the command line, runs the benchmarks and prints the ratios.
int RunWithRatios(int argc, char** argv, const std::vector<Ratio>& ratios);

}  // namespace bench
