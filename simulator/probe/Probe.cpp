// bremmel-probe FILE.vcd: measures each signal of a capture over its last full
// cycles, so that what a label promises can be held against what the board does.
#include "Measure.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: bremmel-probe FILE.vcd\n");
        return 2;
    }
    std::error_code Fault;
    if (std::filesystem::is_directory(argv[1], Fault)) {
        std::fprintf(stderr, "bremmel-probe: \"%s\" is a folder, not a capture\n", argv[1]);
        return 1;
    }
    std::ifstream File(argv[1], std::ios::binary);
    if (!File) {
        std::fprintf(stderr, "bremmel-probe: cannot read \"%s\": %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    std::ostringstream Text;
    Text << File.rdbuf();
    bremmel::probe::Capture Over;
    if (const std::string Fault = bremmel::probe::ReadVcd(Text.str(), Over); !Fault.empty()) {
        std::fprintf(stderr, "bremmel-probe: %s: %s\n", argv[1], Fault.c_str());
        return 1;
    }
    std::printf("%s: %llu time units of %g s\n", argv[1], static_cast<unsigned long long>(Over.End - Over.Start),
                Over.SecondsPerUnit);
    std::fputs(bremmel::probe::FormatTable(Over).c_str(), stdout);
    return 0;
}
