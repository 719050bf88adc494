// Runs every benchmark in interleaved repetitions (so a busy machine slows
// library and baseline alike), prints the usual table, then the goals with
// each figure's median against its baseline's median from this same run.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "Goals.h"

namespace {

// The console table, and every repetition's figures kept for the goals.
class GoalReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            const std::string name = run.run_name.str();
            figures[name + ":time"].push_back(run.GetAdjustedRealTime());
            for (const auto& [counter, value] : run.counters) figures[name + ":" + counter].push_back(value);
        }
    }

    std::map<std::string, std::vector<double>> figures;
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    // Defaults the command line may override (a later flag wins).
    std::string repetitions = "--benchmark_repetitions=5";
    std::string interleaving = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, {repetitions.data(), interleaving.data()});
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    bench::PrintGoals(reporter.figures);
    benchmark::Shutdown();
    return 0;
}
