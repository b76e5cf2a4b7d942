#pragma once

// The one line per figure that a benchmark prints when it is given --table, for scripts/bench to
// gather into one table: name, figure, baseline measured in the same run, ratio, goal and "met" or
// "missed", separated by tabs. A figure with nothing to be compared against prints "-" for the
// baseline and the ratio; one that is only reported prints "-" for the goal and the verdict.
#include <cstdio>
#include <cstring>
#include <string>

namespace BenchTable {

// True when --table is among the arguments; it is taken out of them, so that the benchmark's own
// positional arguments keep their places.
inline bool TakeFlag(int &argc, char **argv)
{
    bool found = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--table") == 0)
            found = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;
    return found;
}

inline std::string Format(const char *pattern, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

inline void Line(const std::string &name, const std::string &figure, const std::string &baseline,
                 const std::string &ratio, const std::string &goal, const char *verdict)
{
    std::printf("%s\t%s\t%s\t%s\t%s\t%s\n", name.c_str(), figure.c_str(), baseline.c_str(), ratio.c_str(),
                goal.c_str(), verdict);
    std::fflush(stdout);
}

// A figure with a baseline: the ratio is figure / baseline, printed to two decimals.
inline void Compared(const std::string &name, const std::string &figure, const std::string &baseline,
                     double ratio, const std::string &goal, bool met)
{
    Line(name, figure, baseline, Format("%.2f", ratio), goal, met ? "met" : "missed");
}

// A figure shown for reading the others, with no goal of its own.
inline void Reported(const std::string &name, const std::string &figure, const std::string &baseline,
                     double ratio)
{
    Line(name, figure, baseline, Format("%.2f", ratio), "-", "-");
}

} // namespace BenchTable
