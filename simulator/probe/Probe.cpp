// bremmel-probe: measures each signal of a capture over its last full cycles, and
// holds what a logic analyser measured on a real board against what the journal's
// programming gives, so that what a label promises can be held against what the
// board does.
#include "simulator/measured/ProbeTool.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char *argv[])
{
    const std::vector<std::string> Arguments(argv + 1, argv + argc);
    std::string Out, Error;
    const int Status = bremmel::measured::RunProbe(Arguments, Out, Error);
    std::fputs(Out.c_str(), stdout);
    std::fputs(Error.c_str(), stderr);
    return Status;
}
