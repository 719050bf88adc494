// The names `nm -D` lists as defined in a shared library.
#pragma once

#include <cstdio>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace exports_test {

// The path goes into a shell command unquoted, so it must hold no spaces.
inline std::set<std::string> DefinedDynamicSymbols(const std::string& path) {
    const std::string command = std::string(TARQEN_NM) + " -D --defined-only --format=posix " + path;
    std::set<std::string> defined;
    FILE* output = popen(command.c_str(), "r");
    if (!output) {
        ADD_FAILURE() << command;
        return defined;
    }
    char line[4096];
    while (fgets(line, sizeof line, output)) {
        char symbol[4096];
        // The posix format puts the name first on the line, so the first word is enough.
        if (sscanf(line, "%4095s", symbol) == 1) defined.insert(symbol);
    }
    // A failing nm fails the test here instead of passing off a partial set as complete.
    EXPECT_EQ(pclose(output), 0) << command;
    return defined;
}

}  // namespace exports_test
