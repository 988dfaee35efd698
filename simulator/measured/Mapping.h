// Which captured signal is which of the board's outputs: a signal named OUTn or CTRn
// is output n, and --map D0=OUT0,D3=OUT3 names the others (by a signal's name or its
// path through the scopes). A signal mapped to no output is listed and left alone.
#pragma once

#include "Recording.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bremmel::measured {

struct MapEntry {
    std::string Signal;
    unsigned Output = 0;
};
// "D0=OUT0,D3=CTR3,top.x=5": the fault, or an empty string.
std::string ReadMap(std::string_view Text, std::vector<MapEntry> &Into);

// The output a name stands for: OUTn or CTRn, n from 0 to 14.
std::optional<unsigned> OutputNamed(std::string_view Name);
// The outputs' names as the messages give them: "OUT0 to OUT14".
std::string OutputNames();

struct Mapped {
    std::size_t Track = 0;
    unsigned Output = 0;
    bool Given = false;  // by --map, not by its name
};
struct Mapping {
    std::vector<Mapped> Outputs;        // by ascending output
    std::vector<std::size_t> Unmapped;  // tracks
    std::vector<std::string> Said;      // a name that two signals share, and the like
};
// The fault (a --map signal the capture lacks, an output given twice), or empty.
std::string MapSignals(const Recording &Capture, const std::vector<MapEntry> &Given, Mapping &Into);

}  // namespace bremmel::measured
