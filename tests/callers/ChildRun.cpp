#include "ChildRun.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <deque>

#include "common/HangLimit.h"

namespace {

struct Report {
    uint32_t code;
    bool sentNothing;
};

struct RunningChild {
    size_t index;
    pid_t pid;
    int channel;  // read end of the pipe the child reports on
};

RunningChild Start(const ChildRun& run, size_t index) {
    int channel[2];
    if (pipe(channel) != 0) return {index, -1, -1};
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        alarm(static_cast<unsigned>((HangLimitMs + 999) / 1000));
        const auto [code, sentNothing] = run();
        const Report report{code, sentNothing};
        _exit(write(channel[1], &report, sizeof report) == sizeof report ? 0 : 1);
    }
    close(channel[1]);
    return {index, child, channel[0]};
}

ChildOutcome Finish(const RunningChild& child) {
    Report report{};
    const bool reported = child.pid > 0 && read(child.channel, &report, sizeof report) == sizeof report;
    if (child.channel >= 0) close(child.channel);
    int status = 0;
    if (child.pid > 0) waitpid(child.pid, &status, 0);
    ChildOutcome outcome;
    outcome.returned = reported;
    outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    outcome.code = report.code;
    outcome.sentNothing = report.sentNothing;
    return outcome;
}

}  // namespace

std::string ChildOutcome::Describe() const {
    if (!returned) return signal != 0 ? std::string("died of ") + strsignal(signal) : "ended without a result";
    return "code " + std::to_string(code) + (sentNothing ? ", nothing sent" : ", sent requests");
}

std::vector<ChildOutcome> RunInChildren(const std::vector<ChildRun>& runs, size_t parallel) {
    std::vector<ChildOutcome> outcomes(runs.size());
    std::deque<RunningChild> running;
    for (size_t next = 0; next < runs.size() || !running.empty();) {
        if (next < runs.size() && running.size() < parallel) {
            running.push_back(Start(runs[next], next));
            ++next;
            continue;
        }
        outcomes[running.front().index] = Finish(running.front());
        running.pop_front();
    }
    return outcomes;
}
