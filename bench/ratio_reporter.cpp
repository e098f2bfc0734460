/*
 * Runs the registered benchmarks through a console reporter that also keeps each run's real time
 * per iteration under its name, then prints measured over baseline for each requested pair, with a
 * verdict when a goal is set.
 */
#include "ratio_reporter.h"

#include <cstdio>
#include <map>

#include <benchmark/benchmark.h>

namespace bench {

namespace {

// Console output as usual, plus the time per iteration of every run, by name.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // Of the aggregates only the mean is kept; median and standard deviation rows would
            // otherwise overwrite it under the same name.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "mean")
                continue;
            // Keyed by the benchmark's name with its arguments, without the repetition suffix.
            std::string name = run.run_name.function_name;
            if (!run.run_name.args.empty())
                name += "/" + run.run_name.args;
            // A later run with the same name replaces an earlier entry.
            times[name] = run.GetAdjustedRealTime();
        }
    }
    std::map<std::string, double> times;
};

}  // namespace

int RunWithRatios(int argc, char** argv, const std::vector<Ratio>& ratios)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nRatios (time per iteration against the baseline of the same run):\n");
    for (const Ratio& ratio : ratios) {
        auto measured = reporter.times.find(ratio.measured);
        auto baseline = reporter.times.find(ratio.baseline);
        // Pairs whose runs are absent, for instance filtered out, are skipped, as is a zero
        // baseline.
        if (measured == reporter.times.end() || baseline == reporter.times.end() || baseline->second <= 0)
            continue;
        // For example 0.102 / 0.100 gives 1.020, which meets a goal of 1.02.
        double value = measured->second / baseline->second;
        std::printf("  %-40s / %-32s %6.3f", ratio.measured.c_str(), ratio.baseline.c_str(), value);
        if (ratio.goal > 0)
            std::printf("   goal %.2f: %s", ratio.goal, value <= ratio.goal ? "met" : "NOT MET");
        std::printf("\n");
    }
    // Unmet goals do not change the exit code.
    return 0;
}

}  // namespace bench
