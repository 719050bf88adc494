#include "ChildRun.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "common/HangLimit.h"

namespace {

struct Report {
    uint32_t code;
    bool sentNothing;
};

}  // namespace

std::string ChildOutcome::Describe() const {
    if (!returned) return signal != 0 ? std::string("died of ") + strsignal(signal) : "ended without a result";
    return "code " + std::to_string(code) + (sentNothing ? ", nothing sent" : ", sent requests");
}

ChildOutcome RunInChild(const std::function<std::pair<uint32_t, bool>()>& run) {
    int channel[2];
    if (pipe(channel) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        alarm(static_cast<unsigned>((HangLimitMs + 999) / 1000));
        const auto [code, sentNothing] = run();
        const Report report{code, sentNothing};
        _exit(write(channel[1], &report, sizeof report) == sizeof report ? 0 : 1);
    }
    close(channel[1]);
    Report report{};
    const bool reported = child > 0 && read(channel[0], &report, sizeof report) == sizeof report;
    close(channel[0]);
    int status = 0;
    if (child > 0) waitpid(child, &status, 0);
    ChildOutcome outcome;
    outcome.returned = reported;
    outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    outcome.code = report.code;
    outcome.sentNothing = report.sentNothing;
    return outcome;
}
