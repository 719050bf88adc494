// The goals the figures are held against. Each benchmark reports one figure
// (a time per operation, a rate, or a count); a goal compares the median of
// one benchmark's figure with a bound or with the median of its baseline,
// measured in the same run.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace bench {

struct Goal {
    enum class Test {
        RatioAtLeast,       // subject / baseline >= bound
        ExcessAtMost,       // subject - baseline <= bound
        RatioAtMost,        // subject / baseline <= bound
    };
    std::string label;
    std::string subject;   // benchmark name, and its figure after ':'
    std::string baseline;  // likewise; empty: the bound alone (ExcessAtMost against 0)
    Test test;
    double bound;
};

// Every goal of the suite, in the order printed.
const std::vector<Goal>& Goals();

// Prints one line per goal: both medians, the comparison and whether it holds.
// `figures` maps "benchmark:figure" to the values of its repetitions.
void PrintGoals(const std::map<std::string, std::vector<double>>& figures);

}  // namespace bench
