/*
 * Reduces the repetitions of each figure to a median, then sets subject against baseline as the
 * goal's test asks and prints the outcome. A missed goal shows only as "NO" in the table; nothing
 * is returned to the caller.
 */
#include "Goals.h"

#include <algorithm>
#include <cstdio>

namespace bench {
namespace {

// Takes a copy, since sorting would reorder the recorded figures. The list must not be empty,
// which MedianOf checks first. Five values give the third; 1, 2, 3, 10 give (2 + 3) / 2 = 2.5.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The median of a figure, or false when the run has none (filtered out or failed).
bool MedianOf(const std::map<std::string, std::vector<double>>& figures, const std::string& name, double& median) {
    auto found = figures.find(name);
    if (found == figures.end() || found->second.empty()) return false;
    median = Median(found->second);
    return true;
}

}  // namespace

void PrintGoals(const std::map<std::string, std::vector<double>>& figures) {
    std::printf("\n%-58s %12s %12s %10s %8s  %s\n", "goal", "library", "baseline", "figure", "bound", "met");
    for (const Goal& goal : Goals()) {
        double subject = 0, baseline = 0;
        // A filtered run prints only the goals whose figures are all present. An empty baseline
        // name is no missing figure: baseline then stays 0.
        if (!MedianOf(figures, goal.subject, subject) ||
            (!goal.baseline.empty() && !MedianOf(figures, goal.baseline, baseline)))
            continue;
        double figure = 0;
        bool met = false;
        switch (goal.test) {
            case Goal::Test::RatioAtLeast:
                figure = subject / baseline;
                met = figure >= goal.bound;
                break;
            case Goal::Test::RatioAtMost:
                figure = subject / baseline;
                met = figure <= goal.bound;
                break;
            case Goal::Test::ExcessAtMost:
                figure = subject - baseline;
                met = figure <= goal.bound;
                break;
        }
        std::printf("%-58s %12.4g %12.4g %10.4g %8.4g  %s\n", goal.label.c_str(), subject, baseline, figure,
                    goal.bound, met ? "yes" : "NO");
    }
}

}  // namespace bench
